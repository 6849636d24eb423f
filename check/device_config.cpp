/*
 * Turns the codes of a transmitter's configuration into names and text, and tests whether a check
 * can run on it. SensorName marks an unknown code with an empty view, and both the validation and
 * the description build on that. ValidateConfig is the gate; the other functions also accept
 * values it has not seen, so they have to stay within bounds on them.
 */
#include "check/device_config.h"

#include <array>
#include <cstdint>
#include <limits>

namespace check {

namespace {

// The transmitter's own list; the position is the sensor code.
constexpr std::array<std::string_view, SENSOR_CODE_COUNT> kSensorNames = {
    "TC K", "TC E", "TC S", "TC B", "TC J", "TC T", "TC R", "TC N", "Pt100", "Cu100", "Cu50", "Pt1000",
};

bool FitsInt16(int value) {
    return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

std::string_view SensorName(int sensorCode) {
    if (sensorCode < 0 || sensorCode >= SENSOR_CODE_COUNT) {
        return {};
    }
    return kSensorNames[static_cast<std::size_t>(sensorCode)];
}

// Anything but High counts as Low here, so a value outside the enum reads as 39; ValidateConfig is
// what reports it.
int AlarmCurrentTenths(AlarmCurrent alarm) {
    return alarm == AlarmCurrent::High ? 208 : 39;
}

std::string_view AlarmCurrentText(AlarmCurrent alarm) {
    return alarm == AlarmCurrent::High ? "20.8 mA" : "3.9 mA";
}

// Each term is widened before the addition, because an int sum could overflow on values that were
// never validated.
double RangeTopC(const DeviceConfig& config) {
    return static_cast<double>(config.zeroC) + static_cast<double>(config.spanC);
}

std::vector<std::string> ValidateConfig(const DeviceConfig& config) {
    std::vector<std::string> reasons;
    if (SensorName(config.sensorCode).empty()) {
        reasons.push_back("The sensor code " + std::to_string(config.sensorCode) + " is not one of 0 to 11.");
    }
    if (!FitsInt16(config.zeroC) || !FitsInt16(config.spanC)) {
        reasons.emplace_back("Zero and span must lie from -32768 to 32767 °C.");
    }
    // Tested apart from the field width, so a span of -40000 gives two reasons.
    if (config.spanC <= 0) {
        reasons.push_back("The span is " + std::to_string(config.spanC) +
                          " °C: a check needs a positive span; set the range first.");
    }
    if (config.alarm != AlarmCurrent::Low && config.alarm != AlarmCurrent::High) {
        reasons.emplace_back("The alarm current must be 3.9 or 20.8 mA.");
    }
    return reasons;
}

std::string DescribeConfig(const DeviceConfig& config) {
    const std::string_view sensor = SensorName(config.sensorCode);
    std::string text = sensor.empty() ? "sensor code " + std::to_string(config.sensorCode) : std::string(sensor);
    text += ", " + std::to_string(config.zeroC) + " to " +
            std::to_string(static_cast<long long>(config.zeroC) + config.spanC) + " °C";
    text += ", alarm ";
    text += AlarmCurrentText(config.alarm);
    return text;
}

}  // namespace check
