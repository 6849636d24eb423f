/*
 * Gives Qt's accessibility layer its own description of dialogs, auto radio buttons and plain
 * frames. InstallAccessibility registers Factory, which Qt then calls with an object and a class
 * name; a null answer leaves the object to Qt's other factories. The radio button's interface
 * reads the widget at each query, so it has no state to keep in step.
 */
#include "platform/ui/qt/accessibility.h"

#include <QAccessibleWidget>
#include <QRadioButton>

#include "platform/ui/qt/control_widgets.h"
#include "platform/ui/qt/dialog_window.h"

namespace veldrin_ui::detail {
namespace {

class RadioButtonAccessible : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(AutoRadioButton* radio) : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        // A name set on the widget itself wins; the caption stands in only when there is none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return Radio()->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Radio()->isChecked();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            if (Radio()->isEnabled()) {
                // click() emits the button's clicked signal, which setChecked() alone would not.
                Radio()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QRadioButton* Radio() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (auto* dialog = dynamic_cast<DialogWindow*>(object)) {
        return new QAccessibleWidget(dialog, QAccessible::Dialog);
    }
    if (auto* radio = qobject_cast<AutoRadioButton*>(object)) {
        return new RadioButtonAccessible(radio);
    }
    // The sunken line of a template's black frame is a separator, not a window frame.
    if (className == QLatin1String("QFrame")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // The initialiser of a local static runs once, so later calls register nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace veldrin_ui::detail
