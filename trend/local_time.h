// Times of the trend as the user's clock shows them: the local date and time of an instant with its
// offset from UTC, written as ISO 8601 for the CSV record and as "10:42" or "10:42:30" for the time
// axis. Digits and '.' come out the same whatever the user's locale.
//
// Instants are milliseconds since 1970-01-01 UTC (the readings' times). The conversion to local time
// is pure arithmetic once the offset is known; only SystemUtcOffsetMinutes asks the system for the
// time zone (thread-safe: it never touches the C library's shared result of localtime).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetMinutes = 0;  // local time minus UTC, daylight saving included
};

// The offset of the system's time zone from UTC at an instant, in minutes (e.g. 60 for Central
// European winter time, 120 in summer). 0 when the system cannot convert the instant.
int SystemUtcOffsetMinutes(std::int64_t unixMs);

// Where a caller chooses the time zone (tests, or a fixed zone): the offset in minutes at an instant.
using UtcOffsetFunction = std::function<int(std::int64_t unixMs)>;

// The local date and time of an instant with a given offset. Instants before 1970 are floored, so
// -1 ms is 23:59:59.999 of the day before.
LocalTime ToLocalTime(std::int64_t unixMs, int utcOffsetMinutes);
// The same in the system's time zone.
LocalTime ToLocalTime(std::int64_t unixMs);

// "2026-12-17T10:42:07.125+01:00"; an offset of zero is written "+00:00".
std::string FormatIsoTime(const LocalTime& time);
// Appends the same text to `out` (no allocation when `out` has room).
void AppendIsoTime(std::string& out, const LocalTime& time);
// "10:42", or "10:42:30" with seconds.
std::string FormatClockTime(const LocalTime& time, bool withSeconds);
