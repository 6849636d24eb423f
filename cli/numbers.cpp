/*
 * Turns command-line text into numbers and reports what a fixed-point frame would lose of them.
 * The parsers give nothing for text they refuse instead of a partial value, so a caller can tell 0
 * from bad input. ParseSecondsAsMs goes through Wide to the shared field parser, while the others
 * walk the characters themselves, independent of the locale.
 */
#include "cli/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "transmitter/command_input.h"

namespace cli {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::wstring Wide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char c : text) {
        // One wide character per byte: a two-byte UTF-8 letter becomes two U+FFFD, neither of
        // which reads as a digit.
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'\uFFFD');
    }
    return out;
}

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits (the 64-bit maximum), a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> ParseSecondsAsMs(std::string_view text) {
    const auto ms = ParseScaledDecimal(Wide(text), 3, false);
    if (!ms || *ms < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*ms);
}

std::optional<double> ParseDecimal(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const std::size_t firstDigit = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    if (i == firstDigit) {
        return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        const std::size_t point = ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i == point) {
            return std::nullopt;
        }
    }
    // Whatever the scan left over refuses the whole text: "1e3" stops at the e, "2,5" at the
    // comma.
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars reads no '+', and always with a '.', whatever the locale.
    const std::string_view digits = text[0] == '+' ? text.substr(1) : text;
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The syntax is already checked, so this mainly catches magnitude: a 1 with 400 zeros is well
    // formed but out of a double's range.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Works on the text, because a double could not hold most decimal fractions exactly. Example:
// "0.8005" with 3 decimals gives digits 8005 and pointAt 0, so the cut starts at index 3 and the 5
// is lost: true. "0.8000" loses only zeros: false.
bool CutsDigits(std::string_view text, int scaleDigits) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) {
        ++i;
    }
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // The significant digits, and how many of them stand before the decimal point (as the field
    // checks count them).
    std::string digits;
    long long pointAt = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
        if (!digits.empty() || text[i] != '0') {
            digits.push_back(text[i]);
            ++pointAt;
        }
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && IsDigit(text[i]); ++i) {
            if (digits.empty() && text[i] == '0') {
                // A zero between the point and the first significant digit moves that digit one
                // place down: "0.05" ends with digits 5 and pointAt -1.
                --pointAt;
            } else {
                digits.push_back(text[i]);
            }
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < n && text[i] == '-';
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        long long exponent = 0;
        for (; i < n && IsDigit(text[i]); ++i) {
            // Capped so that a very long exponent cannot overflow; the digits are still consumed.
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 100000);
        }
        pointAt += negative ? -exponent : exponent;
    }
    // Digit k stands for 10^(pointAt - 1 - k): it is cut when that is below 10^-scaleDigits.
    const long long firstCut = std::max<long long>(0, pointAt + scaleDigits);
    for (auto k = static_cast<std::size_t>(std::min<long long>(firstCut, static_cast<long long>(digits.size())));
         k < digits.size(); ++k) {
        if (digits[k] != '0') {
            return true;
        }
    }
    return false;
}

}  // namespace cli
