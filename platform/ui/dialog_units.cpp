/*
 * Scales an integer by a fraction in 64 bits, rounding halves away from zero.
 */
#include "platform/ui/dialog_units.h"

#include <cstdint>
#include <cstdlib>

namespace veldrin_ui {

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // For 7 * 3 / 2 this is (21 + 1) / 2 = 11; for -7 the sign is restored afterwards, giving -11.
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace veldrin_ui
