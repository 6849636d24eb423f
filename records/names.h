// The check library's enumerations as the record writes them, in the database and in JSON: lower-case
// names that stay the same when the enumerations are reordered, and that read well in a query.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "check/correction.h"
#include "check/points.h"
#include "check/results.h"

namespace records {

// Left undefined on purpose: NameOf or FromName for an enumeration without a table does not
// compile. Each table states its length, and the two must be changed together: too small a number
// does not compile, too large a one adds entries with an empty name.
template <typename E>
struct EnumNames;

// Names need to be unique only within one table: "skipped" is also an alarm outcome, and "pass"
// and "fail" are also verdicts.
template <>
struct EnumNames<check::PointStatus> {
    static constexpr std::array<std::pair<check::PointStatus, std::string_view>, 3> items = {{
        {check::PointStatus::Pass, "pass"},
        {check::PointStatus::Fail, "fail"},
        {check::PointStatus::Skipped, "skipped"},
    }};
};

// The pairs tie each name to its enumerator and not to a position, so the order of the items has
// no effect on what is written.
template <>
struct EnumNames<check::Direction> {
    static constexpr std::array<std::pair<check::Direction, std::string_view>, 2> items = {{
        {check::Direction::Up, "up"},
        {check::Direction::Down, "down"},
    }};
};

template <>
struct EnumNames<check::ToleranceUnit> {
    static constexpr std::array<std::pair<check::ToleranceUnit, std::string_view>, 2> items = {{
        {check::ToleranceUnit::DegreesC, "degrees-c"},
        {check::ToleranceUnit::PercentOfSpan, "percent-of-span"},
    }};
};

// Shares "degrees-c" with ToleranceUnit, so a name can be read back only by a caller who knows
// which enumeration it belongs to.
template <>
struct EnumNames<check::LoopUnit> {
    static constexpr std::array<std::pair<check::LoopUnit, std::string_view>, 2> items = {{
        {check::LoopUnit::Milliampere, "milliampere"},
        {check::LoopUnit::DegreesC, "degrees-c"},
    }};
};

template <>
struct EnumNames<check::AlarmOutcome> {
    static constexpr std::array<std::pair<check::AlarmOutcome, std::string_view>, 4> items = {{
        {check::AlarmOutcome::NotRun, "not-run"},
        {check::AlarmOutcome::Raised, "raised"},
        {check::AlarmOutcome::NotRaised, "not-raised"},
        {check::AlarmOutcome::Skipped, "skipped"},
    }};
};

// A new kind of advice needs a line here as well; without one it still compiles, but NameOf gives
// it an empty name.
template <>
struct EnumNames<check::CorrectionAdvice> {
    static constexpr std::array<std::pair<check::CorrectionAdvice, std::string_view>, 6> items = {{
        {check::CorrectionAdvice::Proposed, "proposed"},
        {check::CorrectionAdvice::OnRequest, "on-request"},
        {check::CorrectionAdvice::NothingToCorrect, "nothing-to-correct"},
        {check::CorrectionAdvice::BeyondAdjustLimit, "beyond-adjust-limit"},
        {check::CorrectionAdvice::OutOfRange, "out-of-range"},
        {check::CorrectionAdvice::NoReadings, "no-readings"},
    }};
};

template <>
struct EnumNames<check::Verdict> {
    static constexpr std::array<std::pair<check::Verdict, std::string_view>, 5> items = {{
        {check::Verdict::Pass, "pass"},
        {check::Verdict::Fail, "fail"},
        {check::Verdict::PassAfterAdjustment, "pass-after-adjustment"},
        {check::Verdict::FailAfterAdjustment, "fail-after-adjustment"},
        {check::Verdict::Cancelled, "cancelled"},
    }};
};

// The view points into the static table, so it stays valid for the whole run. A value that is not
// listed gives an empty view and no error; callers that need a name must look for that.
template <typename E>
constexpr std::string_view NameOf(E value) {
    for (const auto& [item, name] : EnumNames<E>::items) {
        if (item == value) {
            return name;
        }
    }
    return {};
}

// The match is exact, so "Pass" or "pass " gives nullopt. Renaming an item makes data written
// under the old name unreadable, since only the current names are searched.
template <typename E>
constexpr std::optional<E> FromName(std::string_view name) {
    for (const auto& [item, itemName] : EnumNames<E>::items) {
        if (itemName == name) {
            return item;
        }
    }
    return std::nullopt;
}

// The alarm current in mA (3.9 or 20.8), as the configuration files write it; nullopt for any other.
double AlarmMilliamperes(check::AlarmCurrent alarm);
std::optional<check::AlarmCurrent> AlarmFromMilliamperes(double milliamperes);

}  // namespace records
