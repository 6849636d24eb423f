#include "check/decimal.h"

#include <array>
#include <charconv>
#include <cmath>

namespace check {

namespace {

double Scale(int decimals) {
    return std::pow(10.0, decimals);
}

}  // namespace

double Units(double value, int decimals) {
    // Binary noise below a millionth of a unit goes first, so that the difference of two typed decimals
    // that is exactly half a unit on paper (100.5 - 99.995 = 0.50499999999999545) rounds as on paper.
    const double scaled = value * Scale(decimals);
    return std::round(std::round(scaled * 1e6) / 1e6);
}

double RoundTo(double value, int decimals) {
    const double rounded = Units(value, decimals) / Scale(decimals);
    return rounded == 0.0 ? 0.0 : rounded;  // no "-0.00"
}

bool HasAtMostDecimals(double value, int decimals) {
    // Typed decimals are not exact in binary: 0.1 * 100 is 10.000000000000002. Anything closer to a
    // whole number of units than a millionth of a unit was meant as that number.
    const double scaled = value * Scale(decimals);
    const double slack = std::fmax(1e-6, std::fabs(scaled) * 1e-12);
    return std::isfinite(scaled) && std::fabs(scaled - std::round(scaled)) < slack;
}

std::string FormatFixed(double value, int decimals) {
    // The largest finite double needs 309 digits before the point.
    std::array<char, 400> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), RoundTo(value, decimals),
                                            std::chars_format::fixed, decimals);
    if (error != std::errc{}) {
        return {};
    }
    return {text.data(), end};
}

std::string FormatSigned(double value, int decimals) {
    std::string text = FormatFixed(value, decimals);
    return RoundTo(value, decimals) > 0.0 ? "+" + text : text;
}

}  // namespace check
