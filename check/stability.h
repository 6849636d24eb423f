// When a point's PV has settled, and the reading it gives.
//
// The tracker keeps the current stable run: the longest stretch of the latest readings whose highest
// minus lowest value lies within the band. A reading that does not fit ends the run before the last
// reading it does not fit with, so a step starts the wait again, noise inside the band does nothing,
// and a slow drift that leaves the band shortens the run to what still fits. No reading for longer
// than the longest pause starts the wait again (the PV was not watched meanwhile). The PV has settled
// when the run covers the settle time; the reading is then the mean over the last settle time.
//
// Times are steady-clock milliseconds from the driver; the tracker never reads a clock. It keeps only
// the readings of the last settle time and one before them, so memory is bounded by the settle time.
#pragma once

#include <cstdint>
#include <deque>

#include "check/plan.h"

namespace check {

struct StabilityStatus {
    double progress = 0.0;  // 0..1 of the settle time covered by the stable run, for a progress bar
    bool settled = false;
    int count = 0;         // readings in the mean; 0 before the first reading
    double meanC = 0.0;    // the mean over the last settle time, or over the run so far
    double windowS = 0.0;  // the time the mean covers, first to last reading
};

enum class StabilityInput { Taken, NotANumber, BackInTime };

class StabilityTracker {
public:
    explicit StabilityTracker(StabilitySettings settings);

    // A PV at a time. A value that is not a finite number is no reading and is refused, as is a time
    // before the last reading's.
    StabilityInput Add(std::int64_t ms, double valueC);

    // True when nothing came for longer than the longest pause before `nowMs`: what the tracker holds
    // is no longer the PV of now.
    [[nodiscard]] bool Stale(std::int64_t nowMs) const;

    [[nodiscard]] StabilityStatus Status() const;

    void Restart();

private:
    struct Reading {
        std::int64_t ms;
        double valueC;
    };

    StabilitySettings settings_;
    std::int64_t settleMs_;
    std::int64_t maxGapMs_;
    std::deque<Reading> run_;
};

}  // namespace check
