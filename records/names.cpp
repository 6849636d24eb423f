/*
 * Converts between the alarm setting and its current in mA, comparing in whole tenths so that
 * binary fractions do not matter.
 */
#include "records/names.h"

#include <cmath>

namespace records {

double AlarmMilliamperes(check::AlarmCurrent alarm) {
    return check::AlarmCurrentTenths(alarm) / 10.0;
}

std::optional<check::AlarmCurrent> AlarmFromMilliamperes(double milliamperes) {
    // lround has no defined result for NaN or infinity.
    if (!std::isfinite(milliamperes)) {
        return std::nullopt;
    }
    for (const check::AlarmCurrent alarm : {check::AlarmCurrent::Low, check::AlarmCurrent::High}) {
        // 20.8 x 10 rounds to 208; so does 20.83, which therefore matches too.
        if (std::lround(milliamperes * 10.0) == check::AlarmCurrentTenths(alarm)) {
            return alarm;
        }
    }
    return std::nullopt;
}

}  // namespace records
