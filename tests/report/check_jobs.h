// Check jobs for the certificate's tests and its benchmark, made the way the window makes them: a
// CheckSession driven through a whole check against a simulated dry block and transmitter.
#pragma once

#include <functional>
#include <string>

#include "check/job.h"

namespace report_test {

struct CheckRun {
    check::CheckPlan plan;
    // The PV's error (PV minus the block) at each point, before any correction, by the point's index.
    std::function<double(int index, double nominalC)> errorC = [](int, double) { return 0.0; };
    bool acceptCorrection = true;
    int skipAsFoundIndex = -1;   // this as-found point is skipped
    int earlyAsFoundIndex = -1;  // this one is taken before the PV settled
    double loopErrorMa = 0.0;    // what the meter adds to the forced current
    bool alarmRaised = true;
    int cancelAfterAsFoundPoints = -1;  // cancel at this as-found point (after reading that many)
    std::string cancelReason;
};

// The job of a finished (or cancelled) check on a Pt100 of 0 to 100 °C, with alarm 20.8 mA; its
// identity is fixed, so that the same run gives the same job. Throws std::logic_error when the
// session refuses a step of the run.
check::CheckJob RunCheck(const CheckRun& run);

// A check as it mostly goes: the transmitter reads 0.80 °C high (beyond ±0.50 °C), the proposed
// correction is sent and the as-left points pass; one as-found point is taken early; loop points and
// the alarm step pass.
CheckRun AdjustedRun();

// A plan with a short settle time, the default points and down points for hysteresis.
check::CheckPlan QuickPlan();

}  // namespace report_test
