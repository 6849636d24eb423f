/*
 * Moves calendar dates by months or days and places a due date against today. A date comes in as
 * text, passes through Parse, which turns away one that is not real, is moved as a chrono type,
 * and goes back to text through Format. DueOn builds on both moves and compares their texts, which
 * works because Format pads each part with zeros.
 */
#include "records/due_dates.h"

#include <chrono>
#include <cstdio>

#include "check/job.h"

namespace records {

namespace {

std::optional<std::chrono::year_month_day> Parse(std::string_view date) {
    if (!check::IsIsoDate(date)) {
        return std::nullopt;
    }
    // Reads digits without checking them; IsIsoDate has to come first.
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            value = value * 10 + (date[i] - '0');
        }
        return value;
    };
    return std::chrono::year_month_day{std::chrono::year{number(0, 4)},
                                       std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                       std::chrono::day{static_cast<unsigned>(number(8, 2))}};
}

std::string Format(const std::chrono::year_month_day& date) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace

std::optional<std::string> AddMonths(std::string_view date, int months) {
    const auto parsed = Parse(date);
    if (!parsed) {
        return std::nullopt;
    }
    // Moved without the day, so that the sum is a real month whatever the day was, and the year
    // carries: 2024-11-30 + 3 months gives 2025-02, whose last day 28 then replaces 30.
    const std::chrono::year_month moved =
        std::chrono::year_month{parsed->year(), parsed->month()} + std::chrono::months{months};
    const std::chrono::day last =
        std::chrono::year_month_day_last{moved.year(), std::chrono::month_day_last{moved.month()}}.day();
    return Format({moved.year(), moved.month(), std::min(parsed->day(), last)});
}

std::optional<std::string> AddDays(std::string_view date, int days) {
    const auto parsed = Parse(date);
    if (!parsed) {
        return std::nullopt;
    }
    // Counting in days carries over the ends of months and leap days: 2024-02-28 + 2 is
    // 2024-03-01.
    return Format(std::chrono::year_month_day{std::chrono::sys_days{*parsed} + std::chrono::days{days}});
}

DueState DueOn(std::string_view lastPassDate, int intervalMonths, std::string_view today, int withinDays) {
    DueState state;
    const std::optional<std::string> due =
        lastPassDate.empty() ? std::nullopt : AddMonths(lastPassDate, intervalMonths);
    // Reached without a passing check and also when lastPassDate is not a real date; both count as
    // due now, with dueDate left empty.
    if (!due) {
        state.overdue = true;
        state.dueWithin = true;
        return state;
    }
    state.dueDate = *due;
    // Real dates as YYYY-MM-DD compare as text.
    state.overdue = state.dueDate < today;
    const std::optional<std::string> windowEnd = AddDays(today, withinDays);
    // The last day of the window is included: on 2025-03-01 with 9 days, a due date of 2025-03-10
    // counts. If today is not a real date there is no window, and only overdue decides.
    state.dueWithin = state.overdue || (windowEnd && state.dueDate <= *windowEnd);
    return state;
}

}  // namespace records
