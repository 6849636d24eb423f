// The dry block of the check window, on a thread of its own. Every call to the instrument blocks
// until its reply comes or the profile's time-out passes, so none runs on the window thread: the
// window hands the worker what to do (identify, go to a set point and poll, hold, leave), and the
// worker posts WM_CHECK_BLOCK to the window for what came back, which the window takes with
// TakeEvents(). The worker never waits for the window; the window waits for the worker only to join
// it once it has left the block, and wakes a pending call first with Instrument::Cancel().
//
//   window thread                           worker thread ("check block")
//   Identify() ─────────────────────────▶   Identify()                  ─▶ post Identified
//   Go(set point) ──────────────────────▶   SetSetpoint, then each second
//                                           Temperature, Stable         ─▶ post Reading
//   Hold() ─────────────────────────────▶   no more polls
//   Cancel(): Instrument::Cancel() ─────▶   a pending call ends at once
//   Leave(safe) ────────────────────────▶   the safe set point (through the port opened anew when
//                                           the instrument was cancelled) unless nothing was ever
//                                           sent to the block, the port closed ─▶ post Left
//   a failed call ──────────────────────▶                                ─▶ post Failed; then only Leave
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui/ui_types.h"
#include "reference/instrument.h"

// How often the block is polled while it is on its way to a set point and holding it, as the PV is.
inline constexpr std::chrono::milliseconds BLOCK_POLL_PERIOD{1000};

struct BlockEvent {
    enum class Kind {
        Identified,    // text: the reply to *IDN?
        SetpointSent,  // setpointC; fromC: where the block was
        Reading,       // temperatureC, stable
        Failed,        // text: why, in a sentence
        Left,          // the worker has ended: setpointC sent when `sent`, else text says why not (or is
                       // empty: none was chosen, or the block was never spoken to, as `spoken` says)
    };
    Kind kind = Kind::Reading;
    std::chrono::steady_clock::time_point at{};  // when the block answered
    std::string text;
    double setpointC = 0.0;
    double fromC = 0.0;
    double temperatureC = 0.0;
    std::optional<bool> stable;
    bool sent = false;
    bool spoken = false;
};

class BlockWorker {
public:
    // Takes the instrument opened on `portName` ("COM6"); posts to `window`.
    BlockWorker(std::unique_ptr<reference::Instrument> instrument, std::string portName, HWND window);
    // Cancels what is pending and joins the thread (which then leaves the block where it is).
    ~BlockWorker();
    BlockWorker(const BlockWorker&) = delete;
    BlockWorker& operator=(const BlockWorker&) = delete;

    void Identify();
    void Go(double setpointC);
    void Hold();
    // Wakes a pending call and makes every later one end at once: the check is over.
    void Cancel();
    // The last task: the safe set point, if any; then the port is closed and the thread ends.
    void Leave(std::optional<double> safeSetpointC);

    std::deque<BlockEvent> TakeEvents();
    // The thread has posted Left (or never started its work): Join() returns at once.
    [[nodiscard]] bool Ended() const;
    void Join();

    [[nodiscard]] const std::string& PortName() const { return port_; }

private:
    enum class Task { None, Go };

    void Run();
    void Post(BlockEvent event);
    void Reopen();
    void LeaveBlock(std::optional<double> safe, bool cancelled);

    // Replaced only by the worker, under the mutex, so that Cancel() may reach it from any thread.
    std::unique_ptr<reference::Instrument> instrument_;
    const reference::Profile profile_;
    const std::string port_;
    const HWND window_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool identify_ = false;  // asked before a set point that comes with it
    Task task_ = Task::None;
    double target_ = 0.0;
    bool polling_ = false;
    bool holding_ = false;
    bool cancelled_ = false;
    bool failed_ = false;
    bool spoken_ = false;                         // a call has gone to the block (worker only)
    std::optional<std::optional<double>> leave_;  // set: leave, with the safe set point or none
    bool ended_ = false;
    std::deque<BlockEvent> events_;
    std::thread thread_;
};
