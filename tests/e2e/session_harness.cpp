/*
 * Runs a simulated transmitter in a temporary folder and keeps what it logs for the tests. The
 * constructor makes the folder, starts the simulator there as number 3 and then names the folder
 * in VELDRIN_COM_DIR. The simulator's log callback appends time-stamped lines under a mutex, and
 * Lines and Arrivals search them under the same mutex.
 */
#include "tests/e2e/session_harness.h"

#include <QCoreApplication>
#include <QDir>

#include "tools/window-driver/window_driver.h"

namespace session_test {

Bench::Bench(sim::SimConfig config) {
    static int counter = 0;
    // The process id keeps test programs apart, the counter the benches of one program: the second
    // bench of process 4711 gets veldrin-e2e-4711-2.
    folder_ =
        QDir::tempPath() + QStringLiteral("/veldrin-e2e-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    QDir().mkpath(folder_);
    config.com_dir = folder_.toStdString();
    config.com_number = 3;
    config.log = [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(std::chrono::steady_clock::now(),
                          QString::fromUtf8(line.data(), static_cast<int>(line.size())));
    };
    device_ = std::make_unique<sim::Simulator>(config);
    if (!device_->Start()) {
        qFatal("simulator: %s", device_->Error().c_str());
    }
    qputenv("VELDRIN_COM_DIR", folder_.toLocal8Bit());
}

Bench::~Bench() {
    // The simulator must end first: its callback uses mutex_ and log_, which are declared after
    // device_ and would otherwise be destroyed before it.
    device_.reset();
    QDir(folder_).removeRecursively();
}

sim::SimConfig Bench::FastConfig() {
    sim::SimConfig config;
    config.pacing = false;
    config.reply_delay = std::chrono::milliseconds(5);
    config.start.sensor = 8;
    config.start.zero = -50;
    config.start.span = 1300;
    return config;
}

QStringList Bench::Lines(const QString& text) const {
    std::lock_guard lock(mutex_);
    QStringList lines;
    for (const auto& entry : log_) {
        if (entry.second.contains(text)) {
            lines << entry.second;
        }
    }
    return lines;
}

std::vector<std::chrono::steady_clock::time_point> Bench::Arrivals(const QString& hex) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& entry : log_) {
        if (entry.second.contains(QStringLiteral("recv ") + hex)) {
            times.push_back(entry.first);
        }
    }
    return times;
}

std::vector<window_driver::Box> OpenCom3(CDialogEx& dlg) {
    window_driver::DropDown(dlg, IDC_PORT);
    if (!window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3"))) {
        return {};
    }
    return window_driver::Click(dlg, IDC_OPEN, 1);
}

}  // namespace session_test
