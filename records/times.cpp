/*
 * Converts between instants and ISO 8601 text, with milliseconds and days since 1970 as the common
 * measure. LocalTimeNow reads the system clock, asks the C library for the local offset at that
 * second and lets Format shift and print. UtcSortKey parses a text by character position, takes
 * its offset away and prints through the same Format at offset 0, which is what lets its keys be
 * compared as text.
 */
#include "records/times.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace records {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Does not check that the characters are digits, so the text must already have the right form.
// Where the text ends early, the digits read so far are the value.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count && i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// C++ division cuts toward zero, but instants before 1970 must round down: -1 ms belongs to day
// -1, with 86'399'999 ms of that day gone, not to day 0 with a negative time.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t DaysFromCivil(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days{year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}}}
        .time_since_epoch()
        .count();
}

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" for milliseconds since 1970 read in a zone `offsetMinutes` ahead of UTC.
std::string Format(std::int64_t unixMs, int offsetMinutes) {
    using namespace std::chrono;
    // The shift comes before the split into day and time so that the date rolls over too: 23:30
    // UTC at +60 minutes prints as 00:30 of the next day.
    const std::int64_t localMs = unixMs + std::int64_t{offsetMinutes} * 60'000;
    const std::int64_t days = FloorDiv(localMs, kMsPerDay);
    const std::int64_t msOfDay = localMs - days * kMsPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    // The sign is printed on its own, so -90 must become 90 first to give "-01:30"; otherwise both
    // fields would carry a minus.
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[128] = {};  // room for any int the compiler can imagine in the fields
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(msOfDay / 3'600'000), static_cast<int>(msOfDay / 60'000 % 60),
                  static_cast<int>(msOfDay / 1'000 % 60), static_cast<int>(msOfDay % 1'000),
                  offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// The system's offset from UTC at an instant, daylight saving included; 0 when it cannot say.
int UtcOffsetMinutes(std::time_t seconds) {
    std::tm local{};
    // The reentrant forms: any thread may ask.
#ifdef _WIN32
    const bool converted = localtime_s(&local, &seconds) == 0;
#else
    const bool converted = localtime_r(&seconds, &local) != nullptr;
#endif
    if (!converted) {
        return 0;
    }
    // The local calendar fields are read as if they were UTC; how far the result lies from the
    // true instant is the offset.
    const std::int64_t localSeconds = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86'400 +
                                      std::int64_t{local.tm_hour} * 3'600 + std::int64_t{local.tm_min} * 60 +
                                      local.tm_sec;
    // Adding 30 before rounding down gives the nearest minute: an offset of 3572 s becomes 60
    // minutes, not 59.
    return static_cast<int>(FloorDiv(localSeconds - seconds + 30, 60));
}

}  // namespace

std::string LocalTimeNow() {
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return Format(ms, UtcOffsetMinutes(static_cast<std::time_t>(FloorDiv(ms, 1000))));
}

std::string UtcSortKey(std::string_view time) {
    // YYYY-MM-DDTHH:MM:SS[.f...]+HH:MM
    std::int64_t ms = DaysFromCivil(Digits(time, 0, 4), Digits(time, 5, 2), Digits(time, 8, 2)) * kMsPerDay +
                      std::int64_t{Digits(time, 11, 2)} * 3'600'000 + std::int64_t{Digits(time, 14, 2)} * 60'000 +
                      std::int64_t{Digits(time, 17, 2)} * 1'000;
    std::size_t at = 19;
    if (at < time.size() && time[at] == '.') {
        int scale = 100;
        // The first decimal is worth 100 ms, then 10, then 1, then 0 by integer division: ".1259"
        // adds 100 + 20 + 5 + 0.
        for (++at; at < time.size() && time[at] >= '0' && time[at] <= '9'; ++at) {
            ms += std::int64_t{time[at] - '0'} * scale;
            scale /= 10;
        }
    }
    // A text without a full "+HH:MM" after the seconds is taken as UTC.
    if (at + 6 <= time.size()) {
        const int offsetMinutes = Digits(time, at + 1, 2) * 60 + Digits(time, at + 4, 2);
        // Local time is UTC plus the offset, so the offset is subtracted: 10:42 at +01:00 is 09:42
        // UTC.
        ms -= std::int64_t{time[at] == '-' ? -offsetMinutes : offsetMinutes} * 60'000;
    }
    return Format(ms, 0);
}

}  // namespace records
