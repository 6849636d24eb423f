#include "platform/ui/win_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/back_end.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/stop_signals.h"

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

namespace {

// The options Qt's GUI takes for itself when it starts (those QGuiApplication and QApplication
// document), with "-" or "--", and whether a value follows as the next argument ("-style=fusion"
// carries its own). They are Qt's, not the program's, but must be known before Qt starts: Qt needs
// a display as it starts, and the program's --help does not.
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};
constexpr std::array<ToolkitOption, 15> kToolkitOptions = {{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qmljsdebugger", false},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
}};

// The arguments after the program's name without Qt's own.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::string_view name = argument;
        if (name.starts_with("--")) {
            name.remove_prefix(2);
        } else if (name.starts_with("-")) {
            name.remove_prefix(1);
        } else {
            name = {};
        }
        const std::size_t equals = name.find('=');
        const std::string_view bare = name.substr(0, equals);
        const auto option = std::find_if(kToolkitOptions.begin(), kToolkitOptions.end(),
                                         [&](const ToolkitOption& o) { return !bare.empty() && o.name == bare; });
        if (option == kToolkitOptions.end()) {
            arguments.emplace_back(argument);
        } else if (option->takesValue && equals == std::string_view::npos) {
            ++i;
        }
    }
    return arguments;
}

}  // namespace

namespace veldrin_ui {

void ShowStartupText(const std::string& text, bool error) {
    std::fputs(text.c_str(), error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
}

}  // namespace veldrin_ui

int AfxWinMain(int argc, char** argv, const veldrin_ui::ResourceModule* resources) {
    CWinApp* app = CWinApp::Prepare(resources);
    if (app == nullptr) {
        return 1;
    }
    app->arguments_ = ProgramArguments(argc, argv);
    if (app->InitApplication() == FALSE) {
        return app->ExitInstance();
    }
    QApplication application(argc, argv);
    veldrin_ui::EndOnStopSignals();
    // Qt has switched the C library to the user's locale. The program's own texts write numbers
    // with '.', as on Windows, where the C library stays in the "C" locale; Qt's own widgets follow
    // the user through QLocale, which this does not touch.
    std::setlocale(LC_NUMERIC, "C");  // NOLINT(concurrency-mt-unsafe): before any thread of the program
    QApplication::setApplicationName(QString::fromStdWString(app->appName_));
    app->arguments_.clear();
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        app->arguments_.push_back(arguments[i].toStdString());
    }
    if (app->InitInstance() != FALSE) {
        return QApplication::exec();
    }
    return app->ExitInstance();
}
