/*
 * Decides when a block and the transmitter's PV have both settled enough to take a point, and puts
 * the instrument's identity into the record. A PointWait serves one set point: AddBlock feeds it
 * block readings and keeps the start of the current steady run and a window of its samples, and
 * Status combines these with the PV's own status without changing anything. All times handed in
 * must come from the same clock. The remaining functions work out the time limit, check set points
 * against the instrument's range and build the reference standard's text.
 */
#include "check/reference_wait.h"

#include <algorithm>
#include <cmath>

#include "check/decimal.h"

namespace check {

namespace {

constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// An identification or a profile's name longer than this is cut: a certificate's field shows two lines.
constexpr std::size_t kLongestIdentification = 60;
constexpr std::size_t kLongestProfileName = 40;

std::int64_t ToMs(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * kMsPerSecond));
}

std::string C(double value) {
    return FormatFixed(value, DECIMALS_C) + " °C";
}

std::string Seconds(std::int64_t ms) {
    return FormatFixed(static_cast<double>(ms) / kMsPerSecond, 0) + " s";
}

// A profile's name comes from a file: no control character reaches the record.
std::string ProfileText(std::string_view profileName) {
    std::string profile;
    for (const char c : profileName) {
        if (profile.size() == kLongestProfileName) {
            profile += "...";
            break;
        }
        // The cast keeps bytes above 0x7F, such as those of UTF-8 letters, which would compare as
        // negative and be dropped where char is signed.
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') {
            profile += c;
        }
    }
    return profile;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Text that is empty or all spaces must return here, because substr throws when given npos as
    // its start.
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

// From 25 to 100 °C with a 30 s settle time, the ramp takes 75 / 2 = 37.5 minutes and ten settle
// times add 5, giving 42.5 minutes. A 2 °C step with a 5 s settle time comes to 110 s and is
// raised to the 120 s minimum.
std::int64_t PointTimeLimitMs(const StabilitySettings& stability, double fromC, double setpointC) {
    const double rampMs = std::abs(setpointC - fromC) / NOMINAL_BLOCK_RATE_C_PER_MIN * kMsPerMinute;
    const double limit = rampMs + POINT_LIMIT_SETTLE_TIMES * stability.settleS * kMsPerSecond;
    // llround has no defined result for infinity or NaN, so such a limit falls back to the minimum
    // before the conversion.
    if (!std::isfinite(limit)) {
        return POINT_LIMIT_LEAST_MS;
    }
    return std::max(POINT_LIMIT_LEAST_MS, static_cast<std::int64_t>(std::llround(limit)));
}

std::vector<std::string> SetpointsBeyondLimits(const std::vector<TestPoint>& points, double minC, double maxC) {
    std::vector<std::string> reasons;
    for (const TestPoint& point : points) {
        // Written as a negated range test so that a NaN, which fails every comparison, is reported
        // too. Both limits themselves are allowed.
        if (!(point.nominalC >= minC && point.nominalC <= maxC)) {
            reasons.push_back("The test point " + C(point.nominalC) + " lies beyond the instrument's set points, " +
                              C(minC) + " to " + C(maxC) + ".");
        }
    }
    return reasons;
}

PointWait::PointWait(StabilitySettings stability, double setpointC, std::int64_t startMs, std::int64_t limitMs)
    : stability_(stability),
      setpointC_(setpointC),
      startMs_(startMs),
      limitMs_(limitMs),
      settleMs_(ToMs(stability.settleS)),
      maxGapMs_(ToMs(stability.maxGapS)) {}

// The band is applied on either side of the set point, so 0.20 around 50 °C accepts 49.80 to
// 50.20. A flag of false vetoes a temperature inside the band, a flag of true cannot rescue one
// outside it, and a missing flag leaves the decision to the temperature.
bool PointWait::Steady(double temperatureC, std::optional<bool> stable) const {
    // Compared as the certificate shows both, as the PV's band is.
    const bool near = Units(std::abs(temperatureC - setpointC_), DECIMALS_C) <= Units(stability_.bandC, DECIMALS_C);
    return near && stable.value_or(true);
}

StabilityInput PointWait::AddBlock(std::int64_t ms, double temperatureC, std::optional<bool> stable) {
    // Refused readings return before any state changes, so they do not refresh last_; if nothing
    // else arrives, the pause keeps growing.
    if (!std::isfinite(temperatureC)) {
        return StabilityInput::NotANumber;
    }
    if (last_ && ms < last_->ms) {
        return StabilityInput::BackInTime;
    }
    // Must run before last_ is overwritten, since it measures the pause from the previous reading.
    // A pause of exactly maxGapMs_ does not break the run.
    if (last_ && ms - last_->ms > maxGapMs_) {
        // The block was not watched meanwhile: its steady time starts again.
        steadySince_.reset();
        window_.clear();
    }
    // Stored even when the reading turns out not to be steady, so that Status can still report
    // where the block is.
    last_ = Sample{ms, temperatureC};
    lastFlag_ = stable;
    if (!Steady(temperatureC, stable)) {
        steadySince_.reset();
        window_.clear();
        return StabilityInput::Taken;
    }
    if (!steadySince_) {
        steadySince_ = ms;
    }
    window_.push_back(*last_);
    // Drops a sample only while the next one is already a full settle time old. With a 30 s settle
    // time and readings every 7 s from 0 to 35 s, the cutoff is 5 s and the sample at 0 stays,
    // because the next is at 7 s.
    while (window_.size() >= 2 && window_[1].ms <= ms - settleMs_) {
        window_.pop_front();
    }
    return StabilityInput::Taken;
}

PointWaitStatus PointWait::Status(std::int64_t nowMs, const StabilityStatus& pv) const {
    PointWaitStatus status;
    status.elapsedMs = nowMs - startMs_;
    status.limitMs = limitMs_;
    status.pvSettled = pv.settled;
    if (last_) {
        status.blockC = last_->temperatureC;
        status.blockFlag = lastFlag_;
    }
    // Readings older than the longest pause are not the block of now.
    const bool fresh = last_ && nowMs - last_->ms <= maxGapMs_;
    if (steadySince_ && fresh) {
        // Counts up to the last reading, not to nowMs, so time in which the block was not read
        // earns no progress.
        const std::int64_t covered = last_->ms - *steadySince_;
        status.blockSteady = covered >= settleMs_;
        status.blockProgress =
            settleMs_ > 0 ? std::min(1.0, static_cast<double>(covered) / static_cast<double>(settleMs_)) : 1.0;
        double sum = 0.0;
        for (const Sample& sample : window_) {
            // Leaves out the older sample that the window may still hold. The last reading always
            // qualifies while the settle time is not negative, so the count below is at least one.
            if (sample.ms >= last_->ms - settleMs_) {
                sum += sample.temperatureC;
                ++status.referenceCount;
            }
        }
        status.referenceC = RoundTo(sum / status.referenceCount, DECIMALS_C);
    }
    // Tested before the time limit, so a point that is ready at the first poll after the limit is
    // still taken.
    if (status.blockSteady && status.pvSettled) {
        status.state = PointWaitState::Ready;
        return status;
    }
    if (status.elapsedMs >= limitMs_) {
        status.state = PointWaitState::TimedOut;
        const std::string within = " within " + Seconds(limitMs_) + " of its set point being sent";
        // The reasons go from the block to the PV, so the PV is blamed only when the block was
        // steady. A block whose last reading is too old counts as not steady here.
        if (!last_) {
            status.reason = "The block gave no reading" + within + ".";
        } else if (!status.blockSteady) {
            status.reason = "The block did not hold " + C(setpointC_) + " steady (within " + C(stability_.bandC) +
                            " for " + Seconds(settleMs_) + ")" + within + "; it was at " + C(last_->temperatureC) + ".";
        } else {
            status.reason = "The PV did not settle (within " + C(stability_.bandC) + " for " + Seconds(settleMs_) +
                            ")" + within + ", with the block steady at " + C(setpointC_) + ".";
        }
    }
    return status;
}

InstrumentIdentity ParseIdentification(std::string_view reply) {
    InstrumentIdentity identity;
    std::string* parts[] = {&identity.manufacturer, &identity.model, &identity.serialNumber, &identity.firmware};
    std::size_t index = 0;
    std::size_t start = 0;
    const std::string text = PrintableIdentification(reply);
    // Runs one step past the last character so that the end of the text closes the final part as a
    // comma would. "A,B" fills the manufacturer and the model and leaves the rest empty; anything
    // after a fourth comma is ignored.
    for (std::size_t i = 0; i <= text.size() && index < std::size(parts); ++i) {
        if (i == text.size() || text[i] == ',') {
            *parts[index++] = Trimmed(std::string_view(text).substr(start, i - start));
            start = i + 1;
        }
    }
    return identity;
}

std::string PrintableIdentification(std::string_view reply) {
    std::string text;
    for (const char c : reply) {
        if (text.size() == kLongestIdentification) {
            text += "...";
            break;
        }
        // Replaces rather than drops, so an unreadable character stays visible as a question mark.
        // Bytes above 0x7F fail the test whether char is signed or not.
        text += c >= ' ' && c <= '~' ? c : '?';
    }
    return Trimmed(text);
}

ReferenceStandard StandardFromInstrument(const ReferenceStandard& given, std::string_view identification,
                                         std::string_view profileName) {
    const InstrumentIdentity identity = ParseIdentification(identification);
    ReferenceStandard standard = given;
    standard.identifier = Trimmed(given.identifier);
    // The conversion to std::string is needed because the conditional yields a plain character
    // pointer, and two of those cannot be added.
    standard.identifier += (standard.identifier.empty() ? "Reference" : " — reference") +
                           std::string(" read from the instrument \"") + PrintableIdentification(identification) +
                           "\" (profile " + ProfileText(profileName) + ")";
    // A serial number of spaces alone counts as not given; any other given one wins over the
    // instrument's.
    if (Trimmed(standard.serialNumber).empty()) {
        standard.serialNumber = identity.serialNumber;
    }
    return standard;
}

// With no identification to parse, the serial number stays as given, even when it is empty.
ReferenceStandard StandardWithoutIdentification(const ReferenceStandard& given, std::string_view portName,
                                                std::string_view profileName) {
    ReferenceStandard standard = given;
    standard.identifier = Trimmed(given.identifier);
    standard.identifier += (standard.identifier.empty() ? "Reference" : " — reference") +
                           std::string(" to be read from the instrument on ") + std::string(portName) + " (profile " +
                           ProfileText(profileName) + "), which the check ended before asking who it is";
    return standard;
}

}  // namespace check
