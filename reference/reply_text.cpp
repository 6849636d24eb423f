/*
 * Converts between values and SCPI text, touching no port and keeping no state between calls. On
 * the way out a set point becomes fixed-decimal text, which then takes its place in the profile's
 * command. On the way in a reply is trimmed and its number must parse to the last character; if it
 * doesn't, the result is an empty optional, and the SCPI client raises the error with the raw
 * bytes quoted in escaped form.
 */
#include "reference/reply_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace reference {

namespace {

// A reading beyond this is no temperature of any instrument; SCPI's overrange 9.9E37 is one.
constexpr double kLargestReading = 100000.0;

}  // namespace

std::string ShownBytes(std::string_view bytes, std::size_t limit) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown = "\"";
    // The limit counts input bytes, not shown characters, so a text full of escapes comes out
    // longer than `limit`.
    const std::size_t count = bytes.size() < limit ? bytes.size() : limit;
    for (std::size_t i = 0; i < count; ++i) {
        // Plain char may be signed: 0xB0 would then be negative and the shift below would index
        // outside kDigits. As unsigned it gives \xB0.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        switch (byte) {
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\\':
                shown += "\\\\";
                break;
            case '"':
                shown += "\\\"";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    shown += static_cast<char>(byte);
                } else {
                    shown += "\\x";
                    shown += kDigits[byte >> 4U];
                    shown += kDigits[byte & 0x0FU];
                }
        }
    }
    shown += '"';
    if (count < bytes.size()) {
        shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return shown;
}

bool IsPrintableText(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        // Holds for either signedness of char: a byte from 0x80 up is negative and fails the first
        // test, or is above 0x7E and fails the second.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// The result is a view into the caller's bytes, which must outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<double> ParseReplyNumber(std::string_view reply) {
    std::string_view text = Trimmed(reply);
    // from_chars takes a '-' but no '+'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // With the plus gone, from_chars would read "+-5" as -5, so a second sign is refused here.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::abs(value) > kLargestReading) {
        return std::nullopt;
    }
    return value;
}

std::string FormatSetpoint(double celsius, int decimals) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, celsius, std::chars_format::fixed, decimals);
    // A value whose digits don't fit the buffer gives an empty string.
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string();
    // A small negative value rounds to "-0.00", which an instrument may read as a sign error.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        // -0.004 at 2 decimals gives "-0.00", which holds only '-', '0' and '.', so the sign goes;
        // "-0.50" has a 5 and keeps it.
        text.erase(0, 1);
    }
    return text;
}

std::string WithValue(std::string_view command, std::string_view value) {
    constexpr std::string_view kPlace = "{value}";
    std::string text(command);
    if (const auto at = text.find(kPlace); at != std::string::npos) {
        text.replace(at, kPlace.size(), value);
    }
    return text;
}

std::optional<ErrorEntry> ParseErrorEntry(std::string_view reply) {
    std::string_view text = Trimmed(reply);
    const auto comma = text.find(',');
    // Without a comma the whole text is the number, so a bare "0" is an entry with no words.
    std::string_view number = Trimmed(text.substr(0, comma));
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    ErrorEntry entry;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), entry.code);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    if (comma != std::string_view::npos) {
        std::string_view words = Trimmed(text.substr(comma + 1));
        // The size test keeps a lone quote from counting as both ends, which would make size() - 2
        // wrap around.
        if (words.size() >= 2 && words.front() == '"' && words.back() == '"') {
            words = words.substr(1, words.size() - 2);
        }
        entry.text = std::string(words);
    }
    return entry;
}

unsigned ComPortNumber(std::string_view name) {
    // Four to seven characters leave room for one to four digits, and the length is tested before
    // name[3] is read.
    if (!name.starts_with("COM") || name.size() < 4 || name.size() > 7 || name[3] == '0') {
        return 0;
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || number < 1 || number > 1024) {
        return 0;
    }
    return number;
}

}  // namespace reference
