// Monitors a simulated transmitter through the real window (offscreen) for a set time and reports
// PV updates shown against requests and replies sent, the process's memory and CPU time, and any
// value lost or shown wrongly. Exits 1 on a loss, a wrong value or memory growth, 2 when it cannot run.
//
//   veldrin_soak [--seconds N] [--warm-up N] [--fault MODE] [--growth-kib N] [--sim PATH] [--stall-probe]
//
// --stall-probe also measures how long the window thread is kept from its event loop (a 5 ms timer's
// lateness) and how soon a click on Stop that comes from outside, as a user's does, is answered
// (Stop, then Start again, every 2 to 3 s). Its timer costs CPU of its own: leave it off for the CPU
// figure.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/veldrin_dlg.h"
#include "bench/soak/soak_figures.h"
#include "res/resources.h"
#include "tools/window-driver/window_driver.h"

using namespace std::chrono_literals;

namespace {

struct Options {
    int seconds = 600;
    int warm_up = -1;  // -1: a quarter of the run, at most a minute
    QString fault = QStringLiteral("none");
    std::int64_t growth_kib = 2048;
    QString sim = QStringLiteral(VELDRIN_SIM_PATH);
    bool stall_probe = false;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--stall-probe") == 0) {
            options.stall_probe = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) {
            return false;
        }
        if (std::strcmp(arg, "--seconds") == 0) {
            options.seconds = std::atoi(value);
        } else if (std::strcmp(arg, "--warm-up") == 0) {
            options.warm_up = std::atoi(value);
        } else if (std::strcmp(arg, "--fault") == 0) {
            options.fault = QString::fromLocal8Bit(value);
        } else if (std::strcmp(arg, "--growth-kib") == 0) {
            options.growth_kib = std::atoll(value);
        } else if (std::strcmp(arg, "--sim") == 0) {
            options.sim = QString::fromLocal8Bit(value);
        } else {
            return false;
        }
        ++i;
    }
    if (options.warm_up < 0) {
        options.warm_up = std::min(60, options.seconds / 4);
    }
    return options.seconds > 0 && options.warm_up < options.seconds;
}

double Mib(std::int64_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median = 0, p99 = 0, max = 0;
    std::size_t n = 0;
    std::size_t over50 = 0;  // samples above 50 ms
};

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.n = values.size();
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    s.over50 = static_cast<std::size_t>(values.end() - std::upper_bound(values.begin(), values.end(), 50.0));
    s.median = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    return s;
}

// The window thread's stalls and the time a click on Stop waits to be answered. The clicks come
// from a thread of their own, as a user's come from the display server, and queue behind whatever
// the window thread is doing.
class StallProbe {
public:
    explicit StallProbe(CVELDRINDlg& dlg) : dlg_(dlg) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] {
            const auto now = Clock::now();
            lateness_ms_.push_back(std::max(0.0, Ms(now - last_) - kTickMs));
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start(static_cast<int>(kTickMs));
        clicker_ = std::thread([this] { ClickStopAndStart(); });
    }
    ~StallProbe() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        clicker_.join();  // clicks still queued are dropped with context_
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    Spread Stalls() const { return SpreadOf(lateness_ms_); }
    Spread StopAnswers() {
        std::lock_guard lock(mutex_);
        return SpreadOf(stop_ms_);
    }

private:
    static constexpr double kTickMs = 5;

    void Press(int id) {
        if (auto* button = qobject_cast<QAbstractButton*>(window_driver::ControlOf(dlg_, id))) {
            button->click();
        }
    }

    // Waits, unless the probe ends first; false when it ends.
    bool Pause(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, time, [this] { return stop_; });
    }

    void ClickStopAndStart() {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> offset(0, 1000);
        while (Pause(std::chrono::milliseconds(2000 + offset(random)))) {
            const auto posted = Clock::now();
            bool answered = false;
            QMetaObject::invokeMethod(
                &context_,
                [this, posted, &answered] {
                    Press(IDC_STOP);
                    {
                        std::lock_guard lock(mutex_);
                        stop_ms_.push_back(Ms(Clock::now() - posted));
                        answered = true;
                    }
                    changed_.notify_all();
                },
                Qt::QueuedConnection);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return answered || stop_; });
                if (stop_) {
                    return;
                }
            }
            if (!Pause(std::chrono::milliseconds(300))) {
                return;
            }
            QMetaObject::invokeMethod(
                &context_, [this] { Press(IDC_START); }, Qt::QueuedConnection);
        }
    }

    CVELDRINDlg& dlg_;
    QObject context_;
    QTimer timer_;
    Clock::time_point last_;
    std::vector<double> lateness_ms_;  // the window thread's own
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<double> stop_ms_;
    std::thread clicker_;
};

struct Run {
    bool opened = false;
    QStringList shown;
    soak::Memory start, warm, end;
    std::int64_t highest_sampled_kib = 0;
    double cpu_seconds = 0;
    double seconds = 0;
    std::uint64_t rx_dropped = 0;
    Spread stalls, stop_answers;
};

// Open COM3, Start, watch for the set time, Stop while the parser waits out its pause so that no
// request is left unanswered, and take the figures.
void Monitor(CVELDRINDlg& dlg, const Options& options, Run& run) {
    auto* pv = qobject_cast<QLineEdit*>(window_driver::ControlOf(dlg, IDC_PV));
    QObject::connect(pv, &QLineEdit::textChanged, pv, [&run](const QString& text) { run.shown << text; });
    window_driver::DropDown(dlg, IDC_PORT);
    if (!window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3"))) {
        return;
    }
    const auto boxes = window_driver::Click(dlg, IDC_OPEN, 1);
    run.opened = boxes.size() == 1 && dlg.m_Comm.IsOpen();
    if (!run.opened) {
        return;
    }
    run.start = soak::ReadMemory();
    const double cpuAtStart = soak::CpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    window_driver::Click(dlg, IDC_START);
    std::unique_ptr<StallProbe> probe;
    if (options.stall_probe) {
        probe = std::make_unique<StallProbe>(dlg);
    }
    bool warmTaken = false;
    for (;;) {
        if (probe) {
            // A plain event loop, as the modal loop runs: WaitUntil sleeps 10 ms between its passes,
            // which the probe would count as stalls.
            QEventLoop loop;
            QTimer::singleShot(1s, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            window_driver::WaitUntil([] { return false; }, 1s);
        }
        const auto elapsed = std::chrono::steady_clock::now() - began;
        const soak::Memory now = soak::ReadMemory();
        run.highest_sampled_kib = std::max(run.highest_sampled_kib, now.rss_kib);
        if (!warmTaken && elapsed >= std::chrono::seconds(options.warm_up)) {
            run.warm = now;
            warmTaken = true;
        }
        if (elapsed >= std::chrono::seconds(options.seconds)) {
            break;
        }
    }
    if (probe) {
        run.stalls = probe->Stalls();
        run.stop_answers = probe->StopAnswers();
        probe.reset();
        if (!dlg.m_bMonitoring) {
            window_driver::Click(dlg, IDC_START);  // the probe's last Stop may not have been followed
        }
    }
    const qsizetype updates = run.shown.size();
    window_driver::WaitUntil([&] { return run.shown.size() != updates; }, 5s);
    window_driver::Click(dlg, IDC_STOP);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    window_driver::WaitUntil([] { return false; }, 1500ms);  // anything still on its way lands
    run.cpu_seconds = soak::CpuSeconds() - cpuAtStart;
    run.end = soak::ReadMemory();
    run.rx_dropped = dlg.m_nRxDropped.load();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: veldrin_soak [--seconds N] [--warm-up N] [--fault MODE] [--growth-kib N] [--sim PATH] "
                     "[--stall-probe]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    veldrin_ui::SetResourceModule(&veldrin_res::Module());

    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("sim.log"));
    QProcess device;
    device.setProgram(options.sim);
    device.setArguments({QStringLiteral("--com-dir"), folder.path(), QStringLiteral("--com"), QStringLiteral("3"),
                         QStringLiteral("--fault"), options.fault, QStringLiteral("--log"), logPath});
    device.start();
    if (!device.waitForReadyRead(10000)) {
        std::fprintf(stderr, "soak: the simulator did not start: %s\n", qPrintable(device.errorString()));
        return 2;
    }
    qputenv("VELDRIN_COM_DIR", QFile::encodeName(folder.path()));

    Run run;
    {
        CVELDRINDlg dlg;
        window_driver::RunModal(dlg, [&] { Monitor(dlg, options, run); });
    }
    device.terminate();
    device.waitForFinished(5000);
    if (!run.opened) {
        std::fprintf(stderr, "soak: COM3 did not open\n");
        return 2;
    }

    QFile logFile(logPath);
    logFile.open(QIODevice::ReadOnly);
    const QStringList log = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'));
    const auto requests = log.filter(QStringLiteral("recv AA 04 0D AA")).size();
    const QStringList sent = soak::SentPvs(log);
    const soak::Comparison comparison = soak::Compare(run.shown, sent);
    const std::int64_t growth = run.end.rss_kib - run.warm.rss_kib;
    // Faults that garble replies lose them on purpose; a clean line loses none.
    const bool judgeLoss = options.fault == QStringLiteral("none");
    const bool lost = judgeLoss && comparison.unshown != 0;
    const bool grew = growth > options.growth_kib;

    std::printf("soak: %.0f s of monitoring, fault %s\n", run.seconds, qPrintable(options.fault));
    std::printf("  PV requests sent            %lld\n", static_cast<long long>(requests));
    std::printf("  PV replies sent             %lld (%lld after repeats of one value made one)\n",
                static_cast<long long>(sent.size()), static_cast<long long>(soak::WithoutRepeats(sent).size()));
    std::printf("  PV updates shown            %lld\n", static_cast<long long>(run.shown.size()));
    std::printf("  values never shown          %lld%s\n", static_cast<long long>(comparison.unshown),
                judgeLoss ? "" : " (not judged under a fault)");
    std::printf("  wrong or out-of-order shown %lld\n", static_cast<long long>(comparison.wrong));
    std::printf("  bytes the receive ring had no room for %llu\n", static_cast<unsigned long long>(run.rx_dropped));
    std::printf(
        "  RSS start %.1f MiB, after %d s %.1f MiB, end %.1f MiB, peak %.1f MiB; growth %+lld KiB (limit %lld)\n",
        Mib(run.start.rss_kib), options.warm_up, Mib(run.warm.rss_kib), Mib(run.end.rss_kib),
        Mib(std::max(run.end.peak_kib, run.highest_sampled_kib)), static_cast<long long>(growth),
        static_cast<long long>(options.growth_kib));
    std::printf("  CPU %.2f s of the program (%.2f %% of one core), %.2f s of the simulator\n", run.cpu_seconds,
                100.0 * run.cpu_seconds / run.seconds, soak::ChildrenCpuSeconds());
    if (options.stall_probe) {
        std::printf(
            "  window thread kept from its loop: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms, "
            "%zu times over 50 ms (%zu ticks of a %.0f ms timer)\n",
            run.stalls.median, run.stalls.p99, run.stalls.max, run.stalls.over50, run.stalls.n, 5.0);
        std::printf(
            "  click on Stop answered after: median %.1f ms, longest %.1f ms, %zu times over 50 ms (%zu clicks)\n",
            run.stop_answers.median, run.stop_answers.max, run.stop_answers.over50, run.stop_answers.n);
    }
    const bool failed = lost || comparison.wrong != 0 || grew;
    std::printf("soak: %s\n", failed ? "FAILED" : "passed");
    return failed ? 1 : 0;
}
