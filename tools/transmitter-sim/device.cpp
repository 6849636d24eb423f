/*
 * Answers command frames in the transmitter's place and words each exchange for the log. Handle
 * switches on the frame's third byte and either changes state_ or builds a reply from it; a PV
 * request goes through NextPv, which combines state_, drift_ and draws from random_ into one
 * reading. The same start state, seed and order of commands therefore give the same readings.
 */
#include "tools/transmitter-sim/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "transmitter/tables.h"

namespace sim {

std::uint64_t SeededRandom::Next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SeededRandom::Uniform(double low, double high) {
    // The top 53 bits are as many as a double holds exactly, so the quotient runs from 0 up to but
    // not including 1.
    double unit = static_cast<double>(Next() >> 11) / static_cast<double>(1ULL << 53);
    return low + (high - low) * unit;
}

std::string SensorName(std::uint8_t code) {
    // The code comes straight from a write frame and may be any byte, so it is checked before it
    // indexes the table.
    if (code < SENSOR_NAMES.size()) {
        return std::string(SENSOR_NAMES[code]);
    }
    return "sensor " + std::to_string(code);
}

std::string MilliampText(unsigned tenths) {
    std::string text = std::to_string(tenths / 10);
    // A whole number of milliamps drops its decimal: 200 gives "20 mA", 208 gives "20.8 mA".
    if (tenths % 10 != 0) {
        text += '.' + std::to_string(tenths % 10);
    }
    return text + " mA";
}

std::string AlarmText(std::uint8_t code) {
    if (code < ALARM_CURRENT_CAPTIONS.size()) {
        return std::string(ALARM_CURRENT_CAPTIONS[code]);
    }
    return "code " + std::to_string(code);
}

namespace {

std::string ConfigText(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    return SensorName(sensor) + ", zero " + std::to_string(zero) + ", span " + std::to_string(span);
}

std::string TenthsText(int tenths) {
    char text[16];
    // The sign is written apart because integer division loses it for small values: -5 / 10 is 0,
    // yet the text must be "-0.5".
    std::snprintf(text, sizeof text, "%s%d.%d", tenths < 0 ? "-" : "", std::abs(tenths) / 10, std::abs(tenths) % 10);
    return text;
}

}  // namespace

Device::Device(const DeviceState& start, std::uint64_t seed) : state_(start), random_(seed) {}

float Device::NextPv() {
    const double correction = state_.correction_tenths / 10.0;
    // With noise_c at zero nothing is drawn, so such readings leave the random sequence where it
    // was.
    if (state_.process_c) {
        const double noise = state_.noise_c > 0.0 ? random_.Uniform(-state_.noise_c, state_.noise_c) : 0.0;
        return static_cast<float>(*state_.process_c * state_.sensor_gain + state_.sensor_offset_c + noise + correction);
    }
    // Scaled to the range so a wide thermocouple range wanders more than a narrow RTD one.
    double scale = std::max(std::abs(static_cast<double>(state_.span)), 10.0);
    // A span of 100 gives steps of up to 0.02, a drift held within 0.5 and noise of up to 0.01 °C.
    // A span of 5 is treated as 10, and a negative span counts by its size.
    double step = scale * 2e-4;
    double bound = scale * 5e-3;
    double noise = scale * 1e-4;
    // The drift is a random walk kept from one reading to the next. Its draw comes before the
    // noise draw; swapping them would change every seeded run.
    drift_ = std::clamp(drift_ + random_.Uniform(-step, step), -bound, bound);
    double middle = state_.zero + state_.span / 2.0;
    double pv =
        middle * state_.sensor_gain + state_.sensor_offset_c + drift_ + random_.Uniform(-noise, noise) + correction;
    return static_cast<float>(pv);
}

Device::Outcome Device::Handle(const Bytes& frame, bool keep_settings) {
    Outcome out;
    // Only these two commands are held back; a correction or a loop test still takes effect with
    // keep_settings.
    if (keep_settings && (frame.at(2) == kWriteConfig || frame.at(2) == kWriteAlarm)) {
        // The command runs in full so that its log text shows the values sent, then the whole
        // state is put back. This suffices because neither command touches random_ or drift_,
        // which a copy of state_ does not cover.
        const DeviceState kept = state_;
        out = Handle(frame, false);
        state_ = kept;
        out.what += " (not applied: read-only)";
        return out;
    }
    switch (frame.at(2)) {
        case kReadConfig:
            out.what = "read config";
            out.reply = ConfigReply(state_.sensor, state_.zero, state_.span);
            out.reply_what = "config: " + ConfigText(state_.sensor, state_.zero, state_.span);
            break;
        case kReadPv: {
            // Stored before the reply is built, so State() and the reply carry the same value.
            state_.last_pv = NextPv();
            out.what = "read pv";
            out.reply = PvReply(state_.last_pv);
            // fmt writes '.' whatever the locale of the process the simulator runs in.
            out.reply_what = fmt::format("pv {:.2f}", static_cast<double>(state_.last_pv));
            break;
        }
        case kReadAlarm:
            out.what = "read alarm";
            out.reply = AlarmReply(state_.alarm);
            out.reply_what = "alarm: " + AlarmText(state_.alarm);
            break;
        case kWriteConfig:
            state_.sensor = frame.at(3);
            state_.zero = ReadInt16(frame, 4);
            state_.span = ReadInt16(frame, 6);
            out.what = "write config: " + ConfigText(state_.sensor, state_.zero, state_.span);
            break;
        case kPvCorrection: {
            // A correction is added to the reading as it stands, so corrections add up. The sum is
            // held within what the frame's field carries (-3276.8 .. 3276.7) rather than wrapping.
            const std::int16_t sent = ReadInt16(frame, 3);
            // Added as int, where two 16-bit values cannot overflow: 32000 + 1000 gives 33000,
            // which is then held at 32767 and logged as 3276.7.
            const int sum = state_.correction_tenths + sent;
            const int held = std::clamp(sum, int{std::numeric_limits<std::int16_t>::min()},
                                        int{std::numeric_limits<std::int16_t>::max()});
            state_.correction_tenths = static_cast<std::int16_t>(held);
            out.what = "correction: " + TenthsText(sent) + ", in force " + TenthsText(held);
            if (held != sum) {
                out.what += " (the most it holds)";
            }
            break;
        }
        case kWriteAlarm:
            state_.alarm = frame.at(3);
            out.what = "write alarm: " + AlarmText(state_.alarm);
            break;
        case kLoopTest:
            if (frame.at(3) == kLoopTestExit) {
                // The forced current keeps its last value after the exit, so it means something
                // only while loop_test is set.
                state_.loop_test = false;
                out.what = "loop test: exit";
            } else {
                state_.loop_test = true;
                state_.loop_current_tenths = frame.at(3);
                out.what = "loop test: " + MilliampText(frame.at(3));
            }
            break;
        default:
            out.what = "unknown command";  // FrameReader lets no such frame through
            break;
    }
    return out;
}

}  // namespace sim
