#include "check_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "check/session.h"

namespace report_test {

namespace {

using namespace check;

constexpr std::int64_t kSecond = 1000;

struct Driver {
    const CheckRun& run;
    CheckSession session;
    DeviceConfig config{8, 0, 100, AlarmCurrent::High};  // Pt100, 0 to 100 °C
    int correctionTenths = 0;
    std::optional<int> forcedTenths;
    std::int64_t nowMs = kSecond;

    explicit Driver(const CheckRun& r) : run(r), session(r.plan) {}

    void Carry() {
        bool readConfiguration = false;
        for (const Action& action : session.TakeActions()) {
            switch (action.kind) {
                case ActionKind::ReadConfiguration:
                    readConfiguration = true;
                    break;
                case ActionKind::SendCorrection:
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
            EXPECT_TRUE(session.ConfigurationRead(config));
            Carry();
        }
    }

    void ReadPoint(int index, bool early) {
        const double nominal = session.CurrentPoint()->point.nominalC;
        const double pv = nominal + run.errorC(index, nominal) + correctionTenths / 10.0;
        for (int i = 0; i < (early ? 1 : 4); ++i) {
            EXPECT_TRUE(session.PvReading(nowMs, pv));
            nowMs += kSecond;
        }
        EXPECT_TRUE(session.TakeReading(nowMs));
        Carry();
    }
};

}  // namespace

CheckPlan QuickPlan() {
    CheckPlan plan;
    plan.stability = {0.20, 3.0, 5.0};
    const DeviceConfig range{8, 0, 100, AlarmCurrent::High};
    plan.upPointsC = PointsAtPercents(range, DEFAULT_POINT_PERCENTS);
    plan.downPointsC = DownPointsFor(plan.upPointsC);
    return plan;
}

CheckJob RunCheck(const CheckRun& run) {
    Driver d(run);
    d.Carry();
    EXPECT_EQ(d.session.CurrentStep(), Step::ConfirmPlan);
    const InputResult confirmed = d.session.ConfirmPlan(d.session.ProposedPlan());
    EXPECT_TRUE(confirmed) << confirmed.reason;
    d.Carry();

    for (int index = 0; d.session.CurrentStep() == Step::AsFound; ++index) {
        if (index == run.cancelAfterAsFoundPoints) {
            EXPECT_TRUE(d.session.Cancel(run.cancelReason));
            d.Carry();
            break;
        }
        if (index == run.skipAsFoundIndex) {
            EXPECT_TRUE(d.session.Skip());
            d.Carry();
            continue;
        }
        d.ReadPoint(index, index == run.earlyAsFoundIndex);
    }
    if (d.session.CurrentStep() == Step::Correction) {
        EXPECT_TRUE(run.acceptCorrection ? d.session.AcceptCorrection() : d.session.DeclineCorrection());
        d.Carry();
    }
    for (int index = 0; d.session.CurrentStep() == Step::AsLeft; ++index) {
        d.ReadPoint(index, false);
    }
    while (const std::optional<LoopStep> loop = d.session.CurrentLoopPoint()) {
        EXPECT_EQ(d.forcedTenths, std::lround(loop->currentMa * 10));
        EXPECT_TRUE(d.session.LoopReading(loop->expected + run.loopErrorMa));
        d.Carry();
    }
    if (d.session.CurrentStep() == Step::Alarm) {
        EXPECT_TRUE(d.session.AlarmAnswer(run.alarmRaised));
        d.Carry();
    }
    EXPECT_TRUE(d.session.Ended());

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
