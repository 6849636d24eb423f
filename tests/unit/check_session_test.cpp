/*
 * Drives a whole check session through its steps, from reading the configuration to the verdict,
 * without a device or real time. The session queues actions; Bench takes them, plays the
 * transmitter and the clock, and feeds readings and answers back as session inputs. Each input may
 * queue new actions, so the tests call Carry() after it, or leave that out on purpose to inspect
 * what is queued. The tests cover the normal run, an adjustment, cancelling, a driver error, going
 * back, and refused or skipped inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/session.h"

namespace {

using namespace check;

constexpr Action Do(ActionKind kind, int value = 0) {
    return {kind, value};
}
constexpr Action kReadConfig = Do(ActionKind::ReadConfiguration);
constexpr Action kStart = Do(ActionKind::StartMonitoring);
constexpr Action kStop = Do(ActionKind::StopMonitoring);
constexpr Action kExit = Do(ActionKind::ExitLoopTest);
// The current is in tenths of a milliampere: 40 is 4.0 mA and 208 is 20.8 mA.
constexpr Action Force(int tenths) {
    return Do(ActionKind::ForceCurrent, tenths);
}

CheckPlan QuickPlan() {
    CheckPlan plan;
    // The second value is the window in seconds. Two readings one second apart fill a third of it,
    // and four fill it.
    plan.stability = {0.20, 3.0, 5.0};
    return plan;
}

// A driver with a transmitter on a dry block: it carries out the session's actions as the dialog
// would (refusing any command but the PV's while monitoring) and keeps what the transmitter does.
struct Bench {
    // The plan given here is the basis of the one that the session proposes, so a test can drop
    // parts of the check before it starts.
    explicit Bench(CheckPlan plan = QuickPlan()) : session(std::move(plan)) {}

    CheckSession session;
    DeviceConfig config{8, 0, 100, AlarmCurrent::High};
    double errorC = 0.1;       // the PV minus the block's temperature, without correction
    int correctionTenths = 0;  // the corrections in force; they add up
    // When false, the session stays in the step that waits for the configuration, and the test can
    // answer by itself.
    bool answerConfiguration = true;
    bool monitoring = false;
    // Empty while no loop test is active; otherwise the current last forced, in tenths of a
    // milliampere.
    std::optional<int> forcedTenths;
    // A simulated clock. Watch() and Wait actions move it, so no test sleeps.
    std::int64_t nowMs = 1000;
    std::vector<Action> log;

    // Carries out the queued actions in order. The configuration is answered only after the batch
    // is through, because the answer makes the session go on and queue more, which the nested call
    // then carries. A failed ASSERT in a Bench method leaves that method only, not the test that
    // called it.
    void Carry() {
        bool readConfiguration = false;
        for (const Action& a : session.TakeActions()) {
            log.push_back(a);
            // Stopping and waiting are the only actions allowed while monitoring runs, so the
            // session must put StopMonitoring ahead of a forced current, a correction or a
            // configuration read.
            if (a.kind != ActionKind::StopMonitoring && a.kind != ActionKind::Wait) {
                EXPECT_FALSE(monitoring) << "the dialog refuses this while monitoring: " << static_cast<int>(a.kind);
            }
            switch (a.kind) {
                case ActionKind::ReadConfiguration:
                    readConfiguration = true;
                    break;
                case ActionKind::StartMonitoring:
                    // The loop test must have been left before PV monitoring begins.
                    EXPECT_FALSE(forcedTenths.has_value());
                    monitoring = true;
                    break;
                case ActionKind::StopMonitoring:
                    EXPECT_TRUE(monitoring);
                    monitoring = false;
                    break;
                case ActionKind::SendCorrection:
                    // Added, not assigned: sending -8 on top of 3 leaves -5 in force.
                    correctionTenths += a.value;
                    break;
                case ActionKind::Wait:
                    nowMs += a.value;
                    break;
                case ActionKind::ForceCurrent:
                    forcedTenths = a.value;
                    break;
                case ActionKind::ExitLoopTest:
                    forcedTenths.reset();
                    break;
            }
        }
        if (readConfiguration && answerConfiguration) {
            ASSERT_TRUE(session.ConfigurationRead(config));
            Carry();
        }
    }

    // Goes from a new session to the first as-found point with monitoring on. It needs
    // answerConfiguration to be true, or the plan is never reached.
    void Start() {
        Carry();
        ASSERT_EQ(session.CurrentStep(), Step::ConfirmPlan);
        ASSERT_TRUE(session.ConfirmPlan(session.ProposedPlan()));
        Carry();
    }

    // PV readings once a second while the block holds the point's set point.
    void Watch(int readings) {
        ASSERT_TRUE(monitoring);
        // The PV is made from the nominal temperature, so a typed reference changes the error but
        // not the readings.
        const double block = session.CurrentPoint()->point.nominalC;
        for (int i = 0; i < readings; ++i) {
            ASSERT_TRUE(session.PvReading(nowMs, block + errorC + correctionTenths / 10.0));
            // The clock moves on after each reading, so on return it stands one second past the
            // last one. Four readings span three seconds, which is the full window.
            nowMs += 1000;
        }
    }

    void ReadPoint() {
        Watch(4);
        ASSERT_TRUE(session.TakeReading(nowMs));
        Carry();
    }

    // Ends when the session has no current point. The correction step has none, so as-found and
    // as-left points need a call each.
    void ReadAllPoints() {
        while (session.CurrentPoint()) {
            ReadPoint();
        }
    }

    void ReadLoop() {
        // Each reading equals the expected value, so these loop points have no error. The actions
        // of the step before must have been carried, or forcedTenths does not match yet.
        while (const auto loop = session.CurrentLoopPoint()) {
            ASSERT_EQ(forcedTenths, std::lround(loop->currentMa * 10));
            ASSERT_TRUE(session.LoopReading(loop->expected));
            Carry();
        }
    }
};

TEST(CheckSession, HappyPath) {
    Bench b;
    b.Start();
    // The proposed points divide the range of 0 to 100 °C into quarters.
    EXPECT_EQ(b.session.Results().plan.upPointsC, (std::vector<double>{0, 25, 50, 75, 100}));
    ASSERT_EQ(b.session.CurrentStep(), Step::AsFound);
    b.Watch(2);
    // Two readings are one second apart, a third of the three-second window.
    EXPECT_NEAR(b.session.Stability().progress, 1.0 / 3.0, 1e-9);
    b.Watch(2);
    EXPECT_TRUE(b.session.Stability().settled);
    ASSERT_TRUE(b.session.TakeReading(b.nowMs));
    b.ReadAllPoints();

    ASSERT_EQ(b.session.CurrentStep(), Step::Correction);
    EXPECT_EQ(b.session.Results().proposal->advice, CorrectionAdvice::OnRequest);
    // An error of 0.1 °C at all points passes, so a correction of -0.1 °C is offered but not
    // urged.
    EXPECT_EQ(b.session.Results().proposal->tenths, -1);
    ASSERT_TRUE(b.session.DeclineCorrection());
    b.Carry();
    ASSERT_EQ(b.session.CurrentStep(), Step::Loop);
    b.ReadLoop();
    ASSERT_EQ(b.session.CurrentStep(), Step::Alarm);
    ASSERT_TRUE(b.session.AlarmAnswer(true));
    b.Carry();

    ASSERT_EQ(b.session.CurrentStep(), Step::Done);
    // Monitoring runs through all as-found points and stops once, before the loop part. Each
    // forced current replaces the one before without leaving the loop test, which is left once,
    // after the alarm current and before the last configuration read.
    const std::vector<Action> expected = {kReadConfig, kStart,     kStop,      Force(40), Force(80),  Force(120),
                                          Force(160),  Force(200), Force(208), kExit,     kReadConfig};
    EXPECT_EQ(b.log, expected);
    const CheckResults& r = b.session.Results();
    ASSERT_EQ(r.asFound.size(), 5U);
    for (const PointResult& p : r.asFound) {
        EXPECT_EQ(p.status, PointStatus::Pass);
        EXPECT_DOUBLE_EQ(p.errorC, 0.1);
        EXPECT_FALSE(p.early);
        EXPECT_EQ(p.readingCount, 4);
        EXPECT_DOUBLE_EQ(p.windowS, 3.0);
    }
    EXPECT_TRUE(r.asLeft.empty());
    EXPECT_FALSE(r.correctionSentTenths.has_value());
    EXPECT_EQ(r.loop.size(), 5U);
    EXPECT_EQ(r.alarm, (AlarmStepResult{AlarmCurrent::High, AlarmOutcome::Raised}));
    EXPECT_EQ(r.configAtEnd, r.configAtStart);
    EXPECT_EQ(r.verdict.verdict, Verdict::Pass);
    // Nothing is queued after the end, and a late Cancel must not change the verdict.
    EXPECT_TRUE(b.session.TakeActions().empty());
    EXPECT_FALSE(b.session.Cancel());  // the check has ended
    EXPECT_EQ(b.session.Results().verdict.verdict, Verdict::Pass);
}

TEST(CheckSession, FailingAsFoundCorrectedThenPassingAsLeft) {
    Bench b;
    b.errorC = 0.5;
    b.correctionTenths = 3;  // an earlier correction still in force: the PV reads 0.8 °C high
    b.Start();
    b.ReadAllPoints();
    ASSERT_EQ(b.session.CurrentStep(), Step::Correction);
    const CorrectionProposal proposal = *b.session.Results().proposal;
    EXPECT_EQ(proposal.advice, CorrectionAdvice::Proposed);
    // The proposal comes from the measured 0.8 °C, without regard to the 0.3 °C already in force,
    // because the transmitter adds the new amount to it.
    EXPECT_EQ(proposal.tenths, -8);
    EXPECT_TRUE(proposal.bringsIntoTolerance);

    // Marks the end of the log so that only what AcceptCorrection adds is compared. Monitoring had
    // already stopped when the as-found points ended, so no stop comes first, and the wait lies
    // between the correction and the first as-left reading.
    const std::size_t before = b.log.size();
    ASSERT_TRUE(b.session.AcceptCorrection());
    b.Carry();
    EXPECT_EQ(
        std::vector<Action>(b.log.begin() + static_cast<std::ptrdiff_t>(before), b.log.end()),
        (std::vector<Action>{Do(ActionKind::SendCorrection, -8), Do(ActionKind::Wait, CORRECTION_WAIT_MS), kStart}));
    // 3 - 8 = -5 tenths, which cancels the transmitter's own error of 0.5 °C.
    EXPECT_EQ(b.correctionTenths, -5);
    ASSERT_EQ(b.session.CurrentStep(), Step::AsLeft);
    EXPECT_TRUE(b.session.CurrentPoint()->asLeft);
    // The as-found points describe the transmitter before the correction, so they can no longer be
    // read again.
    const InputResult back = b.session.Back();
    EXPECT_FALSE(back);
    EXPECT_NE(back.reason.find("correction has been sent"), std::string::npos);

    b.ReadAllPoints();
    b.ReadLoop();
    ASSERT_TRUE(b.session.AlarmAnswer(true));
    b.Carry();
    const CheckResults& r = b.session.Results();
    ASSERT_EQ(b.session.CurrentStep(), Step::Done);
    EXPECT_EQ(r.correctionSentTenths, -8);
    // The as-found results stay as measured after the adjustment.
    for (const PointResult& p : r.asFound) {
        EXPECT_EQ(p.status, PointStatus::Fail);
        EXPECT_DOUBLE_EQ(p.errorC, 0.8);
    }
    ASSERT_EQ(r.asLeft.size(), 5U);
    for (const PointResult& p : r.asLeft) {
        EXPECT_EQ(p.status, PointStatus::Pass);
        EXPECT_DOUBLE_EQ(p.errorC, 0.0);
    }
    EXPECT_EQ(r.verdict.verdict, Verdict::PassAfterAdjustment);
    EXPECT_FALSE(r.verdict.asFoundPassed);
}

struct CancelCase {
    const char* name;
    // Brings a fresh Bench to the step. A failed ASSERT inside leaves only this function, so the
    // test checks the step again afterwards.
    std::function<void(Bench&)> reach;
    Step step;
    // What Cancel must queue: a stop if monitoring was handed to the driver, an exit if a current
    // was, and otherwise nothing.
    std::vector<Action> finalActions;
};

TEST(CheckSession, CancelAtEachStepReleasesWhatTheDriverWasHanded) {
    const CancelCase cases[] = {
        {"waiting for the configuration",
         [](Bench& b) {
             // Set before Carry(), which would otherwise answer at once and move on to the plan.
             b.answerConfiguration = false;
             b.Carry();
         },
         Step::ReadConfiguration,
         {}},
        {"confirming the plan", [](Bench& b) { b.Carry(); }, Step::ConfirmPlan, {}},
        {"an as-found point",
         [](Bench& b) {
             b.Start();
             b.ReadPoint();
             b.Watch(2);
         },
         Step::AsFound,
         {kStop}},
        {"the correction",
         [](Bench& b) {
             b.Start();
             b.ReadAllPoints();
         },
         Step::Correction,
         {}},
        {"an as-left point",
         [](Bench& b) {
             b.errorC = 0.9;
             b.Start();
             b.ReadAllPoints();
             ASSERT_TRUE(b.session.AcceptCorrection());
             b.Carry();
         },
         Step::AsLeft,
         {kStop}},
        {"a loop point",
         [](Bench& b) {
             b.Start();
             b.ReadAllPoints();
             ASSERT_TRUE(b.session.DeclineCorrection());
             b.Carry();
             // Moves on to the second loop point, so the cancel meets a loop test that has already
             // changed its current.
             ASSERT_TRUE(b.session.LoopReading(4.0));
             b.Carry();
         },
         Step::Loop,
         {kExit}},
        {"a loop point forced but not yet handed to the driver",
         [](Bench& b) {
             b.Start();
             b.ReadAllPoints();
             // Carry() is left out on purpose. The forced current is still queued, so Cancel drops
             // it, and there is no loop test to leave.
             ASSERT_TRUE(b.session.DeclineCorrection());
         },
         Step::Loop,
         {}},
        {"the alarm step",
         [](Bench& b) {
             b.Start();
             b.ReadAllPoints();
             ASSERT_TRUE(b.session.DeclineCorrection());
             b.Carry();
             b.ReadLoop();
         },
         Step::Alarm,
         {kExit}},
        {"reading the configuration at the end",
         [](Bench& b) {
             b.Start();
             b.ReadAllPoints();
             ASSERT_TRUE(b.session.DeclineCorrection());
             b.Carry();
             b.ReadLoop();
             ASSERT_TRUE(b.session.AlarmAnswer(false));
             // The batch carried next leaves the loop test and asks for the configuration, so
             // nothing remains to release while the session waits.
             b.answerConfiguration = false;
             b.Carry();
         },
         Step::ReadFinalConfiguration,
         {}},
    };
    for (const auto& c : cases) {
        Bench b;
        c.reach(b);
        ASSERT_EQ(b.session.CurrentStep(), c.step) << c.name;
        ASSERT_TRUE(b.session.Cancel()) << c.name;
        // Compares the whole queue, so actions left over from before the cancel would fail here.
        EXPECT_EQ(b.session.TakeActions(), c.finalActions) << c.name;
        EXPECT_EQ(b.session.CurrentStep(), Step::Cancelled) << c.name;
        EXPECT_TRUE(b.session.Results().cancelled) << c.name;
        EXPECT_EQ(b.session.Results().verdict.verdict, Verdict::Cancelled) << c.name;
        EXPECT_EQ(b.session.Results().cancelReason, "Cancelled by the technician.") << c.name;
        const InputResult skip = b.session.Skip();
        EXPECT_FALSE(skip) << c.name;
        EXPECT_EQ(skip.reason, "The check has ended.") << c.name;
    }
}

TEST(CheckSession, DriverErrorEndsTheCheckAndReleasesTheLoop) {
    Bench b;
    b.errorC = 0.9;
    b.Start();
    b.ReadAllPoints();
    ASSERT_TRUE(b.session.AcceptCorrection());
    b.Carry();
    // Reads four of the five as-left points; the last is taken by hand below so that its batch
    // does not go through Carry().
    for (int i = 0; i < 4; ++i) {
        b.ReadPoint();
    }
    b.Watch(4);
    ASSERT_TRUE(b.session.TakeReading(b.nowMs));
    // The driver takes the batch that ends the as-left points and fails at its second action.
    EXPECT_EQ(b.session.TakeActions(), (std::vector<Action>{kStop, Force(40)}));
    ASSERT_TRUE(b.session.DriverError("COM3: the port is gone (code 1167)."));
    // The session cannot know how far the driver got, so a forced current that was handed over
    // counts as active and is released. Monitoring is not stopped a second time.
    EXPECT_EQ(b.session.TakeActions(), (std::vector<Action>{kExit}));
    const CheckResults& r = b.session.Results();
    EXPECT_EQ(r.verdict.verdict, Verdict::Cancelled);
    EXPECT_EQ(r.cancelReason, "COM3: the port is gone (code 1167).");
    EXPECT_EQ(r.correctionSentTenths, -9);
    // Results gathered before the error are kept, as is the correction that was sent.
    EXPECT_EQ(r.asLeft.size(), 5U);
}

TEST(CheckSession, BackGoesToThePreviousPointUntilTheCorrectionIsSent) {
    Bench b;
    b.Start();
    EXPECT_FALSE(b.session.Back());  // the first point
    b.ReadPoint();
    b.ReadPoint();
    // The index counts from 0, so two readings lead to the third point.
    ASSERT_EQ(b.session.CurrentPoint()->index, 2);
    ASSERT_TRUE(b.session.SetReference(50.3));
    ASSERT_TRUE(b.session.Back());
    EXPECT_EQ(b.session.CurrentPoint()->index, 1);
    // The reference was typed for the point that was left, so it does not carry over to the one
    // before.
    EXPECT_FALSE(b.session.CurrentPoint()->referenceTyped);
    // Going back discards the result of the point that is to be read again.
    EXPECT_EQ(b.session.Results().asFound.size(), 1U);
    EXPECT_EQ(b.session.Stability().count, 0);  // the wait starts again
    b.ReadAllPoints();

    // From the correction back to the last point: monitoring starts again.
    ASSERT_EQ(b.session.CurrentStep(), Step::Correction);
    ASSERT_TRUE(b.session.Back());
    b.Carry();
    EXPECT_EQ(b.log.back(), kStart);
    EXPECT_EQ(b.session.CurrentPoint()->index, 4);
    EXPECT_EQ(b.session.Results().asFound.size(), 4U);
    // The proposal was based on all five points, so it is dropped and made anew once the last is
    // read again.
    EXPECT_FALSE(b.session.Results().proposal.has_value());
    b.ReadPoint();
    ASSERT_TRUE(b.session.DeclineCorrection());
    b.Carry();

    // Loop points: Back forces the previous current again; from the alarm step to the last loop point.
    EXPECT_FALSE(b.session.Back());
    ASSERT_TRUE(b.session.LoopReading(4.0));
    b.Carry();
    ASSERT_TRUE(b.session.Back());
    b.Carry();
    EXPECT_EQ(b.forcedTenths, 40);
    EXPECT_TRUE(b.session.Results().loop.empty());
    b.ReadLoop();
    ASSERT_EQ(b.session.CurrentStep(), Step::Alarm);
    EXPECT_EQ(b.forcedTenths, 208);
    ASSERT_TRUE(b.session.Back());
    b.Carry();
    // From 20.8 mA back to the last loop point at 20.0 mA, whose result is discarded.
    EXPECT_EQ(b.forcedTenths, 200);
    EXPECT_EQ(b.session.Results().loop.size(), 4U);
    b.ReadLoop();
    ASSERT_TRUE(b.session.AlarmAnswer(true));
    b.Carry();
    EXPECT_EQ(b.session.Results().asFound.size(), 5U);
    EXPECT_EQ(b.session.Results().loop.size(), 5U);
    EXPECT_EQ(b.session.Results().verdict.verdict, Verdict::Pass);
}

TEST(CheckSession, ReadingsReferencesAndRefusals) {
    Bench b;
    EXPECT_FALSE(b.session.PvReading(0, 20.0));  // no point yet
    b.Carry();
    CheckPlan bad = b.session.ProposedPlan();
    bad.upPointsC.push_back(150);
    bad.tolerance.amount = 0;
    const InputResult refused = b.session.ConfirmPlan(bad);
    EXPECT_FALSE(refused);
    // One refusal names all the problems, each on its own line, and the session stays at the plan
    // so that another can be confirmed.
    EXPECT_NE(refused.reason.find("150.00 °C lies outside"), std::string::npos) << refused.reason;
    EXPECT_NE(refused.reason.find("\nThe tolerance"), std::string::npos) << refused.reason;
    EXPECT_EQ(b.session.CurrentStep(), Step::ConfirmPlan);
    CheckPlan plan = b.session.ProposedPlan();
    plan.loopUnit = LoopUnit::DegreesC;
    ASSERT_TRUE(b.session.ConfirmPlan(plan));
    b.Carry();

    const InputResult none = b.session.TakeReading(b.nowMs);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.reason, "No PV has come yet.");
    // NaN is refused as a PV and as a reference, so it cannot spoil a mean or an error.
    EXPECT_FALSE(b.session.PvReading(b.nowMs, std::nan("")));
    EXPECT_FALSE(b.session.SetReference(std::nan("")));
    // Early: the mean of what there is, marked as early; the typed reference counts.
    b.Watch(2);
    ASSERT_TRUE(b.session.SetReference(-0.2));
    EXPECT_DOUBLE_EQ(b.session.CurrentPoint()->referenceC, -0.2);
    ASSERT_TRUE(b.session.TakeReading(b.nowMs));
    const PointResult early = b.session.Results().asFound[0];
    EXPECT_TRUE(early.early);
    EXPECT_EQ(early.readingCount, 2);
    EXPECT_DOUBLE_EQ(early.referenceC, -0.2);
    // The PV is 0.1 °C at a nominal 0 °C, and 0.1 - (-0.2) = 0.3.
    EXPECT_DOUBLE_EQ(early.errorC, 0.3);
    // A PV that stopped coming is no reading of now.
    b.Watch(4);
    // The clock is already one second past the last reading, so this asks six seconds after it.
    // The refusal also clears the collected readings.
    const InputResult stale = b.session.TakeReading(b.nowMs + 5000);
    EXPECT_FALSE(stale);
    EXPECT_NE(stale.reason.find("No PV for more than 5 s"), std::string::npos);
    EXPECT_EQ(b.session.Stability().count, 0);
    // Skipped points, then the loop read in °C of the range.
    ASSERT_TRUE(b.session.Skip());
    EXPECT_EQ(b.session.Results().asFound[1].status, PointStatus::Skipped);
    b.ReadAllPoints();
    ASSERT_TRUE(b.session.DeclineCorrection());
    b.Carry();
    EXPECT_FALSE(b.session.TakeReading(b.nowMs));
    // 4 mA is the start of the range, 0 °C, now that the plan reads the loop in degrees.
    EXPECT_DOUBLE_EQ(b.session.CurrentLoopPoint()->expected, 0.0);
    EXPECT_FALSE(b.session.LoopReading(std::nan("")));
    ASSERT_TRUE(b.session.LoopReading(0.6));
    EXPECT_EQ(b.session.Results().loop[0].status, PointStatus::Fail);
    b.Carry();
    ASSERT_TRUE(b.session.Skip());
    // Forces the current of the next point, which ReadLoop() checks first.
    b.Carry();
    b.ReadLoop();
    ASSERT_TRUE(b.session.Skip());  // the alarm step
    b.Carry();
    const CheckResults& r = b.session.Results();
    EXPECT_EQ(r.loop[1].status, PointStatus::Skipped);
    EXPECT_EQ(r.alarm.outcome, AlarmOutcome::Skipped);
    EXPECT_EQ(r.verdict.verdict, Verdict::Fail);
    // A skipped as-found or loop point adds no reason as long as others in its part were read.
    EXPECT_EQ(r.verdict.reasons.size(), 2U);  // the loop point at 4 mA, the alarm step
}

TEST(CheckSession, NothingToSendOrNothingToCheck) {
    // Every as-found point skipped: no correction can be sent and the check fails.
    Bench skipped;
    skipped.Start();
    while (skipped.session.CurrentPoint()) {
        // Skipping works without carrying actions in between; what has been queued is carried once
        // after the loop.
        ASSERT_TRUE(skipped.session.Skip());
    }
    skipped.Carry();
    const InputResult accept = skipped.session.AcceptCorrection();
    EXPECT_FALSE(accept);
    EXPECT_EQ(accept.reason, "No correction: no as-found point was read.");
    ASSERT_TRUE(skipped.session.DeclineCorrection());
    skipped.Carry();
    skipped.ReadLoop();
    ASSERT_TRUE(skipped.session.AlarmAnswer(true));
    skipped.Carry();
    // The loop and alarm parts pass, but they cannot make up for the missing as-found readings.
    EXPECT_EQ(skipped.session.Results().verdict.verdict, Verdict::Fail);

    // A transmitter without a range: the check cannot start.
    Bench noSpan;
    noSpan.config.spanC = 0;
    // Keeps Carry() from answering, since it asserts that the configuration is accepted, and this
    // test expects a refusal.
    noSpan.answerConfiguration = false;
    noSpan.Carry();
    const InputResult read = noSpan.session.ConfigurationRead(noSpan.config);
    EXPECT_FALSE(read);
    EXPECT_NE(read.reason.find("positive span"), std::string::npos) << read.reason;
    // A range that cannot be used ends the check at once instead of leaving the session waiting
    // for another answer.
    EXPECT_EQ(noSpan.session.CurrentStep(), Step::Cancelled);
    EXPECT_EQ(noSpan.session.Results().verdict.verdict, Verdict::Cancelled);

    // No loop check and no alarm step in the plan: straight to the configuration at the end.
    CheckPlan plan = QuickPlan();
    plan.loopPointsMa.clear();
    plan.alarmStep = false;
    Bench bare(plan);
    bare.Start();
    bare.ReadAllPoints();
    ASSERT_TRUE(bare.session.DeclineCorrection());
    bare.Carry();
    EXPECT_EQ(bare.session.CurrentStep(), Step::Done);
    // With no current ever forced there is no ExitLoopTest either.
    EXPECT_EQ(bare.log, (std::vector<Action>{kReadConfig, kStart, kStop, kReadConfig}));
    EXPECT_EQ(bare.session.Results().verdict.verdict, Verdict::Pass);
}

}  // namespace
