// Whole-program figures of the real dialog against a transmitter on a pseudo-terminal. The scripts
// beside this file run it and turn what it prints into figures and plots.
//
//   session_figures latency [--replies N]   simulator in this process, paced at 1200 baud: from the
//                                           last byte of each PV reply to the PV edit's new text
//   session_figures cpu [--seconds S] [--no-blink]
//                                           COM3 of VELDRIN_COM_DIR: idle with the port open, then
//                                           monitoring, then both again with the PV trend window
//                                           open; prints the phase marks for an outside sampler;
//                                           --no-blink stops the caret's blinking, to tell its share
//   session_figures check [--seconds S] [--no-blink]
//                                           COM3 of VELDRIN_COM_DIR, a transmitter held at 50 °C:
//                                           monitoring in the main window, then the check window on
//                                           an as-found point at 50 °C whose PV is settling (a settle
//                                           time longer than the phase); the check is cancelled at
//                                           the end (its record goes to XDG_DATA_HOME)
//   session_figures close [--after-ms MS]   COM3 of VELDRIN_COM_DIR: monitoring, then the close box;
//                                           the process ends when the dialog has
//   session_figures dropdown [--runs N]     twenty COMn entries, every other one a live pseudo-terminal
//   session_figures notify [--readings N] [--trend-closed 1]
//                                           the parser's side of the PV trend with its window open: a
//                                           thread adds N readings as fast as it can (each one a post
//                                           to the trend window when none is pending) while the window
//                                           thread repaints; the time of each add (or with the window closed)
//
// Marks ("mark NAME SECONDS", steady clock) and the result (one JSON line) go to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "res/resources.h"
#include "tools/transmitter-sim/simulator.h"
#include "tools/window-driver/window_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Mark(const char* name) {
    std::printf("mark %s %.6f\n", name, Seconds(Clock::now()));
    std::fflush(stdout);
}

std::string JsonArray(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.3f", i == 0 ? "" : ",", values[i]);
        out += number;
    }
    return out + "]";
}

// Keeps the window's event loop running for a while, as the modal loop does on its own.
void RunFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// The dialog with its drop-down handler reachable, to time the handler apart from the popup.
class MeasuredDlg : public CVELDRINDlg {
public:
    using CVELDRINDlg::AddReading;
    using CVELDRINDlg::OnCbnDropdownPort;
};

bool OpenCom3(CDialogEx& dlg) {
    window_driver::DropDown(dlg, IDC_PORT);
    return window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3")) &&
           window_driver::Click(dlg, IDC_OPEN, 1).size() == 1;
}

QLineEdit* PvEdit(CDialogEx& dlg) {
    return qobject_cast<QLineEdit*>(window_driver::ControlOf(dlg, IDC_PV));
}

int Latency(int replies) {
    const QString folder = QDir::tempPath() + QStringLiteral("/veldrin-latency-%1").arg(getpid());
    QDir().mkpath(folder);
    std::mutex mutex;
    Clock::time_point lastReply{};
    bool replyShown = true;
    std::vector<double> latencies;
    std::vector<double> requests;  // when each PV request arrived, seconds

    sim::SimConfig config;
    config.com_dir = folder.toStdString();
    config.com_number = 3;
    config.start.sensor = 8;
    config.start.zero = -50;
    config.start.span = 1300;
    // Called on the simulator's thread right after the reply's last byte went to the line.
    config.log = [&](std::string_view line) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (line.find("sent AA 08 0D") != std::string_view::npos) {
            lastReply = now;
            replyShown = false;
        } else if (line.find("recv AA 04 0D AA") != std::string_view::npos) {
            requests.push_back(Seconds(now));
        }
    };
    sim::Simulator device(config);
    if (!device.Start()) {
        std::fprintf(stderr, "simulator: %s\n", device.Error().c_str());
        return 1;
    }
    qputenv("VELDRIN_COM_DIR", folder.toLocal8Bit());

    CVELDRINDlg dlg;
    bool done = false;
    window_driver::RunModal(dlg, [&] {
        if (!OpenCom3(dlg)) {
            return;
        }
        // A plain event loop, as the modal loop is: a polling wait would hold posted messages back.
        QEventLoop loop;
        // A repeated value changes no text and so gives no sample; the next one pairs with its own reply.
        QObject::connect(PvEdit(dlg), &QLineEdit::textChanged, &loop, [&] {
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            if (!replyShown) {
                latencies.push_back(Ms(now - lastReply));
                replyShown = true;
            }
            if (static_cast<int>(latencies.size()) >= replies) {
                done = true;
                loop.quit();
            }
        });
        window_driver::Click(dlg, IDC_START);
        QTimer::singleShot(std::chrono::seconds(replies * 3 + 10), &loop, &QEventLoop::quit);
        loop.exec();
        window_driver::Click(dlg, IDC_STOP);
        window_driver::WindowOf(dlg)->close();
    });
    device.Stop();
    QDir(folder).removeRecursively();
    std::lock_guard lock(mutex);
    std::printf("{\"figure\":\"latency\",\"latency_ms\":%s,\"request_s\":%s}\n", JsonArray(latencies).c_str(),
                JsonArray(requests).c_str());
    return done ? 0 : 1;
}

int Cpu(int seconds) {
    CVELDRINDlg dlg;
    bool ok = false;
    window_driver::RunModal(dlg, [&] {
        if (!OpenCom3(dlg)) {
            return;
        }
        Mark("idle");
        RunFor(std::chrono::seconds(seconds));
        Mark("monitoring");
        window_driver::Click(dlg, IDC_START);
        RunFor(std::chrono::seconds(seconds));
        // The same two phases with the PV trend window open (the readings of the phase before in it).
        window_driver::Click(dlg, IDC_STOP);
        dlg.OpenTrend();
        Mark("trend_idle");
        RunFor(std::chrono::seconds(seconds));
        Mark("trend_monitoring");
        window_driver::Click(dlg, IDC_START);
        RunFor(std::chrono::seconds(seconds));
        Mark("end");
        window_driver::Click(dlg, IDC_STOP);
        ok = true;
        window_driver::WindowOf(dlg)->close();
    });
    std::printf("{\"figure\":\"cpu\",\"ok\":%s}\n", ok ? "true" : "false");
    return ok ? 0 : 1;
}

void Press(CWnd& window, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(window_driver::ControlOf(window, id)); button != nullptr) {
        button->click();
    }
}

bool Shown(const CWnd& window, int id) {
    QWidget* control = window_driver::ControlOf(window, id);
    return control != nullptr && control->isVisible();
}

int Check(int seconds) {
    CVELDRINDlg dlg;
    bool ok = false;
    window_driver::RunModal(dlg, [&] {
        if (!OpenCom3(dlg)) {
            return;
        }
        Mark("monitoring");
        window_driver::Click(dlg, IDC_START);
        RunFor(std::chrono::seconds(seconds));
        Mark("check_window");
        window_driver::Click(dlg, IDC_STOP);

        // The check window on one as-found point at the transmitter's temperature; its settle time
        // outlasts the phase, so the PV is settling throughout (the progress bar moving).
        dlg.SendMessage(WM_SYSCOMMAND, IDM_CHECK, 0);
        CCheckWnd* check = dlg.CheckWnd();
        if (check == nullptr || !check->IsOpen()) {
            std::fprintf(stderr, "session_figures: the check window did not open\n");
            return;
        }
        window_driver::SetText(*check, IDC_CHECK_TAG, QStringLiteral("TT-BENCH"));
        window_driver::SetText(*check, IDC_CHECK_TECHNICIAN, QStringLiteral("bench"));
        window_driver::SetText(*check, IDC_CHECK_STD_ID, QStringLiteral("DB-1"));
        window_driver::SetText(*check, IDC_CHECK_STD_DUE, QStringLiteral("2099-12-31"));
        Press(*check, IDC_CHECK_START);
        if (!window_driver::WaitUntil([&] { return Shown(*check, IDC_CHECK_CONFIRM); }, 10s)) {
            std::fprintf(stderr, "session_figures: no plan (%s)\n",
                         window_driver::Text(*check, IDC_CHECK_INSTRUCTION).toUtf8().constData());
            return;
        }
        window_driver::SetText(*check, IDC_CHECK_POINTS_UP, QStringLiteral("50"));
        window_driver::SetText(*check, IDC_CHECK_POINTS_DOWN, QString());
        window_driver::SetText(*check, IDC_CHECK_SETTLE, QString::number(seconds + 60));
        Press(*check, IDC_CHECK_CONFIRM);
        auto* progress = qobject_cast<QProgressBar*>(window_driver::ControlOf(*check, IDC_CHECK_PROGRESS));
        if (progress == nullptr ||
            !window_driver::WaitUntil([&] { return Shown(*check, IDC_CHECK_TAKE_READING) && progress->value() > 0; },
                                      10s)) {
            std::fprintf(stderr, "session_figures: no point settling (%s)\n",
                         window_driver::Text(*check, IDC_CHECK_INSTRUCTION).toUtf8().constData());
            return;
        }
        Mark("check_settling");
        RunFor(std::chrono::seconds(seconds));
        Mark("end");
        // Still settling: the phase measured what it was meant to.
        ok = check->Running() && progress->value() < progress->maximum();
        if (!ok) {
            std::fprintf(stderr, "session_figures: the point settled, or the check ended, within the phase\n");
        }
        window_driver::WindowOf(dlg)->close();
    });
    std::printf("{\"figure\":\"check\",\"ok\":%s}\n", ok ? "true" : "false");
    return ok ? 0 : 1;
}

int Close(int afterMs) {
    CVELDRINDlg dlg;
    bool ok = false;
    window_driver::RunModal(dlg, [&] {
        if (!OpenCom3(dlg)) {
            return;
        }
        QLineEdit* pv = PvEdit(dlg);
        int shown = 0;
        QObject::connect(pv, &QLineEdit::textChanged, [&] { ++shown; });
        window_driver::Click(dlg, IDC_START);
        ok = window_driver::WaitUntil([&] { return shown >= 2; }, 10s);
        RunFor(std::chrono::milliseconds(afterMs));
        Mark("close");
        window_driver::WindowOf(dlg)->close();
    });
    return ok ? 0 : 1;
}

int Dropdown(int runs) {
    const QString folder = QDir::tempPath() + QStringLiteral("/veldrin-dropdown-%1").arg(getpid());
    QDir().mkpath(folder);
    std::vector<int> masters;
    for (int n = 1; n <= 20; ++n) {
        const QString link = folder + QStringLiteral("/COM%1").arg(n);
        if (n % 2 == 1) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                std::perror("pseudo-terminal");
                return 1;
            }
            masters.push_back(master);
            QFile::link(QString::fromLocal8Bit(ptsname(master)), link);
        } else {
            QFile::link(QStringLiteral("/dev/veldrin-absent-%1").arg(n), link);  // a device that went away
        }
    }
    qputenv("VELDRIN_COM_DIR", folder.toLocal8Bit());

    MeasuredDlg dlg;
    std::vector<double> handler;
    std::vector<double> popup;
    int listed = 0;
    window_driver::RunModal(dlg, [&] {
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            dlg.OnCbnDropdownPort();
            handler.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            window_driver::DropDown(dlg, IDC_PORT);
            popup.push_back(Ms(Clock::now() - start));
            listed = static_cast<int>(dlg.GetDlgItem(IDC_PORT)->SendMessage(CB_GETCOUNT, 0, 0));
        }
        window_driver::WindowOf(dlg)->close();
    });
    for (int master : masters) {
        close(master);
    }
    QDir(folder).removeRecursively();
    std::printf("{\"figure\":\"dropdown\",\"listed\":%d,\"handler_ms\":%s,\"dropdown_ms\":%s}\n", listed,
                JsonArray(handler).c_str(), JsonArray(popup).c_str());
    return listed == 10 ? 0 : 1;
}

int Notify(int readings, bool trendOpen) {
    MeasuredDlg dlg;
    std::vector<double> addUs;
    bool ok = false;
    window_driver::RunModal(dlg, [&] {
        if (trendOpen) {
            dlg.OpenTrend();
        }
        RunFor(200ms);
        std::atomic<bool> done{false};
        std::thread parser([&] {
            addUs.reserve(static_cast<std::size_t>(readings));
            for (int i = 0; i < readings; ++i) {
                const auto start = Clock::now();
                dlg.AddReading(20.0f + 0.001f * static_cast<float>(i % 1000));
                addUs.push_back(Ms(Clock::now() - start) * 1000.0);
            }
            done = true;
        });
        while (!done.load()) {
            RunFor(5ms);
        }
        parser.join();
        RunFor(200ms);
        ok = dlg.m_Readings.Count() == static_cast<std::uint64_t>(readings);
        window_driver::WindowOf(dlg)->close();
    });
    std::sort(addUs.begin(), addUs.end());
    const auto at = [&](double q) {
        return addUs.empty() ? 0.0 : addUs[std::min(addUs.size() - 1, static_cast<std::size_t>(q * addUs.size()))];
    };
    std::printf(
        "{\"figure\":\"notify\",\"trend_open\":%s,\"ok\":%s,\"readings\":%d,\"add_us_median\":%.3f,\"add_us_p99\":%.3f,"
        "\"add_us_p999\":%.3f,\"add_us_max\":%.3f}\n",
        trendOpen ? "true" : "false", ok ? "true" : "false", readings, at(0.5), at(0.99), at(0.999),
        addUs.empty() ? 0.0 : addUs.back());
    return ok ? 0 : 1;
}

int Option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_figures latency|cpu|check|close|dropdown|notify [options]\n");
        return 2;
    }
    QApplication app(argc, argv);
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    const std::string what = argv[1];
    if (what == "latency") {
        return Latency(Option(argc, argv, "--replies", 120));
    }
    if (what == "cpu") {
        if (std::find_if(argv, argv + argc, [](const char* a) { return std::strcmp(a, "--no-blink") == 0; }) !=
            argv + argc) {
            QApplication::setCursorFlashTime(0);
        }
        return Cpu(Option(argc, argv, "--seconds", 60));
    }
    if (what == "check") {
        if (std::find_if(argv, argv + argc, [](const char* a) { return std::strcmp(a, "--no-blink") == 0; }) !=
            argv + argc) {
            QApplication::setCursorFlashTime(0);
        }
        return Check(Option(argc, argv, "--seconds", 40));
    }
    if (what == "close") {
        return Close(Option(argc, argv, "--after-ms", 1));
    }
    if (what == "notify") {
        return Notify(Option(argc, argv, "--readings", 200000), Option(argc, argv, "--trend-closed", 0) == 0);
    }
    if (what == "dropdown") {
        return Dropdown(Option(argc, argv, "--runs", 20));
    }
    std::fprintf(stderr, "session_figures: unknown figure %s\n", what.c_str());
    return 2;
}
