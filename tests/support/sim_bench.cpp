/*
 * Puts a simulated transmitter behind a COM port in a temporary folder and drives the dialog
 * against it. The simulator's log callback appends timestamped lines under a mutex, and the query
 * methods filter that list under the same mutex. A bench has to exist before the dialog looks for
 * its ports, because the constructor publishes the folder through the environment.
 */
#include "tests/support/sim_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

namespace sim_bench {

Bench::Bench(sim::FaultConfig fault, const std::function<void(sim::SimConfig&)>& configure) {
    // The process id separates test programs running at once, the counter separates benches within
    // one: process 4242 gets veldrin-bench-4242-1, then -2.
    static int counter = 0;
    folder_ = QDir::tempPath() +
              QStringLiteral("/veldrin-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    QDir().mkpath(folder_);
    sim::SimConfig config;
    config.pacing = false;
    config.reply_delay = std::chrono::milliseconds(5);
    config.start.sensor = 8;
    config.start.zero = -50;
    config.start.span = 1300;
    config.fault = fault;
    config.com_dir = folder_.toStdString();
    config.com_number = 3;
    config.log = [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(std::chrono::steady_clock::now(),
                          QString::fromUtf8(line.data(), static_cast<int>(line.size())));
    };
    // Runs after the defaults and before the simulator is built from the config, so it can
    // override any value set above.
    if (configure) {
        configure(config);
    }
    device_ = std::make_unique<sim::Simulator>(config);
    if (!device_->Start()) {
        qFatal("simulator: %s", device_->Error().c_str());
    }
    qputenv("VELDRIN_COM_DIR", folder_.toLocal8Bit());
}

Bench::~Bench() {
    // The simulator goes first because its log callback uses mutex_ and log_, which are declared
    // after device_ and would otherwise be destroyed before it.
    device_.reset();
    QDir(folder_).removeRecursively();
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

QStringList Bench::SentPvs() const {
    static const QRegularExpression pv(QStringLiteral(" sent .* pv (-?[0-9]+\\.[0-9]{2})"));
    QStringList values;
    // Lines() locks the mutex and returns copies; holding it here as well would deadlock, since
    // std::mutex is not recursive.
    for (const QString& line : Lines(QStringLiteral(" sent "))) {
        const auto match = pv.match(line);
        if (match.hasMatch()) {
            values << match.captured(1);
        }
    }
    return values;
}

PvRecorder::PvRecorder(CDialogEx& dlg) {
    auto* edit = qobject_cast<QLineEdit*>(window_driver::ControlOf(dlg, IDC_PV));
    Q_ASSERT(edit != nullptr);
    connection_ =
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& text) { shown_ << text; });
}

PvRecorder::~PvRecorder() {
    QObject::disconnect(connection_);
}

void RunModal(CDialogEx& dlg, const std::function<void()>& body) {
    bool ran = false;
    const INT_PTR result = window_driver::RunModal(dlg, [&] {
        ran = true;
        body();
    });
    QVERIFY2(ran, "the dialog did not open");
    // A body that ends the dialog itself yields another result and fails here.
    QCOMPARE(result, INT_PTR{-2});
}

std::vector<window_driver::Box> OpenCom3(CDialogEx& dlg) {
    window_driver::DropDown(dlg, IDC_PORT);
    if (!window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3"))) {
        return {};
    }
    return window_driver::Click(dlg, IDC_OPEN, 1);
}

}  // namespace sim_bench
