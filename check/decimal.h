// Decimal values as the certificate shows them. A pass or a fail is decided on the rounded value the
// certificate prints, so that the printed error and the printed verdict never disagree (an error of
// 0.5000000000000036 °C from 20.6 - 20.1 is 0.50 °C and passes a tolerance of 0.50 °C). Numbers are
// written with '.' whatever the user's locale.
#pragma once

#include <string>

namespace check {

// Decimals shown: °C to 0.01 (the PV's resolution in the window), % of span to 0.001, the correction
// to 0.1 °C (its frame's resolution), currents to 0.001 mA (a loop meter's resolution).
inline constexpr int DECIMALS_C = 2;
inline constexpr int DECIMALS_PERCENT = 3;
inline constexpr int DECIMALS_CORRECTION = 1;
inline constexpr int DECIMALS_MA = 3;

// The value in units of the last shown decimal, as a whole number held in a double (exact up to
// 2^53, and no overflow for any finite value): Units(0.125, 2) == 13. Halves round away from zero, as
// on paper: a value within a millionth of a unit of a half counts as that half.
double Units(double value, int decimals);

// The value rounded to that many decimals: the nearest double to what the certificate prints.
double RoundTo(double value, int decimals);

// True when the value has no more decimals than that (0.25 has 2, 0.125 has 3).
bool HasAtMostDecimals(double value, int decimals);

// "12.50", "-0.10"; a value that rounds to zero is written without a sign.
std::string FormatFixed(double value, int decimals);

// The same with a '+' before a positive value: "+0.62", "-0.10", "0.00".
std::string FormatSigned(double value, int decimals);

}  // namespace check
