// What the SCPI client makes of the text it sends and receives, without a port (private to
// reference/): the set point as sent, the replies as numbers, flags and error entries, and any bytes
// of the line as a message can show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reference {

// The longest reply line taken, line end included; a longer one is refused, never kept.
inline constexpr std::size_t MAX_REPLY_BYTES = 256;

// Bytes of the line as a message shows them, in quotes: printable ASCII as it is, \r \n \t and
// \xNN for every other byte, cut after `limit` bytes with the whole length said ("... (300 bytes)").
std::string ShownBytes(std::string_view bytes, std::size_t limit = 60);

// True for a non-empty text of printable ASCII (space to '~').
bool IsPrintableText(std::string_view text);

// Spaces and tabs around a reply taken away.
std::string_view Trimmed(std::string_view text);

// A reply that is a number as SCPI writes it ("25.03", "+2.503E+01", " -0.5"), finite and within
// +-100000; nothing for anything else (a unit, a second value, an instrument's 9.9E37 overrange).
std::optional<double> ParseReplyNumber(std::string_view reply);

// The value with `decimals` digits after '.', whatever the locale ("-12.50"); never "-0.00".
std::string FormatSetpoint(double celsius, int decimals);

// `command` with its "{value}" replaced by `value`.
std::string WithValue(std::string_view command, std::string_view value);

// An entry of an SCPI error queue: "0,\"No error\"", "-222,\"Data out of range\"".
struct ErrorEntry {
    long code = 0;     // 0: no error
    std::string text;  // the instrument's words, without their quotes
};
// Nothing when the reply is no such entry (no number before the comma).
std::optional<ErrorEntry> ParseErrorEntry(std::string_view reply);

// The n of "COMn", 1 to 1024 without leading zeros; 0 for any other name.
unsigned ComPortNumber(std::string_view name);

}  // namespace reference
