// The plan of a check: what is measured and what passes. A plan is data the technician can change
// before the points start; it is validated against the range read from the transmitter and written
// out in words for the certificate, decision rule included.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/device_config.h"

namespace check {

enum class ToleranceUnit { DegreesC, PercentOfSpan };

// A symmetric limit on an error: ±amount, in °C or in % of the span.
struct Tolerance {
    double amount = 0.0;
    ToleranceUnit unit = ToleranceUnit::DegreesC;

    bool operator==(const Tolerance&) const = default;
};

// When a point's PV counts as settled: it stayed within bandC (highest minus lowest reading) for
// settleS seconds. No reading for longer than maxGapS (five PV periods of about a second) means the
// PV was not watched, so the wait starts again.
struct StabilitySettings {
    double bandC = 0.20;
    double settleS = 30.0;
    double maxGapS = 5.0;

    bool operator==(const StabilitySettings&) const = default;
};

// What the technician types at a loop point: the current on a meter, or the temperature the control
// system shows for its range (the transmitter's zero to zero + span).
enum class LoopUnit { Milliampere, DegreesC };

enum class Direction { Up, Down };

struct TestPoint {
    double nominalC = 0.0;
    Direction direction = Direction::Up;

    bool operator==(const TestPoint&) const = default;
};

// The default points in % of the range, and the loop points in mA.
inline constexpr std::array<double, 5> DEFAULT_POINT_PERCENTS = {0.0, 25.0, 50.0, 75.0, 100.0};
inline constexpr std::array<double, 5> DEFAULT_LOOP_POINTS_MA = {4.0, 8.0, 12.0, 16.0, 20.0};

struct CheckPlan {
    // Run in this order, going up; then the down points, going down, for hysteresis. Empty up points
    // mean the default: 0, 25, 50, 75 and 100 % of the range read from the transmitter.
    std::vector<double> upPointsC;
    std::vector<double> downPointsC;
    // ±0.5 % of span: a common acceptance for a transmitter with its sensor, and one that means the
    // same on any range (±0.50 °C on 0..100 °C, ±6.50 °C on a thermocouple's 0..1300 °C).
    Tolerance tolerance{0.5, ToleranceUnit::PercentOfSpan};
    // Wider than the tolerance. An as-found error beyond it is too large to be trusted to an offset:
    // a drift that size points at a fault (a failing sensor, wrong wiring or sensor type) that a
    // correction would hide, so the transmitter fails as found and no correction is proposed. None by
    // default: where to draw that line is the plant's decision.
    std::optional<Tolerance> adjustLimit;
    StabilitySettings stability;
    // Empty: no loop check.
    std::vector<double> loopPointsMa{DEFAULT_LOOP_POINTS_MA.begin(), DEFAULT_LOOP_POINTS_MA.end()};
    // A meter in the loop is at hand on the bench and in the field alike.
    LoopUnit loopUnit = LoopUnit::Milliampere;
    double loopTolerancePercent = 0.5;  // of the span: of 16 mA, or of the span in °C
    bool alarmStep = true;

    bool operator==(const CheckPlan&) const = default;
};

// The tolerance in °C for a span.
double ToleranceC(const Tolerance& tolerance, double spanC);

// "±0.50 °C", "±0.500 % of span".
std::string DescribeTolerance(const Tolerance& tolerance);

// zero + span * percent / 100 for each percent.
std::vector<double> PointsAtPercents(const DeviceConfig& config, std::span<const double> percents);

// The down points that go with these up points: every one between the highest and the lowest, from
// the top down (75, 50, 25 % after 0, 25, 50, 75, 100 %). The top is where the direction turns, and
// the bottom is where a check ends anyway.
std::vector<double> DownPointsFor(std::span<const double> upPointsC);

// The plan with the default up points of this range when it has none.
CheckPlan WithDefaultPoints(CheckPlan plan, const DeviceConfig& config);

// The points in the order they are run: the up points, then the down points.
std::vector<TestPoint> PlanPoints(const CheckPlan& plan);

// What is wrong with the plan for this range, one reason a line; empty when it can be run.
std::vector<std::string> ValidatePlan(const CheckPlan& plan, const DeviceConfig& config);

// The plan in words, one line a part (points, tolerance, adjust limit, stability, loop check, alarm
// step), for the certificate and for the window before the points start.
std::vector<std::string> DescribePlan(const CheckPlan& plan, const DeviceConfig& config);

// The decision rule in words, for the certificate: how a reading is taken, how an error is computed
// and rounded, when a point, the loop check and the alarm step pass, when a correction is proposed and
// how the verdict follows.
std::string DecisionRule(const CheckPlan& plan, const DeviceConfig& config);

}  // namespace check
