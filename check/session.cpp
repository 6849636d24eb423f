/*
 * Runs a check as a state machine: an input is accepted or refused according to step_, its result
 * goes into results_, and what the driver must do next is queued in outbox_. While a point or loop
 * point is waited for, the list being filled holds exactly index_ entries, skipped ones included,
 * which is what lets Back drop the last entry and repeat it. TakeActions hands the queue out and
 * notes what the driver has been told to run; Cancel builds its clean-up from those notes. The
 * verdict is decided on entering either end step.
 */
#include "check/session.h"

#include <cmath>
#include <utility>

#include "check/decimal.h"

namespace check {

namespace {

InputResult Refused(std::string reason) {
    return {false, std::move(reason)};
}

// Puts the newline between lines only: "a" and "b" give "a\nb", and an empty list gives an empty
// text.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += text.empty() ? line : "\n" + line;
    }
    return text;
}

// Rounds instead of truncating, because a product such as 3.8 * 10.0 need not be exact in binary
// and a cast alone could lose a tenth; 3.8 mA gives 38.
int TenthsOfMilliampere(double ma) {
    return static_cast<int>(std::lround(ma * 10.0));
}

}  // namespace

// The texts are worded to follow "the check is at " in NotNow.
std::string_view StepName(Step step) {
    switch (step) {
        case Step::ReadConfiguration:
            return "reading the configuration";
        case Step::ConfirmPlan:
            return "confirming the plan";
        case Step::AsFound:
            return "an as-found point";
        case Step::Correction:
            return "the correction";
        case Step::AsLeft:
            return "an as-left point";
        case Step::Loop:
            return "a loop point";
        case Step::Alarm:
            return "the alarm step";
        case Step::ReadFinalConfiguration:
            return "reading the configuration at the end";
        case Step::Done:
            return "done";
        case Step::Cancelled:
            break;
    }
    return "cancelled";
}

// The tracker is built from plan_, not from the moved-from parameter; this needs plan_ to stay
// declared before tracker_ in the class.
CheckSession::CheckSession(CheckPlan plan) : plan_(std::move(plan)), tracker_(plan_.stability) {
    results_.plan = plan_;
    Push(ActionKind::ReadConfiguration);
}

// The flags change here and not in Push, since a queued action can still be dropped by Cancel.
// They record that an action was handed out, not that it succeeded.
std::vector<Action> CheckSession::TakeActions() {
    for (const Action& action : outbox_) {
        switch (action.kind) {
            case ActionKind::StartMonitoring:
                monitoringHandedOut_ = true;
                break;
            case ActionKind::StopMonitoring:
                monitoringHandedOut_ = false;
                break;
            case ActionKind::ForceCurrent:
                currentHandedOut_ = true;
                break;
            case ActionKind::ExitLoopTest:
                currentHandedOut_ = false;
                break;
            case ActionKind::SendCorrection:
                // Recorded only on hand-out: a correction accepted but cancelled while still
                // queued does not count as sent, and DecideVerdict keys on this value.
                results_.correctionSentTenths = action.value;
                break;
            case ActionKind::ReadConfiguration:
            case ActionKind::Wait:
                break;
        }
    }
    return std::exchange(outbox_, {});
}

InputResult CheckSession::ConfigurationRead(const DeviceConfig& config) {
    if (step_ == Step::ReadFinalConfiguration) {
        results_.configAtEnd = config;
        End(Step::Done);
        return {};
    }
    if (step_ != Step::ReadConfiguration) {
        return NotNow();
    }
    // Stored before validation, so a check cancelled for an unfit configuration still shows what
    // was read.
    results_.configAtStart = config;
    config_ = config;
    const std::vector<std::string> reasons = ValidateConfig(config);
    if (!reasons.empty()) {
        const std::string reason = "The transmitter's configuration does not allow a check: " + JoinLines(reasons);
        (void)Cancel(reason);
        return Refused(reason);
    }
    step_ = Step::ConfirmPlan;
    return {};
}

// Before the configuration is read there is no range to derive default points from, so the plan
// comes back unchanged.
CheckPlan CheckSession::ProposedPlan() const {
    return step_ == Step::ReadConfiguration ? plan_ : WithDefaultPoints(plan_, config_);
}

InputResult CheckSession::ConfirmPlan(const CheckPlan& plan) {
    if (step_ != Step::ConfirmPlan) {
        return NotNow();
    }
    // Nothing is stored until the plan has passed, so after a refusal the technician can correct
    // it and confirm again.
    const std::vector<std::string> reasons = ValidatePlan(plan, config_);
    if (!reasons.empty()) {
        return Refused(JoinLines(reasons));
    }
    plan_ = plan;
    results_.plan = plan;
    points_ = PlanPoints(plan);
    // The confirmed plan may carry other stability settings than the one the session was
    // constructed with, so the tracker is rebuilt.
    tracker_ = StabilityTracker(plan.stability);
    Push(ActionKind::StartMonitoring);
    step_ = Step::AsFound;
    StartPoint(0);
    return {};
}

InputResult CheckSession::PvReading(std::int64_t ms, double pvC) {
    if (!AtPoint()) {
        return NotNow();
    }
    // A refused value leaves the stable run as it was; one bad reading does not restart the wait.
    switch (tracker_.Add(ms, pvC)) {
        case StabilityInput::Taken:
            return {};
        case StabilityInput::NotANumber:
            return Refused("The PV is not a number: not a reading.");
        case StabilityInput::BackInTime:
            break;
    }
    return Refused("The PV's time is before the last reading's.");
}

InputResult CheckSession::SetReference(double referenceC) {
    if (!AtPoint()) {
        return NotNow();
    }
    if (!std::isfinite(referenceC)) {
        return Refused("The reference temperature must be a number of °C.");
    }
    // Holds for the current point only: StartPoint clears it, and until one is typed the nominal
    // temperature serves as the reference.
    typedReference_ = referenceC;
    return {};
}

InputResult CheckSession::TakeReading(std::int64_t nowMs) {
    if (!AtPoint()) {
        return NotNow();
    }
    // Checked before the status, because an old run can still report itself settled. The typed
    // reference survives this restart.
    if (tracker_.Stale(nowMs)) {
        tracker_.Restart();
        return Refused("No PV for more than " + FormatFixed(plan_.stability.maxGapS, 0) +
                       " s: the wait for a steady PV starts again.");
    }
    const StabilityStatus status = tracker_.Status();
    // An empty run is never stale, so a point without any PV gets this answer instead of the one
    // above.
    if (status.count == 0) {
        return Refused("No PV has come yet.");
    }
    const TestPoint& point = points_[index_];
    PointResult result =
        EvaluatePoint(point, typedReference_.value_or(point.nominalC), status.meanC, plan_.tolerance, SpanC());
    // An unsettled PV is accepted but marked; the mean then covers just the run so far.
    result.early = !status.settled;
    result.readingCount = status.count;
    result.windowS = status.windowS;
    // Must come before NextPoint, which may change the step and with it the list PhasePoints
    // returns; after the last as-found point it also computes the proposal from this list.
    PhasePoints().push_back(result);
    NextPoint();
    return {};
}

InputResult CheckSession::Skip() {
    if (AtPoint()) {
        // A skipped point gets an entry too, keeping the list in step with index_.
        PhasePoints().push_back(SkippedPoint(points_[index_]));
        NextPoint();
        return {};
    }
    if (step_ == Step::Loop) {
        results_.loop.push_back(SkippedLoopPoint(plan_.loopPointsMa[index_], plan_.loopUnit, config_));
        NextLoopPoint();
        return {};
    }
    if (step_ == Step::Alarm) {
        results_.alarm.outcome = AlarmOutcome::Skipped;
        EnterFinalRead();
        return {};
    }
    return NotNow();
}

InputResult CheckSession::Back() {
    switch (step_) {
        case Step::AsFound:
        case Step::AsLeft:
            if (index_ == 0) {
                return Refused(step_ == Step::AsLeft
                                   ? "The correction has been sent: the as-found points cannot be read again."
                                   : "This is the first point.");
            }
            // With index_ 2 the list holds two results; dropping one and starting point 1 leaves
            // one, so the next result lands in its place.
            PhasePoints().pop_back();
            StartPoint(index_ - 1);
            return {};
        case Step::Correction:
            // The proposal was computed with the point about to be read again; NextPoint makes a
            // new one. Monitoring was stopped on leaving the points, so it is started again.
            results_.proposal.reset();
            results_.asFound.pop_back();
            Push(ActionKind::StartMonitoring);
            step_ = Step::AsFound;
            StartPoint(points_.size() - 1);
            return {};
        case Step::Loop:
            if (index_ == 0) {
                return Refused("This is the first loop point.");
            }
            results_.loop.pop_back();
            --index_;
            ForceLoopPoint();
            return {};
        case Step::Alarm:
            if (plan_.loopPointsMa.empty()) {
                return Refused("There is no loop point to go back to.");
            }
            // The loop list is full at the alarm step, so its last entry belongs to the last loop
            // point. Forcing that current replaces the alarm current without leaving the loop
            // test.
            results_.loop.pop_back();
            step_ = Step::Loop;
            index_ = plan_.loopPointsMa.size() - 1;
            ForceLoopPoint();
            return {};
        default:
            return NotNow();
    }
}

InputResult CheckSession::AcceptCorrection() {
    if (step_ != Step::Correction || !results_.proposal) {
        return NotNow();
    }
    // A proposal that cannot be sent keeps the check at this step, where declining, going back or
    // cancelling remain.
    if (!CanSend(*results_.proposal)) {
        return Refused(DescribeCorrection(*results_.proposal, plan_));
    }
    // The order matters: monitoring starts only after the wait, so the as-left run begins with PVs
    // taken after the correction.
    Push(ActionKind::SendCorrection, results_.proposal->tenths);
    Push(ActionKind::Wait, CORRECTION_WAIT_MS);
    Push(ActionKind::StartMonitoring);
    step_ = Step::AsLeft;
    StartPoint(0);
    return {};
}

// No amount is recorded as sent, so the as-found points will decide the verdict. The proposal
// stays in the results.
InputResult CheckSession::DeclineCorrection() {
    if (step_ != Step::Correction) {
        return NotNow();
    }
    EnterLoop();
    return {};
}

InputResult CheckSession::LoopReading(double shown) {
    if (step_ != Step::Loop) {
        return NotNow();
    }
    if (!std::isfinite(shown)) {
        return Refused(plan_.loopUnit == LoopUnit::Milliampere ? "The current shown must be a number of mA."
                                                               : "The temperature shown must be a number of °C.");
    }
    results_.loop.push_back(
        EvaluateLoopPoint(plan_.loopPointsMa[index_], plan_.loopUnit, shown, plan_.loopTolerancePercent, config_));
    NextLoopPoint();
    return {};
}

InputResult CheckSession::AlarmAnswer(bool raised) {
    if (step_ != Step::Alarm) {
        return NotNow();
    }
    results_.alarm.outcome = raised ? AlarmOutcome::Raised : AlarmOutcome::NotRaised;
    EnterFinalRead();
    return {};
}

InputResult CheckSession::Cancel(std::string reason) {
    if (Ended()) {
        return NotNow();
    }
    // What was not handed out yet never happens; what was is undone.
    outbox_.clear();
    // Undoes by what was handed out, not by step: a StartMonitoring still in the cleared queue
    // needs no stop, while a ForceCurrent already taken gets its ExitLoopTest even if the driver
    // failed to carry it out.
    if (monitoringHandedOut_) {
        Push(ActionKind::StopMonitoring);
    }
    if (currentHandedOut_) {
        Push(ActionKind::ExitLoopTest);
    }
    // Both fields must be set before End, which computes the verdict from them.
    results_.cancelled = true;
    results_.cancelReason = reason.empty() ? "Cancelled by the technician." : std::move(reason);
    End(Step::Cancelled);
    return {};
}

InputResult CheckSession::DriverError(std::string reason) {
    // The fallback text is filled in here because Cancel would put an empty reason down to the
    // technician.
    return Cancel(reason.empty() ? "The transmitter could not be reached." : std::move(reason));
}

std::optional<PointStep> CheckSession::CurrentPoint() const {
    if (!AtPoint()) {
        return std::nullopt;
    }
    PointStep step;
    step.asLeft = step_ == Step::AsLeft;
    step.index = static_cast<int>(index_);
    step.count = static_cast<int>(points_.size());
    step.point = points_[index_];
    step.referenceC = typedReference_.value_or(step.point.nominalC);
    step.referenceTyped = typedReference_.has_value();
    return step;
}

std::optional<LoopStep> CheckSession::CurrentLoopPoint() const {
    if (step_ != Step::Loop) {
        return std::nullopt;
    }
    LoopStep step;
    step.index = static_cast<int>(index_);
    step.count = static_cast<int>(plan_.loopPointsMa.size());
    step.currentMa = plan_.loopPointsMa[index_];
    step.unit = plan_.loopUnit;
    step.expected = ExpectedLoopValue(step.currentMa, step.unit, config_);
    return step;
}

InputResult CheckSession::NotNow() const {
    if (Ended()) {
        return Refused("The check has ended.");
    }
    return Refused("Not now: the check is at " + std::string(StepName(step_)) + ".");
}

std::vector<PointResult>& CheckSession::PhasePoints() {
    return step_ == Step::AsLeft ? results_.asLeft : results_.asFound;
}

// The span read at the start serves the whole check; the final read does not touch config_.
double CheckSession::SpanC() const {
    return config_.spanC;
}

// currentForced_ follows the queue, unlike currentHandedOut_, so EnterFinalRead knows of a force
// that the driver has not taken yet.
void CheckSession::Push(ActionKind kind, int value) {
    if (kind == ActionKind::ForceCurrent) {
        currentForced_ = true;
    } else if (kind == ActionKind::ExitLoopTest) {
        currentForced_ = false;
    }
    outbox_.push_back({kind, value});
}

// Readings and reference of the previous point must not leak into this one, so every point waits
// for a new stable run.
void CheckSession::StartPoint(std::size_t index) {
    index_ = index;
    typedReference_.reset();
    tracker_.Restart();
}

void CheckSession::NextPoint() {
    if (index_ + 1 < points_.size()) {
        StartPoint(index_ + 1);
        return;
    }
    // Comes ahead of whatever the next step queues, since the driver refuses the correction and
    // loop commands while monitoring.
    Push(ActionKind::StopMonitoring);
    tracker_.Restart();
    if (step_ == Step::AsFound) {
        EnterCorrection();
    } else {
        EnterLoop();
    }
}

void CheckSession::EnterCorrection() {
    results_.proposal = ProposeCorrection(results_.asFound, plan_, SpanC());
    step_ = Step::Correction;
}

// Reached after the as-left points or a declined correction. A plan without loop points passes
// straight on to the alarm step, and EnterAlarm likewise passes on when that is not planned.
void CheckSession::EnterLoop() {
    if (plan_.loopPointsMa.empty()) {
        EnterAlarm();
        return;
    }
    step_ = Step::Loop;
    index_ = 0;
    ForceLoopPoint();
}

void CheckSession::ForceLoopPoint() {
    Push(ActionKind::ForceCurrent, TenthsOfMilliampere(plan_.loopPointsMa[index_]));
}

void CheckSession::NextLoopPoint() {
    if (index_ + 1 < plan_.loopPointsMa.size()) {
        ++index_;
        ForceLoopPoint();
        return;
    }
    EnterAlarm();
}

void CheckSession::EnterAlarm() {
    if (!plan_.alarmStep) {
        EnterFinalRead();
        return;
    }
    // The current is noted even if the step is then skipped, as the verdict's reason may name it.
    results_.alarm.current = config_.alarm;
    step_ = Step::Alarm;
    Push(ActionKind::ForceCurrent, AlarmCurrentTenths(results_.alarm.current));
}

void CheckSession::EnterFinalRead() {
    // With neither loop points nor an alarm step nothing was forced, and no exit is queued.
    // Otherwise the loop is released before the configuration is read.
    if (currentForced_) {
        Push(ActionKind::ExitLoopTest);
    }
    Push(ActionKind::ReadConfiguration);
    step_ = Step::ReadFinalConfiguration;
}

// Callers complete results_ first; what is stored later does not reach the verdict.
void CheckSession::End(Step step) {
    step_ = step;
    results_.verdict = DecideVerdict(results_);
}

}  // namespace check
