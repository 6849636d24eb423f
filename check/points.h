// The results of a check's steps: a test point (error and pass or fail), hysteresis, a loop point and
// the alarm step.
//
// Error = reading - reference: a reading 0.10 °C high has an error of +0.10 °C. The reading is the
// mean PV rounded to 0.01 °C, the PV's resolution; the reference is kept as typed. The error is shown
// and judged rounded to 0.01 °C and in % of span rounded to 0.001 %; a point passes when the size of
// its rounded error, in the tolerance's unit, is at most the tolerance (simple acceptance: at the
// tolerance passes).
#pragma once

#include <span>
#include <vector>

#include "check/device_config.h"
#include "check/plan.h"

namespace check {

enum class PointStatus { Pass, Fail, Skipped };

struct PointResult {
    TestPoint point;
    PointStatus status = PointStatus::Skipped;
    // The numbers below mean nothing for a skipped point and are 0.
    double referenceC = 0.0;          // as typed, or the point's set point
    double readingC = 0.0;            // the mean PV, rounded to 0.01 °C
    double errorC = 0.0;              // rounded to 0.01 °C
    double errorPercentOfSpan = 0.0;  // rounded to 0.001 %
    bool early = false;               // taken before the PV had settled
    int readingCount = 0;             // PV readings in the mean
    double windowS = 0.0;             // the time they cover

    bool operator==(const PointResult&) const = default;
};

// True when an error (in °C) is within ±tolerance on this span, compared as the certificate shows
// both: in °C to 0.01, or in % of span to 0.001.
bool WithinTolerance(double errorC, const Tolerance& tolerance, double spanC);

// A point read at this reference with this mean PV; early, readingCount and windowS are the caller's.
// True when a point's error as shown is within ±tolerance: errorC to 0.01 °C, or errorPercentOfSpan to
// 0.001 %. A skipped point is within nothing.
bool PointWithin(const PointResult& point, const Tolerance& tolerance);

PointResult EvaluatePoint(const TestPoint& point, double referenceC, double meanPvC, const Tolerance& tolerance,
                          double spanC);
PointResult SkippedPoint(const TestPoint& point);

// Hysteresis at a temperature: the down point's error minus the up point's (both as shown), where
// both were read.
struct HysteresisResult {
    double nominalC = 0.0;
    double differenceC = 0.0;              // rounded to 0.01 °C
    double differencePercentOfSpan = 0.0;  // rounded to 0.001 %

    bool operator==(const HysteresisResult&) const = default;
};
std::vector<HysteresisResult> Hysteresis(std::span<const PointResult> points, double spanC);

// A loop point: the current forced and what the meter or the control system showed.
struct LoopPointResult {
    double currentMa = 0.0;
    LoopUnit unit = LoopUnit::Milliampere;
    double expected = 0.0;            // in the unit: the current itself, or zero + span * (I - 4) / 16 in °C
    double shown = 0.0;               // as typed; 0 when skipped
    double errorPercentOfSpan = 0.0;  // (shown - expected) in % of 16 mA or of the span, rounded to 0.001 %
    PointStatus status = PointStatus::Skipped;

    bool operator==(const LoopPointResult&) const = default;
};

double ExpectedLoopValue(double currentMa, LoopUnit unit, const DeviceConfig& config);
LoopPointResult EvaluateLoopPoint(double currentMa, LoopUnit unit, double shown, double tolerancePercent,
                                  const DeviceConfig& config);
LoopPointResult SkippedLoopPoint(double currentMa, LoopUnit unit, const DeviceConfig& config);

// The alarm step: the alarm current is forced and the technician says whether the control system
// raised its alarm.
enum class AlarmOutcome { NotRun, Raised, NotRaised, Skipped };

struct AlarmStepResult {
    AlarmCurrent current = AlarmCurrent::Low;
    AlarmOutcome outcome = AlarmOutcome::NotRun;

    bool operator==(const AlarmStepResult&) const = default;
};

}  // namespace check
