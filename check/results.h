// What a check found: the plain data the record and the certificate hold, and its verdict.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/correction.h"
#include "check/device_config.h"
#include "check/plan.h"
#include "check/points.h"

namespace check {

enum class Verdict { Pass, Fail, PassAfterAdjustment, FailAfterAdjustment, Cancelled };

struct VerdictResult {
    Verdict verdict = Verdict::Cancelled;
    // The as-found points alone passed (at least one read, none failed, none beyond the adjust limit).
    bool asFoundPassed = false;
    // Why the check did not pass, one reason a line, for the certificate; empty for a pass.
    std::vector<std::string> reasons;

    bool operator==(const VerdictResult&) const = default;
};

struct CheckResults {
    CheckPlan plan;  // as run
    std::optional<DeviceConfig> configAtStart;
    std::optional<DeviceConfig> configAtEnd;
    std::vector<PointResult> asFound;  // in the order of PlanPoints
    std::optional<CorrectionProposal> proposal;
    std::optional<int> correctionSentTenths;  // the amount the check had sent, tenths of °C
    std::vector<PointResult> asLeft;
    std::vector<LoopPointResult> loop;
    AlarmStepResult alarm;
    bool cancelled = false;
    std::string cancelReason;
    VerdictResult verdict;

    bool operator==(const CheckResults&) const = default;
};

// The verdict of a finished or cancelled check:
// - cancelled (by the technician or a lost transmitter): CANCELLED, whatever passed before;
// - no correction sent: the as-found points decide (PASS or FAIL); with a correction sent the as-left
//   points decide (PASS or FAIL after adjustment);
// - a failed point, an as-found error beyond the adjust limit, a failed loop point, an alarm that was
//   not raised, a configuration at the end that differs from the start, and a part of the plan in
//   which nothing was read (every point, or every loop point skipped, the alarm step skipped) fail it.
VerdictResult DecideVerdict(const CheckResults& results);

// "PASS", "FAIL", "PASS after adjustment", "FAIL after adjustment", "CANCELLED".
std::string_view VerdictText(Verdict verdict);

}  // namespace check
