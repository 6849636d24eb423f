// The sequence of a check, which the window and the command-line tool both follow: a pure state
// machine that says what to do next as data and takes the results back.
//
//   read the configuration -> confirm the plan -> as-found points -> correction?
//     -> (send it, wait, as-left points) -> loop points -> alarm step -> read the configuration -> done
//
// A driver loop: give the session an input (a result, a reading, what the technician typed or chose);
// a refused input leaves the session as it was and says why; then carry out TakeActions() in order.
// The driver stops monitoring when told, so the dialog's other commands are free (it refuses them
// while monitoring), and it reports a failed action (a port lost, no reply) with DriverError, drops the
// rest of what it had taken and carries out what TakeActions() gives next. Cancel and DriverError end
// the check as cancelled at any step; their actions stop the monitoring and release the loop whenever
// a current was forced and not yet released, so a driver that carries out the actions in order never
// leaves the loop forced. The session never reads a clock: readings come with steady-clock times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/results.h"
#include "check/stability.h"

namespace check {

enum class Step {
    ReadConfiguration,       // waiting for ConfigurationRead
    ConfirmPlan,             // ProposedPlan() shown; waiting for ConfirmPlan
    AsFound,                 // a point: PvReading, SetReference, TakeReading, Skip, Back
    Correction,              // Proposal() shown; AcceptCorrection or DeclineCorrection, Back
    AsLeft,                  // as AsFound, after the correction was sent
    Loop,                    // a loop point forced: LoopReading, Skip, Back
    Alarm,                   // the alarm current forced: AlarmAnswer, Skip, Back
    ReadFinalConfiguration,  // waiting for ConfigurationRead
    Done,
    Cancelled,
};

std::string_view StepName(Step step);

enum class ActionKind {
    ReadConfiguration,  // read sensor, zero, span and the alarm current; answer with ConfigurationRead
    StartMonitoring,    // read the PV about once a second; give each to PvReading
    StopMonitoring,
    SendCorrection,  // the PV correction frame with `value` tenths of °C
    Wait,            // let `value` ms pass before the next action
    ForceCurrent,    // the loop test at `value` tenths of mA
    ExitLoopTest,    // the loop follows the temperature again
};

struct Action {
    ActionKind kind = ActionKind::Wait;
    int value = 0;

    bool operator==(const Action&) const = default;
};

// The pause after a correction is sent, before the as-left PV is watched: the transmitter's filter
// takes the new correction in, and no PV of before it reaches the as-left points.
inline constexpr int CORRECTION_WAIT_MS = 2000;

struct InputResult {
    bool accepted = true;
    std::string reason;  // why not, one reason a line

    explicit operator bool() const { return accepted; }
};

// The point being read, for the driver to show.
struct PointStep {
    bool asLeft = false;
    int index = 0;  // 0-based, in the order of PlanPoints
    int count = 0;
    TestPoint point;
    double referenceC = 0.0;  // as typed, or the set point
    bool referenceTyped = false;
};

// The loop point being forced.
struct LoopStep {
    int index = 0;
    int count = 0;
    double currentMa = 0.0;
    LoopUnit unit = LoopUnit::Milliampere;
    double expected = 0.0;  // what the meter (mA) or the control system (°C) should show
};

class CheckSession {
public:
    // A plan without up points gets the default points of the range read. The first action asks for
    // the configuration.
    explicit CheckSession(CheckPlan plan = {});

    // The actions to carry out now, in order; each call hands them out once.
    std::vector<Action> TakeActions();

    // The answer to ReadConfiguration. At the start a configuration unfit for a check (a span that is
    // not positive, an unknown sensor) ends the check as cancelled, with the reason.
    InputResult ConfigurationRead(const DeviceConfig& config);

    // The plan to show before the points: the session's, with the default points of the range read.
    [[nodiscard]] CheckPlan ProposedPlan() const;
    // The plan to run, as the technician left it; refused with the reasons when it does not fit the range.
    InputResult ConfirmPlan(const CheckPlan& plan);

    // At a point: a PV reading (refused when not a finite number), the reference temperature the
    // technician read on the standard (instead of the set point), the reading taken now (early if the
    // PV has not settled; refused when no PV has come, or none for longer than the longest pause).
    InputResult PvReading(std::int64_t ms, double pvC);
    InputResult SetReference(double referenceC);
    InputResult TakeReading(std::int64_t nowMs);

    // Skip a point, a loop point or the alarm step; Back to the previous point or loop point. Back
    // does not reach behind the correction once it was sent.
    InputResult Skip();
    InputResult Back();

    InputResult AcceptCorrection();
    InputResult DeclineCorrection();

    // What the meter or the control system shows at the forced current, in the plan's loop unit.
    InputResult LoopReading(double shown);

    // Whether the control system raised its alarm at the alarm current.
    InputResult AlarmAnswer(bool raised);

    // End the check as cancelled: by the technician, or because the driver failed (the reason says how).
    InputResult Cancel(std::string reason = {});
    InputResult DriverError(std::string reason);

    [[nodiscard]] Step CurrentStep() const { return step_; }
    [[nodiscard]] bool Ended() const { return step_ == Step::Done || step_ == Step::Cancelled; }
    [[nodiscard]] std::optional<PointStep> CurrentPoint() const;
    [[nodiscard]] std::optional<LoopStep> CurrentLoopPoint() const;
    [[nodiscard]] StabilityStatus Stability() const { return tracker_.Status(); }
    // The verdict is in once the check has ended.
    [[nodiscard]] const CheckResults& Results() const { return results_; }

private:
    InputResult NotNow() const;
    [[nodiscard]] bool AtPoint() const { return step_ == Step::AsFound || step_ == Step::AsLeft; }
    [[nodiscard]] std::vector<PointResult>& PhasePoints();
    [[nodiscard]] double SpanC() const;
    void Push(ActionKind kind, int value = 0);
    void StartPoint(std::size_t index);
    void NextPoint();
    void EnterCorrection();
    void EnterLoop();
    void ForceLoopPoint();
    void NextLoopPoint();
    void EnterAlarm();
    void EnterFinalRead();
    void End(Step step);

    CheckPlan plan_;
    DeviceConfig config_;  // as read at the start
    std::vector<TestPoint> points_;
    Step step_ = Step::ReadConfiguration;
    std::size_t index_ = 0;
    std::optional<double> typedReference_;
    StabilityTracker tracker_;
    CheckResults results_;
    std::vector<Action> outbox_;
    // What the driver has been handed: what a cancel must undo.
    bool monitoringHandedOut_ = false;
    bool currentHandedOut_ = false;
    // A current forced by an action handed out or still waiting to be.
    bool currentForced_ = false;
};

}  // namespace check
