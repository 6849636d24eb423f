// The trend chart's axes as pure functions: the value axis auto-scaled to the visible readings, the
// time axis in local clock time, each with a sensible step and its labels. The window draws exactly
// the ticks and labels these return. Labels use '.' and plain digits whatever the user's locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trend/local_time.h"
#include "trend/readings_store.h"

// The value axis never spans less than this (°C), so that a steady PV is drawn as a steady line and
// not as its last digit's noise blown up to the chart's height. It scales with huge values, where a
// tenth of a degree is below a float's resolution.
inline constexpr double TREND_MIN_VALUE_RANGE = 0.2;
inline constexpr double TREND_MIN_RELATIVE_RANGE = 1e-6;
// Values this large or larger are labelled in exponent form ("1.5e+30").
inline constexpr double TREND_SCIENTIFIC_FROM = 1e6;

struct ValueTick {
    double value = 0.0;
    std::string label;
};

struct ValueAxis {
    double low = 0.0;  // the axis ends: multiples of the step around the values
    double high = 1.0;
    double step = 1.0;  // 1, 2, 2.5 or 5 times a power of ten
    int decimals = 0;   // of the fixed-point labels: as many as the step needs
    bool scientific = false;
    std::vector<ValueTick> ticks;  // every step from low to high
};

// An axis over [low, high] with at most maxIntervals steps (a handful: the window passes about one
// per 40 pixels of height). A range narrower than the minimum is widened around its middle (a flat
// line, a single reading); no finite value at all gives 0 to 100 °C. Non-finite ends count as none.
ValueAxis MakeValueAxis(double low, double high, int maxIntervals = 5);
// The same over the finite readings; NaN and infinite readings are not drawn and do not scale.
ValueAxis MakeValueAxis(std::span<const PvReading> readings, int maxIntervals = 5);
// A value as the axis labels it.
std::string FormatAxisValue(double value, const ValueAxis& axis);

struct TimeTick {
    std::int64_t timeMs = 0;
    std::string label;  // "10:42", or "10:42:30" when the step is below a minute
};

struct TimeAxis {
    std::int64_t stepMs = 0;  // 1 s ... 24 h, a divisor of a day
    bool withSeconds = false;
    std::vector<TimeTick> ticks;  // local clock times that are multiples of the step, within the range
};

// Ticks for the range [fromMs, toMs] at most maxTicks of them, at round local clock times: e.g. every
// 10 s for a minute, 2 min for ten minutes, 10 min for an hour, 4 h for a day. The offset function
// gives the time zone (the system's unless a caller chooses); across a change of daylight saving
// the labels stay true and the ticks keep the step, though they may then fall on odd hours.
TimeAxis MakeTimeAxis(std::int64_t fromMs, std::int64_t toMs, int maxTicks = 6,
                      const UtcOffsetFunction& utcOffset = SystemUtcOffsetMinutes);
