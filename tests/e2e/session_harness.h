// The main window against a simulated transmitter, driven as a technician drives it.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/veldrin_dlg.h"
#include "tools/transmitter-sim/simulator.h"
#include "tools/window-driver/window_driver.h"

namespace session_test {

// A temporary COM folder with a simulated transmitter published in it as COM3, and the log of
// every frame the simulator saw, with the time it saw it.
class Bench {
public:
    explicit Bench(sim::SimConfig config = FastConfig());
    ~Bench();

    static sim::SimConfig FastConfig();

    sim::Simulator& Device() { return *device_; }
    // Log lines that contain `text` ("recv AA 04 0D AA"), in order.
    QStringList Lines(const QString& text) const;
    // When each received frame with these hex bytes arrived.
    std::vector<std::chrono::steady_clock::time_point> Arrivals(const QString& hex) const;

private:
    QString folder_;
    std::unique_ptr<sim::Simulator> device_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, QString>> log_;
};

// Drops the port list down, selects COM3 and presses Open; returns the boxes shown.
std::vector<window_driver::Box> OpenCom3(CDialogEx& dlg);

}  // namespace session_test
