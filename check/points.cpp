/*
 * Turns readings into judged results: a test point's error against its reference, the hysteresis
 * between matching up and down points, and a loop point's deviation from the expected current or
 * temperature. The functions keep no state and work from their arguments alone. EvaluatePoint or
 * SkippedPoint builds the point results that PointWithin can judge again and Hysteresis pairs up.
 * Errors in percent are divided by the span, so the span passed in must not be zero.
 */
#include "check/points.h"

#include <cmath>

#include "check/decimal.h"

namespace check {

namespace {

constexpr double kLoopZeroMa = 4.0;
constexpr double kLoopSpanMa = 16.0;

double PercentOf(double value, double span) {
    return value / span * 100.0;
}

}  // namespace

// Rounds the error before comparing, so the limit itself passes: with 0.5 % on a span of 100 °C,
// an error of 0.5004 °C counts as 0.500 % and passes, while 0.5006 °C counts as 0.501 % and fails.
bool WithinTolerance(double errorC, const Tolerance& tolerance, double spanC) {
    if (tolerance.unit == ToleranceUnit::DegreesC) {
        return std::fabs(Units(errorC, DECIMALS_C)) <= Units(tolerance.amount, DECIMALS_C);
    }
    return std::fabs(Units(PercentOf(errorC, spanC), DECIMALS_PERCENT)) <= Units(tolerance.amount, DECIMALS_PERCENT);
}

// Judges the stored, already rounded errors, so it needs no span and can apply a different
// tolerance to a finished result.
bool PointWithin(const PointResult& point, const Tolerance& tolerance) {
    if (point.status == PointStatus::Skipped) {
        return false;
    }
    if (tolerance.unit == ToleranceUnit::DegreesC) {
        return std::fabs(Units(point.errorC, DECIMALS_C)) <= Units(tolerance.amount, DECIMALS_C);
    }
    return std::fabs(Units(point.errorPercentOfSpan, DECIMALS_PERCENT)) <= Units(tolerance.amount, DECIMALS_PERCENT);
}

PointResult EvaluatePoint(const TestPoint& point, double referenceC, double meanPvC, const Tolerance& tolerance,
                          double spanC) {
    PointResult result;
    result.point = point;
    result.referenceC = referenceC;
    result.readingC = RoundTo(meanPvC, DECIMALS_C);
    // The error starts from the rounded reading, not the raw mean: a mean of 50.126 against 50.004
    // reads 50.13, so the error is 0.126 and shows as 0.13; the raw mean would give 0.12.
    const double error = result.readingC - referenceC;
    result.errorC = RoundTo(error, DECIMALS_C);
    // Taken from the unrounded error, so rounding to 0.01 °C does not carry over into the
    // percentage.
    result.errorPercentOfSpan = RoundTo(PercentOf(error, spanC), DECIMALS_PERCENT);
    result.status = WithinTolerance(error, tolerance, spanC) ? PointStatus::Pass : PointStatus::Fail;
    return result;
}

PointResult SkippedPoint(const TestPoint& point) {
    PointResult result;
    result.point = point;
    return result;
}

// Results follow the order of the down points. A down point with no read up point at its
// temperature gives no entry, and where several up points match, the first one counts.
std::vector<HysteresisResult> Hysteresis(std::span<const PointResult> points, double spanC) {
    std::vector<HysteresisResult> results;
    for (const PointResult& down : points) {
        if (down.point.direction != Direction::Down || down.status == PointStatus::Skipped) {
            continue;
        }
        for (const PointResult& up : points) {
            if (up.point.direction == Direction::Up && up.status != PointStatus::Skipped &&
                Units(up.point.nominalC, DECIMALS_C) == Units(down.point.nominalC, DECIMALS_C)) {
                // The shown errors are whole hundredths, so their difference is exact once rounded.
                const double difference = RoundTo(down.errorC - up.errorC, DECIMALS_C);
                results.push_back(
                    {down.point.nominalC, difference, RoundTo(PercentOf(difference, spanC), DECIMALS_PERCENT)});
                break;
            }
        }
    }
    return results;
}

double ExpectedLoopValue(double currentMa, LoopUnit unit, const DeviceConfig& config) {
    if (unit == LoopUnit::Milliampere) {
        return currentMa;
    }
    return config.zeroC + config.spanC * (currentMa - kLoopZeroMa) / kLoopSpanMa;
}

// Starts from the skipped result so that both share one expected value. At 12 mA, a meter showing
// 12.08 is off by 0.08 / 16 = 0.5 %, which passes a 0.5 % tolerance; 12.10 gives 0.625 % and
// fails.
LoopPointResult EvaluateLoopPoint(double currentMa, LoopUnit unit, double shown, double tolerancePercent,
                                  const DeviceConfig& config) {
    LoopPointResult result = SkippedLoopPoint(currentMa, unit, config);
    result.shown = shown;
    const double span = unit == LoopUnit::Milliampere ? kLoopSpanMa : static_cast<double>(config.spanC);
    const double percent = PercentOf(shown - result.expected, span);
    result.errorPercentOfSpan = RoundTo(percent, DECIMALS_PERCENT);
    result.status = std::fabs(Units(percent, DECIMALS_PERCENT)) <= Units(tolerancePercent, DECIMALS_PERCENT)
                        ? PointStatus::Pass
                        : PointStatus::Fail;
    return result;
}

LoopPointResult SkippedLoopPoint(double currentMa, LoopUnit unit, const DeviceConfig& config) {
    LoopPointResult result;
    result.currentMa = currentMa;
    result.unit = unit;
    result.expected = ExpectedLoopValue(currentMa, unit, config);
    return result;
}

}  // namespace check
