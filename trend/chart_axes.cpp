/*
 * Turns a range of values or times into an axis with round steps, tick positions and finished
 * labels. For values, the ends are made usable first, then a step climbs through round sizes until
 * few enough intervals cover the range, and the ends move outwards to whole steps. For times, a
 * fixed table is searched for the finest step that fits, and the ticks stay inside the range.
 * Nothing is kept between calls.
 */
#include "trend/chart_axes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The step as a mantissa of 1, 2, 2.5 or 5 (in tenths, to stay exact) times a power of ten.
struct NiceStep {
    int tenths = 10;
    int exponent = 0;
    double Value() const { return tenths / 10.0 * std::pow(10.0, exponent); }
    // A mantissa of 2.5 needs one digit more: 0.25 has exponent -1 and gets 2 decimals, while 25
    // has exponent 1 and gets none.
    int Decimals() const { return std::max(0, -exponent + (tenths == 25 ? 1 : 0)); }
};

// Each step is larger than the one before, so the search only coarsens: 0.5 (50, -1) is followed
// by 1 (10, 0).
NiceStep NextStep(NiceStep s) {
    switch (s.tenths) {
        case 10:
            return {20, s.exponent};
        case 20:
            return {25, s.exponent};
        case 25:
            return {50, s.exponent};
        default:
            return {10, s.exponent + 1};
    }
}

// Floor and ceiling that forgive the rounding of a quotient landing a hair beside a whole number.
std::int64_t FloorOf(double x) {
    // In doubles 0.3 / 0.1 comes out just below 3; a plain floor would give 2 and add an empty
    // interval.
    return static_cast<std::int64_t>(std::floor(x + 1e-9 * std::max(1.0, std::fabs(x))));
}
std::int64_t CeilOf(double x) {
    return static_cast<std::int64_t>(std::ceil(x - 1e-9 * std::max(1.0, std::fabs(x))));
}

}  // namespace

ValueAxis MakeValueAxis(double low, double high, int maxIntervals) {
    maxIntervals = std::clamp(maxIntervals, 1, 50);
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0.0;
        high = 100.0;
    }
    if (low > high) {
        std::swap(low, high);
    }
    // Halved before adding, so that the sum of two huge ends cannot overflow.
    const double middle = low / 2 + high / 2;
    // A steady 21.37 becomes 21.27 to 21.47; the relative minimum takes over once the middle
    // passes 200000 either way.
    const double minimum = std::max(TREND_MIN_VALUE_RANGE, std::fabs(middle) * TREND_MIN_RELATIVE_RANGE);
    if (high - low < minimum) {
        low = middle - minimum / 2;
        high = middle + minimum / 2;
    }

    ValueAxis axis;
    // Starts at the power of ten at or below the ideal step, so no suitable larger step is
    // skipped.
    NiceStep step{10, static_cast<int>(std::floor(std::log10((high - low) / maxIntervals)))};
    std::int64_t first = 0;
    std::int64_t last = 0;
    for (;;) {
        first = FloorOf(low / step.Value());
        last = CeilOf(high / step.Value());
        // Counted after rounding outwards, which can add intervals: 20.3 to 27.9 with 5 allowed
        // needs 8 steps of 1, then 4 steps of 2, giving an axis from 20 to 28.
        if (last - first <= maxIntervals) {
            break;
        }
        step = NextStep(step);
    }
    axis.step = step.Value();
    axis.low = static_cast<double>(first) * axis.step;
    axis.high = static_cast<double>(last) * axis.step;
    const double largest = std::max(std::fabs(axis.low), std::fabs(axis.high));
    axis.scientific = largest >= TREND_SCIENTIFIC_FROM;
    if (axis.scientific) {
        // Digits after the mantissa's point: enough to tell ticks one step apart.
        const int digits =
            static_cast<int>(std::floor(std::log10(largest))) - step.exponent + (step.tenths == 25 ? 1 : 0);
        // With a largest end of 1.5e6 and a step of 2.5e5 this is 6 - 5 + 1 = 2 digits, enough for
        // 1.25e+06.
        axis.decimals = std::clamp(digits, 1, 16);
    } else {
        axis.decimals = step.Decimals();
    }
    // Multiplied from whole numbers instead of summed, so rounding does not build up and the outer
    // ticks equal the axis ends exactly. The labels need the decimals and form set above.
    for (std::int64_t k = first; k <= last; ++k) {
        const double value = static_cast<double>(k) * axis.step;
        axis.ticks.push_back({value, FormatAxisValue(value, axis)});
    }
    return axis;
}

ValueAxis MakeValueAxis(std::span<const PvReading> readings, int maxIntervals) {
    // With no finite reading these infinities remain, and the other overload replaces them with 0
    // to 100.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const PvReading& r : readings) {
        if (std::isfinite(r.pv)) {
            low = std::min(low, static_cast<double>(r.pv));
            high = std::max(high, static_cast<double>(r.pv));
        }
    }
    return MakeValueAxis(low, high, maxIntervals);
}

std::string FormatAxisValue(double value, const ValueAxis& axis) {
    std::array<char, 64> text{};
    const auto [end, error] =
        axis.scientific ? std::to_chars(text.begin(), text.end(), value, std::chars_format::scientific, axis.decimals)
                        : std::to_chars(text.begin(), text.end(), value, std::chars_format::fixed, axis.decimals);
    if (error != std::errc{}) {
        return "?";
    }
    return {text.begin(), end};
}

TimeAxis MakeTimeAxis(std::int64_t fromMs, std::int64_t toMs, int maxTicks, const UtcOffsetFunction& utcOffset) {
    // Steps that divide a day, so that multiples of them fall on round local clock times.
    static constexpr std::array<std::int64_t, 19> kSteps = {
        1'000,   2'000,     5'000,     10'000,    15'000,     30'000,     60'000,     120'000,    300'000,   600'000,
        900'000, 1'800'000, 3'600'000, 7'200'000, 10'800'000, 14'400'000, 21'600'000, 43'200'000, 86'400'000};
    maxTicks = std::max(maxTicks, 1);
    if (toMs < fromMs) {
        std::swap(fromMs, toMs);
    }
    // One offset, taken at the range's start, places all the ticks; each label below asks for its
    // own.
    const int offsetMinutes = utcOffset(fromMs);
    const std::int64_t offsetMs = std::int64_t{offsetMinutes} * 60'000;
    // The first multiple of the step at or after the range's start, in local time.
    const auto firstTick = [&](std::int64_t step) {
        const std::int64_t local = fromMs + offsetMs;
        // The second remainder keeps the result non-negative for times before 1970, where % alone
        // would round towards zero.
        const std::int64_t below = local - ((local % step) + step) % step;
        return (below == local ? below : below + step) - offsetMs;
    };
    const auto ticksOf = [&](std::int64_t step) {
        // Both ends count: an aligned minute holds 7 ticks of 10 s, so a limit of 6 moves on to 15
        // s.
        const std::int64_t first = firstTick(step);
        return first > toMs ? 0 : (toMs - first) / step + 1;
    };
    TimeAxis axis;
    // Beyond the table (more than maxTicks days): whole days.
    axis.stepMs = kSteps.back() * std::max<std::int64_t>(1, ((toMs - fromMs) / kSteps.back() + maxTicks) / maxTicks);
    // Finest first. If even one day gives too many ticks, the step set above stays: 20 days with 6
    // ticks gives (20 + 6) / 6 = 4 days.
    for (const std::int64_t step : kSteps) {
        if (ticksOf(step) <= maxTicks) {
            axis.stepMs = step;
            break;
        }
    }
    axis.withSeconds = axis.stepMs < 60'000;
    for (std::int64_t t = firstTick(axis.stepMs); t <= toMs; t += axis.stepMs) {
        axis.ticks.push_back({t, FormatClockTime(ToLocalTime(t, utcOffset(t)), axis.withSeconds)});
    }
    return axis;
}
