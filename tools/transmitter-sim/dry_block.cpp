/*
 * Simulates a temperature block that ramps to a set point, overshoots a little and settles, and
 * answers SCPI-style text lines about it. The block's temperature is computed from the current
 * segment and the time the caller passes in, so nothing has to tick between calls. Handle parses a
 * line and then starts a new segment, replies, or queues an error for a later error query. Only
 * the lagging sensor is carried forward step by step, which is why its last time and value are
 * kept.
 */
#include "tools/transmitter-sim/dry_block.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace sim {

namespace {

// The sensor's lag is followed in steps of at most this many simulated seconds ...
constexpr double kSensorStepS = 0.2;
// ... and only over the last this many time constants: what came before has faded (e^-40).
constexpr double kSensorMemory = 40.0;
// Points of the stable time looked at: the overshoot's bump is far wider than the gap between two.
constexpr int kStabilitySamples = 200;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// A header's mnemonics as SCPI takes them: the short or the long form, in any case.
struct Mnemonic {
    std::string_view short_form;
    std::string_view long_form;
};

// Compares whole words, so SOUR and SOURCE match but SOURC does not. The parts must already be in
// upper case, as Split leaves them.
bool Matches(const std::vector<std::string>& parts, std::initializer_list<Mnemonic> header) {
    if (parts.size() != header.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const Mnemonic& m : header) {
        if (parts[i] != m.short_form && parts[i] != m.long_form) {
            return false;
        }
        ++i;
    }
    return true;
}

std::vector<std::string> Split(std::string_view header) {
    std::vector<std::string> parts;
    // One leading colon is optional: ":sour:spo" and "sour:spo" both give SOUR, SPO. A doubled
    // colon leaves an empty part, which matches no mnemonic.
    if (header.starts_with(':')) {
        header.remove_prefix(1);
    }
    while (true) {
        const auto colon = header.find(':');
        parts.push_back(Upper(header.substr(0, colon)));
        if (colon == std::string_view::npos) {
            return parts;
        }
        header.remove_prefix(colon + 1);
    }
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<double> Number(std::string_view text) {
    // from_chars takes a leading minus but no plus, so the plus is removed first.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "25C" is refused. from_chars also reads "inf" and "nan",
    // hence the isfinite check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

DryBlock::DryBlock(const BlockConfig& config, std::uint64_t seed)
    : config_(config), random_(seed), sensor_c_(config.start_c) {
    segment_.from_c = config_.start_c;
    segment_.to_c = config_.start_c;
}

double DryBlock::Temperature(double now) const {
    const Segment& s = segment_;
    const double step = s.to_c - s.from_c;
    const double sign = step >= 0.0 ? 1.0 : -1.0;
    // From 20 to 100 °C at 0.1 °C/s the ramp lasts 800 s, and after 400 s the block is at 60 °C.
    // The rate is a divisor and must be above zero.
    const double ramp_s = std::abs(step) / s.rate_c_per_s;
    // Earlier segments are not kept, so a time before this one began counts as its start.
    const double since = std::max(now - s.start_s, 0.0);
    if (since < ramp_s) {
        return s.from_c + sign * s.rate_c_per_s * since;
    }
    // The overshoot: a bump that rises from the set point, peaks at overshoot_c and fades back.
    const double u = (since - ramp_s) / kOvershootPeakS;
    // u * exp(1 - u) is 0 at the end of the ramp, exactly 1 at u = 1 and about 0.09 at u = 5. The
    // sign makes a cooling block swing below its set point.
    return s.to_c + sign * s.overshoot_c * u * std::exp(1.0 - u);
}

bool DryBlock::Stable(double now) const {
    const double since = now - segment_.start_s;
    // The segment must be at least as old as the window, so every new set point starts the wait
    // again, even one equal to the old.
    if (since < config_.stable_time_s) {
        return false;
    }
    for (int i = 0; i <= kStabilitySamples; ++i) {
        // Walks back from now to the start of the window, both ends included; with a stable time
        // of 600 s the points lie 3 s apart.
        const double t = now - config_.stable_time_s * i / kStabilitySamples;
        if (std::abs(Temperature(t) - segment_.to_c) > config_.stable_band_c) {
            return false;
        }
    }
    return true;
}

double DryBlock::SensorTemperature(double now) {
    const double lag = config_.sensor_lag_s;
    if (lag <= 0.0) {
        sensor_time_s_ = now;
        sensor_c_ = Temperature(now);
        return sensor_c_;
    }
    // After a long gap the sensor is restarted at the block's temperature 40 lags ago. This also
    // limits the loop below: a lag of 10 s means at most 400 s, or about 2000 steps.
    if (now - sensor_time_s_ > kSensorMemory * lag) {
        sensor_time_s_ = now - kSensorMemory * lag;
        sensor_c_ = Temperature(sensor_time_s_);
    }
    const double span = now - sensor_time_s_;
    // A time no later than the last one changes nothing and returns the value already reached.
    if (span > 0.0) {
        // Rounding up keeps each step within the limit: a gap of 0.5 s becomes 3 steps of about
        // 0.167 s.
        const int steps = std::max(1, static_cast<int>(std::ceil(span / kSensorStepS)));
        const double h = span / steps;
        // The exact share of the remaining difference that a first-order lag closes in h: about
        // 0.02 for 0.2 s with a lag of 10 s.
        const double follow = 1.0 - std::exp(-h / lag);
        for (int i = 0; i < steps; ++i) {
            // The block is sampled at the middle of the step, which follows a ramp more closely
            // than either end would.
            sensor_c_ += (Temperature(sensor_time_s_ + (i + 0.5) * h) - sensor_c_) * follow;
        }
        sensor_time_s_ = now;
    }
    return sensor_c_;
}

BlockState DryBlock::State(double now) {
    BlockState state;
    state.temperature_c = Temperature(now);
    state.setpoint_c = Setpoint();
    // Not a plain read: it moves the sensor on to now. The max keeps the sensor's clock from
    // running backwards.
    state.sensor_c = SensorTemperature(std::max(now, sensor_time_s_));
    state.stable = Stable(now);
    state.errors_queued = errors_.size();
    return state;
}

void DryBlock::QueueError(int code, std::string_view text) {
    std::string entry = fmt::format("{},\"{}\"", code, text);
    // When the queue is full the new error is dropped and the last entry becomes the overflow
    // notice, so the oldest errors survive. The length must be at least one for back() to be
    // valid.
    if (errors_.size() >= kErrorQueueLength) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    errors_.push_back(std::move(entry));
}

void DryBlock::LineTooLong() {
    QueueError(-113, "Undefined header");
}

void DryBlock::SetSetpoint(double celsius, double now) {
    Segment next;
    next.start_s = now;
    // Taken while segment_ still holds the old course, so a change in mid-ramp carries on from the
    // current temperature without a jump.
    next.from_c = Temperature(now);
    next.to_c = celsius;
    next.rate_c_per_s = (celsius >= next.from_c ? config_.heat_rate_c_per_min : config_.cool_rate_c_per_min) / 60.0;
    // Small steps overshoot less: a step of 1 °C can pass its set point by at most 0.5 °C, and a
    // step of zero not at all.
    next.overshoot_c = std::min(config_.overshoot_c, std::abs(celsius - next.from_c) / 2.0);
    segment_ = next;
}

// A command that fails sets no reply; its error code goes to the queue, and `what` describes it
// for the log.
DryBlock::Answer DryBlock::Handle(std::string_view line, double now) {
    Answer answer;
    const std::string_view text = Trim(line);
    if (text.empty()) {
        answer.what = "empty line";
        return answer;
    }
    const auto space = text.find_first_of(" \t");
    std::string_view header = text.substr(0, space);
    // The check for npos comes first because substr throws when it starts past the end.
    const std::string_view parameter = space == std::string_view::npos ? std::string_view{} : Trim(text.substr(space));
    const bool query = header.ends_with('?');
    if (query) {
        header.remove_suffix(1);
    }
    const std::vector<std::string> parts = Split(header);
    auto undefined = [&] {
        QueueError(-113, "Undefined header");
        answer.what = "unknown command: error -113";
        return answer;
    };
    // No query here takes a parameter, so "SOUR:SPO? 5" counts as an undefined header.
    if (query && !parameter.empty()) {
        return undefined();
    }

    if (query && Matches(parts, {{"*IDN", "*IDN"}})) {
        answer.what = "identify";
        answer.reply = std::string(kIdentity);
        answer.reply_what = "identity";
    } else if (!query && Matches(parts, {{"*CLS", "*CLS"}})) {
        errors_.clear();
        answer.what = "clear status";
    } else if (Matches(parts, {{"SOUR", "SOURCE"}, {"SPO", "SPOINT"}})) {
        if (query) {
            answer.what = "read set point";
            answer.reply = fmt::format("{:.2f}", Setpoint());
            answer.reply_what = "set point";
        } else if (parameter.empty()) {
            QueueError(-109, "Missing parameter");
            answer.what = "set point without a value: error -109";
        } else if (const std::optional<double> value = Number(parameter); !value) {
            QueueError(-104, "Data type error");
            // Both limits are themselves allowed. A refused value leaves the current segment
            // running.
            answer.what = "set point that is no number: error -104";
        } else if (*value < config_.min_setpoint_c || *value > config_.max_setpoint_c) {
            QueueError(-222, "Data out of range");
            answer.what = fmt::format("set point {:.2f} C outside {:.2f} to {:.2f}: error -222", *value,
                                      config_.min_setpoint_c, config_.max_setpoint_c);
        } else {
            SetSetpoint(*value, now);
            // from_c is read after SetSetpoint, so it is the temperature at which the new segment
            // starts.
            answer.what = fmt::format("set point {:.2f} C (from {:.2f} C)", *value, segment_.from_c);
        }
    } else if (query && Matches(parts, {{"SOUR", "SOURCE"}, {"SENS", "SENSE"}, {"DATA", "DATA"}})) {
        // The noise goes into the reply alone; Stable and the sensor work from the temperature
        // without it.
        const double noise = config_.noise_c > 0.0 ? random_.Uniform(-config_.noise_c, config_.noise_c) : 0.0;
        answer.what = "read temperature";
        answer.reply = fmt::format("{:.3f}", Temperature(now) + noise);
        answer.reply_what = "temperature";
    } else if (query && Matches(parts, {{"SOUR", "SOURCE"}, {"STAB", "STABILITY"}, {"TEST", "TEST"}})) {
        const bool stable = Stable(now);
        answer.what = "read stability";
        answer.reply = stable ? "1" : "0";
        answer.reply_what = stable ? "stable" : "not stable";
    } else if (query && (Matches(parts, {{"SYST", "SYSTEM"}, {"ERR", "ERROR"}}) ||
                         Matches(parts, {{"SYST", "SYSTEM"}, {"ERR", "ERROR"}, {"NEXT", "NEXT"}}))) {
        answer.what = "read error queue";
        if (errors_.empty()) {
            answer.reply = "0,\"No error\"";
            answer.reply_what = "no error";
        } else {
            // Errors leave oldest first, one per query, and the text is taken before pop_front
            // destroys the entry.
            answer.reply = errors_.front();
            answer.reply_what = "error";
            errors_.pop_front();
        }
    } else {
        return undefined();
    }
    return answer;
}

}  // namespace sim
