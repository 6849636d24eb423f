// Tables shared by the window and the simulated transmitter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Sensor types by sensor code: the code is the position in the window's sensor list.
inline constexpr std::array<std::string_view, 12> SENSOR_NAMES = {
    "TC K", "TC E", "TC S", "TC B", "TC J", "TC T", "TC R", "TC N", "Pt100", "Cu100", "Cu50", "Pt1000",
};

// The loop-test radios in dialog order: caption and the current byte in tenths of a milliampere.
struct LoopTestCurrent {
    std::string_view caption;
    std::uint8_t tenths;
};
inline constexpr std::array<LoopTestCurrent, 7> LOOP_TEST_CURRENTS = {{
    {"3.9 mA", 39},
    {"4 mA", 40},
    {"8 mA", 80},
    {"12 mA", 120},
    {"16 mA", 160},
    {"20 mA", 200},
    {"20.8 mA", 208},
}};

// Alarm current codes: 0 = 3.9 mA, 1 = 20.8 mA.
inline constexpr std::array<std::string_view, 2> ALARM_CURRENT_CAPTIONS = {"3.9 mA", "20.8 mA"};
