#include "platform/ui/win_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <clocale>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/back_end.h"
#include "platform/ui/qt/qt_handles.h"

namespace {

// Icons live as long as the window system, like the shared icons of a resource module.
struct IconCache {
    std::mutex mutex;
    std::map<UINT, std::unique_ptr<QIcon>> icons;
};

IconCache& Icons() {
    static IconCache* cache = [] {
        auto* c = new IconCache;
        qAddPostRoutine([] {
            std::lock_guard lock(Icons().mutex);
            Icons().icons.clear();
        });
        return c;
    }();
    return *cache;
}

}  // namespace

namespace veldrin_ui::detail {

std::wstring ExecutableName() {
    QString path = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString();
    if (path.isEmpty()) {
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    }
    return QFileInfo(path).completeBaseName().toStdWString();
}

HICON LoadIconResource(UINT id) {
    const char* path = FindIconPath(id);
    if (path == nullptr || QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    IconCache& cache = Icons();
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.icons[id];
    if (slot == nullptr) {
        auto icon = std::make_unique<QIcon>();
        const QDir folder(QString::fromLatin1(path));
        for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            icon->addFile(folder.filePath(file));
        }
        if (icon->isNull()) {
            cache.icons.erase(id);
            return nullptr;
        }
        slot = std::move(icon);
    }
    return reinterpret_cast<HICON>(slot.get());
}

QIcon IconFromHandle(HICON icon) {
    return icon != nullptr ? *reinterpret_cast<const QIcon*>(icon) : QIcon();
}

}  // namespace veldrin_ui::detail

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return veldrin_ui::detail::LoadIconResource(nIDResource);
}

int AfxWinMain(int argc, char** argv, const veldrin_ui::ResourceModule* resources) {
    QApplication application(argc, argv);
    // Qt has switched the C library to the user's locale. The program's own texts write numbers
    // with '.', as on Windows, where the C library stays in the "C" locale; Qt's own widgets follow
    // the user through QLocale, which this does not touch.
    std::setlocale(LC_NUMERIC, "C");  // NOLINT(concurrency-mt-unsafe): before any thread of the program
    CWinApp* app = CWinApp::Prepare(resources);
    if (app == nullptr) {
        return 1;
    }
    QApplication::setApplicationName(QString::fromStdWString(app->appName_));
    app->arguments_.clear();
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        app->arguments_.push_back(arguments[i].toStdString());
    }
    if (app->InitInstance() != FALSE) {
        return QApplication::exec();
    }
    return 0;
}
