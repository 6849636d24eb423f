// Numbers on the tool's command line. Always decimal: "0500" is 500, never octal; NaN and infinity
// are no numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// An argument (UTF-8) as the wide text the field checks of the link library read. Numbers are
// ASCII, so anything else only has to stay "not a digit".
std::wstring Wide(std::string_view text);

// A whole number of decimal digits and nothing else; nothing when it is none or exceeds 64 bits.
std::optional<std::uint64_t> ParseWholeNumber(std::string_view text);

// Seconds with an optional fraction ("10", "2.5"), as whole milliseconds (a finer fraction is cut);
// nothing for a negative number, an exponent or anything that is not a decimal number.
std::optional<std::uint64_t> ParseSecondsAsMs(std::string_view text);

// A decimal number as a technician writes it: an optional sign, digits, and a '.' with digits after
// it ("-0.8", "25", "0.25"); nothing for anything else (no exponent, no ',' and no NaN or infinity).
std::optional<double> ParseDecimal(std::string_view text);

// True when a decimal number (as the field checks accept it, exponent included) has a digit other
// than 0 below 10^-scaleDigits: a frame that carries it with `scaleDigits` decimals cuts that off.
bool CutsDigits(std::string_view text, int scaleDigits);

}  // namespace cli
