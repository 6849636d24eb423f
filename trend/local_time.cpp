#include "trend/local_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <iterator>

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Seconds since 1970 of the calendar fields of a broken-down time, read as if they were UTC.
std::int64_t CivilSeconds(const std::tm& tm) {
    using namespace std::chrono;
    const year_month_day date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                              day{static_cast<unsigned>(tm.tm_mday)}};
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    return days * 86'400 + std::int64_t{tm.tm_hour} * 3'600 + std::int64_t{tm.tm_min} * 60 + tm.tm_sec;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int SystemUtcOffsetMinutes(std::int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(FloorDiv(unixMs, 1000));
    try {
        // fmt's localtime and gmtime use the reentrant forms of the system (localtime_r or
        // localtime_s): the window, the recorder and anything else may convert at the same time.
        const std::tm local = fmt::localtime(seconds);
        const std::tm utc = fmt::gmtime(seconds);
        const std::int64_t difference = CivilSeconds(local) - CivilSeconds(utc);
        // Offsets are whole minutes; the rounding only guards against a leap second in the table.
        return static_cast<int>(FloorDiv(difference + 30, 60));
    } catch (const fmt::format_error&) {
        return 0;
    }
}

LocalTime ToLocalTime(std::int64_t unixMs, int utcOffsetMinutes) {
    using namespace std::chrono;
    const std::int64_t localMs = unixMs + std::int64_t{utcOffsetMinutes} * 60'000;
    const std::int64_t days = FloorDiv(localMs, kMsPerDay);
    const std::int64_t msOfDay = localMs - days * kMsPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    LocalTime t;
    t.year = static_cast<int>(date.year());
    t.month = static_cast<int>(static_cast<unsigned>(date.month()));
    t.day = static_cast<int>(static_cast<unsigned>(date.day()));
    t.hour = static_cast<int>(msOfDay / 3'600'000);
    t.minute = static_cast<int>(msOfDay / 60'000 % 60);
    t.second = static_cast<int>(msOfDay / 1'000 % 60);
    t.millisecond = static_cast<int>(msOfDay % 1'000);
    t.utcOffsetMinutes = utcOffsetMinutes;
    return t;
}

LocalTime ToLocalTime(std::int64_t unixMs) {
    return ToLocalTime(unixMs, SystemUtcOffsetMinutes(unixMs));
}

void AppendIsoTime(std::string& out, const LocalTime& time) {
    const int offset = time.utcOffsetMinutes;
    const char sign = offset < 0 ? '-' : '+';
    const int magnitude = offset < 0 ? -offset : offset;
    // fmt formats integers without the locale unless asked with 'L'.
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}", time.year,
                   time.month, time.day, time.hour, time.minute, time.second, time.millisecond, sign, magnitude / 60,
                   magnitude % 60);
}

std::string FormatIsoTime(const LocalTime& time) {
    std::string out;
    AppendIsoTime(out, time);
    return out;
}

std::string FormatClockTime(const LocalTime& time, bool withSeconds) {
    return withSeconds ? fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second)
                       : fmt::format("{:02}:{:02}", time.hour, time.minute);
}
