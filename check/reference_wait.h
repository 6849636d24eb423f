// A check that reads its reference from an instrument (a dry block on a port of its own) instead of
// the technician: when a point's reading may be taken, what the reference is, how long a point may
// take, and what the record says about the instrument. Pure: the driver polls the block and the
// transmitter and hands the readings in, with steady-clock milliseconds.
//
// At each point: the set point goes to the block; then the driver waits until
//   - the block has been steady for the plan's settle time: its stability flag says stable (where
//     its profile has one) or, without a flag, each of its readings lies within the plan's band of
//     the set point; and in both cases its temperature is within the band of the set point, because
//     a block may go on reporting the last point's "stable" for a moment after a new set point, before
//     its controller has moved; and
//   - the transmitter's PV has settled by the plan's own rule (check::StabilityTracker).
// The reference is then the block's mean over the same settle time the PV's mean covers, rounded to
// 0.01 °C: the error compares the two over one window, and a block's control ripple averages out
// instead of depending on the moment of the last poll.
//
// A point that is not ready within its time limit is not taken: the driver ends the check as
// cancelled with the reason, never with a reading taken early.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/job.h"
#include "check/plan.h"
#include "check/stability.h"

namespace check {

// How fast a block is assumed to reach a new set point when a point's time limit is worked out:
// slower than most dry blocks heat or cool, so a healthy block never meets the limit.
inline constexpr double NOMINAL_BLOCK_RATE_C_PER_MIN = 2.0;
// What a point may take on top of the ramp, in settle times, and at least: a block overshoots and
// settles, and then the PV's sensor follows.
inline constexpr double POINT_LIMIT_SETTLE_TIMES = 10.0;
inline constexpr std::int64_t POINT_LIMIT_LEAST_MS = 120000;

// The time a point may take, from the moment its set point is sent: the ramp from `fromC` to the
// set point at the nominal rate, plus ten settle times, and two minutes at least.
std::int64_t PointTimeLimitMs(const StabilitySettings& stability, double fromC, double setpointC);

// The test points that lie beyond the instrument's set-point limits, one reason a line.
std::vector<std::string> SetpointsBeyondLimits(const std::vector<TestPoint>& points, double minC, double maxC);

enum class PointWaitState {
    Waiting,   // not yet: the block or the PV has not been steady long enough
    Ready,     // take the reading now, with `referenceC`
    TimedOut,  // the time limit has passed: the point is not taken (`reason` says what was missing)
};

struct PointWaitStatus {
    PointWaitState state = PointWaitState::Waiting;
    std::optional<double> blockC;   // the block's last temperature
    std::optional<bool> blockFlag;  // its last stability flag; nothing without one
    bool blockSteady = false;       // steady for the whole settle time
    double blockProgress = 0.0;     // 0..1 of the settle time it has been steady
    bool pvSettled = false;         // by the plan's rule
    double referenceC = 0.0;        // the block's mean over the settle time, rounded to 0.01 °C
    int referenceCount = 0;         // block readings in that mean
    std::int64_t elapsedMs = 0;     // since the set point was sent
    std::int64_t limitMs = 0;
    std::string reason;  // for TimedOut
};

class PointWait {
public:
    // The set point was sent at `startMs`; the point is given up `limitMs` later.
    PointWait(StabilitySettings stability, double setpointC, std::int64_t startMs, std::int64_t limitMs);

    // One poll of the block: its temperature and, where its profile has one, its stability flag. A
    // temperature that is no finite number is refused, as is a time before the last reading's. A
    // pause longer than the plan's longest pause starts the block's steady time again.
    StabilityInput AddBlock(std::int64_t ms, double temperatureC, std::optional<bool> stable);

    // Where the point stands at `nowMs`, with the PV's stability as the session tracks it.
    [[nodiscard]] PointWaitStatus Status(std::int64_t nowMs, const StabilityStatus& pv) const;

    [[nodiscard]] double SetpointC() const { return setpointC_; }

private:
    struct Sample {
        std::int64_t ms;
        double temperatureC;
    };

    [[nodiscard]] bool Steady(double temperatureC, std::optional<bool> stable) const;

    StabilitySettings stability_;
    double setpointC_;
    std::int64_t startMs_;
    std::int64_t limitMs_;
    std::int64_t settleMs_;
    std::int64_t maxGapMs_;
    std::optional<Sample> last_;
    std::optional<bool> lastFlag_;
    std::optional<std::int64_t> steadySince_;
    // The steady run's readings of the last settle time, and one before them.
    std::deque<Sample> window_;
};

// The parts of an IEEE 488.2 identification ("manufacturer,model,serial,firmware"); a part the
// reply lacks is empty.
struct InstrumentIdentity {
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    std::string firmware;
};
InstrumentIdentity ParseIdentification(std::string_view reply);

// The reply as the record can keep it: printable ASCII, cut to a length a certificate's field shows.
std::string PrintableIdentification(std::string_view reply);

// The standard of a check whose reference is read from an instrument: the identifier given, if any,
// followed by the words that the reference was read from the instrument, its identification and its
// profile ("DB-07 — reference read from the instrument "FLUKE,9142,A1B2C3,1.05" (profile
// scpi-dry-block)"); the serial number given, or the instrument's.
ReferenceStandard StandardFromInstrument(const ReferenceStandard& given, std::string_view identification,
                                         std::string_view profileName);
// The same when the check ended before the instrument was asked who it is.
ReferenceStandard StandardWithoutIdentification(const ReferenceStandard& given, std::string_view portName,
                                                std::string_view profileName);

}  // namespace check
