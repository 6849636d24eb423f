/*
 * Carries a calibration check from its first action to its end: the session decides which step
 * comes next and which actions are due, and the driver performs them on the transmitter, the
 * terminal, a readings file or a dry block. Run alternates between Carry, which performs the
 * queued actions, and one handler for the current step, which gives the session its answer. Waits
 * go through Turn, which also reads the PV while monitoring is on, so the PV keeps coming while
 * somebody types. Failures, stops and cancels end the session and set ending_; the next Carry then
 * performs what must be undone, and the block is dealt with last.
 */
#include "cli/check_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "check/decimal.h"
#include "cli/numbers.h"
#include "cli/stop_request.h"
#include "records/job_json.h"
#include "records/names.h"
#include "transmitter/protocol.h"

namespace cli {

namespace {

using check::DECIMALS_C;
using check::FormatFixed;
using check::FormatSigned;

// The PV is asked for again this long after each answer, as the window does: about once a second.
constexpr std::chrono::milliseconds kPvPause{800};
// A reply lost on a noisy line is asked for again; this many in a row mean the transmitter is gone.
constexpr int kAttempts = 3;
// A scripted point whose PV has not settled within this many settle times is given up: nobody is
// there to take the reading early.
constexpr double kSettleLimitFactor = 20.0;
// While a line is typed the PV goes on being read; the keys are looked at this often at least.
constexpr std::chrono::milliseconds kKeyWait{1000};
// The dry block is asked for its temperature (and its stability flag) this often, as the PV is.
constexpr std::chrono::milliseconds kBlockPoll{1000};
constexpr int kBarWidth = 20;

template <typename E>
std::string Name(E value) {
    return std::string(records::NameOf(value));
}

std::string C(double value) {
    return FormatFixed(value, DECIMALS_C) + " °C";
}

std::string Phase(bool asLeft) {
    return asLeft ? "as left" : "as found";
}

// Also lowers the letters, so the answers can be compared with "y" or "yes" alone: " B " becomes
// "b". The cast to unsigned char is needed because tolower is undefined for the negative values
// that bytes of UTF-8 text can have.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::transform(trimmed.begin(), trimmed.end(), trimmed.begin(), [](unsigned char c) { return std::tolower(c); });
    return trimmed;
}

bool Yes(const std::string& answer) {
    return answer == "y" || answer == "yes";
}

bool No(const std::string& answer) {
    return answer == "n" || answer == "no";
}

// The index counts from 0 and is shown from 1: index 2 of 5 reads "point 3 of 5". Only the falling
// direction is named.
std::string PointTitle(const check::PointStep& step) {
    return fmt::format("{}, point {} of {}: {}{}", Phase(step.asLeft), step.index + 1, step.count,
                       C(step.point.nominalC), step.point.direction == check::Direction::Down ? " (down)" : "");
}

// Common fields of the "point" and "reading" events, so that a reader of the JSON can match the
// two by phase and point number.
Json PointJson(const char* event, const check::PointStep& step) {
    return Json{{"event", event},
                {"phase", step.asLeft ? "as-left" : "as-found"},
                {"point", step.index + 1},
                {"of", step.count},
                {"nominal_c", step.point.nominalC},
                {"direction", Name(step.point.direction)}};
}

// Meant for an exchange that brought no reply. An interrupted one gets the last sentence, as the
// silence is then the program's own doing and not the transmitter's.
std::string Unanswered(const PortLink::Exchange& exchange, std::chrono::milliseconds timeout) {
    switch (exchange.answer) {
        case PortLink::Answer::Silent:
            return fmt::format("The transmitter did not answer within {} ms.", timeout.count());
        case PortLink::Answer::Other:
            return fmt::format("The transmitter answered something else: {}.", Hex(exchange.bytes));
        case PortLink::Answer::PortFailed:
            return "The port failed: " + exchange.error;
        case PortLink::Answer::Reply:
        case PortLink::Answer::Interrupted:
            break;
    }
    return "The program was asked to end.";
}

}  // namespace

// The pointers may be null: without readings the answers are typed, without keys nobody can type,
// without a block the reference is set by hand. What they point to must outlive Run. The time
// given to the session counts from started_, which is set here.
CheckDriver::CheckDriver(const Context& context, PortLink& link, const CheckRequest& request,
                         const ScriptedReadings* readings, KeyReader* keys, CheckOutput& out,
                         reference::Instrument* block)
    : context_(context),
      link_(link),
      request_(request),
      readings_(readings),
      keys_(keys),
      out_(out),
      session_(request.plan),
      started_(Clock::now()),
      block_(block) {}

void CheckDriver::Run() {
    // Performs what the session has queued from its start. ConfirmPlan needs the transmitter's
    // configuration, which is read in this way and not by a step handler.
    Carry();
    // A refused plan leaves the session open, so the loop needs its own test for it or ConfirmPlan
    // would be called again and again.
    while (!session_.Ended() && ending_ != Ending::PlanRefused) {
        if (StopRequested()) {
            CancelForStop();
        } else {
            switch (session_.CurrentStep()) {
                case check::Step::ConfirmPlan:
                    ConfirmPlan();
                    break;
                case check::Step::AsFound:
                case check::Step::AsLeft:
                    Point();
                    break;
                case check::Step::Correction:
                    Correction();
                    break;
                case check::Step::Loop:
                    LoopPoint();
                    break;
                case check::Step::Alarm:
                    Alarm();
                    break;
                default:
                    // The configuration is read as an action: a session waiting for it here would wait for ever.
                    Fail("The check waited for a configuration that was never asked for.", Ending::DeviceFailed);
                    break;
            }
        }
        // Comes after a cancel too, before the loop looks at Ended, so the actions that undo a
        // forced current or stop the monitoring are still sent.
        Carry();
    }
    out_.EndProgress();
    // Nobody has named another ending, so the session's own step decides: only Done counts as a
    // finished check.
    if (ending_ == Ending::Running) {
        ending_ = session_.CurrentStep() == check::Step::Done ? Ending::Done : Ending::DeviceFailed;
    }
    LeaveBlock();
}

// ---- the session's actions through the port ----------------------------------------------------------

void CheckDriver::Carry() {
    // Taken in batches until one is empty, because performing an action can queue more. It is also
    // how the actions of a cancel are picked up after a failure has broken off the batch before.
    for (std::vector<check::Action> actions = session_.TakeActions(); !actions.empty();
         actions = session_.TakeActions()) {
        for (const check::Action& action : actions) {
            std::string failure;
            if (Do(action, failure)) {
                continue;
            }
            // What the session had handed out after the failed action is dropped; the cancel gives
            // what must be undone.
            if (StopRequested()) {
                CancelForStop();
            } else {
                out_.Say(failure);
                // If the session has already ended, as when an undoing action fails, this changes
                // nothing: the failure has been said, and the first reason for the ending stands.
                Fail(failure, Ending::DeviceFailed);
            }
            break;
        }
    }
}

// Returns false with a text in failure when the port or the transmitter's reply failed; Carry then
// decides between a stop and a device failure. Actions that only change the driver's own state
// cannot fail.
bool CheckDriver::Do(const check::Action& action, std::string& failure) {
    switch (action.kind) {
        case check::ActionKind::ReadConfiguration:
            return ReadConfiguration(failure);
        case check::ActionKind::StartMonitoring:
            monitoring_ = true;
            // Due at once, so the first Turn after this asks for the PV without a pause. The count
            // starts from zero, so misses from an earlier point do not add up with new ones.
            nextPv_ = Clock::now();
            unansweredPv_ = 0;
            return true;
        case check::ActionKind::StopMonitoring:
            monitoring_ = false;
            return true;
        case check::ActionKind::SendCorrection:
            // The value is in tenths, so a correction of 1.2 is carried as 12 and goes into the
            // frame as a signed 16-bit number. The event is given only once the port has taken the
            // frame.
            if (!Send(BuildPvCorrection(static_cast<std::int16_t>(action.value)), failure)) {
                return false;
            }
            out_.Event("correction: " + check::FormatCorrection(action.value) + " sent",
                       Json{{"event", "correction-sent"}, {"tenths", action.value}});
            return true;
        case check::ActionKind::Wait:
            // A stop cuts the wait short, but the action still counts as done. Run sees the stop
            // when its loop comes round.
            WaitUnlessStopped(std::chrono::milliseconds(action.value));
            return true;
        case check::ActionKind::ForceCurrent:
            return Send(BuildLoopTest(static_cast<std::uint8_t>(action.value)), failure);
        case check::ActionKind::ExitLoopTest:
            if (!Send(BuildLoopTest(LOOP_TEST_EXIT), failure)) {
                // Stays set until the driver goes, so that the caller can warn after the run that
                // the transmitter may still hold a forced current.
                loopMayBeForced_ = true;
                return false;
            }
            return true;
    }
    return true;
}

bool CheckDriver::Send(const Frame& frame, std::string& failure) {
    std::string error;
    if (!link_.Send(frame, error)) {
        failure = "The port failed: " + error;
        return false;
    }
    return true;
}

bool CheckDriver::ReadConfiguration(std::string& failure) {
    // Asks again after silence or a wrong answer, up to three times: silence, noise, reply
    // succeeds on the third. A failed port or a stop ends the attempts at once, since asking again
    // would not help.
    const auto ask = [&](const Frame& frame, std::uint8_t code, PortLink::Exchange& exchange) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            exchange = link_.Request(frame, code, context_.timeout);
            if (exchange.answer != PortLink::Answer::Silent && exchange.answer != PortLink::Answer::Other) {
                break;
            }
        }
        if (exchange.answer != PortLink::Answer::Reply) {
            failure = Unanswered(exchange, context_.timeout);
            return false;
        }
        return true;
    };
    PortLink::Exchange exchange;
    if (!ask(BuildReadConfig(), CMD_READ_CONFIG, exchange)) {
        return false;
    }
    // Decoded before the next request, because that request overwrites the same exchange.
    const auto config = DecodeConfigReply(exchange.bytes);
    if (!ask(BuildReadAlarm(), CMD_READ_ALARM, exchange)) {
        return false;
    }
    const auto alarm = DecodeAlarmReply(exchange.bytes);
    if (!config || !alarm) {
        failure = "The transmitter's reply could not be read.";
        return false;
    }
    // Needed before the line below, which takes every code other than 1 as the low alarm current:
    // a code of 2 would otherwise pass for 3.9 mA.
    if (*alarm > 1) {
        failure =
            fmt::format("The transmitter reports alarm code {}, which is neither 3.9 mA (0) nor 20.8 mA (1).", *alarm);
        return false;
    }
    const check::DeviceConfig device{config->sensor, config->zero, config->span,
                                     *alarm == 1 ? check::AlarmCurrent::High : check::AlarmCurrent::Low};
    // The same action reads the configuration at the start and at the end; whether one has been
    // read before tells which it is.
    const bool atStart = !configurationRead_;
    configurationRead_ = true;
    out_.Event(
        fmt::format("{}: {}", atStart ? "transmitter" : "configuration at the end", check::DescribeConfig(device)),
        Json{{"event", "configuration"},
             {"when", atStart ? "start" : "end"},
             {"sensor", std::string(check::SensorName(device.sensorCode))},
             {"code", device.sensorCode},
             {"zero_c", device.zeroC},
             {"span_c", device.spanC},
             {"alarm_ma", records::AlarmMilliamperes(device.alarm)}});
    const check::InputResult result = session_.ConfigurationRead(device);
    if (!result) {
        // The session has cancelled the check with the reason.
        out_.Say(result.reason);
        // Set directly, because Fail does nothing once the session has ended. The result is still
        // true: the port worked, and Carry has to go on to the actions the cancel queued.
        ending_ = Ending::DeviceFailed;
    }
    return true;
}

// The first ending wins: an ended session is not touched, and an ending already named is not
// replaced, so a later failure cannot hide the first one.
void CheckDriver::Fail(const std::string& reason, Ending ending) {
    if (session_.Ended()) {
        return;
    }
    session_.DriverError(reason);
    if (ending_ == Ending::Running) {
        ending_ = ending;
    }
}

// Several places can notice the same stop, so a second call does nothing. A stop that comes after
// the session has ended does not change how the check ended either.
void CheckDriver::CancelForStop() {
    if (session_.Ended()) {
        return;
    }
    session_.Cancel("The program was asked to end (" + DescribeStop(StopExitCode()) + ") before the check was done.");
    ending_ = Ending::Stopped;
}

// ---- waiting: the PV while monitoring, the technician's keys --------------------------------------------

std::int64_t CheckDriver::NowMs() const {
    // The PV readings, the moment a reading is taken and the block's wait all use this one time
    // line, so they can be compared with each other.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
}

// Does one thing for each call: reads the PV if it is due, or else waits for keys. An empty result
// can mean no key, a PV just read, a stop or an ended session, so callers loop and check
// Interrupted themselves.
std::string CheckDriver::Turn(std::chrono::milliseconds longest) {
    if (session_.Ended() || StopRequested()) {
        return {};
    }
    const auto now = Clock::now();
    if (monitoring_ && now >= nextPv_) {
        ReadPv();
        return {};
    }
    auto wait = longest;
    if (monitoring_) {
        // Waits no longer than until the next PV is due. Rounding up matters: with 0.4 ms left,
        // rounding down would give waits of 0 ms and a busy loop. With 300.2 ms left and a longest
        // wait of 1000, the wait is 301 ms.
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(nextPv_ - now));
    }
    if (keys_ != nullptr) {
        return keys_->Wait(wait);
    }
    WaitUnlessStopped(wait);
    return {};
}

void CheckDriver::ReadPv() {
    const PortLink::Exchange exchange = link_.Request(BuildReadPv(), CMD_READ_PV, context_.timeout);
    // Counted from the end of the exchange, so requests to a slow transmitter do not pile up: an
    // exchange of 150 ms makes the PV come about every 950 ms.
    nextPv_ = Clock::now() + kPvPause;
    switch (exchange.answer) {
        case PortLink::Answer::Reply:
            // Only a decoded, finite PV resets the count of misses and reaches the session, so a
            // NaN cannot get into the judgement of stability or onto the progress line.
            if (const auto pv = DecodePvReply(exchange.bytes); pv && std::isfinite(*pv)) {
                unansweredPv_ = 0;
                lastPv_ = *pv;
                (void)session_.PvReading(NowMs(), *pv);
            }
            return;
        case PortLink::Answer::Silent:
        case PortLink::Answer::Other:
            // Two misses are borne and the third in a row ends the check; a good PV in between
            // starts the count again. A failed port, below, ends it at the first.
            if (++unansweredPv_ >= kAttempts) {
                out_.EndProgress();
                const std::string reason = fmt::format("No PV for {} requests in a row. {}", kAttempts,
                                                       Unanswered(exchange, context_.timeout));
                out_.Say(reason);
                Fail(reason, Ending::DeviceFailed);
            }
            return;
        case PortLink::Answer::PortFailed: {
            out_.EndProgress();
            const std::string reason = Unanswered(exchange, context_.timeout);
            out_.Say(reason);
            Fail(reason, Ending::DeviceFailed);
            return;
        }
        case PortLink::Answer::Interrupted:
            return;
    }
}

// True means that the step handler has to return. The last line covers a session that ended inside
// Turn, when the PV was lost. The stop is looked at first, so a stop that also closes the terminal
// is recorded as a stop.
bool CheckDriver::Interrupted() {
    if (StopRequested()) {
        CancelForStop();
        return true;
    }
    if (keys_ != nullptr && keys_->Closed() && !session_.Ended()) {
        session_.Cancel("The terminal went away: no answer could be typed any more.");
        ending_ = Ending::CancelledByUser;
        return true;
    }
    return session_.Ended();
}

// Returns nothing only when the session has ended, so callers can simply return. The PV is read
// between the keys, because the line is gathered over many calls of Turn.
std::optional<std::string> CheckDriver::AskLine(const std::string& question) {
    out_.Ask(question);
    std::string line;
    for (;;) {
        if (Interrupted()) {
            out_.EndAnswer();
            return std::nullopt;
        }
        std::string echo;
        for (const char c : Turn(kKeyWait)) {
            if (c == '\n') {
                out_.Echo(echo);
                out_.EndAnswer();
                return line;
            }
            if (c == '\b') {
                if (!line.empty()) {
                    // Removes one whole UTF-8 character. Its following bytes have the form
                    // 10xxxxxx and go first, then the leading byte: for "°", stored as C2 B0, B0
                    // gives 80 under the mask and is dropped, then C2. One backspace is echoed for
                    // the two bytes.
                    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) {
                        line.pop_back();
                    }
                    if (!line.empty()) {
                        line.pop_back();
                    }
                    echo += '\b';
                }
            } else if (c != '\x1b') {
                // Escape is left out of a typed line. It means cancel only where single keys are
                // read, in Watch and BlockPoint.
                line += c;
                echo += c;
            }
        }
        out_.Echo(echo);
    }
}

// True means that the caller must leave its step: the technician said yes, or the session ended
// while the question stood. Enter counts as no, and any other word brings the question again.
bool CheckDriver::ConfirmCancel() {
    out_.EndProgress();
    for (;;) {
        const auto answer = AskLine("cancel the check? It is recorded as cancelled. [y/N]: ");
        if (!answer) {
            return true;
        }
        const std::string choice = Trim(*answer);
        if (Yes(choice)) {
            session_.Cancel();
            ending_ = Ending::CancelledByUser;
            return true;
        }
        if (choice.empty() || No(choice)) {
            return false;
        }
    }
}

// True means that the session now stands at another step, so the handler must return without
// giving an answer. When the session refuses, the reason is said and the handler goes on where it
// was.
bool CheckDriver::GoBack() {
    out_.EndProgress();
    const check::InputResult result = session_.Back();
    if (!result) {
        out_.Say("  " + result.reason);
        return false;
    }
    out_.Event("back to the step before", Json{{"event", "back"}});
    return true;
}

// ---- the steps ---------------------------------------------------------------------------------------

void CheckDriver::ConfirmPlan() {
    const check::CheckPlan plan = PlanForRange(request_, session_.ProposedPlan());
    if (block_ != nullptr) {
        // The block refuses a set point beyond its limits: said now, before either device is sent anything.
        const reference::Profile& profile = block_->UsedProfile();
        const std::vector<std::string> beyond =
            check::SetpointsBeyondLimits(check::PlanPoints(plan), profile.minSetpointC, profile.maxSetpointC);
        if (!beyond.empty()) {
            for (const std::string& reason : beyond) {
                // One problem to a line, with no newline before the first. Check splits the text
                // at these newlines again for its message.
                planProblems_ += (planProblems_.empty() ? "" : "\n") + reason;
            }
            // The session is neither cancelled nor told; this ending alone stops Run, and nothing
            // has been measured yet.
            ending_ = Ending::PlanRefused;
            return;
        }
    }
    const check::InputResult result = session_.ConfirmPlan(plan);
    if (!result) {
        planProblems_ = result.reason;
        ending_ = Ending::PlanRefused;
        return;
    }
    const std::vector<std::string> lines = check::DescribePlan(plan, *session_.Results().configAtStart);
    // JSON gets the plan as one event with the text as a list; the plain output gets an event for
    // each line.
    if (out_.Json()) {
        out_.Event({}, Json{{"event", "plan"}, {"plan", records::PlanToJson(plan)}, {"text", lines}});
    } else {
        for (const std::string& line : lines) {
            out_.Event("plan: " + line, {});
        }
    }
    if (block_ != nullptr) {
        // Comes only after the session has accepted the plan. If the block does not answer, Block
        // has ended the session, and Run sees that without a result from here.
        Identify();
    }
}

void CheckDriver::Point() {
    // A copy, because the step is still needed for the report after the session has taken the
    // reading and moved on to the next point.
    const check::PointStep step = *session_.CurrentPoint();
    if (block_ != nullptr) {
        BlockPoint(step);
        return;
    }
    out_.Event(PointTitle(step), PointJson("point", step));
    if (readings_ != nullptr) {
        const std::vector<PointAnswer>& answers = step.asLeft ? readings_->asLeft : readings_->asFound;
        // The index counts from 0, so with three answers in the file index 3 is the first without
        // one. The check is cancelled, as no one is there to give the answer.
        if (static_cast<std::size_t>(step.index) >= answers.size()) {
            session_.Cancel("The readings file has no answer for the " + PointTitle(step) + ".");
            ending_ = Ending::CancelledByUser;
            return;
        }
        const PointAnswer& answer = answers[static_cast<std::size_t>(step.index)];
        if (answer.kind == PointAnswer::Kind::Skip) {
            SkipPoint(step);
            return;
        }
        // An answer that is neither a skip nor a reference leaves the reference alone, so the set
        // point stands, just as Enter does at the terminal.
        if (answer.kind == PointAnswer::Kind::Reference) {
            (void)session_.SetReference(answer.referenceC);
        }
    } else if (!AskReference(step)) {
        return;
    }
    Watch(step);
}

// True means that the reference is settled and the PV may be watched. False means that the point
// is over for this handler: skipped, gone back from, cancelled or ended.
bool CheckDriver::AskReference(const check::PointStep& step) {
    const std::string setPoint = FormatFixed(step.point.nominalC, DECIMALS_C);
    const std::string question = fmt::format(
        "  set the reference to {} °C and type the temperature it shows (Enter: {}; s skip, b back, c cancel): ",
        setPoint, setPoint);
    for (;;) {
        const auto line = AskLine(question);
        if (!line) {
            return false;
        }
        const std::string answer = Trim(*line);
        if (answer.empty()) {
            // Nothing is passed to the session here: without a typed reference it keeps the set
            // point.
            return true;
        }
        if (answer == "s") {
            SkipPoint(step);
            return false;
        }
        if (answer == "b") {
            if (GoBack()) {
                return false;
            }
            continue;
        }
        if (answer == "c") {
            if (ConfirmCancel()) {
                return false;
            }
            continue;
        }
        const auto reference = ParseDecimal(answer);
        if (!reference) {
            out_.Say("  type the reference's temperature in °C, such as " + setPoint + ", or Enter for the set point");
            continue;
        }
        const check::InputResult result = session_.SetReference(*reference);
        if (!result) {
            out_.Say("  " + result.reason);
            continue;
        }
        return true;
    }
}

void CheckDriver::Watch(const check::PointStep& step) {
    const auto start = Clock::now();
    const double settleS = session_.Results().plan.stability.settleS;
    // With a settle time of 30 s the limit is 600 s. It is used only with a readings file; at the
    // terminal a technician can take the reading or cancel at any time.
    const auto limit = std::chrono::duration<double>(settleS * kSettleLimitFactor);
    if (keys_ != nullptr) {
        out_.Say("  waiting for a steady PV: Enter takes the reading now, s skips the point, b goes back, c cancels");
    }
    for (;;) {
        if (Interrupted()) {
            return;
        }
        const std::string keys = Turn(kKeyWait);
        // Looked at again because Turn may just have read the PV and ended the session over it, or
        // been cut short by a stop. The lines below need a session that is still at this point.
        if (Interrupted()) {
            return;
        }
        ShowProgress(step);
        // The session can still refuse a reading from a settled PV; the watch then simply goes on.
        if (session_.Stability().settled && TakeReading(step)) {
            return;
        }
        // Keys act one by one, without Enter after them, and unknown ones do nothing. A key leaves
        // the loop only when the point is really over: a refused reading, a refused step back or a
        // cancel not confirmed goes on with the next key.
        for (const char key : keys) {
            switch (key) {
                case '\n':
                    if (TakeReading(step)) {
                        return;
                    }
                    break;
                case 's':
                case 'S':
                    SkipPoint(step);
                    return;
                case 'b':
                case 'B':
                    if (GoBack()) {
                        return;
                    }
                    break;
                case 'c':
                case 'C':
                case '\x1b':
                    if (ConfirmCancel()) {
                        return;
                    }
                    break;
                default:
                    break;
            }
        }
        // Tested after the settled PV and the keys, so a PV that becomes steady just at the limit
        // is still taken.
        if (readings_ != nullptr && Clock::now() - start > limit) {
            out_.EndProgress();
            const std::string reason =
                fmt::format("The PV did not settle within {} s at the {}: nobody was there to take the reading early.",
                            FormatFixed(limit.count(), 0), PointTitle(step));
            out_.Say(reason);
            session_.Cancel(reason);
            ending_ = Ending::NotSettled;
            return;
        }
    }
}

// False means that the session refused and the point is still open. The reason is said only when
// somebody is at the keys; without keys the loop in Watch just tries again.
bool CheckDriver::TakeReading(const check::PointStep& step) {
    const check::InputResult result = session_.TakeReading(NowMs());
    out_.EndProgress();
    if (!result) {
        if (keys_ != nullptr) {
            out_.Say("  " + result.reason);
        }
        return false;
    }
    // An accepted reading is added to the results of its own phase, so the last entry is this
    // point. The phase comes from the step as it was before, since the session may already be in
    // the next one.
    const auto& points = step.asLeft ? session_.Results().asLeft : session_.Results().asFound;
    ReportPoint(step, points.back());
    return true;
}

// Reports only when the session has accepted the skip; otherwise the last entry would belong to an
// earlier point, or the list could be empty.
void CheckDriver::SkipPoint(const check::PointStep& step) {
    out_.EndProgress();
    if (session_.Skip()) {
        const auto& points = step.asLeft ? session_.Results().asLeft : session_.Results().asFound;
        ReportPoint(step, points.back());
    }
}

void CheckDriver::ReportPoint(const check::PointStep& step, const check::PointResult& result, const Json& extra) {
    Json json = PointJson("reading", step);
    // Added before the status and the figures, so those keep their values if a name occurs in
    // both.
    for (const auto& [key, value] : extra.items()) {
        json[key] = value;
    }
    json["status"] = Name(result.status);
    // A skipped point has no figures, so its event ends with the status and a reader must not
    // expect reference_c or error_c.
    if (result.status == check::PointStatus::Skipped) {
        out_.Event(PointTitle(step) + ": skipped", json);
        return;
    }
    json["reference_c"] = result.referenceC;
    // Rounded to the same decimals as the text, so that the JSON and the printed line do not show
    // two different numbers for one reading.
    json["reading_c"] = check::RoundTo(result.readingC, DECIMALS_C);
    json["error_c"] = check::RoundTo(result.errorC, DECIMALS_C);
    json["error_percent_of_span"] = check::RoundTo(result.errorPercentOfSpan, check::DECIMALS_PERCENT);
    json["early"] = result.early;
    out_.Event(fmt::format("{}: reference {}, reading {}, error {} °C ({} % of span){}: {}", PointTitle(step),
                           C(result.referenceC), C(result.readingC), FormatSigned(result.errorC, DECIMALS_C),
                           FormatSigned(result.errorPercentOfSpan, check::DECIMALS_PERCENT),
                           result.early ? ", taken early" : "", Name(result.status)),
               json);
}

void CheckDriver::ShowProgress(const check::PointStep& step) {
    const check::StabilityStatus status = session_.Stability();
    const check::StabilitySettings& stability = session_.Results().plan.stability;
    // A progress of 0.52 gives 10.4 and so 10 marks of 20. The clamp is needed because a count
    // below 0 or above 20 would make one of the two strings below ask for a negative length, which
    // turns into a huge one.
    const int filled = std::clamp(static_cast<int>(std::lround(status.progress * kBarWidth)), 0, kBarWidth);
    // Rounded down, so the full time is shown only when it has been reached: 0.99 of 30 s is 29.7
    // and shows as 29.
    const double steadyS = std::floor(status.progress * stability.settleS);
    out_.Progress(fmt::format("  [{}{}] PV {}  band {} °C  steady {} of {} s", std::string(filled, '#'),
                              std::string(kBarWidth - filled, '-'), lastPv_ ? C(*lastPv_) : std::string("--"),
                              FormatFixed(stability.bandC, DECIMALS_C), FormatFixed(steadyS, 0),
                              FormatFixed(stability.settleS, 0)),
                  Json{{"event", "pv"},
                       {"phase", step.asLeft ? "as-left" : "as-found"},
                       {"point", step.index + 1},
                       {"pv_c", lastPv_ ? Json(check::RoundTo(*lastPv_, DECIMALS_C)) : Json(nullptr)},
                       {"steady_s", steadyS},
                       {"settle_s", stability.settleS},
                       {"band_c", stability.bandC},
                       {"settled", status.settled}});
}

void CheckDriver::Correction() {
    // A copy, because going back or answering changes the session's results while the proposal is
    // still in use here.
    const check::CorrectionProposal proposal = *session_.Results().proposal;
    const std::string text = check::DescribeCorrection(proposal, session_.Results().plan);
    out_.Event("correction: " + text, Json{{"event", "correction"},
                                           {"advice", Name(proposal.advice)},
                                           {"tenths", proposal.tenths},
                                           {"brings_into_tolerance", proposal.bringsIntoTolerance},
                                           {"text", text}});
    // A proposal that cannot be sent is declined without a question, so that the session can go on
    // to its next step.
    if (!check::CanSend(proposal)) {
        (void)session_.DeclineCorrection();
        return;
    }
    bool send = false;
    if (block_ != nullptr && readings_ == nullptr) {
        // Nobody is asked at a check against a block: the correction goes out when a point failed.
        send = proposal.advice == check::CorrectionAdvice::Proposed;
    } else if (readings_ != nullptr) {
        // Send sends whatever CanSend let through; IfFailed sends only when the advice is
        // Proposed. With any other sendable advice the first gives true and the second false.
        send =
            readings_->correction == CorrectionAnswer::Send || (readings_->correction == CorrectionAnswer::IfFailed &&
                                                                proposal.advice == check::CorrectionAdvice::Proposed);
    } else {
        const std::string question =
            fmt::format("  send {} to the transmitter? [y/N] (b back to the last point, c cancel): ",
                        check::FormatCorrection(proposal.tenths));
        for (;;) {
            const auto line = AskLine(question);
            if (!line) {
                return;
            }
            const std::string answer = Trim(*line);
            // Enter means no, as the capital N in the question says, so a correction is never sent
            // by an idle key press.
            if (Yes(answer) || answer.empty() || No(answer)) {
                send = Yes(answer);
                break;
            }
            if (answer == "b") {
                if (GoBack()) {
                    return;
                }
            } else if (answer == "c") {
                if (ConfirmCancel()) {
                    return;
                }
            } else {
                out_.Say("  type y to send it, n or Enter not to");
            }
        }
    }
    // Accepting only tells the session. The frame goes out as an action in the next Carry, where a
    // failing port is dealt with.
    if (send) {
        (void)session_.AcceptCorrection();  // sendable, as CanSend said
        return;
    }
    (void)session_.DeclineCorrection();
    out_.Event("correction: not sent", Json{{"event", "correction-declined"}});
}

void CheckDriver::LoopPoint() {
    // The current is not forced here: that is an action performed by Carry. The step is copied
    // because the report below needs it after the session has moved on.
    const check::LoopStep step = *session_.CurrentLoopPoint();
    // The unit decides the wording of the question, the decimals and the example in the hint, so a
    // value in mA and one in °C are each shown in their own form.
    const bool milliampere = step.unit == check::LoopUnit::Milliampere;
    const std::string unit = milliampere ? "mA" : "°C";
    const int decimals = milliampere ? check::DECIMALS_MA : DECIMALS_C;
    const std::string title =
        fmt::format("loop, point {} of {}: {} mA", step.index + 1, step.count, FormatFixed(step.currentMa, 1));
    out_.Event(fmt::format("{} forced, expected {} {}", title, FormatFixed(step.expected, decimals), unit),
               Json{{"event", "loop-point"},
                    {"point", step.index + 1},
                    {"of", step.count},
                    {"current_ma", step.currentMa},
                    {"unit", Name(step.unit)},
                    {"expected", check::RoundTo(step.expected, decimals)}});
    if (readings_ != nullptr) {
        const auto index = static_cast<std::size_t>(step.index);
        if (index >= readings_->loop.size()) {
            session_.Cancel("The readings file has no answer for loop point " + std::to_string(step.index + 1) + ".");
            ending_ = Ending::CancelledByUser;
            return;
        }
        const LoopAnswer& answer = readings_->loop[index];
        (void)(answer.skip ? session_.Skip() : session_.LoopReading(answer.shown));
    } else {
        const std::string question = milliampere
                                         ? "  what does the meter show (mA)? (s skip, b back, c cancel): "
                                         : "  what does the control system show (°C)? (s skip, b back, c cancel): ";
        for (;;) {
            const auto line = AskLine(question);
            if (!line) {
                return;
            }
            const std::string answer = Trim(*line);
            if (answer == "s") {
                (void)session_.Skip();
                break;
            }
            if (answer == "b") {
                if (GoBack()) {
                    return;
                }
                continue;
            }
            if (answer == "c") {
                if (ConfirmCancel()) {
                    return;
                }
                continue;
            }
            const auto shown = ParseDecimal(answer);
            if (!shown) {
                out_.Say(
                    fmt::format("  type what it shows in {}, such as {}", unit, FormatFixed(step.expected, decimals)));
                continue;
            }
            (void)session_.LoopReading(*shown);
            break;
        }
    }
    // Back, cancel and an ended session have returned above; what comes here has passed a skip or
    // a value to the session, and the last loop result is reported as this point.
    const check::LoopPointResult& result = session_.Results().loop.back();
    Json json{{"event", "loop-reading"},
              {"point", step.index + 1},
              {"of", step.count},
              {"current_ma", result.currentMa},
              {"status", Name(result.status)}};
    if (result.status == check::PointStatus::Skipped) {
        out_.Event(title + ": skipped", json);
        return;
    }
    json["shown"] = result.shown;
    json["error_percent_of_span"] = check::RoundTo(result.errorPercentOfSpan, check::DECIMALS_PERCENT);
    out_.Event(fmt::format("{}: shown {} {}, error {} % of span: {}", title, FormatFixed(result.shown, decimals), unit,
                           FormatSigned(result.errorPercentOfSpan, check::DECIMALS_PERCENT), Name(result.status)),
               json);
}

void CheckDriver::Alarm() {
    const check::AlarmCurrent current = session_.Results().alarm.current;
    out_.Event(fmt::format("alarm: {} forced", check::AlarmCurrentText(current)),
               Json{{"event", "alarm"}, {"current_ma", records::AlarmMilliamperes(current)}});
    if (readings_ != nullptr) {
        // A readings file without an alarm answer skips the step, so the record shows it as
        // skipped and not as an alarm that failed.
        switch (readings_->alarm.value_or(AlarmAnswer::Skip)) {
            case AlarmAnswer::Raised:
                (void)session_.AlarmAnswer(true);
                break;
            case AlarmAnswer::NotRaised:
                (void)session_.AlarmAnswer(false);
                break;
            case AlarmAnswer::Skip:
                (void)session_.Skip();
                break;
        }
    } else {
        for (;;) {
            const auto line = AskLine("  did the control system raise its alarm? [y/n] (s skip, b back, c cancel): ");
            if (!line) {
                return;
            }
            const std::string answer = Trim(*line);
            // Enter is no answer here, unlike at the correction: either answer counts in the
            // result, so it has to be typed. As one of the two has matched, a false from Yes in
            // the call below means no.
            if (Yes(answer) || No(answer)) {
                (void)session_.AlarmAnswer(Yes(answer));
                break;
            }
            if (answer == "s") {
                (void)session_.Skip();
                break;
            }
            if (answer == "b") {
                if (GoBack()) {
                    return;
                }
            } else if (answer == "c") {
                if (ConfirmCancel()) {
                    return;
                }
            } else {
                out_.Say("  type y if it did, n if it did not");
            }
        }
    }
    const check::AlarmOutcome outcome = session_.Results().alarm.outcome;
    // The name of this outcome is made for JSON, so the text for people writes it out; the event
    // below keeps the name itself.
    out_.Event("alarm: " + std::string(outcome == check::AlarmOutcome::NotRaised ? "not raised" : Name(outcome)),
               Json{{"event", "alarm-answer"}, {"outcome", Name(outcome)}});
}

// ---- the dry block ------------------------------------------------------------------------------------

template <typename Call>
bool CheckDriver::Block(const Call& call) {
    // Runs one exchange with the block and turns an exception into the end of the session. After
    // false the session has ended and the caller only has to return. A block in use implies
    // request_.block, whose port is read here without a test.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        // A block that fails ends the check as a lost transmitter does, and says why.
        out_.EndProgress();
        const std::string reason =
            fmt::format("The dry block on COM{} failed: {}", request_.block->port, std::string(e.what()));
        out_.Say(reason);
        // An exchange broken off by a stop also arrives as an exception; asking for the stop first
        // records the check as stopped and not as a failure of the block.
        if (StopRequested()) {
            CancelForStop();
        } else {
            Fail(reason, Ending::DeviceFailed);
        }
        return false;
    }
}

void CheckDriver::Identify() {
    // Set before the call, so a block that fails while it is asked still counts as spoken to, and
    // LeaveBlock tries to bring it to its safe set point.
    blockSpoken_ = true;
    std::string reply;
    if (!Block([&] { reply = block_->Identify(); })) {
        return;
    }
    // The reply is kept as it came, because the caller makes the record's entry for the standard
    // from it; only the printable form is shown.
    identification_ = reply;
    const std::string shown = check::PrintableIdentification(reply);
    out_.Event(
        fmt::format("dry block on COM{}: {} (profile {})", request_.block->port, shown, block_->UsedProfile().name),
        Json{{"event", "block"},
             {"port", "COM" + std::to_string(request_.block->port)},
             {"identification", shown},
             {"profile", block_->UsedProfile().name},
             {"stability_flag", !block_->UsedProfile().readStability.empty()}});
}

void CheckDriver::BlockPoint(const check::PointStep& step) {
    const double setpoint = step.point.nominalC;
    Json title = PointJson("point", step);
    title["block_setpoint_c"] = setpoint;
    out_.Event(PointTitle(step) + ": the dry block is set to it", title);
    // The ramp starts where the block is: its last reading, or at the first point a reading now.
    double from = lastBlockC_.value_or(0.0);
    if ((!lastBlockC_ && !Block([&] { from = block_->Temperature(); })) ||
        !Block([&] { block_->SetSetpoint(setpoint); })) {
        return;
    }
    // Remembered only after the block has taken it, so LeaveBlock does not name a set point that
    // was refused.
    blockSetpoint_ = setpoint;
    const check::StabilitySettings& stability = session_.Results().plan.stability;
    // The time limit is worked out from the way the block has to go: from 50 to 100 °C it is given
    // a ramp of 50 degrees, and the settling rules of the plan.
    check::PointWait wait(stability, setpoint, NowMs(), check::PointTimeLimitMs(stability, from, setpoint));
    // Due at once, so the first turn of the loop already has a temperature for the wait to judge.
    auto nextPoll = Clock::now();
    for (;;) {
        if (Interrupted()) {
            return;
        }
        if (Clock::now() >= nextPoll) {
            double temperature = 0.0;
            std::optional<bool> stable;
            if (!Block([&] {
                    temperature = block_->Temperature();
                    stable = block_->Stable();
                })) {
                return;
            }
            // The block has its own pace here while Turn keeps that of the PV, so a slow block
            // does not change when the next PV is due. The temperature kept below is where the
            // ramp of the next point starts.
            nextPoll = Clock::now() + kBlockPoll;
            lastBlockC_ = temperature;
            if (wait.AddBlock(NowMs(), temperature, stable) != check::StabilityInput::Taken) {
                const std::string reason =
                    fmt::format("The dry block on COM{} gave a temperature that is no reading.", request_.block->port);
                out_.Say(reason);
                Fail(reason, Ending::DeviceFailed);
                return;
            }
        }
        // Brings both sides together: the block's readings gathered in wait and the PV's stability
        // from the session. Ready is the only state in which a reading is taken.
        const check::PointWaitStatus status = wait.Status(NowMs(), session_.Stability());
        ShowBlockProgress(step, status);
        // The block's reference has to be with the session before the reading is taken, since the
        // error is reckoned from it. If the reading is refused, nothing is reported and the loop
        // goes on within the same time limit.
        if (status.state == check::PointWaitState::Ready) {
            (void)session_.SetReference(status.referenceC);
            const check::InputResult taken = session_.TakeReading(NowMs());
            out_.EndProgress();
            if (taken) {
                const auto& points = step.asLeft ? session_.Results().asLeft : session_.Results().asFound;
                ReportPoint(step, points.back(),
                            Json{{"reference_from", "block"}, {"block_readings", status.referenceCount}});
                return;
            }
            // The PV went stale meanwhile: its wait starts again.
        } else if (status.state == check::PointWaitState::TimedOut) {
            out_.EndProgress();
            const std::string reason = fmt::format("At the {}: {}", PointTitle(step), status.reason);
            out_.Say(reason);
            session_.Cancel(reason);
            ending_ = Ending::NotSettled;
            return;
        }
        // Sleeps until the next poll of the block, or less when a PV is due. With 250.3 ms left it
        // asks for 251 ms; when the poll is overdue the difference is negative, and the 1 ms keeps
        // the wait positive.
        const std::string keys = Turn(std::max(std::chrono::milliseconds(1),
                                               std::chrono::ceil<std::chrono::milliseconds>(nextPoll - Clock::now())));
        // Only the cancel keys count here; there is no early reading, skip or step back at the
        // block. While the question stands the PV goes on being read but the block is not, and it
        // is polled again once the loop resumes.
        if (keys.find_first_of("cC\x1b") != std::string::npos && ConfirmCancel()) {
            return;
        }
    }
}

void CheckDriver::ShowBlockProgress(const check::PointStep& step, const check::PointWaitStatus& status) {
    const check::StabilityStatus pv = session_.Stability();
    const check::StabilitySettings& stability = session_.Results().plan.stability;
    // Three cases: a block without a flag shows nothing here and null in the JSON, which is not
    // the same as a flag that says not stable.
    const std::string flag = status.blockFlag ? (*status.blockFlag ? " (flag: stable)" : " (flag: not stable)") : "";
    const std::string block = status.blockSteady ? "steady" : "not steady";
    // Both parts are measured against the same settle time: with 30 s, a progress of 0.5 for the
    // PV shows 15 s and 0.25 for the block shows 7 s, rounded down from 7.5.
    const double pvSteadyS = std::floor(pv.progress * stability.settleS);
    const double blockSteadyS = std::floor(status.blockProgress * stability.settleS);
    out_.Progress(
        fmt::format("  block {} -> {} {}{}, {} of {} s  PV {} {}  {} of {} s", C(step.point.nominalC),
                    status.blockC ? C(*status.blockC) : std::string("--"), block, flag, FormatFixed(blockSteadyS, 0),
                    FormatFixed(stability.settleS, 0), lastPv_ ? C(*lastPv_) : std::string("--"),
                    pv.settled ? "settled" : "settling", FormatFixed(pvSteadyS, 0), FormatFixed(stability.settleS, 0)),
        Json{{"event", "pv"},
             {"phase", step.asLeft ? "as-left" : "as-found"},
             {"point", step.index + 1},
             {"pv_c", lastPv_ ? Json(check::RoundTo(*lastPv_, DECIMALS_C)) : Json(nullptr)},
             {"steady_s", pvSteadyS},
             {"settle_s", stability.settleS},
             {"band_c", stability.bandC},
             {"settled", pv.settled},
             {"block_setpoint_c", step.point.nominalC},
             {"block_c", status.blockC ? Json(check::RoundTo(*status.blockC, DECIMALS_C)) : Json(nullptr)},
             {"block_stable", status.blockFlag ? Json(*status.blockFlag) : Json(nullptr)},
             {"block_steady", status.blockSteady},
             {"block_steady_s", blockSteadyS},
             {"elapsed_s", status.elapsedMs / 1000},
             {"limit_s", status.limitMs / 1000}});
}

void CheckDriver::LeaveBlock() {
    if (block_ == nullptr || !blockSpoken_) {
        // The check ended before the block was spoken to: it is where it was.
        return;
    }
    const std::string port = "COM" + std::to_string(request_.block->port);
    const std::optional<double>& safe = request_.block->safeSetpointC;
    // Without a safe set point the block is sent nothing and stays hot or cold as it is. The event
    // then gives the set point it was left at, or null when none was ever taken.
    if (!safe) {
        out_.Event(blockSetpoint_ ? fmt::format("dry block: left at its set point {}", C(*blockSetpoint_))
                                  : std::string("dry block: left as it was"),
                   Json{{"event", "block-left"},
                        {"port", port},
                        {"setpoint_c", blockSetpoint_ ? Json(*blockSetpoint_) : Json(nullptr)}});
        return;
    }
    // Caught here and not through Block, because the session has ended and could take no failure
    // any more. The check keeps its own ending; the message alone tells that the block may still
    // be at its last set point.
    try {
        block_->SetSetpoint(*safe);
        blockSetpoint_ = safe;
        out_.Event(fmt::format("dry block: set to its safe set point {}", C(*safe)),
                   Json{{"event", "block-safe"}, {"port", port}, {"setpoint_c", *safe}});
    } catch (const std::exception& e) {
        const std::string reason =
            fmt::format("the dry block on {} could not be set to its safe set point {}: {}", port, C(*safe), e.what());
        ReportError(out_.Json(), reason, EXIT_DEVICE);
    }
}

}  // namespace cli
