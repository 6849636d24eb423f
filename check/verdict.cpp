/*
 * Turns the results of a check into a verdict by collecting reasons against it: the points, the
 * loop, the alarm step and the two configurations each add their own lines to one list, and the
 * check passes when that list stays empty. As-found reasons are collected apart, because they
 * count only when no correction was sent. Cancellation overrides the rest and leaves a single
 * reason.
 */
#include "check/results.h"

#include <algorithm>

#include "check/decimal.h"

namespace check {

namespace {

// The suffix tells apart two points at the same temperature, one approached going up and one going
// down.
std::string PointName(const std::string& phase, const PointResult& p) {
    return phase + " point " + FormatFixed(p.point.nominalC, DECIMALS_C) + " °C" +
           (p.point.direction == Direction::Down ? " (down)" : "");
}

// Adds a reason for each failed point, and one when no point was read at all.
void JudgePoints(const std::vector<PointResult>& points, const std::string& phase, const CheckPlan& plan,
                 std::vector<std::string>& reasons) {
    // Stays false for an empty list as well as for one of skipped points, so both give the same
    // reason. A failed point counts as read.
    bool anyRead = false;
    for (const PointResult& p : points) {
        anyRead = anyRead || p.status != PointStatus::Skipped;
        if (p.status == PointStatus::Fail) {
            reasons.push_back(PointName(phase, p) + ": error " + FormatSigned(p.errorC, DECIMALS_C) + " °C (" +
                              FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT) + " % of span), beyond " +
                              DescribeTolerance(plan.tolerance) + ".");
        }
    }
    if (!anyRead) {
        reasons.push_back("No " + phase + " point was read.");
    }
}

// The plan decides whether the loop is judged: planned points with no results at all fail the
// check, while a plan without them adds nothing.
void JudgeLoop(const CheckResults& results, std::vector<std::string>& reasons) {
    if (results.plan.loopPointsMa.empty()) {
        return;
    }
    bool anyRead = false;
    for (const LoopPointResult& p : results.loop) {
        anyRead = anyRead || p.status != PointStatus::Skipped;
        if (p.status == PointStatus::Fail) {
            reasons.push_back("Loop point " + FormatFixed(p.currentMa, 1) + " mA: error " +
                              FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT) + " % of span, beyond ±" +
                              FormatFixed(results.plan.loopTolerancePercent, DECIMALS_PERCENT) + " %.");
        }
    }
    if (!anyRead) {
        reasons.emplace_back("No loop point was read.");
    }
}

void JudgeAlarm(const CheckResults& results, std::vector<std::string>& reasons) {
    if (!results.plan.alarmStep) {
        return;
    }
    const std::string current(AlarmCurrentText(results.alarm.current));
    switch (results.alarm.outcome) {
        case AlarmOutcome::Raised:
            return;
        case AlarmOutcome::NotRaised:
            reasons.push_back("The control system raised no alarm at " + current + ".");
            return;
        // Skipped and never reached are treated alike: a planned alarm step passes only with the
        // alarm raised.
        case AlarmOutcome::Skipped:
        case AlarmOutcome::NotRun:
            break;
    }
    reasons.emplace_back("The alarm step was not done.");
}

}  // namespace

VerdictResult DecideVerdict(const CheckResults& results) {
    VerdictResult verdict;
    std::vector<std::string> asFoundReasons;
    JudgePoints(results.asFound, "as-found", results.plan, asFoundReasons);
    // The first operand guards the dereference inside the lambda: without an adjust limit no point
    // is looked at.
    const bool beyondAdjustLimit =
        results.plan.adjustLimit &&
        std::any_of(results.asFound.begin(), results.asFound.end(), [&](const PointResult& p) {
            // A skipped point has no error to compare with the limit.
            return p.status != PointStatus::Skipped && !PointWithin(p, *results.plan.adjustLimit);
        });
    // Set ahead of the cancelled case, so a cancelled check still tells whether its as-found
    // points passed.
    verdict.asFoundPassed = asFoundReasons.empty() && !beyondAdjustLimit;
    if (results.cancelled) {
        verdict.verdict = Verdict::Cancelled;
        verdict.reasons.push_back(results.cancelReason.empty() ? "The check was cancelled."
                                                               : "Cancelled: " + results.cancelReason);
        return verdict;
    }
    // Set once SendCorrection was handed to the driver; a proposal that was declined leaves it
    // empty.
    const bool adjusted = results.correctionSentTenths.has_value();
    if (adjusted) {
        // As-found failures are left out from here on: a point that failed before the correction
        // and passes after it gives PASS after adjustment, with asFoundPassed still false.
        JudgePoints(results.asLeft, "as-left", results.plan, verdict.reasons);
    } else {
        verdict.reasons = asFoundReasons;
        if (beyondAdjustLimit) {
            verdict.reasons.push_back("An as-found error lies beyond the adjust limit of " +
                                      DescribeTolerance(*results.plan.adjustLimit) +
                                      ": not adjusted; the transmitter needs repair.");
        }
    }
    JudgeLoop(results, verdict.reasons);
    JudgeAlarm(results, verdict.reasons);
    // Also protects the dereferences in the next branch, which need both configurations.
    if (!results.configAtStart || !results.configAtEnd) {
        verdict.reasons.emplace_back("The configuration was not read at the start and at the end.");
    } else if (*results.configAtEnd != *results.configAtStart) {
        verdict.reasons.push_back("The configuration at the end (" + DescribeConfig(*results.configAtEnd) +
                                  ") differs from the start (" + DescribeConfig(*results.configAtStart) + ").");
    }
    // The reasons are the only source of the outcome, so a new condition has to add a line here to
    // fail the check.
    const bool passed = verdict.reasons.empty();
    if (adjusted) {
        verdict.verdict = passed ? Verdict::PassAfterAdjustment : Verdict::FailAfterAdjustment;
    } else {
        verdict.verdict = passed ? Verdict::Pass : Verdict::Fail;
    }
    return verdict;
}

std::string_view VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::Fail:
            return "FAIL";
        case Verdict::PassAfterAdjustment:
            return "PASS after adjustment";
        case Verdict::FailAfterAdjustment:
            return "FAIL after adjustment";
        case Verdict::Cancelled:
            break;
    }
    return "CANCELLED";
}

}  // namespace check
