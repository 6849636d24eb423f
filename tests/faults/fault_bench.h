// The main window against a misbehaving simulated transmitter: a temporary COM folder with the
// device published as COM3, the frames it saw and sent, and every text the PV edit showed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/veldrin_dlg.h"
#include "tools/transmitter-sim/simulator.h"
#include "tools/window-driver/window_driver.h"

namespace faults {

class Bench {
public:
    explicit Bench(sim::FaultConfig fault = {});
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    sim::Simulator& Device() { return *device_; }
    const QString& Folder() const { return folder_; }
    // Log lines that contain `text` ("recv AA 04 0D AA"), in order.
    QStringList Lines(const QString& text) const;
    std::size_t PvRequests() const {
        return static_cast<std::size_t>(Lines(QStringLiteral("recv AA 04 0D AA")).size());
    }
    // The PV values the device put on the line, as the window writes them ("600.10"), in order.
    QStringList SentPvs() const;

private:
    QString folder_;
    std::unique_ptr<sim::Simulator> device_;
    mutable std::mutex mutex_;
    QStringList log_;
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

// Drops the port list down, selects COM3 and presses Open; returns the boxes shown.
std::vector<window_driver::Box> OpenCom3(CDialogEx& dlg);

}  // namespace faults
