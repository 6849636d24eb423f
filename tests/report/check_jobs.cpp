/*
 * Runs a CheckSession from plan to end without hardware and turns its results into a CheckJob.
 * RunCheck plays the technician, while Driver plays the transmitter, the meter and the clock. Each
 * input to the session may queue actions, so Carry must follow it before the next input; it
 * applies them to the simulated state that later readings are made from. A refused input throws,
 * so a job is returned only for a run that was accepted to its end.
 */
#include "check_jobs.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "check/session.h"

namespace report_test {

namespace {

using namespace check;

constexpr std::int64_t kSecond = 1000;

// The session refused what a driver does: the run is wrong, not the certificate (a test that gets
// this fails with the reason; so does the benchmark).
void Require(bool accepted, const std::string& what) {
    if (!accepted) {
        throw std::logic_error("the check session refused: " + what);
    }
}

void Require(const InputResult& result, const std::string& what) {
    Require(result.accepted, what + ": " + result.reason);
}

struct Driver {
    const CheckRun& run;
    CheckSession session;
    DeviceConfig config{8, 0, 100, AlarmCurrent::High};  // Pt100, 0 to 100 °C
    int correctionTenths = 0;
    std::optional<int> forcedTenths;
    std::int64_t nowMs = kSecond;

    explicit Driver(const CheckRun& r) : run(r), session(r.plan) {}

    void Carry() {
        // The configuration is answered after the loop, so that corrections and waits of the same
        // batch take effect first. The answer can queue new actions, hence the call to itself,
        // which ends with a batch that asks for no configuration.
        bool readConfiguration = false;
        for (const Action& action : session.TakeActions()) {
            switch (action.kind) {
                case ActionKind::ReadConfiguration:
                    readConfiguration = true;
                    break;
                case ActionKind::SendCorrection:
                    // Added, not assigned: a correction sent later comes on top of the ones before
                    // it.
                    correctionTenths += action.value;
                    break;
                case ActionKind::Wait:
                    nowMs += action.value;
                    break;
                case ActionKind::ForceCurrent:
                    forcedTenths = action.value;
                    break;
                case ActionKind::ExitLoopTest:
                    forcedTenths.reset();
                    break;
                case ActionKind::StartMonitoring:
                case ActionKind::StopMonitoring:
                    break;
            }
        }
        if (readConfiguration) {
            Require(session.ConfigurationRead(config), "the configuration");
            Carry();
        }
    }

    void ReadPoint(int index, bool early) {
        const double nominal = session.CurrentPoint()->point.nominalC;
        // For example, at 50 °C with an error of 0.82 and a correction of -8 tenths the PV is
        // 50.02. CurrentPoint() must hold a point here.
        const double pv = nominal + run.errorC(index, nominal) + correctionTenths / 10.0;
        // Four equal readings a second apart let the PV settle under QuickPlan's limits; a single
        // one does not, which makes the point an early one.
        for (int i = 0; i < (early ? 1 : 4); ++i) {
            Require(session.PvReading(nowMs, pv), "a PV reading");
            nowMs += kSecond;
        }
        Require(session.TakeReading(nowMs), "taking a reading");
        Carry();
    }
};

}  // namespace

CheckPlan QuickPlan() {
    CheckPlan plan;
    plan.stability = {0.20, 3.0, 5.0};
    // Must match Driver's config, since the points are worked out from this range.
    const DeviceConfig range{8, 0, 100, AlarmCurrent::High};
    plan.upPointsC = PointsAtPercents(range, DEFAULT_POINT_PERCENTS);
    plan.downPointsC = DownPointsFor(plan.upPointsC);
    return plan;
}

CheckRun AdjustedRun() {
    CheckRun run;
    run.plan = QuickPlan();
    run.errorC = [](int index, double) { return 0.80 + 0.01 * (index % 3); };
    run.earlyAsFoundIndex = 2;
    run.loopErrorMa = 0.012;
    return run;
}

CheckJob RunCheck(const CheckRun& run) {
    Driver d(run);
    d.Carry();
    Require(d.session.CurrentStep() == Step::ConfirmPlan, "no plan to confirm");
    Require(d.session.ConfirmPlan(d.session.ProposedPlan()), "the plan");
    d.Carry();

    for (int index = 0; d.session.CurrentStep() == Step::AsFound; ++index) {
        if (index == run.cancelAfterAsFoundPoints) {
            Require(d.session.Cancel(run.cancelReason), "cancelling");
            d.Carry();
            break;
        }
        if (index == run.skipAsFoundIndex) {
            Require(d.session.Skip(), "skipping a point");
            d.Carry();
            continue;
        }
        d.ReadPoint(index, index == run.earlyAsFoundIndex);
    }
    if (d.session.CurrentStep() == Step::Correction) {
        Require(run.acceptCorrection ? d.session.AcceptCorrection() : d.session.DeclineCorrection(), "the correction");
        d.Carry();
    }
    // The index starts again at 0, so errorC gives the as-left points the same errors as before
    // and only the correction changes the PV.
    for (int index = 0; d.session.CurrentStep() == Step::AsLeft; ++index) {
        d.ReadPoint(index, false);
    }
    while (const std::optional<LoopStep> loop = d.session.CurrentLoopPoint()) {
        // An empty optional equals no number, so this also catches a current that was never
        // forced. 4.0 mA must be 40 tenths; lround takes up the inexact product.
        Require(d.forcedTenths == std::lround(loop->currentMa * 10), "the loop current was not forced");
        Require(d.session.LoopReading(loop->expected + run.loopErrorMa), "a loop reading");
        d.Carry();
    }
    if (d.session.CurrentStep() == Step::Alarm) {
        Require(d.session.AlarmAnswer(run.alarmRaised), "the alarm step");
        d.Carry();
    }
    Require(d.session.Ended(), "the check did not end");

    const std::string start = "2026-12-17T10:42:07+01:00";
    CheckJob job;
    job.uuid =
        FormatUuidV4({0x3f, 0x9a, 0xc2, 0x1b, 0x7d, 0x04, 0x41, 0x22, 0x93, 0x10, 0x5e, 0x2f, 0x4b, 0x5c, 0x6d, 0x7e});
    job.certificateNumber = CertificateNumber(job.uuid, start);
    job.startTime = start;
    job.endTime = "2026-12-17T11:20:51+01:00";
    job.programVersion = "2.0.1.1";
    job.tag = "TT-101";
    job.description = "Reactor jacket outlet temperature";
    job.location = "Building 4, level 2, rack B";
    job.technician = "Ana Novak";
    job.standard = {"DB-07 dry block", "SN 4471-0932", "2027-03-31"};
    job.ambientC = 21.5;
    job.results = d.session.Results();
    return job;
}

}  // namespace report_test
