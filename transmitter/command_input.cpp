/*
 * Checks what was typed or selected and builds a frame only from values that fit. Typed numbers go
 * through ParseScaledDecimal, which yields a 64-bit integer; the Make functions compare it with
 * the field's range and only then narrow it for the protocol's Build functions. The first check
 * that fails ends in Refuse, whose non-empty message makes ok() false.
 */
#include "transmitter/command_input.h"

#include <cwctype>
#include <limits>
#include <string>

#include "transmitter/tables.h"

namespace {

// Held as 64-bit values so that parsed numbers are compared at full width, before the cast to 16
// bits could wrap them.
constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::int16_t>::max();

bool IsBlank(wchar_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}
// Plain ASCII digits only, because the parser subtracts L'0' and narrows the character to char.
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The frame stays empty, with size 0; `message` must not be empty, or ok() would report success.
CommandFrame Refuse(const char* field, std::wstring message) {
    return CommandFrame{Frame{}, std::move(message), field};
}

}  // namespace

// Keeps the number as a digit string and a decimal point position, so scaling only moves the
// point. "2.3" with one scale digit gives digits "23" and point 1, moved to 2, so the result is
// 23. "12.7" unscaled has its point at 2 and yields 12.
std::optional<std::int64_t> ParseScaledDecimal(std::wstring_view text, int scaleDigits, bool allowExponent) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Significant digits of the mantissa, and how many of them stand before the decimal point.
    std::string digits;
    long long pointAt = 0;
    bool anyDigit = false;
    while (i < n && IsDigit(text[i])) {
        anyDigit = true;
        // Leading zeros are dropped without moving the point: "007" leaves "7" with the point at
        // 1.
        if (!digits.empty() || text[i] != L'0') {
            digits.push_back(static_cast<char>(text[i]));
            ++pointAt;
        }
        ++i;
    }
    if (i < n && text[i] == L'.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            anyDigit = true;
            // For "0.05" the digits are "5" and the point is at -1; scaled by one digit it reaches
            // 0, so the result is 0.
            if (digits.empty() && text[i] == L'0') {
                --pointAt;  // leading zeros after the point shift the point, not the digits
            } else {
                digits.push_back(static_cast<char>(text[i]));
            }
            ++i;
        }
    }
    // Refuses an empty text, a lone sign and a lone point, while "5." and ".5" pass.
    if (!anyDigit) {
        return std::nullopt;
    }
    // When exponents are not allowed, the "e" stays unread and the end-of-text check refuses the
    // number.
    if (allowExponent && i < n && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == L'+' || text[i] == L'-')) {
            expNegative = text[i] == L'-';
            ++i;
        }
        if (i == n || !IsDigit(text[i])) {
            return std::nullopt;
        }
        long long exponent = 0;
        while (i < n && IsDigit(text[i])) {
            // The cap keeps a long run of exponent digits from overflowing.
            exponent = std::min<long long>(exponent * 10 + (text[i] - L'0'), 100000);
            ++i;
        }
        pointAt += expNegative ? -exponent : exponent;
    }
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    if (i != n) {
        return std::nullopt;
    }

    pointAt += scaleDigits;
    // Tested before the upper limit, so "0e99" is 0 rather than out of range.
    if (digits.empty() || pointAt <= 0) {
        return 0;  // zero, or only a fraction that the cut removes
    }
    if (pointAt > 18) {
        return std::nullopt;  // beyond 64 bits
    }
    // Any 18-digit number is below 2^63, so this loop cannot overflow. Positions past the last
    // digit count as zero: "1.3e3" has digits "13" and point 4, giving 1300.
    std::int64_t value = 0;
    for (long long k = 0; k < pointAt; ++k) {
        value =
            value * 10 + (k < static_cast<long long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0);
    }
    // The sign is applied after the cut, so "-12.7" becomes -12, not -13.
    return negative ? -value : value;
}

CommandFrame MakeDownloadFrame(int sensorIndex, std::wstring_view zero, std::wstring_view span) {
    if (sensorIndex < 0 || sensorIndex >= static_cast<int>(SENSOR_NAMES.size())) {
        return Refuse("Sensor", L"Please choose the sensor type from the Sensor list.");
    }
    // Zero is read as whole degrees: a fraction is cut, an exponent is not a whole number of degrees.
    const auto z = ParseScaledDecimal(zero, 0, false);
    // The range applies to the cut value, so "-32768.9" passes as -32768.
    if (!z || *z < kInt16Min || *z > kInt16Max) {
        return Refuse("Zero", L"Zero must be a number of \u2103 from -32768 to 32767, for example -50.");
    }
    const auto p = ParseScaledDecimal(span, 0, true);
    if (!p || *p < kInt16Min || *p > kInt16Max) {
        return Refuse("Span", L"Span must be a number of \u2103 from -32768 to 32767, for example 1300.");
    }
    return {BuildWriteConfig(static_cast<std::uint8_t>(sensorIndex), static_cast<std::int16_t>(*z),
                             static_cast<std::int16_t>(*p)),
            {}};
}

// An index outside the table, TEST_CURRENT_OTHER included, selects the Other text.
CommandFrame MakeTestFrame(int testCurrent, std::wstring_view other) {
    if (testCurrent >= 0 && testCurrent < static_cast<int>(LOOP_TEST_CURRENTS.size())) {
        return {BuildLoopTest(LOOP_TEST_CURRENTS[static_cast<std::size_t>(testCurrent)].tenths), {}};
    }
    // 25.5 mA would be the byte that leaves the test mode, so the Other value stops at 25.4 mA.
    const auto tenths = ParseScaledDecimal(other, 1, true);
    // "25.4" gives 254 and passes, as does "25.49" after the cut; "25.5" gives 255, which is
    // LOOP_TEST_EXIT, and is refused.
    if (!tenths || *tenths < 0 || *tenths >= LOOP_TEST_EXIT) {
        return Refuse("Other", L"Other must be a current from 0 to 25.4 mA, for example 12.5.");
    }
    return {BuildLoopTest(static_cast<std::uint8_t>(*tenths)), {}};
}

CommandFrame MakeCorrectionFrame(std::wstring_view correction) {
    const auto tenths = ParseScaledDecimal(correction, 1, true);
    // The limits apply to tenths: "3276.7" gives 32767 and passes, "3276.8" gives 32768 and is
    // refused.
    if (!tenths || *tenths < kInt16Min || *tenths > kInt16Max) {
        return Refuse("Correction",
                      L"The correction must be a number of \u2103 from -3276.8 to 3276.7, for example -0.1.");
    }
    return {BuildPvCorrection(static_cast<std::int16_t>(*tenths)), {}};
}

CommandFrame MakeSetAlarmFrame(int alarmCurrent) {
    // Refusing -1 here matters because the cast below would turn it into 255.
    if (alarmCurrent != 0 && alarmCurrent != 1) {
        return Refuse("Alarm current", L"Please choose the alarm current: 3.9 mA or 20.8 mA.");
    }
    return {BuildWriteAlarm(static_cast<std::uint8_t>(alarmCurrent)), {}};
}
