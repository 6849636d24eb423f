/*
 * Checks the wait before a test point is read: the calibrator block must hold its set point and
 * the transmitter's reading, the PV, must have settled, or the point is given up at a time limit.
 * Block readings go in through AddBlock in order of time; Status then combines them with the PV's
 * state and the current time. Recorded polls test the block's rule by itself, and a simulated
 * block and sensor test both rules together. The remaining tests cover time limits, set points out
 * of reach and how the instrument is named as the reference standard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check/reference_wait.h"

namespace {

using namespace check;

// Band 0.20 °C, settle 10 s, longest pause 5 s; the set point 50 °C sent at 0, the point given up at 60 s.
const StabilitySettings kSettings{0.20, 10.0, 5.0};
constexpr double kSetpoint = 50.0;
constexpr std::int64_t kLimitMs = 60000;

// An empty flag stands for an instrument that reports no stability of its own, which is not the
// same as one reporting false.
struct Poll {
    std::int64_t ms;
    double blockC;
    std::optional<bool> flag;
};

// One poll a second from `fromS` to `toS` (both included): the temperature and the flag as functions of
// the second.
template <typename T, typename F>
std::vector<Poll> EverySecond(int fromS, int toS, T temperature, F flag) {
    std::vector<Poll> polls;
    // Both ends are included, so seconds 0 to 10 give 11 polls spanning 10 s. The expected counts
    // below depend on this.
    for (int s = fromS; s <= toS; ++s) {
        polls.push_back({s * 1000LL, temperature(s), flag(s)});
    }
    return polls;
}

// The second series has to start later than the first ends, because AddBlock refuses a reading
// that goes back in time.
std::vector<Poll> Join(std::vector<Poll> a, const std::vector<Poll>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These stand in for functions of the second that EverySecond calls; they ignore the second and
// give a constant.
const auto kNoFlag = [](int) { return std::optional<bool>(); };
const auto kStable = [](int) { return std::optional<bool>(true); };
const auto kAt = [](double c) { return [c](int) { return c; }; };

// A ready-made PV state, so that the cases test the block's rule and not the PV's. The mean of
// 50.8 differs from every expected reference, so a reference taken from the PV by mistake would be
// noticed.
StabilityStatus Pv(bool settled) {
    StabilityStatus pv;
    pv.settled = settled;
    pv.progress = settled ? 1.0 : 0.5;
    pv.count = 10;
    pv.meanC = 50.8;
    return pv;
}

struct WaitCase {
    const char* name;
    std::vector<Poll> polls;
    bool pvSettled;
    // May be later than the last poll; this is how a case lets its readings grow old.
    std::int64_t nowMs;
    PointWaitState state;
    bool blockSteady;
    double referenceC;  // when the block is steady
    // Readings in the current steady stretch, limited to the settle time. With zero, referenceC is
    // not compared and its 0.0 is only a filler.
    int referenceCount;
    // Compared as the beginning of the reason, so a case may give the first words only.
    std::string reasonStart;  // for TimedOut
};

TEST(ReferenceWait, RecordedPolls) {
    // A block that ramps from 40 °C at 2 °C/s and reaches 50.00 at 5 s.
    const auto ramp = [](int s) { return std::min(50.0, 40.0 + 2.0 * s); };
    // The ripple has six readings of 50.07 and five of 49.96, whose mean is 50.02. In the
    // excursion case 50.21 is 0.21 off, just beyond the band, so only seconds 11 to 15 count: five
    // readings. With the flag true from second 13, seconds 13 to 20 give eight. The gap from 6 to
    // 13 s is longer than 5 s, which leaves the six readings from 13 to 18. At the limit itself, a
    // point that is ready still counts as ready, while one that is not has timed out.
    const WaitCase cases[] = {
        {"no flag: at the set point for the settle time, the PV settled: ready", EverySecond(0, 15, ramp, kNoFlag),
         true, 15000, PointWaitState::Ready, true, 50.0, 11, ""},
        {"no flag: a second short of the settle time", EverySecond(0, 14, ramp, kNoFlag), true, 14000,
         PointWaitState::Waiting, false, 50.0, 10, ""},
        {"the block steady, the PV not yet: waiting", EverySecond(0, 20, ramp, kNoFlag), false, 20000,
         PointWaitState::Waiting, true, 50.0, 11, ""},
        {"ripple inside the band: the reference is the mean over the settle time, to 0.01 °C",
         EverySecond(
             0, 10, [](int s) { return s % 2 == 0 ? 50.07 : 49.96; }, kNoFlag),
         true, 10000, PointWaitState::Ready, true, 50.02, 11, ""},
        {"an excursion beyond the band starts the block's steady time again",
         Join(EverySecond(0, 9, kAt(50.0), kNoFlag),
              EverySecond(
                  10, 15, [](int s) { return s == 10 ? 50.21 : 50.0; }, kNoFlag)),
         true, 15000, PointWaitState::Waiting, false, 50.0, 5, ""},
        {"a steady offset beyond the band is never steady", EverySecond(0, 30, kAt(50.3), kNoFlag), true, 30000,
         PointWaitState::Waiting, false, 0.0, 0, ""},
        {"the mean leaves out what is older than the settle time",
         Join(EverySecond(0, 9, kAt(49.9), kNoFlag), EverySecond(10, 20, kAt(50.1), kNoFlag)), true, 20000,
         PointWaitState::Ready, true, 50.1, 11, ""},
        {"flag: stable at the set point for the settle time: ready", EverySecond(0, 10, kAt(50.01), kStable), true,
         10000, PointWaitState::Ready, true, 50.01, 11, ""},
        {"flag: the last point's 'stable' while the block is still far from the set point",
         EverySecond(0, 20, kAt(25.0), kStable), true, 20000, PointWaitState::Waiting, false, 0.0, 0, ""},
        {"flag: at the set point but not yet stable by its own rule",
         EverySecond(0, 20, kAt(50.0), [](int s) { return std::optional<bool>(s > 12); }), true, 20000,
         PointWaitState::Waiting, false, 50.0, 8, ""},
        {"a pause in the polls longer than 5 s starts the steady time again",
         Join(EverySecond(0, 6, kAt(50.0), kNoFlag), EverySecond(13, 18, kAt(50.0), kNoFlag)), true, 18000,
         PointWaitState::Waiting, false, 50.0, 6, ""},
        {"readings older than the longest pause are not the block of now", EverySecond(0, 12, kAt(50.0), kNoFlag), true,
         18001, PointWaitState::Waiting, false, 0.0, 0, ""},
        {"past the limit without a steady block: given up, saying where the block was",
         EverySecond(0, 60, kAt(48.0), kNoFlag), true, 60000, PointWaitState::TimedOut, false, 0.0, 0,
         "The block did not hold 50.00 °C steady (within 0.20 °C for 10 s) within 60 s of its set point being sent; "
         "it was at 48.00 °C."},
        {"past the limit with the block steady and the PV not", EverySecond(0, 60, kAt(50.0), kNoFlag), false, 60000,
         PointWaitState::TimedOut, true, 50.0, 11, "The PV did not settle"},
        {"past the limit without a single reading",
         {},
         true,
         60000,
         PointWaitState::TimedOut,
         false,
         0.0,
         0,
         "The block gave no reading within 60 s"},
        {"ready at the limit is still ready", EverySecond(0, 60, ramp, kNoFlag), true, 60000, PointWaitState::Ready,
         true, 50.0, 11, ""},
    };
    for (const WaitCase& c : cases) {
        // A new wait for each case, with the set point sent at time 0, since earlier readings
        // would count towards the steady time.
        PointWait wait(kSettings, kSetpoint, 0, kLimitMs);
        for (const Poll& poll : c.polls) {
            ASSERT_EQ(wait.AddBlock(poll.ms, poll.blockC, poll.flag), StabilityInput::Taken) << c.name;
        }
        // The time is passed in as well, because silence matters too: with the last poll at 12000
        // ms and now at 18001 ms, the 6 s gap voids readings that were steady.
        const PointWaitStatus status = wait.Status(c.nowMs, Pv(c.pvSettled));
        EXPECT_EQ(status.state, c.state) << c.name;
        EXPECT_EQ(status.blockSteady, c.blockSteady) << c.name;
        EXPECT_EQ(status.referenceCount, c.referenceCount) << c.name;
        if (c.referenceCount > 0) {
            EXPECT_DOUBLE_EQ(status.referenceC, c.referenceC) << c.name;
        }
        // With position 0, rfind finds the text only at the very beginning. An empty start matches
        // any reason, so the next line checks separately that a reason is given on a timeout and
        // only then.
        EXPECT_EQ(status.reason.rfind(c.reasonStart, 0), 0U) << c.name << ": " << status.reason;
        EXPECT_EQ(status.reason.empty(), c.state != PointWaitState::TimedOut) << c.name;
        if (!c.polls.empty()) {
            // The last reading is reported even when it is off the set point or too old to count.
            // The case without polls is left out, since back() needs an element.
            EXPECT_EQ(status.blockC, std::optional<double>(c.polls.back().blockC)) << c.name;
            EXPECT_EQ(status.blockFlag, c.polls.back().flag) << c.name;
        }
    }
}

// A block that ramps to the set point and holds it, a sensor that follows it with a time constant and
// reads 0.8 °C high, both polled once a second as the drivers poll them, fed through the session's own
// PV rule: the reading is taken once both have held still for the settle time, never while the block
// still moves, and the reference is the block's temperature, not the set point's or the PV's.
TEST(ReferenceWait, ABlockAndASensorFollowingItGiveOneReadingAtTheBlocksTemperature) {
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "with a stability flag" : "without a flag");
        StabilityTracker pv(kSettings);
        // From 20 to 50 °C the limit is 15 minutes for the ramp plus 100 s for ten settle times,
        // well past the 300 s simulated here. A timeout would therefore be a fault.
        PointWait wait(kSettings, kSetpoint, 0, PointTimeLimitMs(kSettings, 20.0, kSetpoint));
        double sensor = 20.0;
        std::optional<std::int64_t> readyAt;
        PointWaitStatus ready;
        // Runs until the first Ready; the bound of 300 s ends the loop if that never comes, and
        // the check on readyAt then fails.
        for (int s = 0; s <= 300 && !readyAt; ++s) {
            // 0.5 °C/s, then 50.03 (the block's own offset from its set point), the flag once it arrived.
            const double block = std::min(50.03, 20.0 + 0.5 * s);
            // The sensor closes a quarter of the gap each second. While the block ramps at 0.5
            // °C/s, this leaves the sensor up to 1.5 °C behind, so the PV settles later than the
            // block.
            sensor += (block - sensor) / 4.0;  // a time constant of about four seconds
            ASSERT_EQ(wait.AddBlock(s * 1000LL, block, flag ? std::optional<bool>(block >= 50.0) : std::nullopt),
                      StabilityInput::Taken);
            // The PV is polled 300 ms after the block, so the block's latest reading is already a
            // little old when Status is asked. The 0.8 is the sensor's own error, which must not
            // find its way into the reference.
            ASSERT_EQ(pv.Add(s * 1000LL + 300, sensor + 0.8), StabilityInput::Taken);
            const PointWaitStatus status = wait.Status(s * 1000LL + 300, pv.Status());
            ASSERT_NE(status.state, PointWaitState::TimedOut) << status.reason;
            if (status.state == PointWaitState::Ready) {
                readyAt = s;
                ready = status;
            }
        }
        ASSERT_TRUE(readyAt.has_value());
        EXPECT_GE(*readyAt, 60 + 10);  // the block came within the band at 60 s, then held for the settle time
        // Neither the set point of 50.00 nor the PV near 50.8 would pass here.
        EXPECT_DOUBLE_EQ(ready.referenceC, 50.03);
        // The margin of 0.2 leaves room for what remains of the sensor's lag within the averaged
        // readings.
        EXPECT_NEAR(pv.Status().meanC - ready.referenceC, 0.8, 0.2);
    }
}

TEST(ReferenceWait, RefusesWhatIsNoReading) {
    PointWait wait(kSettings, kSetpoint, 0, kLimitMs);
    // NaN and infinity get the same answer, with or without a flag. One such value in the mean
    // would spoil the reference for the whole settle time.
    EXPECT_EQ(wait.AddBlock(0, std::numeric_limits<double>::quiet_NaN(), std::nullopt), StabilityInput::NotANumber);
    EXPECT_EQ(wait.AddBlock(0, -std::numeric_limits<double>::infinity(), true), StabilityInput::NotANumber);
    ASSERT_EQ(wait.AddBlock(2000, 50.0, std::nullopt), StabilityInput::Taken);
    // The steady time is measured between readings, so a time before the last one taken cannot be
    // placed and is refused.
    EXPECT_EQ(wait.AddBlock(1000, 50.0, std::nullopt), StabilityInput::BackInTime);
    // The refused readings leave no trace: the last one taken is still reported.
    EXPECT_EQ(wait.Status(2000, Pv(false)).blockC, std::optional<double>(50.0));
}

TEST(ReferenceWait, APointsTimeLimitIsTheRampAtTheNominalRateAndTenSettleTimes) {
    struct Limit {
        double settleS;
        double fromC;
        double toC;
        std::int64_t ms;
    };
    // The third case is 1 °C at 2 °C/min, which is 30 s, plus ten times 60 s. In the fourth, ten
    // settle times make only 10 s, so the minimum of two minutes applies. A target that is not a
    // number gives that minimum too, instead of a meaningless limit.
    const Limit cases[] = {
        {30.0, 20.0, 120.0, 50 * 60000 + 300000},  // 100 °C at 2 °C/min, and 10 x 30 s
        {30.0, 120.0, 20.0, 50 * 60000 + 300000},  // cooling the same
        {60.0, 50.0, 51.0, 30000 + 600000},
        {1.0, 50.0, 50.0, 120000},  // two minutes at least
        {1.0, 50.0, std::numeric_limits<double>::quiet_NaN(), 120000},
    };
    for (const Limit& c : cases) {
        EXPECT_EQ(PointTimeLimitMs({0.2, c.settleS, 5.0}, c.fromC, c.toC), c.ms) << c.fromC << " to " << c.toC;
    }
}

TEST(ReferenceWait, SetpointsBeyondTheInstrumentsLimitsAreNamed) {
    // The limits themselves are allowed: -30.00 and 660.00 pass, while 660.01 is named.
    const std::vector<TestPoint> points = {{-40.0, Direction::Up},
                                           {-30.0, Direction::Up},
                                           {660.0, Direction::Up},
                                           {660.01, Direction::Up},
                                           {100.0, Direction::Down}};
    // One message for each point out of reach, in the order of the plan.
    EXPECT_EQ(SetpointsBeyondLimits(points, -30.0, 660.0),
              (std::vector<std::string>{
                  "The test point -40.00 °C lies beyond the instrument's set points, -30.00 °C to 660.00 °C.",
                  "The test point 660.01 °C lies beyond the instrument's set points, -30.00 °C to 660.00 °C."}));
    EXPECT_TRUE(SetpointsBeyondLimits(points, -50.0, 700.0).empty());
}

TEST(ReferenceWait, TheStandardSaysTheReferenceWasReadFromTheInstrument) {
    // The reply as it came and the standard the technician entered go in; the parsed parts and the
    // completed standard are what should come out.
    struct Identification {
        const char* reply;
        InstrumentIdentity parts;
        ReferenceStandard given;
        ReferenceStandard standard;
    };
    // Fields are split at commas and trimmed, and missing ones stay empty. Control characters and
    // bytes outside ASCII turn into question marks, so the \r after 2.0 gives "2.0?". An
    // identifier entered by the technician is kept, with the instrument's reply added after it.
    // The reply's serial number is used where none was entered, and "SN 77" stays where the reply
    // has none. The due date is the one entered, as the reply contains no such date.
    const Identification cases[] = {
        {"FLUKE,9142,A1B2C3,1.05",
         {"FLUKE", "9142", "A1B2C3", "1.05"},
         {"", "", "2027-03-31"},
         {"Reference read from the instrument \"FLUKE,9142,A1B2C3,1.05\" (profile scpi-dry-block)", "A1B2C3",
          "2027-03-31"}},
        {" Hart Scientific , 9103 , , 2.0\r",
         {"Hart Scientific", "9103", "", "2.0?"},
         {"DB-07 dry block", "SN 77", "2027-03-31"},
         {"DB-07 dry block — reference read from the instrument \"Hart Scientific , 9103 , , 2.0?\" (profile "
          "scpi-dry-block)",
          "SN 77", "2027-03-31"}},
        {"",
         {},
         {"", "", "2027-03-31"},
         {"Reference read from the instrument \"\" (profile scpi-dry-block)", "", "2027-03-31"}},
        {"ACME\x01\xff,X",
         {"ACME??", "X", "", ""},
         {"DB-1", "", "2027-03-31"},
         {"DB-1 — reference read from the instrument \"ACME??,X\" (profile scpi-dry-block)", "", "2027-03-31"}},
    };
    for (const Identification& c : cases) {
        const InstrumentIdentity parts = ParseIdentification(c.reply);
        EXPECT_EQ(parts.manufacturer, c.parts.manufacturer) << c.reply;
        EXPECT_EQ(parts.model, c.parts.model) << c.reply;
        EXPECT_EQ(parts.serialNumber, c.parts.serialNumber) << c.reply;
        EXPECT_EQ(parts.firmware, c.parts.firmware) << c.reply;
        // Gets the raw reply, not the parsed parts, because the identifier quotes the reply as a
        // whole.
        const ReferenceStandard standard = StandardFromInstrument(c.given, c.reply, "scpi-dry-block");
        EXPECT_EQ(standard.identifier, c.standard.identifier) << c.reply;
        EXPECT_EQ(standard.serialNumber, c.standard.serialNumber) << c.reply;
        EXPECT_EQ(standard.calibrationDue, c.standard.calibrationDue) << c.reply;
    }
    // A check that ended before the block was asked still names what gave its references.
    const ReferenceStandard unasked = StandardWithoutIdentification({"", "", "2027-03-31"}, "COM6", "scpi-dry-block");
    EXPECT_EQ(unasked.identifier,
              "Reference to be read from the instrument on COM6 (profile scpi-dry-block), which the check ended before "
              "asking who it is");
    // A reply of any length fits a certificate's field; a profile's name carries no control character.
    const std::string identifier = StandardFromInstrument({}, std::string(5000, 'X'), "my\nblock").identifier;
    // The long reply is shortened, not the finished sentence, so the profile at its end is still
    // there. In the profile's name the line break is dropped, not replaced: "my\nblock" becomes
    // "myblock".
    EXPECT_LT(identifier.size(), 200U);
    EXPECT_EQ(identifier.find('\n'), std::string::npos);
    EXPECT_NE(identifier.find("(profile myblock)"), std::string::npos) << identifier;
}

}  // namespace
