// CFileDialog on Qt: a QFileDialog of Qt's own (not the desktop's), so it behaves the same on every
// desktop and under the offscreen platform.
#include "platform/ui/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/wnd.h"

namespace {

QString ToQString(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// "Configuration files (*.json)|*.json|All files (*.*)|*.*||" as Qt's name filters.
QStringList NameFilters(const std::wstring& filter) {
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");  // every file, also one without an extension
            }
        }
        // Qt takes the patterns from the parentheses, so the description keeps only its words.
        QString description = parts[i];
        if (const qsizetype open = description.indexOf(QLatin1Char('(')); open > 0) {
            description = description.left(open).trimmed();
        }
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

}  // namespace

INT_PTR CFileDialog::DoModal() {
    QWidget* parent = parent_ != nullptr ? veldrin_ui::WidgetFromHandle(parent_->GetSafeHwnd()) : nullptr;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A save chooser asks before replacing a file, whatever the flags say (see the header).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, open_ != FALSE);
    if (!defExt_.empty()) {
        dialog.setDefaultSuffix(ToQString(defExt_));
    }
    if (const QStringList filters = NameFilters(filter_); !filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (!fileName_.empty()) {
        dialog.selectFile(ToQString(fileName_));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return IDCANCEL;
    }
    path_ = dialog.selectedFiles().constFirst().toStdWString();
    return IDOK;
}
