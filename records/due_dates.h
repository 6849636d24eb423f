// When an instrument is due: calendar arithmetic on local dates (YYYY-MM-DD), and where an
// instrument stands given its last passing check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace records {

// The date `months` later; the day is clamped to the end of a shorter month (Jan 31 + 1 month is
// Feb 28, or 29 in a leap year). nullopt for a date that is not real.
std::optional<std::string> AddMonths(std::string_view date, int months);

// The date `days` later (or earlier, when negative); nullopt for a date that is not real.
std::optional<std::string> AddDays(std::string_view date, int days);

struct DueState {
    std::string dueDate;  // empty: never passed, due now
    bool overdue = false;
    bool dueWithin = false;  // overdue, or due within the window asked for
};

// For an instrument checked every `intervalMonths` whose last passing check was on `lastPassDate`
// (empty: none), on `today`, with a window of `withinDays`.
DueState DueOn(std::string_view lastPassDate, int intervalMonths, std::string_view today, int withinDays);

}  // namespace records
