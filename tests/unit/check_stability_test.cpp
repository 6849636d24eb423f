/*
 * Timestamped readings are fed to a StabilityTracker one by one, and its Status is compared with
 * what the latest steady run should give. The table test builds each series from EverySecond and
 * Join, replays it into a fresh tracker and looks at the status once, after the last reading. The
 * other tests cover refused input, staleness, restarting and a long run. Times go in as
 * milliseconds, while the settings and the reported window are in seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "check/stability.h"

namespace {

using namespace check;

struct Sample {
    std::int64_t ms;
    double valueC;
};

// One PV a second from `fromS` to `toS` (both included), the value as a function of the second.
template <typename F>
std::vector<Sample> EverySecond(int fromS, int toS, F value) {
    std::vector<Sample> series;
    // Both ends count, so seconds 0 to 10 give 11 readings that span 10 s. That is why the settled
    // one-a-second runs expect a count of 11.
    for (int s = fromS; s <= toS; ++s) {
        series.push_back({s * 1000LL, value(s)});
    }
    return series;
}

// Copies `a` so it can be extended. `b` must not start before `a` ends, because the tracker
// refuses a reading that goes back in time.
std::vector<Sample> Join(std::vector<Sample> a, const std::vector<Sample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The last four fields are the expected status after the whole series: progress runs from 0 to 1,
// and count and mean cover only the current run.
struct SeriesCase {
    const char* name;
    std::vector<Sample> series;
    double progress;
    bool settled;
    int count;
    double meanC;
};

TEST(CheckStability, RecordedSeries) {
    // Band 0.20 °C (highest minus lowest), settle 10 s, longest pause 5 s.
    const StabilitySettings settings{0.20, 10.0, 5.0};
    const auto steady = [](int) { return 50.0; };
    // Worked drift: at 0.03 a second, six steps span 0.18 and fit the band, seven span 0.21 and do
    // not. At second 40 the run is therefore seconds 34 to 40: 7 readings, mean at second 37,
    // progress 6 s of 10 s.
    const SeriesCase cases[] = {
        {"noise inside the band settles; the mean is over the settle time",
         EverySecond(0, 10, [](int s) { return s % 2 == 0 ? 50.08 : 49.92; }), 1.0, true, 11,
         (6 * 50.08 + 5 * 49.92) / 11},
        {"noise spanning exactly the band as floating point (50.1 - 49.9) still fits",
         EverySecond(0, 10, [](int s) { return s % 2 == 0 ? 50.1 : 49.9; }), 1.0, true, 11, (6 * 50.1 + 5 * 49.9) / 11},
        {"too few readings", EverySecond(0, 6, steady), 0.6, false, 7, 50.0},
        {"a single reading", EverySecond(0, 0, steady), 0.0, false, 1, 50.0},
        {"a step restarts the wait", Join(EverySecond(0, 8, steady), EverySecond(9, 12, [](int) { return 55.0; })), 0.3,
         false, 4, 55.0},
        {"a step after settling restarts it too",
         Join(EverySecond(0, 20, steady), EverySecond(21, 23, [](int) { return 49.7; })), 0.2, false, 3, 49.7},
        {"a slow drift leaves the band: never settles, the run is what still fits",
         EverySecond(0, 40, [](int s) { return 50.0 + 0.03 * s; }), 0.6, false, 7, 50.0 + 0.03 * 37},
        {"a drift slow enough to stay inside settles", EverySecond(0, 10, [](int s) { return 50.0 + 0.015 * s; }), 1.0,
         true, 11, 50.0 + 0.015 * 5},
        {"a pause longer than 5 s restarts the wait", Join(EverySecond(0, 8, steady), EverySecond(14, 18, steady)), 0.4,
         false, 5, 50.0},
        {"a pause of exactly 5 s does not", Join(EverySecond(0, 5, steady), EverySecond(10, 12, steady)), 1.0, true, 7,
         50.0},
        {"long steady: the mean leaves the older readings out",
         Join(EverySecond(0, 9, steady), EverySecond(10, 30, [](int) { return 50.1; })), 1.0, true, 11, 50.1},
    };
    for (const auto& c : cases) {
        StabilityTracker tracker(settings);
        for (const Sample& s : c.series) {
            // A refused reading would leave a shorter run than the case describes, so the test
            // stops here.
            ASSERT_EQ(tracker.Add(s.ms, s.valueC), StabilityInput::Taken) << c.name;
        }
        const StabilityStatus status = tracker.Status();
        EXPECT_NEAR(status.progress, c.progress, 1e-9) << c.name;
        EXPECT_EQ(status.settled, c.settled) << c.name;
        EXPECT_EQ(status.count, c.count) << c.name;
        EXPECT_NEAR(status.meanC, c.meanC, 1e-9) << c.name;
    }
}

TEST(CheckStability, RefusesWhatIsNoReadingAndNoticesAStalePv) {
    StabilityTracker tracker({0.20, 10.0, 5.0});
    EXPECT_EQ(tracker.Status().count, 0);
    EXPECT_FALSE(tracker.Status().settled);
    EXPECT_EQ(tracker.Add(0, std::numeric_limits<double>::quiet_NaN()), StabilityInput::NotANumber);
    EXPECT_EQ(tracker.Add(0, std::numeric_limits<double>::infinity()), StabilityInput::NotANumber);
    EXPECT_EQ(tracker.Status().count, 0);
    ASSERT_EQ(tracker.Add(2000, 50.0), StabilityInput::Taken);
    EXPECT_EQ(tracker.Add(1000, 50.0), StabilityInput::BackInTime);
    EXPECT_EQ(tracker.Add(2000, 50.01), StabilityInput::Taken);  // the same time is not going back
    EXPECT_EQ(tracker.Status().count, 2);
    // The last reading is at 2000 ms and the longest pause is 5 s: 7000 is still in time, 7001 is
    // not.
    EXPECT_FALSE(tracker.Stale(7000));
    EXPECT_TRUE(tracker.Stale(7001));
    tracker.Restart();
    EXPECT_EQ(tracker.Status().count, 0);
    // With no reading held after Restart there is nothing to grow old, however late the time.
    EXPECT_FALSE(tracker.Stale(100000));
}

TEST(CheckStability, KeepsOnlyTheSettleTimeAndWindowCoversIt) {
    StabilityTracker tracker({0.20, 10.0, 5.0});
    for (int s = 0; s <= 3600; ++s) {
        // The values cycle through 20.00, 20.01 and 20.02, so the spread stays well inside the
        // band and the run never restarts.
        ASSERT_EQ(tracker.Add(s * 1000LL, 20.0 + 0.01 * (s % 3)), StabilityInput::Taken);
    }
    const StabilityStatus status = tracker.Status();
    EXPECT_TRUE(status.settled);
    // Seconds 3590 to 3600 remain out of 3601 readings.
    EXPECT_EQ(status.count, 11);
    EXPECT_DOUBLE_EQ(status.windowS, 10.0);
}

}  // namespace
