// The window's fields turned into command frames. A value the user typed or chose is never changed
// silently on its way to the transmitter: a text that is not a number, a value that does not fit
// its frame field, or a missing choice gives an error message and no frame. What the frames carry
// on purpose stays: whole degrees cut toward zero (12.7 sends 12), tenths of a unit (12.5 mA sends
// 125, -0.1 °C sends -1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transmitter/protocol.h"

// Reads a whole text as a decimal number (blanks around it allowed; sign, digits, decimal point, and
// an exponent when allowed) and returns it multiplied by 10^scaleDigits, cut toward zero. The
// arithmetic is decimal, so "2.3" scaled by one digit is exactly 23. Returns nothing for a text that
// is not such a number or whose value does not fit 64 bits.
std::optional<std::int64_t> ParseScaledDecimal(std::wstring_view text, int scaleDigits, bool allowExponent);

struct CommandFrame {
    Frame frame;
    std::wstring error;      // empty when the frame may be sent
    const char* field = "";  // the field a refusal is about: "Sensor", "Zero", "Span", "Other", ...

    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Index of the loop-test radio that stands for the Other value.
inline constexpr int TEST_CURRENT_OTHER = -1;

// Download: sensor list selection (-1 for none), Zero and Span in °C.
CommandFrame MakeDownloadFrame(int sensorIndex, std::wstring_view zero, std::wstring_view span);
// Test: the checked loop-test radio (0..6), or the Other text in mA when none is checked.
CommandFrame MakeTestFrame(int testCurrent, std::wstring_view other);
// Modify: the correction in °C, sent in tenths.
CommandFrame MakeCorrectionFrame(std::wstring_view correction);
// Set AlarmCur: the checked alarm radio, 0 for 3.9 mA, 1 for 20.8 mA, -1 for none.
CommandFrame MakeSetAlarmFrame(int alarmCurrent);
