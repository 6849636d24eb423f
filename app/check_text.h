// What the check window shows and reads, without a window: numbers as typed into its fields (always
// with '.'), the plan's fields, the rows of its table and the words of each step.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/job.h"
#include "check/reference_wait.h"
#include "check/results.h"
#include "check/session.h"

// A number as typed: blanks around it, a sign, digits with '.' as the decimal point, an exponent.
// Nothing for any other text (a ',' too: numbers are written with '.' whatever the locale).
std::optional<double> ParseTypedNumber(std::wstring_view text);

// "25, 50, 75": numbers separated by commas, semicolons or blanks. Nothing when one is no number;
// `bad` then holds it.
std::optional<std::vector<double>> ParseNumberList(std::wstring_view text, std::wstring* bad = nullptr);

// The shortest text that reads back as the value, up to `decimals` decimals: 25, 12.5, -0.25.
std::wstring FormatNumber(double value, int decimals);
// "25, 50, 75"
std::wstring FormatNumberList(const std::vector<double>& values, int decimals);

// The plan as the window's fields hold it.
struct PlanFields {
    std::wstring upPoints;
    std::wstring downPoints;
    std::wstring tolerance;
    bool tolerancePercent = false;  // else °C
    std::wstring adjustLimit;       // empty: none; in the tolerance's unit
    std::wstring band;
    std::wstring settleS;
    bool loopCheck = true;
    std::wstring loopPoints;
    bool loopInDegrees = false;  // else mA on a meter
    std::wstring loopTolerance;
    bool alarmStep = true;
};

PlanFields FieldsFromPlan(const check::CheckPlan& plan);
// The fields over `base` (what the fields do not hold comes from it); nothing, with a line for each
// field that holds no number, when one cannot be read. Whether the plan fits the range is the
// session's to say (check::ValidatePlan).
std::optional<check::CheckPlan> PlanFromFields(const PlanFields& fields, const check::CheckPlan& base,
                                               std::vector<std::wstring>* problems);

// One row of the window's table: the point or loop point and what was read there.
inline constexpr std::size_t CHECK_TABLE_COLUMNS = 8;
using CheckTableRow = std::array<std::wstring, CHECK_TABLE_COLUMNS>;
// The column headings: point, nominal, reference, reading, error, error in % of span, result, early.
const std::array<const wchar_t*, CHECK_TABLE_COLUMNS>& CheckTableHeadings();
// As-found points, as-left points, loop points, in the order they were read.
std::vector<CheckTableRow> CheckTableRows(const check::CheckResults& results);

// The heading of the window at a step: "As found: point 2 of 5".
std::wstring StepHeading(const check::CheckSession& session);
// What to do at a point: "Set the reference to 25.00 °C".
std::wstring PointInstruction(const check::PointStep& point);
// What to do at a loop point, and what the meter or the control system should show.
std::wstring LoopInstruction(const check::LoopStep& loop);
std::wstring LoopExpected(const check::LoopStep& loop);
// "Settled" or "Settling: 12 of 30 s".
std::wstring SettleText(const check::StabilityStatus& status, double settleS);

// What happens at a point against a dry block: "The dry block goes to 25.00 °C; the reading is taken
// when the block and the PV have held still for 30 s."
std::wstring BlockPointInstruction(const check::PointStep& point, double settleS);
// The block beside the PV: "Dry block: set point 25.00 °C, at 24.97 °C, stable; steady 12 of 30 s
// (given up after 600 s)"; before its set point went out, "Dry block: set point 25.00 °C, being sent".
std::wstring BlockText(double setpointC, const std::optional<check::PointWaitStatus>& status, double settleS);

// The window's text as the check's UTF-8 (a lone surrogate becomes U+FFFD). The other way is
// WideFromUtf8 (app/trend_wnd.h).
std::string Utf8FromWide(std::wstring_view text);
