// The trend chart as the window draws it: local times and their texts, the value axis, the time
// axis, and the curve in a plot rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "trend/chart_axes.h"
#include "trend/chart_path.h"
#include "trend/local_time.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// 2026-12-17T09:42:07.125Z
constexpr std::int64_t kDecember = 1'797'500'527'125;

std::vector<std::string> Labels(const ValueAxis& axis) {
    std::vector<std::string> labels;
    for (const ValueTick& t : axis.ticks) {
        labels.push_back(t.label);
    }
    return labels;
}

// Spaces the values one second apart from time 0, so the third value gets 2,000 ms.
std::vector<PvReading> Values(std::vector<float> values) {
    std::vector<PvReading> readings;
    for (std::size_t i = 0; i < values.size(); ++i) {
        readings.push_back({static_cast<std::int64_t>(i) * 1'000, values[i]});
    }
    return readings;
}

TEST(LocalTime, IsoTimesWithMillisecondsAndTheOffset) {
    struct Case {
        std::int64_t unixMs;
        int offset;
        const char* text;
    };
    const Case cases[] = {
        {kDecember, 60, "2026-12-17T10:42:07.125+01:00"},
        {kDecember, 0, "2026-12-17T09:42:07.125+00:00"},
        {kDecember, -210, "2026-12-17T06:12:07.125-03:30"},
        {kDecember, 345, "2026-12-17T15:27:07.125+05:45"},
        {kDecember - 125, 60, "2026-12-17T10:42:07.000+01:00"},
        {1'709'249'400'000, 60, "2024-03-01T00:30:00.000+01:00"},  // past midnight of a leap day
        {1'709'249'400'000, -60, "2024-02-29T22:30:00.000-01:00"},
        {-1, 0, "1969-12-31T23:59:59.999+00:00"},
    };
    // The offset is added before the time is split into fields: 09:42 UTC at -210 minutes is
    // 06:12, written -03:30. The row at -1 ms needs rounding down, since rounding towards zero
    // would leave a negative millisecond in 1970 instead of the last one of 1969.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatIsoTime(ToLocalTime(c.unixMs, c.offset)), c.text);
    }
    // 23 seconds after 09:42:07.125 UTC is 10:42:30.125 at +01:00; the clock text cuts the
    // milliseconds off.
    const LocalTime t = ToLocalTime(kDecember + 23'000, 60);
    EXPECT_EQ(FormatClockTime(t, false), "10:42");
    EXPECT_EQ(FormatClockTime(t, true), "10:42:30");
}

TEST(LocalTime, TheSystemZoneGivesOffsetsWithDaylightSaving) {
#ifdef _WIN32
    GTEST_SKIP() << "the zone is chosen here through TZ, which is how Linux names it";
#else
    const char* saved = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    EXPECT_EQ(SystemUtcOffsetMinutes(kDecember), 60);
    EXPECT_EQ(SystemUtcOffsetMinutes(1'782'907'200'000), 120);  // July
    // Summer time begins at 01:00 UTC on 2026-03-29: 01:59:59.999 is followed by 03:00:00.
    EXPECT_EQ(FormatIsoTime(ToLocalTime(1'774'745'999'999)), "2026-03-29T01:59:59.999+01:00");
    // One millisecond later in UTC, the local clock is an hour further on. No offset is passed
    // here, so it has to be looked up for the very instant being converted.
    EXPECT_EQ(FormatIsoTime(ToLocalTime(1'774'746'000'000)), "2026-03-29T03:00:00.000+02:00");
    ::setenv("TZ", "America/St_Johns", 1);
    ::tzset();
    EXPECT_EQ(SystemUtcOffsetMinutes(kDecember), -210);
    // TZ belongs to the whole process, so later tests would inherit Berlin or St John's. The
    // checks above are EXPECTs, which do not return on failure, so this is reached even when one
    // of them fails. A variable that was not set is removed again rather than left empty.
    if (saved != nullptr) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
#endif
}

// What must hold for every axis: it covers the values, its step is 1, 2, 2.5 or 5 times a power of
// ten, a handful of ticks sit on multiples of it, and no two labels read the same.
void ExpectSoundAxis(const ValueAxis& axis, double low, double high, int maxIntervals, const std::string& name) {
    EXPECT_LE(axis.low, low) << name;
    EXPECT_GE(axis.high, high) << name;
    // Dividing by the power of ten below the step leaves its leading factor: 25 / 10 gives 2.5,
    // and 0.05 / 0.01 gives 5. The tolerance absorbs the rounding of pow and the division.
    const double mantissa = axis.step / std::pow(10.0, std::floor(std::log10(axis.step)));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 2.5) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << name << ": step " << axis.step;
    // front() and back() below need a tick to exist. A failed ASSERT leaves only this helper; the
    // calling test carries on with its next check.
    ASSERT_GE(axis.ticks.size(), 2u) << name;
    // Five intervals have six ticks, hence the one added.
    EXPECT_LE(axis.ticks.size(), static_cast<std::size_t>(maxIntervals + 1)) << name;
    EXPECT_DOUBLE_EQ(axis.ticks.front().value, axis.low) << name;
    EXPECT_DOUBLE_EQ(axis.ticks.back().value, axis.high) << name;
    const auto labels = Labels(axis);
    // The set merges equal labels, so a smaller size means that two ticks read the same, as they
    // would with too few decimals.
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size()) << name;
    for (const auto& label : labels) {
        EXPECT_EQ(label.find(','), std::string::npos) << name;
        // The exponent is cut off first, because its digits would hide a zero: "-0.0e+38" has a 3
        // and an 8 but no value. Without an 'e', find gives npos and the whole label is kept.
        const std::string digits = label.substr(0, label.find('e'));
        EXPECT_FALSE(label[0] == '-' && digits.find_first_of("123456789") == std::string::npos)
            << name << ": negative zero " << label;
    }
}

TEST(ValueAxis, StepsLabelsAndEdgeCases) {
    struct Case {
        const char* name;
        std::vector<float> values;
        int maxIntervals;
        std::vector<std::string> labels;  // empty: only the general rules are checked
        bool scientific = false;
    };
    // A flat line at 20 is expected to get a span of 0.2, from 19.90 to 20.10, and readings near
    // 1e-20 get the same span around zero. With nothing finite to scale by, the axis runs from 0
    // to 100.
    const std::vector<Case> cases = {
        {"ordinary", {20.3f, 23.8f, 22.0f}, 5, {"20", "21", "22", "23", "24"}},
        {"flat line", {20.0f, 20.0f, 20.0f}, 5, {"19.90", "19.95", "20.00", "20.05", "20.10"}},
        {"one reading", {21.37f}, 5, {"21.25", "21.30", "21.35", "21.40", "21.45", "21.50"}},
        {"negative range", {-42.7f, -38.1f}, 5, {"-43", "-42", "-41", "-40", "-39", "-38"}},
        {"across zero", {-1.2f, 0.7f}, 5, {"-1.5", "-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {"a step of 2.5", {0.0f, 10.0f}, 4, {"0.0", "2.5", "5.0", "7.5", "10.0"}},
        {"a step of 25", {0.0f, 100.0f}, 4, {"0", "25", "50", "75", "100"}},
        {"NaN and inf are not scaled", {kNaN, 20.3f, kInf, 23.8f, -kInf}, 5, {"20", "21", "22", "23", "24"}},
        {"nothing finite", {kNaN, kInf}, 5, {"0", "20", "40", "60", "80", "100"}},
        {"nothing at all", {}, 5, {"0", "20", "40", "60", "80", "100"}},
        {"huge and flat", {1e30f, 1e30f}, 5, {}, true},
        {"huge range", {-1e38f, 3e38f}, 5, {}, true},
        {"the float's whole range",
         {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
         5,
         {},
         true},
        {"tiny values", {1e-20f, 3e-20f}, 5, {"-0.10", "-0.05", "0.00", "0.05", "0.10"}},
        {"many ticks", {0.0f, 1.0f}, 20, {}},
    };
    for (const Case& c : cases) {
        const auto readings = Values(c.values);
        const ValueAxis axis = MakeValueAxis(readings, c.maxIntervals);
        double low = 0.0;
        double high = 0.0;
        bool any = false;
        for (float v : c.values) {
            if (std::isfinite(v)) {
                // The first finite value sets both ends. Starting from 0 instead would keep low at
                // 0 for 20.3 to 23.8, and an axis from 20 would then fail to cover it. With no
                // finite value both ends stay 0.
                low = any ? std::min(low, static_cast<double>(v)) : v;
                high = any ? std::max(high, static_cast<double>(v)) : v;
                any = true;
            }
        }
        ExpectSoundAxis(axis, low, high, c.maxIntervals, c.name);
        EXPECT_EQ(axis.scientific, c.scientific) << c.name;
        if (!c.labels.empty()) {
            EXPECT_EQ(Labels(axis), c.labels) << c.name;
        }
    }
    // A gap of a minute between the readings scales as if there were none.
    const std::vector<PvReading> gap = {{0, 20.3f}, {1'000, 22.0f}, {61'000, 23.8f}, {62'000, 21.0f}};
    EXPECT_EQ(Labels(MakeValueAxis(gap, 5)), (std::vector<std::string>{"20", "21", "22", "23", "24"}));
    // This overload takes the two ends directly.
    EXPECT_EQ(Labels(MakeValueAxis(-1e38f, 3e38f, 5)).front(), "-1.0e+38");
    EXPECT_EQ(MakeValueAxis(std::nan(""), 5.0).low, 0.0) << "a non-finite end counts as no value";
}

TEST(TimeAxis, RoundLocalClockTimesForEachSpan) {
    // Now is 10:42:37.5 local time, an hour ahead of UTC.
    const std::int64_t now = kDecember + 30'375;
    const UtcOffsetFunction cet = [](std::int64_t) { return 60; };
    struct Case {
        const char* name;
        std::int64_t spanMs;
        int offset;
        std::int64_t stepMs;
        std::vector<std::string> labels;
    };
    // Each first label is the first round local time inside the span. The minute starts at
    // 10:41:37.5, so its ticks run from 10:41:40 to 10:42:30; the day starts at 10:42:37.5 the
    // morning before, so its first four-hour mark is 12:00.
    const std::vector<Case> cases = {
        {"a minute", 60'000, 60, 10'000, {"10:41:40", "10:41:50", "10:42:00", "10:42:10", "10:42:20", "10:42:30"}},
        {"ten minutes", 600'000, 60, 120'000, {"10:34", "10:36", "10:38", "10:40", "10:42"}},
        {"an hour", 3'600'000, 60, 600'000, {"09:50", "10:00", "10:10", "10:20", "10:30", "10:40"}},
        {"a day", 86'400'000, 60, 14'400'000, {"12:00", "16:00", "20:00", "00:00", "04:00", "08:00"}},
        {"an hour at +05:45", 3'600'000, 345, 600'000, {"14:30", "14:40", "14:50", "15:00", "15:10", "15:20"}},
        {"an hour at -03:30", 3'600'000, -210, 600'000, {"05:20", "05:30", "05:40", "05:50", "06:00", "06:10"}},
    };
    for (const Case& c : cases) {
        const TimeAxis axis = MakeTimeAxis(now - c.spanMs, now, 6, [&](std::int64_t) { return c.offset; });
        EXPECT_EQ(axis.stepMs, c.stepMs) << c.name;
        EXPECT_EQ(axis.withSeconds, c.stepMs < 60'000) << c.name;
        std::vector<std::string> labels;
        for (const TimeTick& t : axis.ticks) {
            labels.push_back(t.label);
            EXPECT_GE(t.timeMs, now - c.spanMs) << c.name;
            EXPECT_LE(t.timeMs, now) << c.name;
            // Ticks are round in local time, not in UTC, so the offset is added before the
            // remainder is taken. At +05:45 the tick 14:30 is 08:45 UTC, which is no multiple of
            // ten minutes by itself.
            EXPECT_EQ((t.timeMs + c.offset * 60'000) % c.stepMs, 0) << c.name << ": " << t.label;
        }
        EXPECT_EQ(labels, c.labels) << c.name;
    }
    // Summer time starts within the span: every label is the local time of its tick.
    const std::int64_t change = 1'774'746'000'000;  // 2026-03-29T01:00Z
    // The offset depends on the instant asked for, so a single offset for the whole axis would put
    // the labels on one side of the change an hour out.
    const UtcOffsetFunction berlin = [change](std::int64_t t) { return t < change ? 60 : 120; };
    const TimeAxis axis = MakeTimeAxis(change - 3'600'000, change + 3'600'000, 6, berlin);
    ASSERT_FALSE(axis.ticks.empty());
    for (const TimeTick& t : axis.ticks) {
        EXPECT_EQ(t.label, FormatClockTime(ToLocalTime(t.timeMs, berlin(t.timeMs)), axis.withSeconds));
    }
    // The range ends an hour after the change, at 02:00 UTC, which is 04:00 at the new offset of
    // two hours.
    EXPECT_EQ(axis.ticks.back().label, "04:00");
    // A week (more than the table): whole days, still a handful of ticks.
    const TimeAxis week = MakeTimeAxis(now - 7 * 86'400'000LL, now, 6, cet);
    // Seven days from 10:42 to 10:42 contain seven midnights, one more than the six ticks allowed
    // below, so the step has to be longer than one day.
    EXPECT_EQ(week.stepMs % 86'400'000, 0);
    EXPECT_LE(week.ticks.size(), 6u);
    EXPECT_EQ(MakeTimeAxis(now, now, 6, cet).ticks.size(), 0u) << "an empty range between two ticks";
}

TEST(ChartPath, ReadingsMapOntoThePlotRectangle) {
    // The right and bottom edges lie outside the plot: the last column is 109 and the last row 69,
    // so the ends of both axes still fall on pixels that belong to it.
    const PlotRect rect{10, 20, 110, 70};  // 100 x 50 pixels
    const TimeRange range{1'000, 11'000};
    ValueAxis axis;
    axis.low = 0.0;
    axis.high = 10.0;
    struct Case {
        PvReading reading;
        PlotPoint point;
    };
    // The middle falls at 10 + 99 / 2 = 59.5 across and 20 + 49 / 2 = 44.5 down, giving 60 and 45.
    // Rows grow downwards, so a huge value is held at a large negative row, and NaN goes far below
    // the plot.
    const Case cases[] = {
        {{1'000, 0.0f}, {10, 69}},           // start, low end: bottom left
        {{11'000, 10.0f}, {109, 20}},        // end, high end: top right
        {{6'000, 5.0f}, {60, 45}},           // the middle (rounded)
        {{1'000, 1e30f}, {10, -1'000'000}},  // far out: held, not overflowed
        {{1'000, kNaN}, {10, 1'000'000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapReading(c.reading, range, axis, rect), c.point) << c.reading.timeMs << " " << c.reading.pv;
    }
}

TEST(ChartPath, PolylinesBreakAtGapsAndNonFiniteReadings) {
    // The odd sizes make the scale whole: 100 s over 1,000 pixel steps is 10 pixels a second, and
    // 100 units over 100 steps is one pixel a unit. A reading of 20 at 20 s therefore lands on
    // (200, 80).
    const PlotRect rect{0, 0, 1001, 101};
    const TimeRange range{0, 100'000};
    ValueAxis axis;
    axis.low = 0.0;
    axis.high = 100.0;
    // 0..5 s joined; a gap of 10 s; 15 s alone (a gap on each side); a gap; 20..22 s, NaN at 23 s, 24..25 s.
    std::vector<PvReading> readings;
    for (int t = 0; t <= 5; ++t) {
        readings.push_back({t * 1'000, static_cast<float>(t)});
    }
    readings.push_back({15'000, 50.0f});
    for (int t = 20; t <= 25; ++t) {
        readings.push_back({t * 1'000, t == 23 ? kNaN : static_cast<float>(t)});
    }
    const ChartPath path = BuildChartPath(readings, range, axis, rect);
    // All polylines share one list of points, and counts says how many belong to each in turn. The
    // lone reading at 15 s is in neither, only in dots, so the total is 6 + 3 + 2 = 11.
    EXPECT_EQ(path.counts, (std::vector<std::uint32_t>{6, 3, 2}));
    ASSERT_EQ(path.points.size(), 11u);
    EXPECT_EQ(path.points.front(), (PlotPoint{0, 100}));
    // The first polyline takes indices 0 to 5, so index 6 starts the second one.
    EXPECT_EQ(path.points[6], (PlotPoint{200, 80}));
    EXPECT_EQ(path.points.back(), (PlotPoint{250, 75}));
    EXPECT_EQ(path.dots, (std::vector<PlotPoint>{{150, 50}})) << "a reading with no neighbour is a dot";
    EXPECT_TRUE(BuildChartPath({}, range, axis, rect).points.empty());
}

TEST(ChartPath, AColumnKeepsItsFirstLowestHighestAndLast) {
    // 24 hours at one reading a second on 100 columns: ~864 readings per column.
    std::vector<PvReading> readings;
    for (std::int64_t i = 0; i < 86'400; ++i) {
        // The wave repeats about every 17 readings and stays between 10 and 90, so each column
        // holds dozens of full swings. At one second apart no reading counts as a gap, which is
        // why a single polyline is expected.
        readings.push_back({i * 1'000, static_cast<float>(50.0 + 40.0 * std::sin(static_cast<double>(i) * 0.37))});
    }
    // 99 is above the wave's peak of 90, so this reading is the highest of its column and thinning
    // by a fixed stride would most likely miss it.
    readings[43'210].pv = 99.0f;  // one spike must survive the thinning
    const PlotRect rect{0, 0, 100, 1001};
    // The range ends exactly at the last reading, which puts it in column 99. Every x is then
    // between 0 and 99 and can index the vectors of 100 below.
    const TimeRange range{0, 86'399'000};
    ValueAxis axis;
    axis.low = 0.0;
    axis.high = 100.0;
    const ChartPath path = BuildChartPath(readings, range, axis, rect);
    ASSERT_EQ(path.counts.size(), 1u);
    // Four points for each of 100 columns is the upper bound.
    EXPECT_LE(path.points.size(), 400u);
    EXPECT_EQ(path.points.front(), MapReading(readings.front(), range, axis, rect));
    EXPECT_EQ(path.points.back(), MapReading(readings.back(), range, axis, rect));
    const PlotPoint spike = MapReading(readings[43'210], range, axis, rect);
    EXPECT_NE(std::find(path.points.begin(), path.points.end(), spike), path.points.end());
    // Every column's extremes are drawn.
    std::vector<int> top(100, 1'000'000), bottom(100, -1), drawnTop(100, 1'000'000), drawnBottom(100, -1);
    for (const PvReading& r : readings) {
        const PlotPoint p = MapReading(r, range, axis, rect);
        // The top of a column is its smallest y, because rows grow downwards. The starting values
        // lie outside the plot, so the first reading in a column replaces them.
        top[p.x] = std::min(top[p.x], p.y);
        bottom[p.x] = std::max(bottom[p.x], p.y);
    }
    for (const PlotPoint& p : path.points) {
        // The same extremes are gathered from the thinned points alone, so a column whose highest
        // or lowest reading was left out differs in the comparison below.
        drawnTop[p.x] = std::min(drawnTop[p.x], p.y);
        drawnBottom[p.x] = std::max(drawnBottom[p.x], p.y);
    }
    EXPECT_EQ(drawnTop, top);
    EXPECT_EQ(drawnBottom, bottom);
}

}  // namespace
