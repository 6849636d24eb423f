/*
 * Checks how a check is planned from a transmitter's configuration: default points come from the
 * measuring range, the plan is validated against that range, and the result is put into words for
 * the certificate. Rounding to the decimals shown on paper comes first, because limits and printed
 * values depend on it. Most plan tests start from the defaults for one Pt100 configuration and
 * change a single setting. Expected texts are compared literally, so a change of wording in the
 * code has to be matched here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/decimal.h"
#include "check/device_config.h"
#include "check/plan.h"
#include "transmitter/tables.h"

namespace {

using namespace check;

// The span is 100 °C, so a percentage of span and the same number of degrees are equal: 0.5 % is
// 0.50 °C. The tolerance cases below rely on this.
const DeviceConfig kPt100{8, 0, 100, AlarmCurrent::High};

// Puts all reasons into a failure message, one to a line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(CheckDecimal, RoundsAndWritesAsTheCertificateShows) {
    // Units counts whole steps of the last decimal shown, so 0.50 at two decimals is 50. Working
    // in whole steps keeps binary noise out of comparisons.
    EXPECT_EQ(Units(20.6 - 20.1, DECIMALS_C), 50.0);  // 0.5000000000000036
    EXPECT_EQ(Units(0.125, DECIMALS_C), 13.0);        // halves away from zero
    EXPECT_EQ(Units(-0.125, DECIMALS_C), -13.0);
    // Rounding the binary value alone would give 50. On paper the difference is 0.505, and a half
    // goes away from zero, hence 51. The next line shows that the allowance is tiny: 0.50499 still
    // gives 50.
    EXPECT_EQ(Units(100.5 - 99.995, DECIMALS_C), 51.0);  // 0.50499999999999545 in binary: half a unit on paper
    EXPECT_EQ(Units(0.50499, DECIMALS_C), 50.0);
    // A value that rounds to zero loses its sign, so no certificate shows -0.00. FormatSigned
    // treats 0.004 the same way and writes no plus.
    EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
    EXPECT_EQ(FormatFixed(1234.5, 1), "1234.5");
    EXPECT_EQ(FormatFixed(-3276.8, 1), "-3276.8");
    EXPECT_EQ(FormatSigned(0.62, 2), "+0.62");
    EXPECT_EQ(FormatSigned(-0.1, 2), "-0.10");
    EXPECT_EQ(FormatSigned(0.004, 2), "0.00");
    EXPECT_TRUE(HasAtMostDecimals(0.1, 2));
    EXPECT_TRUE(HasAtMostDecimals(37.5, 2));
    EXPECT_FALSE(HasAtMostDecimals(0.125, 2));
    EXPECT_FALSE(HasAtMostDecimals(12.25, 1));
}

TEST(CheckDeviceConfig, SensorNamesAreTheTransmittersAndUnfitRangesAreRefused) {
    // Compares every code with the transmitter's own table, so that the two lists of names cannot
    // drift apart.
    for (int code = 0; code < SENSOR_CODE_COUNT; ++code) {
        EXPECT_EQ(SensorName(code), SENSOR_NAMES[static_cast<std::size_t>(code)]) << code;
    }
    // A code outside the table gives an empty name instead of reading past its end.
    EXPECT_EQ(SensorName(12), "");
    EXPECT_EQ(SensorName(-1), "");
    EXPECT_EQ(DescribeConfig(kPt100), "Pt100, 0 to 100 °C, alarm 20.8 mA");
    // Currents are whole tenths of a milliampere: 39 is 3.9 mA and 208 is 20.8 mA.
    EXPECT_EQ(AlarmCurrentTenths(AlarmCurrent::Low), 39);
    EXPECT_EQ(AlarmCurrentTenths(AlarmCurrent::High), 208);
    EXPECT_TRUE(ValidateConfig(kPt100).empty());
    // One fault at a time, each giving a single reason: a span of zero, a negative span, an
    // unknown sensor code and a range start of 40000.
    EXPECT_EQ(ValidateConfig({8, 0, 0, AlarmCurrent::Low}).size(), 1U);
    EXPECT_EQ(ValidateConfig({8, 0, -10, AlarmCurrent::Low}).size(), 1U);
    EXPECT_EQ(ValidateConfig({12, 0, 100, AlarmCurrent::Low}).size(), 1U);
    EXPECT_EQ(ValidateConfig({8, 40000, 100, AlarmCurrent::Low}).size(), 1U);
}

TEST(CheckPlan, DefaultsComeFromTheRangeRead) {
    // The third value is the span, not the upper end: -50 with a span of 200 means a range of -50
    // to 150 °C.
    const DeviceConfig config{0, -50, 200, AlarmCurrent::Low};
    const CheckPlan plan = WithDefaultPoints({}, config);
    // Five points at quarters of the span, here 50 °C apart, including both ends of the range.
    EXPECT_EQ(plan.upPointsC, (std::vector<double>{-50, 0, 50, 100, 150}));
    EXPECT_TRUE(plan.downPointsC.empty());
    // The way down repeats the inner points in reverse. The top was just measured going up and the
    // bottom is left out, so five up points give three down points.
    EXPECT_EQ(DownPointsFor(plan.upPointsC), (std::vector<double>{100, 50, 0}));
    EXPECT_EQ(plan.loopPointsMa, (std::vector<double>{4, 8, 12, 16, 20}));
    EXPECT_EQ(plan.tolerance, (Tolerance{0.5, ToleranceUnit::PercentOfSpan}));
    EXPECT_FALSE(plan.adjustLimit.has_value());
    EXPECT_TRUE(ValidatePlan(plan, config).empty()) << Joined(ValidatePlan(plan, config));

    // Points a plan already has are kept.
    CheckPlan own;
    own.upPointsC = {10, 90};
    EXPECT_EQ(WithDefaultPoints(own, config).upPointsC, own.upPointsC);

    CheckPlan hysteresis = plan;
    hysteresis.downPointsC = DownPointsFor(plan.upPointsC);
    // All up points come before the down points: indexes 0 to 4 go up, 5 to 7 come down.
    const std::vector<TestPoint> order = PlanPoints(hysteresis);
    ASSERT_EQ(order.size(), 8U);
    EXPECT_EQ(order[4], (TestPoint{150, Direction::Up}));
    EXPECT_EQ(order[5], (TestPoint{100, Direction::Down}));
    EXPECT_EQ(order[7], (TestPoint{0, Direction::Down}));
    EXPECT_TRUE(ValidatePlan(hysteresis, config).empty());
}

struct PlanCase {
    const char* name;
    void (*change)(CheckPlan&);
    const char* reason;  // a part of the one reason expected
};

TEST(CheckPlan, ValidationGivesAReasonForEachFault) {
    // Each change is chosen to break one rule only. 100.01 still fits the 0.01 °C step, so just
    // the range is at fault, and 25 then 75 are both up points below the top, so just their order
    // is. An adjust limit of 0.5 °C is refused because it equals the tolerance of 0.5 % of a 100
    // °C span: limits in different units are compared by size. In the loop points 4, 12, 4 only
    // the repetition is reported, not the fall from 12 to 4.
    const PlanCase cases[] = {
        {"no points", [](CheckPlan& p) { p.upPointsC.clear(); }, "no test point"},
        {"above the range", [](CheckPlan& p) { p.upPointsC.back() = 100.01; },
         "100.01 °C lies outside the range 0 to 100"},
        {"below the range", [](CheckPlan& p) { p.upPointsC.front() = -1; }, "outside the range"},
        {"too fine", [](CheckPlan& p) { p.upPointsC[1] = 25.125; }, "more than the 0.01 °C"},
        {"not rising",
         [](CheckPlan& p) {
             p.upPointsC = {0, 50, 50, 100};
         },
         "must rise: 50.00 °C follows 50.00 °C"},
        {"down not falling",
         [](CheckPlan& p) {
             p.downPointsC = {25, 75};
         },
         "must fall"},
        {"down without up", [](CheckPlan& p) { p.downPointsC = {60}; }, "60.00 °C has no up point"},
        {"down at the top",
         [](CheckPlan& p) {
             p.downPointsC = {100, 50};
         },
         "100.00 °C has no up point below the top"},
        {"tolerance zero", [](CheckPlan& p) { p.tolerance.amount = 0; }, "tolerance must be a number above zero"},
        {"tolerance too fine",
         [](CheckPlan& p) {
             p.tolerance = {0.125, ToleranceUnit::DegreesC};
         },
         "0.01 °C at most"},
        {"percent too fine", [](CheckPlan& p) { p.tolerance.amount = 0.2505; }, "0.001 % at most"},
        {"adjust limit narrower",
         [](CheckPlan& p) {
             p.adjustLimit = Tolerance{0.4, ToleranceUnit::DegreesC};
         },
         "must be wider than the tolerance"},
        {"adjust limit the same in °C",
         [](CheckPlan& p) {
             p.adjustLimit = Tolerance{0.5, ToleranceUnit::DegreesC};
         },
         "must be wider"},
        {"band zero", [](CheckPlan& p) { p.stability.bandC = 0; }, "stability band"},
        {"settle fraction", [](CheckPlan& p) { p.stability.settleS = 1.5; }, "settle time"},
        {"gap zero", [](CheckPlan& p) { p.stability.maxGapS = 0; }, "longest pause"},
        {"loop below 4 mA", [](CheckPlan& p) { p.loopPointsMa[0] = 3.9; }, "3.900 mA lies outside 4 to 20 mA"},
        {"loop above 20 mA", [](CheckPlan& p) { p.loopPointsMa[4] = 20.8; }, "outside 4 to 20 mA"},
        {"loop too fine", [](CheckPlan& p) { p.loopPointsMa[2] = 12.25; }, "0.1 mA the loop test can force"},
        {"loop twice",
         [](CheckPlan& p) {
             p.loopPointsMa = {4, 12, 4};
         },
         "4.0 mA is in the plan twice"},
        {"loop tolerance", [](CheckPlan& p) { p.loopTolerancePercent = -1; }, "loop tolerance"},
    };
    const CheckPlan good = WithDefaultPoints({}, kPt100);
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no fault carries over to the next.
        CheckPlan plan = good;
        c.change(plan);
        const auto reasons = ValidatePlan(plan, kPt100);
        // Stops the test here if the count is wrong, as the next line reads reasons[0].
        ASSERT_EQ(reasons.size(), 1U) << c.name << ":\n" << Joined(reasons);
        EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << c.name << ": " << reasons[0];
    }
    // Without a loop check its tolerance does not matter; a wider adjust limit is fine.
    CheckPlan plan = good;
    plan.loopPointsMa.clear();
    plan.loopTolerancePercent = 0;
    // One step of 0.01 °C above the tolerance of 0.50 °C is already wide enough.
    plan.adjustLimit = Tolerance{0.51, ToleranceUnit::DegreesC};
    EXPECT_TRUE(ValidatePlan(plan, kPt100).empty()) << Joined(ValidatePlan(plan, kPt100));
    // A range unfit for a check is the only reason given.
    EXPECT_EQ(ValidatePlan(good, {8, 0, 0, AlarmCurrent::Low}).size(), 1U);
}

TEST(CheckPlan, DescribesItselfAndItsDecisionRule) {
    CheckPlan plan = WithDefaultPoints({}, kPt100);
    plan.downPointsC = DownPointsFor(plan.upPointsC);
    const std::string points =
        "Test points: 0.00, 25.00, 50.00, 75.00 and 100.00 °C going up, then 75.00, 50.00 and 25.00 °C going down, "
        "for hysteresis.";
    // The tolerance is given first in the unit it was set in, then converted: 0.5 % of 100 °C is
    // 0.50 °C. For the loop the span is the 16 mA between 4 and 20 mA, which makes 0.080 mA.
    const std::vector<std::string> expected = {
        points,
        "Tolerance: ±0.500 % of span (±0.50 °C).",
        "Adjust limit: none.",
        "Stability: within 0.20 °C for 30 s; a pause of more than 5 s between readings starts the wait again.",
        "Loop check: 4.0, 8.0, 12.0, 16.0 and 20.0 mA, read in mA on a meter; tolerance ±0.500 % of span (±0.080 mA).",
        "Alarm step: 20.8 mA forced; the control system must raise its alarm.",
    };
    EXPECT_EQ(DescribePlan(plan, kPt100), expected);

    std::string rule = DecisionRule(plan, kPt100);
    EXPECT_NE(rule.find("A point passes when the size of its error in % of span is at most the tolerance of ±0.500 % "
                        "of span (±0.50 °C); an error exactly at the tolerance passes."),
              std::string::npos)
        << rule;
    EXPECT_NE(rule.find("within 0.20 °C"), std::string::npos);
    EXPECT_NE(rule.find("at most ±0.500 %"), std::string::npos);
    EXPECT_NE(rule.find("alarm at 20.8 mA"), std::string::npos);
    // The rule speaks only of what the plan contains; without an adjust limit the words must not
    // appear at all.
    EXPECT_EQ(rule.find("adjust limit"), std::string::npos);

    // Now the tolerance is set in degrees and the adjust limit in percent, so the order of the two
    // units is swapped in each line.
    plan.tolerance = {0.3, ToleranceUnit::DegreesC};
    plan.adjustLimit = Tolerance{2.0, ToleranceUnit::PercentOfSpan};
    plan.loopPointsMa.clear();
    plan.alarmStep = false;
    const std::vector<std::string> lines = DescribePlan(plan, kPt100);
    // The description keeps its line positions whatever the plan holds. A part left out says
    // "none", so the indexes stay the same, whereas the decision rule drops such a part
    // altogether.
    EXPECT_EQ(lines[1], "Tolerance: ±0.30 °C (±0.300 % of span).");
    EXPECT_EQ(lines[2], "Adjust limit: ±2.000 % of span (±2.00 °C).");
    EXPECT_EQ(lines[4], "Loop check: none.");
    EXPECT_EQ(lines[5], "Alarm step: none.");
    rule = DecisionRule(plan, kPt100);
    EXPECT_NE(rule.find("at most the tolerance of ±0.30 °C (±0.300 % of span)"), std::string::npos) << rule;
    EXPECT_NE(rule.find("beyond the adjust limit of ±2.000 % of span (±2.00 °C)"), std::string::npos) << rule;
    EXPECT_EQ(rule.find("loop point"), std::string::npos) << rule;
    EXPECT_EQ(rule.find("alarm step"), std::string::npos) << rule;
}

}  // namespace
