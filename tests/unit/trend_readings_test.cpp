// The session's readings: the store's order, numbering and bound, the window's copy of it, and the
// questions the trend window asks (spans, gaps, statistics, rate of change).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "trend/readings_store.h"
#include "trend/readings_view.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The buffer of room readings limits the copy, and the result is cut to the count CopySince
// reports. When copiedFirst is given, it receives the running number of the first reading copied,
// which can be higher than the one asked for once old readings have been dropped.
std::vector<PvReading> Copy(const CReadingsStore& store, std::uint64_t first, std::size_t room,
                            std::uint64_t* copiedFirst = nullptr) {
    std::vector<PvReading> out(room);
    const CopiedReadings copied = store.CopySince(first, out);
    out.resize(copied.count);
    if (copiedFirst != nullptr) {
        *copiedFirst = copied.first;
    }
    return out;
}

std::vector<std::int64_t> Times(std::span<const PvReading> readings) {
    std::vector<std::int64_t> times;
    for (const PvReading& r : readings) {
        times.push_back(r.timeMs);
    }
    return times;
}

// Readings one second apart from t = 1000 s, with the values given.
std::vector<PvReading> Series(std::vector<float> values, std::int64_t startMs = 1'000'000,
                              std::int64_t stepMs = 1'000) {
    // Reading i is stamped startMs + i * stepMs, so 60 values with the defaults end at 1'059'000.
    // A step of 0 puts every reading at the same time.
    std::vector<PvReading> readings;
    for (std::size_t i = 0; i < values.size(); ++i) {
        readings.push_back({startMs + static_cast<std::int64_t>(i) * stepMs, values[i]});
    }
    return readings;
}

TEST(ReadingsStore, KeepsEveryReadingInOrderWithItsRunningNumber) {
    CReadingsStore store(8);
    for (int i = 0; i < 5; ++i) {
        store.Add(PvReading{1000 + i, 20.0f + static_cast<float>(i)});
    }
    EXPECT_EQ(store.Count(), 5u);
    const auto all = Copy(store, 0, 16);
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].timeMs, 1000 + i);
        EXPECT_EQ(all[i].pv, 20.0f + static_cast<float>(i));
    }
    std::uint64_t first = 0;
    // Running numbers start at 0, so asking from 3 with five readings held gives numbers 3 and 4.
    EXPECT_EQ(Times(Copy(store, 3, 16, &first)), (std::vector<std::int64_t>{1003, 1004}));
    EXPECT_EQ(first, 3u);
    // With too little room, the copy starts at the number asked for and leaves out the newer
    // readings: 1003 and 1004 stay behind here.
    EXPECT_EQ(Times(Copy(store, 1, 2, &first)), (std::vector<std::int64_t>{1001, 1002})) << "as many as fit";
    // 5 equals Count(), the number the next reading will get, so a caller that is up to date gets
    // an empty copy.
    EXPECT_TRUE(Copy(store, 5, 16).empty()) << "nothing beyond the last reading";
}

TEST(ReadingsStore, WhenFullTheOldestReadingGivesWay) {
    CReadingsStore store(8);
    for (int i = 0; i < 20; ++i) {
        store.Add(PvReading{i, static_cast<float>(i)});
    }
    std::uint64_t first = 0;
    const auto held = Copy(store, 0, 64, &first);
    // Running numbers go on counting after readings are dropped: 20 added less the 8 held makes 12
    // the oldest number left. A caller that asked from 0 can tell from this that it missed 12
    // readings.
    EXPECT_EQ(first, 12u) << "readings 0 to 11 were dropped, and the copy says so";
    EXPECT_EQ(Times(held), (std::vector<std::int64_t>{12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(held.back().pv, 19.0f);
}

TEST(ReadingsStore, HoldsMoreThanADayAtOneReadingASecond) {
    EXPECT_GE(TREND_CAPACITY, 24u * 3600u);
    EXPECT_EQ(CReadingsStore().Capacity(), TREND_CAPACITY);
    // 100 is not a power of two, unlike the capacities 8, 16 and 1024 that the other tests use.
    EXPECT_THROW(CReadingsStore(100), std::invalid_argument);
}

TEST(ReadingsStore, TimesNeverGoBackwards) {
    CReadingsStore store(8);
    store.Add(PvReading{5000, 1.0f});
    // The earlier stamp does not lose the reading: it is kept, with its time raised from 4000 to
    // the 5000 of the reading before it. Two readings can therefore share one time.
    store.Add(PvReading{4000, 2.0f});
    EXPECT_EQ(Times(Copy(store, 0, 8)), (std::vector<std::int64_t>{5000, 5000}));
}

TEST(ReadingsStore, StampsReadingsWithTheWallClock) {
    using namespace std::chrono;
    const auto wall = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
    CReadingsStore store(8);
    const std::int64_t before = wall();
    // This overload takes only the value and the store stamps the time itself; the PvReading
    // overload used elsewhere brings its own time.
    store.Add(21.5f);
    store.Add(21.6f);
    const std::int64_t after = wall();
    const auto readings = Copy(store, 0, 8);
    ASSERT_EQ(readings.size(), 2u);
    // The exact stamps cannot be known beforehand, so they are bracketed by the clock read before
    // and after. Equality is allowed because both calls may fall within the same millisecond.
    EXPECT_GE(readings[0].timeMs, before);
    EXPECT_LE(readings[1].timeMs, after);
    EXPECT_LE(readings[0].timeMs, readings[1].timeMs);
    EXPECT_EQ(readings[1].pv, 21.6f);
    EXPECT_GE(store.NowMs(), readings[1].timeMs);
}

TEST(ReadingsView, CopiesOnlyWhatIsNewAndStaysBounded) {
    CReadingsStore store(16);
    CReadingsView view(16);
    // t serves as time, value and running number at once, so a reading that is lost, repeated or
    // out of place shows up in the checks below.
    std::int64_t t = 0;
    // Steps of every size up to past the capacity: the copy always ends with the newest 16 or fewer.
    for (int step : {1, 3, 1, 7, 16, 2, 1, 17, 5, 40, 1}) {
        for (int i = 0; i < step; ++i) {
            store.Add(PvReading{t, static_cast<float>(t)});
            ++t;
        }
        EXPECT_EQ(view.Update(store), static_cast<std::size_t>(std::min(step, 16))) << "step " << step;
        // With nothing added since the last update there is nothing to copy, and what the view
        // already holds must stay as it was.
        EXPECT_EQ(view.Update(store), 0u);
        const auto all = view.All();
        ASSERT_EQ(all.size(), static_cast<std::size_t>(std::min<std::int64_t>(t, 16)));
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The newest reading has the time t - 1 and the others count back from it. After the
            // steps 1, 3, 1, 7 and 16, t is 28 and the view holds 12 to 27.
            EXPECT_EQ(all[i].timeMs, t - static_cast<std::int64_t>(all.size() - i)) << "step " << step;
            EXPECT_EQ(all[i].pv, static_cast<float>(all[i].timeMs));
        }
    }
    // Seen counts the readings that were dropped before the view could copy them: the steps add up
    // to 94, of which 25 never reached the view.
    EXPECT_EQ(view.Seen(), static_cast<std::uint64_t>(t));
    // 17 and 40 readings at once: 1 and 24 of them were gone from the store before the copy.
    EXPECT_EQ(view.Dropped(), 25u);
}

TEST(ReadingsView, SpansEndNowAndAllShowsAtLeastAMinute) {
    CReadingsStore store(1024);
    CReadingsView view(1024);
    const std::int64_t now = 10'000'000;
    // Both ends are included, which gives 71 readings ten seconds apart.
    for (std::int64_t t = now - 700'000; t <= now; t += 10'000) {
        store.Add(PvReading{t, 1.0f});
    }
    view.Update(store);
    struct Case {
        TrendSpan span;
        std::int64_t from;
        std::size_t count;
    };
    // A reading exactly at the start of a span belongs to it, hence 60 / 10 + 1 = 7 for one minute
    // and 61 for ten. The hour keeps its full width although the readings cover only 700 seconds
    // of it, while All starts at the first reading.
    for (const Case& c : {Case{TrendSpan::OneMinute, now - 60'000, 7}, Case{TrendSpan::TenMinutes, now - 600'000, 61},
                          Case{TrendSpan::OneHour, now - 3'600'000, 71}, Case{TrendSpan::All, now - 700'000, 71}}) {
        const TimeRange range = view.Range(c.span, now);
        EXPECT_EQ(range.fromMs, c.from) << static_cast<int>(c.span);
        EXPECT_EQ(range.toMs, now);
        EXPECT_EQ(view.Visible(c.span, now).size(), c.count) << static_cast<int>(c.span);
    }
    CReadingsView fresh(16);
    EXPECT_EQ(fresh.Range(TrendSpan::All, now).fromMs, now - 60'000) << "an empty session still shows a minute";
    EXPECT_TRUE(fresh.Visible(TrendSpan::All, now).empty());
    // A reading stamped after "now" (the window's clock lags) still ends the span.
    EXPECT_EQ(view.Range(TrendSpan::OneMinute, now - 5'000).toMs, now);
}

TEST(TrendGaps, MoreThanThreeSecondsWithoutAReadingIsAGap) {
    struct Case {
        std::vector<std::int64_t> times;
        std::vector<TimeGap> gaps;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{0}, {}},
        {{0, 1'000, 2'000, 3'000}, {}},
        {{0, 3'000}, {}},  // exactly three seconds: joined
        {{0, 3'001}, {{0, 3'001}}},
        {{0, 1'000, 60'000, 61'000, 70'000}, {{1'000, 60'000}, {61'000, 70'000}}},
    };
    for (const Case& c : cases) {
        std::vector<PvReading> readings;
        for (std::int64_t t : c.times) {
            readings.push_back({t, 20.0f});
        }
        // A gap is bounded by the times of the two readings on either side of it, so 1'000
        // followed by 60'000 gives the gap from 1'000 to 60'000.
        const auto gaps = FindGaps(readings);
        // The sizes must agree before the loop, which indexes both lists.
        ASSERT_EQ(gaps.size(), c.gaps.size()) << "series of " << c.times.size();
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i].fromMs, c.gaps[i].fromMs);
            EXPECT_EQ(gaps[i].toMs, c.gaps[i].toMs);
        }
    }
}

TEST(TrendStats, CurrentMinimumMaximumAndMeanOfASpan) {
    struct Case {
        const char* name;
        std::vector<float> values;
        // The number of values that are neither NaN nor infinite. Minimum, maximum and mean come
        // from these alone and are empty when there are none, whereas current is the last value
        // whatever it is.
        std::size_t finite;
        std::optional<float> current;
        std::optional<double> minimum, maximum, mean;
    };
    // In the huge case 3.0e38 + 3.0e38 exceeds the largest float, so the mean comes out right only
    // if the sum is kept in a wider type. Its limits are written as float literals because the
    // double 3.0e38 is a slightly different number and the comparison is exact.
    const std::vector<Case> cases = {
        {"empty", {}, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"one reading", {21.5f}, 1, 21.5f, 21.5, 21.5, 21.5},
        {"rising", {20.0f, 21.0f, 22.0f, 23.0f}, 4, 23.0f, 20.0, 23.0, 21.5},
        {"negative", {-40.0f, -38.5f, -39.5f}, 3, -39.5f, -40.0, -38.5, -39.333333333333336},
        {"NaN left out", {20.0f, kNaN, 22.0f, -kInf}, 2, -kInf, 20.0, 22.0, 21.0},
        {"none finite", {kNaN, kInf}, 0, kInf, std::nullopt, std::nullopt, std::nullopt},
        {"huge", {3.0e38f, 3.0e38f, -1.0e38f}, 3, -1.0e38f, -1.0e38f, 3.0e38f, (6.0e38 - 1.0e38) / 3},
    };
    for (const Case& c : cases) {
        const SpanStats stats = ComputeStats(Series(c.values));
        EXPECT_EQ(stats.count, c.values.size()) << c.name;
        EXPECT_EQ(stats.finiteCount, c.finite) << c.name;
        EXPECT_EQ(stats.current, c.current) << c.name;
        EXPECT_EQ(stats.minimum.has_value(), c.minimum.has_value()) << c.name;
        EXPECT_EQ(stats.maximum, c.maximum) << c.name;
        EXPECT_EQ(stats.minimum, c.minimum) << c.name;
        ASSERT_EQ(stats.mean.has_value(), c.mean.has_value()) << c.name;
        if (c.mean) {
            // The tolerance is relative because the means range from about 20 to 1.7e38. A case
            // with a mean of 0 would have no tolerance at all.
            EXPECT_NEAR(*stats.mean, *c.mean, std::fabs(*c.mean) * 1e-6) << c.name;
        }
    }
    // The current value of a span whose last reading is NaN is that NaN, as the PV field shows it.
    const SpanStats nan = ComputeStats(Series({20.0f, kNaN}));
    ASSERT_TRUE(nan.current.has_value());
    // NaN is not equal to itself, so this case cannot go in the table, where current is compared
    // with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*nan.current));
}

TEST(TrendRate, LeastSquaresSlopeOverTheLastMinute) {
    constexpr std::int64_t kEnd = 1'000'000 + 59'000;  // the last reading of a 60-reading series
    const auto line = [](double perMinute, double start) {
        std::vector<float> v;
        for (int i = 0; i < 60; ++i) {
            // Reading i lies i seconds after the start, so a rate per minute adds perMinute / 60
            // with each reading.
            v.push_back(static_cast<float>(start + perMinute * i / 60.0));
        }
        return v;
    };
    // Noise that does not correlate with time, but puts the first and the last reading off in opposite
    // directions: the least-squares slope is the line's own 0.5 °C/min, where the difference of the
    // two end readings would give -0.11 °C/min.
    std::vector<float> noisy = line(0.5, 100.0);
    // The slope stays the same because the noise times the distance from the middle index, 29.5,
    // adds up to zero: -8.85 + 8.55 + 0.6 + 8.55 - 8.85. Changing one of these values alone would
    // shift the expected 0.5.
    for (const auto& [i, noise] : {std::pair{0, 0.3f}, {1, -0.3f}, {29, -1.2f}, {58, 0.3f}, {59, -0.3f}}) {
        noisy[static_cast<std::size_t>(i)] += noise;
    }
    std::vector<float> withNaN = line(-2.0, 50.0);
    // The other 58 readings still lie on the line, so leaving these two out does not change the
    // slope.
    withNaN[10] = kNaN;
    withNaN[40] = kInf;
    struct Case {
        const char* name;
        std::vector<PvReading> readings;
        std::int64_t end;
        std::optional<double> rate;
    };
    // Two readings 0.5 °C and one second apart already give a rate, 30 °C/min. A rate needs finite
    // readings at two different times: with a step of 0 the times have no spread, and the slope
    // would be a division by zero.
    const std::vector<Case> cases = {
        {"rising 1 °C/min", Series(line(1.0, 20.0)), kEnd, 1.0},
        {"falling 2 °C/min, NaN and inf left out", Series(withNaN), kEnd, -2.0},
        {"settled", Series(std::vector<float>(60, 37.25f)), kEnd, 0.0},
        {"noise averages out", Series(noisy), kEnd, 0.5},
        {"two readings", Series({10.0f, 10.5f}), 1'001'000, 30.0},
        {"one reading: not known", Series({10.0f}), 1'000'000, std::nullopt},
        {"one finite reading: not known", Series({kNaN, 10.0f, kNaN}), 1'002'000, std::nullopt},
        {"no reading within the minute", Series({10.0f, 11.0f}), 1'000'000 + 120'000, std::nullopt},
        {"one time only", Series({10.0f, 11.0f}, 1'000'000, 0), 1'000'000, std::nullopt},
        // Older readings do not count: a fast rise two minutes ago, flat since.
        {"only the last minute",
         [] {
             auto r = Series({0.0f, 100.0f}, 1'000'000, 1'000);
             for (int i = 0; i < 60; ++i) {
                 // These readings run from 1'120'000 to 1'179'000, and the minute ending there
                 // starts at 1'119'000. The rise at 1'000'000 lies outside it; if it counted, the
                 // slope would be above 0.
                 r.push_back({1'120'000 + i * 1'000, 100.0f});
             }
             return r;
         }(),
         1'179'000, 0.0},
    };
    for (const Case& c : cases) {
        const auto rate = RateOfChangePerMinute(c.readings, c.end);
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.name;
        if (c.rate) {
            // The tolerance leaves room for the rounding of the readings to float.
            EXPECT_NEAR(*rate, *c.rate, 1e-3) << c.name;
        }
    }
}

}  // namespace
