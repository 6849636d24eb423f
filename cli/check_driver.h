// The driver of `veldrin-cli check`: it runs a check::CheckSession to its end against the transmitter
// on the tool's port. The session says what to do (read the configuration, watch the PV, send the
// correction, force a loop current, release it); the driver does it through the port and gives the
// session back what came, what the technician typed at the terminal or what the readings file says.
//
// A port that fails, or a transmitter that stops answering, is a driver error: the session ends the
// check as cancelled and asks for what must be undone (the loop released). So does a request to end
// (Ctrl+C, a signal, a console event), with its reason: the driver never leaves the loop forced.
//
// With a dry block (--block) the points run alone: at each one the driver sends the block its set
// point, polls the block and the PV about once a second and takes the reading when check::PointWait
// says so, with the block's mean as the reference; the correction follows the readings file (or is
// sent when a point failed). A block that fails ends the check as a lost transmitter does. However the
// check ends, the block is then sent to its safe set point, if one was chosen.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "check/reference_wait.h"
#include "check/session.h"
#include "cli/check_options.h"
#include "cli/check_output.h"
#include "cli/check_readings.h"
#include "cli/commands.h"
#include "cli/keyboard.h"
#include "cli/port_link.h"
#include "reference/instrument.h"

namespace cli {

class CheckDriver {
public:
    // How the run ended.
    enum class Ending {
        Running,
        Done,             // the check ran to its end: the verdict says how it went
        CancelledByUser,  // the technician cancelled it, or the terminal went away
        Stopped,          // asked to end: StopExitCode()
        DeviceFailed,     // the port failed, the transmitter stopped answering or cannot be checked
        NotSettled,       // a scripted point whose PV did not settle in time
        PlanRefused,      // the plan does not fit the range read: nothing was measured
    };

    // Without `readings` the answers come from the technician at the terminal (`keys`). With `block`
    // (the instrument of request.block) the points' references come from it.
    CheckDriver(const Context& context, PortLink& link, const CheckRequest& request, const ScriptedReadings* readings,
                KeyReader* keys, CheckOutput& out, reference::Instrument* block = nullptr);

    void Run();

    [[nodiscard]] const check::CheckSession& Session() const { return session_; }
    [[nodiscard]] Ending HowItEnded() const { return ending_; }
    // Why the plan was refused (PlanRefused), one reason a line.
    [[nodiscard]] const std::string& PlanProblems() const { return planProblems_; }
    // The exit frame could not be sent after a current was forced: the loop may still be held.
    [[nodiscard]] bool LoopMayBeForced() const { return loopMayBeForced_; }
    // The block's answer to *IDN?, once it was asked (after the plan was confirmed).
    [[nodiscard]] const std::optional<std::string>& Identification() const { return identification_; }

private:
    using Clock = std::chrono::steady_clock;

    void Carry();
    bool Do(const check::Action& action, std::string& failure);
    bool ReadConfiguration(std::string& failure);
    bool Send(const Frame& frame, std::string& failure);
    void Fail(const std::string& reason, Ending ending);
    void CancelForStop();

    std::int64_t NowMs() const;
    std::string Turn(std::chrono::milliseconds longest);
    void ReadPv();

    void ConfirmPlan();
    void Point();
    bool AskReference(const check::PointStep& step);
    void Watch(const check::PointStep& step);
    bool TakeReading(const check::PointStep& step);
    void SkipPoint(const check::PointStep& step);
    void ReportPoint(const check::PointStep& step, const check::PointResult& result, const Json& extra = {});
    void Correction();
    void LoopPoint();
    void Alarm();

    void Identify();
    void BlockPoint(const check::PointStep& step);
    void ShowBlockProgress(const check::PointStep& step, const check::PointWaitStatus& status);
    // A call of the block's; false when it failed, and then the check has ended with the reason.
    template <typename Call>
    bool Block(const Call& call);
    void LeaveBlock();

    bool Interrupted();
    std::optional<std::string> AskLine(const std::string& question);
    bool ConfirmCancel();
    bool GoBack();
    void ShowProgress(const check::PointStep& step);

    const Context& context_;
    PortLink& link_;
    const CheckRequest& request_;
    const ScriptedReadings* readings_;
    KeyReader* keys_;
    CheckOutput& out_;
    check::CheckSession session_;
    Ending ending_ = Ending::Running;
    std::string planProblems_;
    bool loopMayBeForced_ = false;
    bool configurationRead_ = false;

    Clock::time_point started_;
    bool monitoring_ = false;
    Clock::time_point nextPv_{};
    int unansweredPv_ = 0;
    std::optional<double> lastPv_;

    reference::Instrument* block_;
    std::optional<std::string> identification_;
    bool blockSpoken_ = false;             // anything was sent to the block: it is left at its safe set point
    std::optional<double> blockSetpoint_;  // the last set point the block took
    std::optional<double> lastBlockC_;     // its last temperature read
};

}  // namespace cli
