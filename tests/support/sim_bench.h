// The main window against the simulated transmitter, for the end-to-end tests and the fault
// campaign: a temporary COM folder with the device published as COM3 (VELDRIN_COM_DIR points at
// it), the log of every frame the device saw and sent with the time it was logged, and every text
// the PV edit showed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/veldrin_dlg.h"
#include "tools/transmitter-sim/simulator.h"
#include "tools/window-driver/window_driver.h"

namespace sim_bench {

class Bench {
public:
    // Pacing off and a 5 ms answer delay keep the tests quick; the device starts as Pt100,
    // zero -50, span 1300, with the given fault; `configure` may change the start (a sensor error,
    // another range) before the device starts.
    explicit Bench(sim::FaultConfig fault = {}, const std::function<void(sim::SimConfig&)>& configure = {});
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    sim::Simulator& Device() { return *device_; }
    const QString& Folder() const { return folder_; }
    // Log lines that contain `text` ("recv AA 04 0D AA"), in order.
    QStringList Lines(const QString& text) const;
    // When each received frame with these hex bytes was logged.
    std::vector<std::chrono::steady_clock::time_point> Arrivals(const QString& hex) const;
    std::size_t PvRequests() const { return Arrivals(QStringLiteral("AA 04 0D AA")).size(); }
    // The PV values the device put on the line, as the window writes them ("600.10"), in order.
    QStringList SentPvs() const;

private:
    QString folder_;
    std::unique_ptr<sim::Simulator> device_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, QString>> log_;
};

// Every text the PV edit of `dlg` takes from now on, in order.
class PvRecorder {
public:
    explicit PvRecorder(CDialogEx& dlg);
    ~PvRecorder();
    PvRecorder(const PvRecorder&) = delete;
    PvRecorder& operator=(const PvRecorder&) = delete;
    const QStringList& Shown() const { return shown_; }

private:
    QStringList shown_;
    QMetaObject::Connection connection_;
};

// Runs the dialog with the test's body inside its loop; fails the test unless the body really ran
// and left the dialog for the driver to end.
void RunModal(CDialogEx& dlg, const std::function<void()>& body);

// Drops the port list down, selects COM3 and presses Open; returns the boxes shown.
std::vector<window_driver::Box> OpenCom3(CDialogEx& dlg);

}  // namespace sim_bench
