// The transmitter's configuration as a check reads it at its start and at its end: sensor type,
// range and alarm current. 4 mA is the range's zero and 20 mA its top.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace check {

// The alarm current the transmitter drives when its sensor fails; the value is the frame's code.
enum class AlarmCurrent { Low = 0, High = 1 };  // 3.9 mA, 20.8 mA

struct DeviceConfig {
    int sensorCode = 0;  // 0..11, see SensorName
    int zeroC = 0;       // whole °C
    int spanC = 0;       // whole °C; the range runs from zeroC to zeroC + spanC
    AlarmCurrent alarm = AlarmCurrent::Low;

    bool operator==(const DeviceConfig&) const = default;
};

inline constexpr int SENSOR_CODE_COUNT = 12;

// "TC K" ... "Pt1000"; empty for a code outside 0..11.
std::string_view SensorName(int sensorCode);

// 39 or 208 tenths of a milliampere; "3.9 mA" or "20.8 mA".
int AlarmCurrentTenths(AlarmCurrent alarm);
std::string_view AlarmCurrentText(AlarmCurrent alarm);

// The top of the range, zero + span, in °C.
double RangeTopC(const DeviceConfig& config);

// What makes a configuration unfit for a check (an unknown sensor, a span that is not positive,
// a zero or span beyond the frame's fields), one reason a line; empty when it is fit.
std::vector<std::string> ValidateConfig(const DeviceConfig& config);

// "Pt100, 0 to 100 °C, alarm 20.8 mA".
std::string DescribeConfig(const DeviceConfig& config);

}  // namespace check
