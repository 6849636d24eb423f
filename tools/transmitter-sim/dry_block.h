// The simulated dry block: a reference calibrator with the transmitter's sensor in its well. It takes
// a set point over a line of its own in the common SCPI dialect, moves toward it at its heating or
// cooling rate with a small overshoot, reports its temperature with a little noise, says when it is
// stable, and keeps an error queue. The sensor in the well follows the block through a first-order
// lag; the simulator hands that temperature to the transmitter's reading.
//
// No line and no clock: times are simulated seconds since the block was switched on, given by the
// caller (the simulator scales real time by the speed factor), so a run repeats exactly.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "tools/transmitter-sim/device.h"

namespace sim {

struct BlockConfig {
    std::string link;       // the line is published as this symbolic link; empty: no link
    double start_c = 23.0;  // the block's temperature when switched on, and its first set point
    double heat_rate_c_per_min = 10.0;
    double cool_rate_c_per_min = 5.0;
    double overshoot_c = 0.3;  // past the set point after a step, at most half the step
    double noise_c = 0.01;     // on the temperature reported, uniform within +-noise
    double min_setpoint_c = -30.0;
    double max_setpoint_c = 660.0;
    double stable_band_c = 0.1;   // stable: within this of the set point ...
    double stable_time_s = 30.0;  // ... for this long
    double sensor_lag_s = 8.0;    // the first-order time constant of the transmitter's sensor in the well; 0: none
    double speed = 1.0;           // simulated time runs this many times faster than real time
};

// What the block is doing, as the tests and the log see it.
struct BlockState {
    double temperature_c = 0.0;  // without noise
    double setpoint_c = 0.0;
    double sensor_c = 0.0;  // the transmitter's sensor in the well
    bool stable = false;
    std::size_t errors_queued = 0;
};

class DryBlock {
public:
    // The overshoot peaks this long after the ramp reaches the set point and fades over a few times it.
    static constexpr double kOvershootPeakS = 20.0;
    static constexpr std::size_t kErrorQueueLength = 10;
    static constexpr std::string_view kIdentity = "VELDRIN,Simulated dry block DB-660,SIM-0001,1.0";

    DryBlock(const BlockConfig& config, std::uint64_t seed);

    struct Answer {
        std::optional<std::string> reply;  // without the line end; none for a setting or an error
        std::string what;                  // short decoding for the log
        std::string reply_what;
    };
    // One command line as received, its line end taken off; `now` in simulated seconds.
    Answer Handle(std::string_view line, double now);
    // A line longer than the block takes: dropped, and an error queued.
    void LineTooLong();

    double Temperature(double now) const;
    double Setpoint() const { return segment_.to_c; }
    bool Stable(double now) const;
    // The sensor in the well at `now`, which must not go back in time; moves the sensor's state on.
    double SensorTemperature(double now);
    BlockState State(double now);

private:
    // From a set point change on: a ramp at the rate, then the set point with the overshoot's bump.
    struct Segment {
        double start_s = 0.0;
        double from_c = 0.0;
        double to_c = 0.0;
        double rate_c_per_s = 1.0;
        double overshoot_c = 0.0;
    };

    void QueueError(int code, std::string_view text);
    void SetSetpoint(double celsius, double now);

    BlockConfig config_;
    Segment segment_;
    SeededRandom random_;
    std::deque<std::string> errors_;  // "-222,\"Data out of range\"", oldest first
    double sensor_c_;
    double sensor_time_s_ = 0.0;
};

}  // namespace sim
