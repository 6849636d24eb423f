/*
 * Checks the arithmetic and decision rules of a transmitter check: point errors against a
 * tolerance, hysteresis, the proposed correction, loop errors and the final verdict. Tables of
 * literal inputs go through plain functions, and the results are compared with the expected
 * figures in the same row. Read() builds points through EvaluatePoint, so the correction and
 * verdict tests rest on the rounding that the first test pins down. Passing() supplies a complete
 * passing result, and each verdict case alters a fresh copy of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "check/correction.h"
#include "check/points.h"
#include "check/results.h"

namespace {

using namespace check;

const Tolerance kHalfDegree{0.5, ToleranceUnit::DegreesC};
const Tolerance kHalfPercent{0.5, ToleranceUnit::PercentOfSpan};
// The range starts at 0 °C and is 100 °C wide, so one degree is one percent of span and both
// tolerances above allow the same error here.
const DeviceConfig kPt100{8, 0, 100, AlarmCurrent::High};

struct ErrorCase {
    double referenceC;
    double meanPvC;
    Tolerance tolerance;
    double spanC;
    // Reading minus reference, rounded to 0.01 °C.
    double errorC;
    // Rounded to 0.001 % from the unrounded error, not from errorC: 100.50 against 99.995 is 0.505
    // °C, which gives 0.505 % of 100 °C although errorC is 0.51.
    double errorPercent;
    PointStatus status;
};

TEST(CheckPoints, ErrorAndPassAtAndAroundTheTolerance) {
    // The status follows the error as rounded in the unit of the tolerance. 506.51 against 500.004
    // is 6.506 °C, or 0.50046 % of 1300 °C, which rounds to 0.5 % and passes. 506.51 against 500.0
    // is 0.50077 %, which rounds to 0.501 % and fails, though errorC is 6.51 in both rows.
    const ErrorCase cases[] = {
        {100.0, 100.50, kHalfDegree, 100, 0.50, 0.5, PointStatus::Pass},   // at the tolerance
        {100.0, 100.51, kHalfDegree, 100, 0.51, 0.51, PointStatus::Fail},  // just beyond
        {100.0, 99.50, kHalfDegree, 100, -0.50, -0.5, PointStatus::Pass},  // the sign is the reading's side
        {100.0, 99.49, kHalfDegree, 100, -0.51, -0.51, PointStatus::Fail},
        {20.1, 20.6, kHalfDegree, 100, 0.50, 0.5, PointStatus::Pass},  // 0.5000000000000036
        {20.6, 20.1, kHalfDegree, 100, -0.50, -0.5, PointStatus::Pass},
        {100.0, 100.504, kHalfDegree, 100, 0.50, 0.5, PointStatus::Pass},  // the mean is rounded to 0.01 first
        {100.0, 100.506, kHalfDegree, 100, 0.51, 0.51, PointStatus::Fail},
        {99.995, 100.50, kHalfDegree, 100, 0.51, 0.505, PointStatus::Fail},  // a reference to 0.001 °C
        {500.0, 506.50, kHalfPercent, 1300, 6.50, 0.5, PointStatus::Pass},   // 0.5 % of 1300 °C
        {500.0, 506.51, kHalfPercent, 1300, 6.51, 0.501, PointStatus::Fail},
        {500.0, 493.50, kHalfPercent, 1300, -6.50, -0.5, PointStatus::Pass},
        {500.004, 506.51, kHalfPercent, 1300, 6.51, 0.5, PointStatus::Pass},  // judged in the tolerance's unit
        {0.0, 0.50, kHalfPercent, 100, 0.50, 0.5, PointStatus::Pass},
        {0.0, 0.51, kHalfPercent, 100, 0.51, 0.51, PointStatus::Fail},
        {-50.0, -50.0, kHalfPercent, 200, 0.0, 0.0, PointStatus::Pass},
    };
    for (const auto& c : cases) {
        const PointResult r =
            EvaluatePoint({c.referenceC, Direction::Up}, c.referenceC, c.meanPvC, c.tolerance, c.spanC);
        // Names the row in a failure message, since one loop runs the whole table.
        const std::string name = std::to_string(c.referenceC) + " / " + std::to_string(c.meanPvC);
        // Allows a few units in the last place. That is less than the leftover in 20.6 - 20.1, so
        // an error that was not rounded would still show.
        EXPECT_DOUBLE_EQ(r.errorC, c.errorC) << name;
        EXPECT_DOUBLE_EQ(r.errorPercentOfSpan, c.errorPercent) << name;
        EXPECT_EQ(r.status, c.status) << name;
        // PointWithin judges the finished result again and has to agree with the status that
        // EvaluatePoint stored.
        EXPECT_EQ(PointWithin(r, c.tolerance), c.status == PointStatus::Pass) << name;
    }
    EXPECT_DOUBLE_EQ(EvaluatePoint({}, 0.0, 12.3456, kHalfDegree, 100).readingC, 12.35);
    // A skipped point has no reading, so it does not count as within tolerance.
    EXPECT_FALSE(PointWithin(SkippedPoint({50, Direction::Up}), kHalfDegree));
}

// Makes a point through EvaluatePoint with the wanted error: the nominal value doubles as the
// reference, and the reading is nominal plus error. The tolerance is in degrees, so spanC changes
// the percentage but not the status.
PointResult Read(double nominalC, Direction direction, double errorC, double spanC = 100) {
    return EvaluatePoint({nominalC, direction}, nominalC, nominalC + errorC, kHalfDegree, spanC);
}

TEST(CheckPoints, HysteresisIsTheDownErrorMinusTheUpErrorWhereBothWereRead) {
    // Only 50 and 75 °C were read in both directions. At 25 °C the up reading is skipped, at 0 °C
    // the down reading is, and 100 °C has no down point, so these three give no entry.
    const std::vector<PointResult> points = {
        Read(0, Direction::Up, 0.02),      Read(50, Direction::Up, -0.05), Read(75, Direction::Up, 0.10),
        SkippedPoint({25, Direction::Up}), Read(100, Direction::Up, 0.0),  Read(75, Direction::Down, 0.03),
        Read(50, Direction::Down, 0.10),   Read(25, Direction::Down, 0.2), SkippedPoint({0, Direction::Down}),
    };
    // At 75 °C: 0.03 - 0.10 = -0.07. At 50 °C: 0.10 - (-0.05) = 0.15. The entries come in the
    // order of the down readings.
    const std::vector<HysteresisResult> expected = {{75, -0.07, -0.07}, {50, 0.15, 0.15}};
    EXPECT_EQ(Hysteresis(points, 100), expected);
    // 0.15 of 200 °C is 0.075 %. EXPECT_EQ on doubles is exact, so the result must be the very
    // double that the literal gives.
    EXPECT_EQ(Hysteresis(points, 200)[1].differencePercentOfSpan, 0.075);
}

struct CorrectionCase {
    const char* name;
    std::vector<double> errorsC;  // NaN: a skipped point
    std::optional<Tolerance> adjustLimit;
    CorrectionAdvice advice;
    // The amount to add to the PV in steps of 0.1 °C, so its sign is opposite to that of the
    // error; 0 where there is nothing to send.
    int tenths;
    // Whether all read points would pass with the amount applied. Errors of -0.70 and 0.50 moved
    // by +0.1 °C become -0.60 and 0.60, still beyond 0.50.
    bool bringsIntoTolerance;
};

TEST(CheckCorrection, CentresTheErrorsRoundedToATenthWithTheFramesSign) {
    // NaN marks a skipped point because 0.0 is a valid error.
    const double skipped = std::nan("");
    const std::optional<Tolerance> noLimit;
    const Tolerance oneDegree{1.0, ToleranceUnit::DegreesC};
    // The amount is minus the midpoint of the smallest and largest error, in tenths. For 0.62,
    // 0.40 and 0.55 the midpoint is 0.51, so -5.1 becomes -5; for 0.10 and 0.20 it is 0.15, so
    // -1.5 becomes -2. Proposed goes with a failing point, OnRequest with points that all pass.
    // The adjust limit is held against the largest error: 1.01 is refused although the midpoint is
    // 0.605. The frame's limits are those of a signed 16-bit number, hence one step more below
    // zero.
    const CorrectionCase cases[] = {
        {"failing points: minus the midpoint", {0.62, 0.40, 0.55}, noLimit, CorrectionAdvice::Proposed, -5, true},
        {"a reading 0.1 high needs -0.1", {0.10}, noLimit, CorrectionAdvice::OnRequest, -1, true},
        {"the midpoint, not the mean", {0.6, 0.6, 0.6, 0.0}, noLimit, CorrectionAdvice::Proposed, -3, true},
        {"half a tenth rounds away from zero", {0.10, 0.20}, noLimit, CorrectionAdvice::OnRequest, -2, true},
        {"and so below zero", {-0.25, -0.25}, noLimit, CorrectionAdvice::OnRequest, 3, true},
        {"low readings need a positive amount", {-0.70, -0.55}, noLimit, CorrectionAdvice::Proposed, 6, true},
        {"too wide for an offset", {-0.70, 0.50}, noLimit, CorrectionAdvice::Proposed, 1, false},
        {"centred already", {-0.60, 0.68}, noLimit, CorrectionAdvice::NothingToCorrect, 0, false},
        {"skipped points do not count", {skipped, 0.62, skipped}, noLimit, CorrectionAdvice::Proposed, -6, true},
        {"every point skipped", {skipped, skipped}, noLimit, CorrectionAdvice::NoReadings, 0, false},
        {"beyond the adjust limit", {0.20, 1.01}, oneDegree, CorrectionAdvice::BeyondAdjustLimit, 0, false},
        {"at the adjust limit", {1.00}, oneDegree, CorrectionAdvice::Proposed, -10, true},
        {"the largest the frame carries", {3276.8}, noLimit, CorrectionAdvice::Proposed, -32768, true},
        {"beyond the frame", {3276.9}, noLimit, CorrectionAdvice::OutOfRange, 0, false},
        {"the largest positive", {-3276.7}, noLimit, CorrectionAdvice::Proposed, 32767, true},
        {"beyond it", {-3276.8}, noLimit, CorrectionAdvice::OutOfRange, 0, false},
    };
    for (const auto& c : cases) {
        CheckPlan plan;
        plan.tolerance = kHalfDegree;
        plan.adjustLimit = c.adjustLimit;
        std::vector<PointResult> asFound;
        for (const double e : c.errorsC) {
            // NaN is unequal even to itself, so the marker has to be found with std::isnan.
            asFound.push_back(std::isnan(e) ? SkippedPoint({50, Direction::Up}) : Read(50, Direction::Up, e, 10000));
        }
        const CorrectionProposal proposal = ProposeCorrection(asFound, plan, 10000);
        EXPECT_EQ(proposal.advice, c.advice) << c.name;
        EXPECT_EQ(proposal.tenths, c.tenths) << c.name;
        EXPECT_EQ(proposal.bringsIntoTolerance, c.bringsIntoTolerance) << c.name;
        // An amount of 0 goes with advice that offers no correction, so whether it can be sent
        // must follow from it.
        EXPECT_EQ(CanSend(proposal), c.tenths != 0) << c.name;
        EXPECT_FALSE(DescribeCorrection(proposal, plan).empty()) << c.name;
    }
    EXPECT_EQ(FormatCorrection(-5), "-0.5 °C");
    EXPECT_EQ(FormatCorrection(32767), "+3276.7 °C");
}

struct LoopCase {
    double currentMa;
    LoopUnit unit;
    DeviceConfig config;
    double shown;
    // Percent of the 16 mA between 4 and 20 mA, or of the configured span in °C, depending on the
    // unit.
    double tolerancePercent;
    double expected;
    double errorPercent;
    PointStatus status;
};

TEST(CheckLoop, ErrorsInMilliampereAndInDegreesOfTheRange) {
    const DeviceConfig wide{0, -50, 200, AlarmCurrent::Low};
    // 4 mA stands for the start of the range and 20 mA for its end. In milliampere, 12.016 against
    // 12.0 is 0.016 of 16, or 0.1 %. On the wide range, 8 mA is a quarter of the way: -50 + 200 /
    // 4 = 0 °C, and a shown 1.0 °C is then 1 of 200, or 0.5 %.
    const LoopCase cases[] = {
        {12.0, LoopUnit::Milliampere, kPt100, 12.016, 0.1, 12.0, 0.1, PointStatus::Pass},  // at the tolerance
        {12.0, LoopUnit::Milliampere, kPt100, 12.017, 0.1, 12.0, 0.106, PointStatus::Fail},
        {4.0, LoopUnit::Milliampere, kPt100, 3.992, 0.1, 4.0, -0.05, PointStatus::Pass},
        {20.0, LoopUnit::Milliampere, kPt100, 19.9, 0.5, 20.0, -0.625, PointStatus::Fail},
        {12.0, LoopUnit::DegreesC, kPt100, 50.5, 0.5, 50.0, 0.5, PointStatus::Pass},
        {12.0, LoopUnit::DegreesC, kPt100, 50.51, 0.5, 50.0, 0.51, PointStatus::Fail},
        {8.0, LoopUnit::DegreesC, wide, 1.0, 0.5, 0.0, 0.5, PointStatus::Pass},
        {20.0, LoopUnit::DegreesC, wide, 148.9, 0.5, 150.0, -0.55, PointStatus::Fail},
        {4.0, LoopUnit::DegreesC, wide, -50.0, 0.5, -50.0, 0.0, PointStatus::Pass},
    };
    for (const auto& c : cases) {
        const LoopPointResult r = EvaluateLoopPoint(c.currentMa, c.unit, c.shown, c.tolerancePercent, c.config);
        const std::string name = std::to_string(c.currentMa) + " mA shown as " + std::to_string(c.shown);
        EXPECT_DOUBLE_EQ(r.expected, c.expected) << name;
        EXPECT_DOUBLE_EQ(r.errorPercentOfSpan, c.errorPercent) << name;
        EXPECT_EQ(r.status, c.status) << name;
        EXPECT_EQ(r.shown, c.shown) << name;
    }
    const LoopPointResult skipped = SkippedLoopPoint(16.0, LoopUnit::DegreesC, wide);
    EXPECT_EQ(skipped.status, PointStatus::Skipped);
    // The expected value is worked out for a skipped point too: 16 mA is three quarters of the
    // range, -50 + 150 = 100 °C.
    EXPECT_DOUBLE_EQ(skipped.expected, 100.0);
}

// A finished check that passes; each case below spoils one thing.
CheckResults Passing() {
    CheckResults r;
    r.plan.tolerance = kHalfDegree;
    r.plan.upPointsC = {0, 50, 100};
    r.plan.loopPointsMa = {4, 20};
    r.configAtStart = kPt100;
    r.configAtEnd = kPt100;
    // The middle point sits exactly at the tolerance and still passes.
    r.asFound = {Read(0, Direction::Up, 0.1), Read(50, Direction::Up, 0.5), Read(100, Direction::Up, -0.2)};
    r.loop = {EvaluateLoopPoint(4, LoopUnit::Milliampere, 4.0, 0.5, kPt100),
              EvaluateLoopPoint(20, LoopUnit::Milliampere, 20.01, 0.5, kPt100)};
    r.alarm = {AlarmCurrent::High, AlarmOutcome::Raised};
    return r;
}

struct VerdictCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(CheckResults&);
    Verdict verdict;
    // Reported apart from the verdict: it stays true when a later part fails and false when an
    // adjustment rescues the check.
    bool asFoundPassed;
    const char* reason;  // a part of the first reason; "" for none
};

TEST(CheckVerdict, FollowsTheDecisionRule) {
    const VerdictCase cases[] = {
        {"every part passes", [](CheckResults&) {}, Verdict::Pass, true, ""},
        {"cancelled after passing points",
         [](CheckResults& r) {
             r.cancelled = true;
             r.cancelReason = "Port lost.";
         },
         Verdict::Cancelled, true, "Cancelled: Port lost."},
        {"a failed point", [](CheckResults& r) { r.asFound[1] = Read(50, Direction::Up, 0.51); }, Verdict::Fail, false,
         "as-found point 50.00 °C: error +0.51 °C (+0.510 % of span), beyond ±0.50 °C"},
        {"some points skipped",
         [](CheckResults& r) {
             r.asFound[0] = SkippedPoint({0, Direction::Up});
         },
         Verdict::Pass, true, ""},
        {"every point skipped",
         [](CheckResults& r) {
             for (auto& p : r.asFound) {
                 // Reading one point is enough to judge the as-found part, as the case before
                 // shows; reading none fails it.
                 p = SkippedPoint(p.point);
             }
         },
         Verdict::Fail, false, "No as-found point was read."},
        {"adjusted, as-left passes",
         [](CheckResults& r) {
             r.asFound[1] = Read(50, Direction::Up, 0.8);
             // A sent correction moves the decision to the as-left points. Here 0.8 - 0.3 gives
             // 0.5, and -0.2 - 0.3 gives -0.5, both just within tolerance.
             r.correctionSentTenths = -3;
             r.asLeft = {Read(0, Direction::Up, -0.2), Read(50, Direction::Up, 0.5), Read(100, Direction::Up, -0.5)};
         },
         Verdict::PassAfterAdjustment, false, ""},
        {"adjusted, as-left fails",
         [](CheckResults& r) {
             r.correctionSentTenths = -1;
             r.asLeft = {Read(0, Direction::Up, 0.0), Read(50, Direction::Up, -0.6), Read(100, Direction::Up, 0.0)};
         },
         Verdict::FailAfterAdjustment, true, "as-left point 50.00 °C: error -0.60 °C"},
        {"adjusted, every as-left point skipped",
         [](CheckResults& r) {
             r.correctionSentTenths = -1;
             r.asLeft = {SkippedPoint({0, Direction::Up})};
         },
         Verdict::FailAfterAdjustment, true, "No as-left point was read."},
        {"beyond the adjust limit",
         [](CheckResults& r) {
             r.plan.adjustLimit = Tolerance{1.0, ToleranceUnit::DegreesC};
             r.asFound[2] = Read(100, Direction::Up, -1.2);
         },
         Verdict::Fail, false, "as-found point 100.00 °C"},
        {"a failed loop point",
         [](CheckResults& r) { r.loop[1] = EvaluateLoopPoint(20, LoopUnit::Milliampere, 20.2, 0.5, kPt100); },
         Verdict::Fail, true, "Loop point 20.0 mA: error +1.250 % of span, beyond ±0.500 %."},
        {"every loop point skipped",
         [](CheckResults& r) {
             // Skipping all planned loop points fails the check, while a plan without loop points,
             // as in the next case, passes.
             r.loop = {SkippedLoopPoint(4, LoopUnit::Milliampere, kPt100),
                       SkippedLoopPoint(20, LoopUnit::Milliampere, kPt100)};
         },
         Verdict::Fail, true, "No loop point was read."},
        {"no loop check in the plan",
         [](CheckResults& r) {
             r.plan.loopPointsMa.clear();
             r.loop.clear();
         },
         Verdict::Pass, true, ""},
        {"no alarm", [](CheckResults& r) { r.alarm.outcome = AlarmOutcome::NotRaised; }, Verdict::Fail, true,
         "raised no alarm at 20.8 mA"},
        {"alarm step skipped", [](CheckResults& r) { r.alarm.outcome = AlarmOutcome::Skipped; }, Verdict::Fail, true,
         "alarm step was not done"},
        {"no alarm step in the plan",
         [](CheckResults& r) {
             // NotRun is accepted only because the plan has no alarm step; a planned step that was
             // skipped fails.
             r.plan.alarmStep = false;
             r.alarm.outcome = AlarmOutcome::NotRun;
         },
         Verdict::Pass, true, ""},
        {"configuration changed", [](CheckResults& r) { r.configAtEnd->spanC = 150; }, Verdict::Fail, true,
         "The configuration at the end (Pt100, 0 to 150 °C, alarm 20.8 mA) differs from the start"},
    };
    for (const auto& c : cases) {
        CheckResults results = Passing();
        c.change(results);
        const VerdictResult v = DecideVerdict(results);
        EXPECT_EQ(v.verdict, c.verdict) << c.name;
        EXPECT_EQ(v.asFoundPassed, c.asFoundPassed) << c.name;
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(v.reasons.empty()) << c.name << ": " << (v.reasons.empty() ? "" : v.reasons[0]);
        } else {
            // Ends the test here, since the next line reads the first reason.
            ASSERT_FALSE(v.reasons.empty()) << c.name;
            EXPECT_NE(v.reasons[0].find(c.reason), std::string::npos) << c.name << ": " << v.reasons[0];
        }
    }
    EXPECT_EQ(VerdictText(Verdict::PassAfterAdjustment), "PASS after adjustment");
    EXPECT_EQ(VerdictText(Verdict::Cancelled), "CANCELLED");
}

}  // namespace
