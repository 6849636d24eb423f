/*
 * Turns the as-found errors of a check into one offset in tenths of a degree that centres them
 * around zero, and words the outcome for the reader. ProposeCorrection settles the advice first,
 * and fills in the offset and its predicted effect only when there is something to correct.
 * CanSend and DescribeCorrection then work from that result alone, the latter also taking the plan
 * for the limits it quotes.
 */
#include "check/correction.h"

#include <algorithm>
#include <cmath>

#include "check/decimal.h"

namespace check {

CorrectionProposal ProposeCorrection(std::span<const PointResult> asFound, const CheckPlan& plan, double spanC) {
    CorrectionProposal proposal;
    double lowest = 0.0;
    double highest = 0.0;
    bool anyRead = false;
    bool anyFailed = false;
    for (const PointResult& p : asFound) {
        if (p.status == PointStatus::Skipped) {
            continue;
        }
        // The first point read seeds both extremes. Starting from 0.0 instead would turn errors of
        // 0.30 and 0.50 into a range of 0.00 to 0.50 and shift the midpoint.
        lowest = anyRead ? std::min(lowest, p.errorC) : p.errorC;
        highest = anyRead ? std::max(highest, p.errorC) : p.errorC;
        anyRead = true;
        anyFailed = anyFailed || p.status == PointStatus::Fail;
        // One point beyond the limit is enough: later points never reset the advice.
        if (plan.adjustLimit && !PointWithin(p, *plan.adjustLimit)) {
            proposal.advice = CorrectionAdvice::BeyondAdjustLimit;
        }
    }
    if (!anyRead || proposal.advice == CorrectionAdvice::BeyondAdjustLimit) {
        return proposal;
    }
    // The errors are whole hundredths, so their sum is exact, and a half tenth is exactly .5 after the
    // division: it rounds away from zero.
    const double tenths = std::round(-(Units(lowest, DECIMALS_C) + Units(highest, DECIMALS_C)) / 20.0);
    // Compared while still a double, so the cast to int below cannot overflow.
    if (tenths < CORRECTION_MIN_TENTHS || tenths > CORRECTION_MAX_TENTHS) {
        proposal.advice = CorrectionAdvice::OutOfRange;
        return proposal;
    }
    // Tested before anyFailed is used: errors of -0.50 and 0.50 give no offset even if both points
    // failed.
    if (tenths == 0.0) {
        proposal.advice = CorrectionAdvice::NothingToCorrect;
        return proposal;
    }
    proposal.advice = anyFailed ? CorrectionAdvice::Proposed : CorrectionAdvice::OnRequest;
    proposal.tenths = static_cast<int>(tenths);
    // Predicts each read point with the offset added, rounded back to hundredths so that binary
    // residue cannot tip an error lying exactly on the tolerance. Errors of 0.12 and 0.47 give -59
    // / 20 = -2.95, so -3 tenths, leaving -0.18 and 0.17.
    proposal.bringsIntoTolerance = std::all_of(asFound.begin(), asFound.end(), [&](const PointResult& p) {
        return p.status == PointStatus::Skipped ||
               WithinTolerance(RoundTo(p.errorC + tenths / 10.0, DECIMALS_C), plan.tolerance, spanC);
    });
    return proposal;
}

bool CanSend(const CorrectionProposal& proposal) {
    return (proposal.advice == CorrectionAdvice::Proposed || proposal.advice == CorrectionAdvice::OnRequest) &&
           proposal.tenths != 0;
}

std::string FormatCorrection(int tenths) {
    // Dividing by 10.0 keeps the fraction; integer division would turn -3 into 0.
    return FormatSigned(tenths / 10.0, DECIMALS_CORRECTION) + " °C";
}

std::string DescribeCorrection(const CorrectionProposal& proposal, const CheckPlan& plan) {
    const std::string amount = FormatCorrection(proposal.tenths);
    const std::string outcome =
        proposal.bringsIntoTolerance
            ? "; by the as-found readings every point would then be within " + DescribeTolerance(plan.tolerance) + "."
            : "; even then not every point would be within " + DescribeTolerance(plan.tolerance) +
                  ": the errors spread wider than an offset can mend.";
    switch (proposal.advice) {
        case CorrectionAdvice::Proposed:
            return "Proposed correction: " + amount + " (added to the reading)" + outcome;
        case CorrectionAdvice::OnRequest:
            return "Every as-found point passed. A correction of " + amount +
                   " would centre the errors in the tolerance band, if asked for.";
        case CorrectionAdvice::NothingToCorrect:
            return "No correction: the errors are centred to within 0.05 °C, less than the correction's 0.1 °C.";
        case CorrectionAdvice::BeyondAdjustLimit:
            return "No correction: an as-found error lies beyond the adjust limit" +
                   (plan.adjustLimit ? " of " + DescribeTolerance(*plan.adjustLimit) : std::string()) +
                   ". An offset would hide a fault; the transmitter fails without adjustment.";
        case CorrectionAdvice::OutOfRange:
            return "No correction: centring the errors needs more than the correction can carry (-3276.8 to "
                   "3276.7 °C).";
        // Leaves the switch for the closing return.
        case CorrectionAdvice::NoReadings:
            break;
    }
    return "No correction: no as-found point was read.";
}

}  // namespace check
