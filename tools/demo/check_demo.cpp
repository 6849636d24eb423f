// An unattended calibration check in the real window, for scripts/run.sh --check with a display: the
// transmitter on COM3 and its dry block on COM6 (the simulated twin the script started), the check
// window filled in and started as a technician would, then left to run its points alone while the
// person watches; what each step shows is printed as it changes, then the verdict and where the
// certificate is.
//
//   veldrin-check-demo [--points 20,50,80] [--settle S] [--linger S] [--screenshot FILE.png]
//
// VELDRIN_COM_DIR names the folder with COM3 and COM6; the record and the certificate go to the
// user's data folder (XDG_DATA_HOME, which the script points at a folder of the build).
#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "res/resources.h"
#include "tools/window-driver/window_driver.h"

namespace {

using namespace std::chrono_literals;
namespace wd = window_driver;

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: veldrin-check-demo [--points LIST] [--settle S] [--linger S] [--screenshot FILE]\n");
    return 2;
}

bool Shown(const CWnd& window, int id) {
    QWidget* control = wd::ControlOf(window, id);
    return control != nullptr && control->isVisible();
}

bool Press(CWnd& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(wd::ControlOf(window, id));
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

struct Options {
    QString points = QStringLiteral("20, 50, 80");
    int settleS = 5;
    int lingerS = 10;
    QString screenshot;
};

// The whole check inside the dialog's loop; true when it came to a verdict with its certificate.
bool Run(CVELDRINDlg& dlg, const Options& options) {
    wd::DropDown(dlg, IDC_PORT);
    if (!wd::Select(dlg, IDC_PORT, QStringLiteral("COM3"))) {
        Say(QStringLiteral("COM3 is not in the port list: is the simulated transmitter running?"));
        return false;
    }
    wd::Click(dlg, IDC_OPEN, 1);
    dlg.SendMessage(WM_SYSCOMMAND, IDM_CHECK, 0);
    CCheckWnd* check = dlg.CheckWnd();
    if (check == nullptr || !check->IsOpen()) {
        Say(QStringLiteral("the check window did not open"));
        return false;
    }
    wd::SetText(*check, IDC_CHECK_TAG, QStringLiteral("TT-101"));
    wd::SetText(*check, IDC_CHECK_DESCRIPTION, QStringLiteral("Reactor inlet (demonstration)"));
    wd::SetText(*check, IDC_CHECK_STD_DUE, QStringLiteral("2099-12-31"));
    Press(*check, IDC_CHECK_REF_BLOCK);
    wd::DropDown(*check, IDC_CHECK_BLOCK_PORT);
    if (!wd::Select(*check, IDC_CHECK_BLOCK_PORT, QStringLiteral("COM6"))) {
        Say(QStringLiteral("COM6 is not in the dry block's port list: is the simulated dry block running?"));
        return false;
    }
    wd::SetText(*check, IDC_CHECK_BLOCK_SAFE, QStringLiteral("25"));
    Say(QStringLiteral("Check window: TT-101, the reference from the dry block on COM6, left at 25 \u00B0C"));
    Press(*check, IDC_CHECK_START);
    if (!wd::WaitUntil([&] { return Shown(*check, IDC_CHECK_CONFIRM); }, 10s)) {
        Say(QStringLiteral("the transmitter's configuration was not read"));
        return false;
    }
    Say(wd::Text(*check, IDC_CHECK_CONFIG_TEXT));
    wd::SetText(*check, IDC_CHECK_POINTS_UP, options.points);
    wd::SetText(*check, IDC_CHECK_POINTS_DOWN, QString());
    wd::SetText(*check, IDC_CHECK_TOLERANCE, QStringLiteral("0.5"));
    Press(*check, IDC_CHECK_TOL_C);
    wd::SetText(*check, IDC_CHECK_SETTLE, QString::number(options.settleS));
    if (wd::IsChecked(*check, IDC_CHECK_LOOP)) {
        Press(*check, IDC_CHECK_LOOP);
    }
    if (wd::IsChecked(*check, IDC_CHECK_ALARM)) {
        Press(*check, IDC_CHECK_ALARM);
    }
    Say(QStringLiteral("Plan: points %1 \u00B0C, tolerance \u00B10.5 \u00B0C, steady for %2 s; Start points")
            .arg(options.points)
            .arg(options.settleS));
    Press(*check, IDC_CHECK_CONFIRM);

    // From here on nobody presses anything until the result.
    QString step;
    bool pictured = options.screenshot.isEmpty();
    auto nextLine = std::chrono::steady_clock::now();
    const auto limit = std::chrono::steady_clock::now() + 15min;
    while (!Shown(*check, IDC_CHECK_VERDICT)) {
        if (std::chrono::steady_clock::now() > limit || !check->IsOpen()) {
            Say(QStringLiteral("the check did not end within 15 minutes"));
            return false;
        }
        wd::WaitUntil([&] { return Shown(*check, IDC_CHECK_VERDICT); }, 1s);
        const QString now = wd::Text(*check, IDC_CHECK_STEP);
        if (now != step) {
            step = now;
            nextLine = std::chrono::steady_clock::now();
            Say(step + QStringLiteral(": ") + wd::Text(*check, IDC_CHECK_INSTRUCTION));
        }
        // The block and the PV every few seconds, so the terminal shows the points going on.
        if (Shown(*check, IDC_CHECK_BLOCK) && std::chrono::steady_clock::now() >= nextLine) {
            nextLine = std::chrono::steady_clock::now() + 5s;
            Say(QStringLiteral("  %1; PV %2, %3")
                    .arg(wd::Text(*check, IDC_CHECK_BLOCK), wd::Text(*check, IDC_CHECK_PV),
                         wd::Text(*check, IDC_CHECK_SETTLE_TEXT)));
            if (!pictured && step.startsWith(QStringLiteral("As found: point 2"))) {
                pictured = wd::SaveScreenshot(wd::WindowOf(*check), options.screenshot);
            }
        }
    }
    Say(QStringLiteral("Verdict: %1").arg(wd::Text(*check, IDC_CHECK_VERDICT)));
    if (!wd::WaitUntil(
            [&] { return wd::Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("Certificate: ")); }, 60s)) {
        Say(wd::Text(*check, IDC_CHECK_RECORD_TEXT));
        return false;
    }
    for (const QString& line : wd::Text(*check, IDC_CHECK_RECORD_TEXT).split(QLatin1Char('\n'))) {
        Say(line);
    }
    // Time to look at the result before the window goes.
    wd::WaitUntil([] { return false; }, std::chrono::seconds(options.lingerS));
    return true;
}

bool Number(const char* text, int low, int high, int& into) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) {
        return false;
    }
    into = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--points") == 0 && more) {
            options.points = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--settle") == 0 && more) {
            if (!Number(argv[++i], 1, 3600, options.settleS)) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--linger") == 0 && more) {
            if (!Number(argv[++i], 0, 3600, options.lingerS)) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && more) {
            options.screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            return Usage();
        }
    }
    QApplication application(argc, argv);
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    CVELDRINDlg dlg;
    bool done = false;
    wd::RunModal(dlg, [&] { done = Run(dlg, options); });
    return done ? 0 : 1;
}
