// The transmitter itself: its settings, its reading, and what it does with each command frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/transmitter-sim/link_frames.h"

namespace sim {

// A snapshot of the device, as the tests and the log see it.
struct DeviceState {
    std::uint8_t sensor = 8;  // Pt100
    std::int16_t zero = 0;    // °C, lower end of the range
    std::int16_t span = 100;  // °C, width of the range: the range is zero .. zero + span
    // The correction in force, in tenths of a °C: the start value plus every correction received
    // since, held within -3276.8 .. 3276.7.
    std::int16_t correction_tenths = 0;
    std::uint8_t alarm = 0;  // 0 = 3.9 mA, 1 = 20.8 mA
    bool loop_test = false;
    std::uint8_t loop_current_tenths = 0;  // the forced loop current while loop_test is set
    float last_pv = 0.0f;                  // the value of the last PV reply sent
    // The temperature at the sensor, as a dry block or a bath would hold it. Unset: the reading
    // drifts slowly around the middle of the range instead.
    std::optional<double> process_c = std::nullopt;
    // The sensor's own error: the device reads process * gain + offset (before the correction).
    double sensor_offset_c = 0.0;
    double sensor_gain = 1.0;
    // Noise on the reading while the process temperature is set: uniform within +-noise_c.
    double noise_c = 0.02;
};

// A small, fast generator whose sequence is the same on every platform, so a seed repeats a run.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    double Uniform(double low, double high);  // in [low, high)
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

private:
    std::uint64_t state_;
};

class Device {
public:
    Device(const DeviceState& start, std::uint64_t seed);

    struct Outcome {
        std::string what;            // short decoding of the command for the log
        std::optional<Bytes> reply;  // for the three requests
        std::string reply_what;      // short decoding of the reply
    };
    // Applies one whole command frame as cut by FrameReader.
    // With keep_settings (the read-only fault) the settings commands are logged but not applied.
    Outcome Handle(const Bytes& frame, bool keep_settings = false);

    const DeviceState& State() const { return state_; }

    // The reading: what the sensor makes of the process temperature (its gain and offset, a little
    // noise), or with no process temperature a slow drift around the middle of the range; plus the
    // correction in force. It moves on with each request rather than with time, so a seed repeats
    // it exactly.
    float NextPv();

    // The temperature at the sensor from now on; nothing: drift around the middle of the range.
    void SetProcessTemperature(std::optional<double> celsius) { state_.process_c = celsius; }

private:
    DeviceState state_;
    SeededRandom random_;
    double drift_ = 0.0;
};

// "Pt100", or "sensor 12" for a code outside the list.
std::string SensorName(std::uint8_t code);
// "20.8 mA" from 208.
std::string MilliampText(unsigned tenths);
// "3.9 mA" / "20.8 mA" for the alarm codes, "code 7" for others.
std::string AlarmText(std::uint8_t code);

}  // namespace sim
