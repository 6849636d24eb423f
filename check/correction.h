// The PV correction a check proposes from the as-found errors.
//
// The amount is minus the midpoint of the smallest and the largest error, rounded to the correction's
// 0.1 °C. Centring the errors in the tolerance band leaves the worst point as far inside the band as
// any offset can; minus the mean error would favour where most points lie and can leave an outlying
// point closer to its limit. The sign is the correction frame's: the amount is added to the reading,
// so a reading 0.1 °C high needs -0.1.
//
// Corrections add up in the transmitter, and the as-found errors were read with whatever correction
// was already in force; the amount that removes them is therefore the same whatever that was, and a
// check never needs to know it (it cannot be read back anyway).
#pragma once

#include <span>
#include <string>

#include "check/plan.h"
#include "check/points.h"

namespace check {

// The correction frame's range, in tenths of °C.
inline constexpr int CORRECTION_MIN_TENTHS = -32768;
inline constexpr int CORRECTION_MAX_TENTHS = 32767;

enum class CorrectionAdvice {
    Proposed,           // an as-found point failed
    OnRequest,          // every point passed; the technician may still ask for it
    NothingToCorrect,   // the amount rounds to 0.0 °C
    BeyondAdjustLimit,  // an error beyond the adjust limit: the transmitter fails and is not adjusted
    OutOfRange,         // more than the correction frame can carry
    NoReadings,         // every as-found point was skipped
};

struct CorrectionProposal {
    CorrectionAdvice advice = CorrectionAdvice::NoReadings;
    int tenths = 0;  // the amount to add to the reading, tenths of °C (0 when there is none)
    // By the as-found readings, every point that was read would be within the tolerance after it.
    bool bringsIntoTolerance = false;

    bool operator==(const CorrectionProposal&) const = default;
};

CorrectionProposal ProposeCorrection(std::span<const PointResult> asFound, const CheckPlan& plan, double spanC);

// Whether the session may send it: when proposed, or when the technician asks and there is an amount.
bool CanSend(const CorrectionProposal& proposal);

// "-0.3 °C"
std::string FormatCorrection(int tenths);

// The proposal in a sentence for the technician and the record.
std::string DescribeCorrection(const CorrectionProposal& proposal, const CheckPlan& plan);

}  // namespace check
