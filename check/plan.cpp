/*
 * Prepares, checks and describes the plan of a check: which temperatures to test, in what order
 * and against which limits. A caller can fill in default up points, derive down points from them
 * and have ValidatePlan list the objections before PlanPoints flattens both lists into one
 * sequence. Planned values are compared with each other through Units, so that binary noise does
 * not make equal values differ. DescribePlan and DecisionRule only put the plan into words; they
 * validate nothing and may divide by the span, so they belong after a plan that ValidatePlan
 * accepted.
 */
#include "check/plan.h"

#include <algorithm>
#include <cmath>

#include "check/decimal.h"

namespace check {

namespace {

// The loop test's frame carries tenths of a milliampere; the points are read against 4..20 mA.
constexpr double kLoopLowMa = 4.0;
constexpr double kLoopHighMa = 20.0;
constexpr double kLoopSpanMa = 16.0;
constexpr int kDecimalsLoopPoint = 1;
constexpr double kLongestSettleS = 3600.0;

std::string C(double value) {
    return FormatFixed(value, DECIMALS_C) + " °C";
}

std::string Percent(double value) {
    return FormatFixed(value, DECIMALS_PERCENT) + " %";
}

// "a, b and c"
std::string JoinList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string PointList(std::span<const double> points) {
    std::vector<std::string> items;
    items.reserve(points.size());
    for (const double p : points) {
        items.push_back(FormatFixed(p, DECIMALS_C));
    }
    return JoinList(items) + " °C";
}

std::string LoopPointList(std::span<const double> points) {
    std::vector<std::string> items;
    items.reserve(points.size());
    for (const double p : points) {
        items.push_back(FormatFixed(p, kDecimalsLoopPoint));
    }
    return JoinList(items) + " mA";
}

// Equality on the certificate's 0.01 °C grid: 50.0 and 50.001 are both 5000 units and so the same
// point, while 50.00 and 50.01 differ.
bool SamePoint(double a, double b) {
    return Units(a, DECIMALS_C) == Units(b, DECIMALS_C);
}

// The tolerance with its equivalent in the other unit: "±0.500 % of span (±0.50 °C)".
std::string ToleranceWithEquivalent(const Tolerance& tolerance, double spanC) {
    // Needs a span other than zero, since the °C branch divides by it: 0.50 °C of a 200 °C span is
    // 0.5 / 200 * 100, printed as 0.250 %.
    const double c = ToleranceC(tolerance, spanC);
    if (tolerance.unit == ToleranceUnit::DegreesC) {
        return DescribeTolerance(tolerance) + " (±" + Percent(c / spanC * 100.0) + " of span)";
    }
    return DescribeTolerance(tolerance) + " (±" + C(c) + ")";
}

void ValidateTolerance(const Tolerance& tolerance, const std::string& what, std::vector<std::string>& reasons) {
    // isfinite is needed because NaN compares false with zero and would slip past the second test.
    // The return keeps a bad number from drawing a second complaint about its decimals.
    if (!std::isfinite(tolerance.amount) || tolerance.amount <= 0.0) {
        reasons.push_back("The " + what + " must be a number above zero.");
        return;
    }
    if (tolerance.unit == ToleranceUnit::DegreesC && !HasAtMostDecimals(tolerance.amount, DECIMALS_C)) {
        reasons.push_back("The " + what + " is given to 0.01 °C at most, as the certificate shows it.");
    }
    if (tolerance.unit == ToleranceUnit::PercentOfSpan && !HasAtMostDecimals(tolerance.amount, DECIMALS_PERCENT)) {
        reasons.push_back("The " + what + " is given to 0.001 % at most, as the certificate shows it.");
    }
}

void ValidatePoints(const CheckPlan& plan, const DeviceConfig& config, std::vector<std::string>& reasons) {
    if (plan.upPointsC.empty()) {
        reasons.emplace_back("The plan has no test point.");
    }
    const double zero = config.zeroC;
    const double top = RangeTopC(config);
    const std::string range = std::to_string(config.zeroC) + " to " + FormatFixed(top, 0) + " °C";
    for (const auto* points : {&plan.upPointsC, &plan.downPointsC}) {
        for (const double p : *points) {
            // A point gets at most one reason from this chain. The finite test has to lead:
            // HasAtMostDecimals is false for NaN and infinity, which would then be blamed on their
            // decimals.
            if (!std::isfinite(p)) {
                reasons.emplace_back("A test point is not a number.");
            } else if (!HasAtMostDecimals(p, DECIMALS_C)) {
                // Printed with six decimals because two would hide the excess: 12.345 has to
                // appear as 12.345000, not rounded to a value that looks acceptable.
                reasons.push_back("The test point " + FormatFixed(p, 6) +
                                  " °C is given to more than the 0.01 °C the certificate shows.");
            } else if (p < zero || p > top) {
                reasons.push_back("The test point " + C(p) + " lies outside the range " + range + ".");
            }
        }
    }
    for (std::size_t i = 1; i < plan.upPointsC.size(); ++i) {
        // Written as not-greater so that NaN and equal neighbours fail too; 50.00 followed by
        // 50.001 counts as equal and is refused.
        if (!(Units(plan.upPointsC[i], DECIMALS_C) > Units(plan.upPointsC[i - 1], DECIMALS_C))) {
            reasons.push_back("The up points must rise: " + C(plan.upPointsC[i]) + " follows " +
                              C(plan.upPointsC[i - 1]) + ".");
        }
    }
    for (std::size_t i = 1; i < plan.downPointsC.size(); ++i) {
        if (!(Units(plan.downPointsC[i], DECIMALS_C) < Units(plan.downPointsC[i - 1], DECIMALS_C))) {
            reasons.push_back("The down points must fall: " + C(plan.downPointsC[i]) + " follows " +
                              C(plan.downPointsC[i - 1]) + ".");
        }
    }
    // A down point is compared with the up point at the same temperature; the top is where the
    // direction turns, so it has no down reading of its own.
    if (!plan.upPointsC.empty()) {
        const double highest = *std::max_element(plan.upPointsC.begin(), plan.upPointsC.end());
        for (const double d : plan.downPointsC) {
            // With up points 0, 50 and 100, a down point of 50 matches; 25 has no partner and 100
            // matches only the top, so both are refused. A down point of 0 is accepted, though
            // DownPointsFor leaves the lowest point out.
            const bool matched = std::any_of(plan.upPointsC.begin(), plan.upPointsC.end(),
                                             [&](double u) { return SamePoint(u, d) && !SamePoint(u, highest); });
            // A down point that is not finite was already reported above and is not reported
            // again.
            if (std::isfinite(d) && !matched) {
                reasons.push_back("The down point " + C(d) + " has no up point below the top to compare it with.");
            }
        }
    }
}

void ValidateStability(const StabilitySettings& stability, std::vector<std::string>& reasons) {
    if (!std::isfinite(stability.bandC) || stability.bandC <= 0.0) {
        reasons.emplace_back("The stability band must be a number of °C above zero.");
    } else if (!HasAtMostDecimals(stability.bandC, DECIMALS_C)) {
        reasons.emplace_back("The stability band is given to 0.01 °C at most.");
    }
    const auto wholeSeconds = [](double s) {
        return std::isfinite(s) && s >= 1.0 && s <= kLongestSettleS && HasAtMostDecimals(s, 0);
    };
    if (!wholeSeconds(stability.settleS)) {
        reasons.emplace_back("The settle time must be whole seconds from 1 to 3600.");
    }
    if (!wholeSeconds(stability.maxGapS)) {
        reasons.emplace_back("The longest pause between readings must be whole seconds from 1 to 3600.");
    }
}

void ValidateLoop(const CheckPlan& plan, std::vector<std::string>& reasons) {
    // Each point is compared only with those before it, so in 4, 12, 4 only the last is reported.
    // The decimals test comes before the duplicate test: 4.04 rounds to the same tenth as 4.0, but
    // is refused for its decimals and not as a repeat.
    for (std::size_t i = 0; i < plan.loopPointsMa.size(); ++i) {
        const double ma = plan.loopPointsMa[i];
        if (!std::isfinite(ma) || ma < kLoopLowMa || ma > kLoopHighMa) {
            reasons.push_back("The loop point " + FormatFixed(ma, DECIMALS_MA) + " mA lies outside 4 to 20 mA.");
        } else if (!HasAtMostDecimals(ma, kDecimalsLoopPoint)) {
            reasons.push_back("The loop point " + FormatFixed(ma, DECIMALS_MA) +
                              " mA is given to more than the 0.1 mA the loop test can force.");
        } else if (std::any_of(plan.loopPointsMa.begin(), plan.loopPointsMa.begin() + static_cast<std::ptrdiff_t>(i),
                               [&](double other) {
                                   return Units(other, kDecimalsLoopPoint) == Units(ma, kDecimalsLoopPoint);
                               })) {
            reasons.push_back("The loop point " + FormatFixed(ma, kDecimalsLoopPoint) + " mA is in the plan twice.");
        }
    }
    // The loop tolerance counts only when there are loop points; without them its value is not
    // looked at.
    if (!plan.loopPointsMa.empty()) {
        ValidateTolerance({plan.loopTolerancePercent, ToleranceUnit::PercentOfSpan}, "loop tolerance", reasons);
    }
}

}  // namespace

// A percentage scales with the span: 0.5 % of 200 °C is 0.5 * 200 / 100 = 1 °C. The result is not
// rounded, so callers that compare or print it do the rounding.
double ToleranceC(const Tolerance& tolerance, double spanC) {
    return tolerance.unit == ToleranceUnit::DegreesC ? tolerance.amount : tolerance.amount * spanC / 100.0;
}

std::string DescribeTolerance(const Tolerance& tolerance) {
    return tolerance.unit == ToleranceUnit::DegreesC ? "±" + C(tolerance.amount)
                                                     : "±" + Percent(tolerance.amount) + " of span";
}

std::vector<double> PointsAtPercents(const DeviceConfig& config, std::span<const double> percents) {
    std::vector<double> points;
    points.reserve(percents.size());
    for (const double percent : percents) {
        // percent is a double, so nothing truncates: from -50 with a span of 200, 25 % gives -50 +
        // 50 = 0 °C. A whole percentage of a whole-degree span has at most two decimals (25 % of
        // 33 is 8.25), which ValidatePoints accepts.
        points.push_back(config.zeroC + config.spanC * percent / 100.0);
    }
    return points;
}

// Sorts downwards, then drops both ends: 0, 25, 50, 75, 100 gives 75, 50, 25. The order of the
// input does not matter. The top goes because ValidatePoints refuses a down point there.
std::vector<double> DownPointsFor(std::span<const double> upPointsC) {
    std::vector<double> down(upPointsC.begin(), upPointsC.end());
    std::sort(down.begin(), down.end(), std::greater<>());
    // Two points or fewer leave nothing between the ends. The guard also keeps the iterators below
    // valid: on an empty list, begin() + 1 would already lie past the end.
    if (down.size() <= 2) {
        return {};
    }
    return {down.begin() + 1, down.end() - 1};
}

CheckPlan WithDefaultPoints(CheckPlan plan, const DeviceConfig& config) {
    // A plan with its own up points comes back unchanged. Down points are not filled in here;
    // DownPointsFor can derive them once the up points are set.
    if (plan.upPointsC.empty()) {
        plan.upPointsC = PointsAtPercents(config, DEFAULT_POINT_PERCENTS);
    }
    return plan;
}

// Nothing is sorted here: each list keeps the plan's own order, so a rise followed by a fall
// depends on what ValidatePoints enforces.
std::vector<TestPoint> PlanPoints(const CheckPlan& plan) {
    std::vector<TestPoint> points;
    points.reserve(plan.upPointsC.size() + plan.downPointsC.size());
    for (const double p : plan.upPointsC) {
        points.push_back({p, Direction::Up});
    }
    for (const double p : plan.downPointsC) {
        points.push_back({p, Direction::Down});
    }
    return points;
}

std::vector<std::string> ValidatePlan(const CheckPlan& plan, const DeviceConfig& config) {
    std::vector<std::string> reasons = ValidateConfig(config);
    if (!reasons.empty()) {
        return reasons;  // without a range there is nothing to check the points against
    }
    ValidatePoints(plan, config, reasons);
    ValidateTolerance(plan.tolerance, "tolerance", reasons);
    if (plan.adjustLimit) {
        const std::size_t before = reasons.size();
        ValidateTolerance(*plan.adjustLimit, "adjust limit", reasons);
        // Runs only when the adjust limit itself raised no objection. Both limits are brought to
        // °C, since their units may differ, and compared in steps of 0.0001 °C, which drops binary
        // noise but keeps small differences between percentages. On a span of 100 °C, an adjust
        // limit of 0.50 °C equals a tolerance of 0.5 % and is refused; 0.51 °C is accepted.
        if (reasons.size() == before && std::isfinite(plan.tolerance.amount) &&
            !(Units(ToleranceC(*plan.adjustLimit, config.spanC), DECIMALS_C + 2) >
              Units(ToleranceC(plan.tolerance, config.spanC), DECIMALS_C + 2))) {
            reasons.push_back("The adjust limit (" + DescribeTolerance(*plan.adjustLimit) +
                              ") must be wider than the tolerance (" + DescribeTolerance(plan.tolerance) + ").");
        }
    }
    ValidateStability(plan.stability, reasons);
    ValidateLoop(plan, reasons);
    return reasons;
}

std::vector<std::string> DescribePlan(const CheckPlan& plan, const DeviceConfig& config) {
    const double span = config.spanC;
    std::vector<std::string> lines;
    std::string points = "Test points: " + PointList(plan.upPointsC) + " going up";
    if (!plan.downPointsC.empty()) {
        points += ", then " + PointList(plan.downPointsC) + " going down, for hysteresis";
    }
    lines.push_back(points + ".");
    lines.push_back("Tolerance: " + ToleranceWithEquivalent(plan.tolerance, span) + ".");
    lines.push_back(plan.adjustLimit ? "Adjust limit: " + ToleranceWithEquivalent(*plan.adjustLimit, span) + "."
                                     : "Adjust limit: none.");
    lines.push_back("Stability: within " + C(plan.stability.bandC) + " for " + FormatFixed(plan.stability.settleS, 0) +
                    " s; a pause of more than " + FormatFixed(plan.stability.maxGapS, 0) +
                    " s between readings starts the wait again.");
    if (plan.loopPointsMa.empty()) {
        lines.emplace_back("Loop check: none.");
    } else {
        // The loop tolerance is held in percent whichever way the loop is read, and only the
        // equivalent changes: 0.5 % is 0.5 * 16 / 100 = 0.080 mA on a meter, or 0.50 °C on a
        // control system with a span of 100 °C.
        const double tolerance = plan.loopTolerancePercent;
        const std::string equivalent = plan.loopUnit == LoopUnit::Milliampere
                                           ? FormatFixed(tolerance * kLoopSpanMa / 100.0, DECIMALS_MA) + " mA"
                                           : C(tolerance * span / 100.0);
        lines.push_back("Loop check: " + LoopPointList(plan.loopPointsMa) +
                        (plan.loopUnit == LoopUnit::Milliampere ? ", read in mA on a meter"
                                                                : ", read in °C on the control system") +
                        "; tolerance ±" + Percent(tolerance) + " of span (±" + equivalent + ").");
    }
    lines.push_back(plan.alarmStep ? "Alarm step: " + std::string(AlarmCurrentText(config.alarm)) +
                                         " forced; the control system must raise its alarm."
                                   : "Alarm step: none.");
    return lines;
}

// States how results are judged, using the plan's own numbers. It applies none of these rules, so
// a change in the judging has to be repeated in this wording.
std::string DecisionRule(const CheckPlan& plan, const DeviceConfig& config) {
    const double span = config.spanC;
    const std::string spanText = FormatFixed(span, 0) + " °C";
    std::string rule = "Each point is read as the mean of the PV over " + FormatFixed(plan.stability.settleS, 0) +
                       " s in which it stayed within " + C(plan.stability.bandC) +
                       " (highest minus lowest reading); a reading taken before that is marked as taken early. ";
    rule += "The error is the reading minus the reference, rounded to 0.01 °C, and in % of the span of " + spanText +
            ", rounded to 0.001 %. ";
    rule += "A point passes when the size of its error";
    rule += plan.tolerance.unit == ToleranceUnit::PercentOfSpan ? " in % of span" : " in °C";
    rule += " is at most the tolerance of " + ToleranceWithEquivalent(plan.tolerance, span) +
            "; an error exactly at the tolerance passes. The uncertainty of the reference is not taken into "
            "account (simple acceptance). ";
    rule +=
        "Down points are judged like up points; hysteresis, the down point's error minus the up point's at the "
        "same temperature, is reported. ";
    if (plan.adjustLimit) {
        rule += "An as-found error beyond the adjust limit of " + ToleranceWithEquivalent(*plan.adjustLimit, span) +
                " is too large to be corrected by an offset: the transmitter fails without adjustment. ";
    }
    rule +=
        "A correction is proposed when an as-found point fails, or when the technician asks for one: minus the "
        "midpoint of the smallest and the largest as-found error, rounded to 0.1 °C, which centres the errors "
        "in the tolerance band. After a correction the as-left points decide. ";
    if (!plan.loopPointsMa.empty()) {
        rule += "A loop point passes when its error in % of span (of 16 mA, or of " + spanText +
                " on the control system), rounded to 0.001 %, is at most ±" + Percent(plan.loopTolerancePercent) + ". ";
    }
    if (plan.alarmStep) {
        rule += "The alarm step passes when the control system raised its alarm at " +
                std::string(AlarmCurrentText(config.alarm)) + ". ";
    }
    // The closing sentence is built from fragments: each optional condition brings its own
    // trailing comma or space, and the fragment that begins with "and" must follow them, so that
    // it reads well with or without loop points and an alarm step.
    rule += "The check passes when every point that was read passes, ";
    rule += plan.loopPointsMa.empty() ? "" : "every loop point that was read passes, ";
    rule += plan.alarmStep ? "the alarm step passes " : "";
    rule +=
        "and the configuration read at the end is the one read at the start. A skipped point is not judged, "
        "but a part of the check in which nothing was read cannot pass";
    // The text above ends without a full stop so that this bracket can still join the sentence.
    rule += plan.alarmStep ? " (a skipped alarm step included)" : "";
    rule += ". A check cancelled part-way is recorded as cancelled.";
    return rule;
}

}  // namespace check
