#include "app/check_block.h"

#include <utility>

#include "app/messages.h"
#include "diag/trace.h"

BlockWorker::BlockWorker(std::unique_ptr<reference::Instrument> instrument, std::string portName, HWND window)
    : instrument_(std::move(instrument)),
      profile_(instrument_->UsedProfile()),
      port_(std::move(portName)),
      window_(window),
      thread_([this] { Run(); }) {}

BlockWorker::~BlockWorker() {
    bool leaving = false;
    {
        std::lock_guard lock(mutex_);
        leaving = leave_.has_value();
        if (!leaving) {
            leave_.emplace();  // where it is
        }
        wake_.notify_all();
    }
    // A worker told to leave is sending the safe set point: it is let finish (a time-out at most).
    if (!leaving) {
        Cancel();
    }
    Join();
}

void BlockWorker::Identify() {
    std::lock_guard lock(mutex_);
    identify_ = true;
    wake_.notify_all();
}

void BlockWorker::Go(double setpointC) {
    std::lock_guard lock(mutex_);
    task_ = Task::Go;
    target_ = setpointC;
    polling_ = false;
    holding_ = false;
    wake_.notify_all();
}

void BlockWorker::Hold() {
    std::lock_guard lock(mutex_);
    polling_ = false;
    holding_ = true;
    if (task_ == Task::Go) {
        task_ = Task::None;
    }
}

void BlockWorker::Cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || ended_) {
        return;
    }
    cancelled_ = true;
    polling_ = false;
    wake_.notify_all();
    // Safe from any thread: the worker's pending call, if any, ends at once with Cancelled.
    if (instrument_ != nullptr) {
        instrument_->Cancel();
    }
}

void BlockWorker::Leave(std::optional<double> safeSetpointC) {
    std::lock_guard lock(mutex_);
    if (!leave_) {
        leave_ = safeSetpointC;
    }
    wake_.notify_all();
}

std::deque<BlockEvent> BlockWorker::TakeEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

bool BlockWorker::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void BlockWorker::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BlockWorker::Post(BlockEvent event) {
    event.at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Never waits: a window that is gone does not take it, and nothing is lost that it needed.
    ::PostMessageW(window_, WM_CHECK_BLOCK, 0, 0);
}

void BlockWorker::Run() {
    diag::SetThreadName("check block");
    auto nextPoll = std::chrono::steady_clock::now();
    std::optional<double> last;  // the block's last temperature read
    for (;;) {
        bool identify = false;
        Task task = Task::None;
        double target = 0.0;
        bool poll = false;
        {
            std::unique_lock lock(mutex_);
            const auto due = [&] {
                return leave_.has_value() || (!cancelled_ && !failed_ &&
                                              (identify_ || task_ != Task::None ||
                                               (polling_ && std::chrono::steady_clock::now() >= nextPoll)));
            };
            if (polling_) {
                wake_.wait_until(lock, nextPoll, due);
            } else {
                wake_.wait(lock, due);
            }
            if (leave_) {
                const std::optional<double> safe = *leave_;
                const bool cancelled = cancelled_;
                lock.unlock();
                LeaveBlock(safe, cancelled);
                return;
            }
            if (cancelled_ || failed_) {
                continue;
            }
            identify = std::exchange(identify_, false);
            task = identify ? Task::None : std::exchange(task_, Task::None);
            target = target_;
            poll = !identify && polling_ && std::chrono::steady_clock::now() >= nextPoll;
        }
        spoken_ = spoken_ || identify || task == Task::Go || poll;
        try {
            if (identify) {
                BlockEvent event;
                event.kind = BlockEvent::Kind::Identified;
                event.text = instrument_->Identify();
                Post(std::move(event));
            } else if (task == Task::Go) {
                // The ramp starts where the block is: its last reading, or a reading now.
                const double from = last ? *last : instrument_->Temperature();
                instrument_->SetSetpoint(target);
                BlockEvent event;
                event.kind = BlockEvent::Kind::SetpointSent;
                event.setpointC = target;
                event.fromC = from;
                Post(std::move(event));
                std::lock_guard lock(mutex_);
                if (task_ == Task::None && !holding_) {
                    polling_ = true;
                    nextPoll = std::chrono::steady_clock::now();
                }
            } else if (poll) {
                BlockEvent event;
                event.kind = BlockEvent::Kind::Reading;
                event.temperatureC = instrument_->Temperature();
                event.stable = instrument_->Stable();
                last = event.temperatureC;
                nextPoll = std::chrono::steady_clock::now() + BLOCK_POLL_PERIOD;
                Post(std::move(event));
            }
        } catch (const std::exception& e) {
            {
                std::lock_guard lock(mutex_);
                polling_ = false;
                if (cancelled_) {
                    continue;  // the check is over; what it asks for next is Leave
                }
                failed_ = true;
            }
            diag::Trace("check", "dry block on {} failed: {}", port_, e.what());
            BlockEvent event;
            event.kind = BlockEvent::Kind::Failed;
            event.text = "The dry block on " + port_ + " failed: " + e.what();
            Post(std::move(event));
        }
    }
}

void BlockWorker::Reopen() {
    std::unique_ptr<reference::Instrument> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(instrument_);
    }
    // The old handle is closed first: a port is held by one handle at a time.
    old.reset();
    std::unique_ptr<reference::Instrument> fresh = reference::OpenScpiInstrument(port_, profile_);
    std::lock_guard lock(mutex_);
    instrument_ = std::move(fresh);
}

void BlockWorker::LeaveBlock(std::optional<double> safe, bool cancelled) {
    BlockEvent left;
    left.kind = BlockEvent::Kind::Left;
    left.spoken = spoken_;
    // A block the check never spoke to is where it was: it is left so.
    if (safe && spoken_) {
        left.setpointC = *safe;
        try {
            try {
                if (cancelled) {
                    Reopen();  // the cancelled instrument takes no call any more
                }
                instrument_->SetSetpoint(*safe);
            } catch (const reference::ReferenceError& e) {
                // A port that failed may be back (a cable plugged in again): one try on it anew.
                if (cancelled || e.Kind() != reference::ErrorKind::Port) {
                    throw;
                }
                Reopen();
                instrument_->SetSetpoint(*safe);
            }
            left.sent = true;
        } catch (const std::exception& e) {
            left.text = e.what();
        }
        diag::Trace("check", "dry block on {}: safe set point {}", port_,
                    left.sent ? "sent" : "not sent: " + left.text);
    }
    std::unique_ptr<reference::Instrument> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(instrument_);
    }
    closing.reset();  // the port is closed: nothing more goes to the block
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        events_.push_back(left);
    }
    ::PostMessageW(window_, WM_CHECK_BLOCK, 0, 0);
}
