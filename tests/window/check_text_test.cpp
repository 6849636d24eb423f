// What the check window reads from its fields and writes into its table, without a window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/check_text.h"
#include "check/points.h"

// Checks the check window's text conversions by calling them directly with fixed inputs. Typed
// text goes through ParseTypedNumber and ParseNumberList, and whole plans go through
// FieldsFromPlan and back through PlanFromFields. Results made by the check's own evaluation
// functions are turned into table rows, and a dry block's wait into a line of text. The expected
// texts are written out in full, so rounding, signs, units and blanks are all part of what is
// checked.
TEST(CheckText, NumbersAreReadWithADotWhateverIsTyped) {
    const struct {
        const wchar_t* text;
        std::optional<double> value;
    } cases[] = {
        {L"25", 25.0},          {L" -0.5\t", -0.5},       {L"+1.25", 1.25},          {L"1e2", 100.0},
        {L"", std::nullopt},    {L"1,5", std::nullopt},  // a comma is no decimal point
        {L"+-1", std::nullopt}, {L"1.2.3", std::nullopt}, {L"12 mA", std::nullopt},  {L"inf", std::nullopt},
        {L"nan", std::nullopt}, {L"1e999", std::nullopt}, {L"\u0661", std::nullopt},  // an Arabic-Indic one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTypedNumber(c.text), c.value) << "\"" << Utf8FromWide(c.text) << "\"";
    }
}

TEST(CheckText, ListsTakeCommasSemicolonsAndBlanksAndNameTheItemThatIsNoNumber) {
    EXPECT_EQ(ParseNumberList(L"20, 50;80  100"), (std::vector<double>{20.0, 50.0, 80.0, 100.0}));
    // A blank list is a valid list with no items, which differs from the nullopt of a list that
    // cannot be read.
    EXPECT_EQ(ParseNumberList(L"  "), std::vector<double>{});
    std::wstring bad;
    // The second item ends in the letter O, not a zero. One bad item refuses the whole list, and
    // it is handed back as typed.
    EXPECT_EQ(ParseNumberList(L"20, 5O, 80", &bad), std::nullopt);
    EXPECT_EQ(bad, L"5O");
    // At most two decimals, with trailing zeros dropped: 12.5 stays "12.5". 0.125 is an exact half
    // in binary and goes up to 0.13, where rounding half to even would give 0.12. -0.001 rounds to
    // zero and must lose its sign too.
    EXPECT_EQ(FormatNumberList({-50.0, 12.5, 0.125, -0.001}, 2), L"-50, 12.5, 0.13, 0");
}

TEST(CheckText, ThePlanGoesIntoTheFieldsAndComesBackAsItWas) {
    // The plans are compared with ==, so the values here have at most two decimals; the fields'
    // text can then hold them without loss.
    check::CheckPlan plan;
    plan.upPointsC = {-50.0, 275.0, 600.0};
    plan.downPointsC = {275.0};
    plan.tolerance = {0.25, check::ToleranceUnit::DegreesC};
    plan.adjustLimit = check::Tolerance{2.5, check::ToleranceUnit::DegreesC};
    plan.stability = {0.1, 12.5, 5.0};
    plan.loopPointsMa = {4.0, 12.0, 20.0};
    plan.loopUnit = check::LoopUnit::DegreesC;
    plan.loopTolerancePercent = 0.25;
    plan.alarmStep = false;
    const PlanFields fields = FieldsFromPlan(plan);
    EXPECT_EQ(fields.upPoints, L"-50, 275, 600");
    EXPECT_EQ(fields.adjustLimit, L"2.5");
    std::vector<std::wstring> problems;
    // A default plan is passed beside the fields, so whatever differs from the defaults can only
    // have come back through the text.
    EXPECT_EQ(PlanFromFields(fields, check::CheckPlan{}, &problems), plan);
    EXPECT_TRUE(problems.empty());

    // Without the loop check the plan has no loop points, whatever the field holds; an empty adjust
    // limit is none.
    PlanFields off = fields;
    // The loop points field still holds its text from the first plan, so the empty list below is
    // the work of this switch alone.
    off.loopCheck = false;
    off.adjustLimit = L" ";
    const auto without = PlanFromFields(off, check::CheckPlan{}, &problems);
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->loopPointsMa.empty());
    EXPECT_FALSE(without->adjustLimit.has_value());

    // Every field that holds no number is named, and no plan comes back.
    PlanFields wrong = fields;
    // The tolerance is spoilt first, yet the problem with the upward points is expected first: the
    // order is that of the fields, not of these lines. For a list only the bad item is quoted,
    // "fifty" and not "20 fifty".
    wrong.tolerance = L"0,5";
    wrong.upPoints = L"20 fifty";
    EXPECT_EQ(PlanFromFields(wrong, check::CheckPlan{}, &problems), std::nullopt);
    EXPECT_EQ(problems, (std::vector<std::wstring>{L"Points up: \"fifty\" is not a number.",
                                                   L"Tolerance: \"0,5\" is not a number."}));
}

TEST(CheckText, TableRowsShowThePointsAsTheCheckRoundsThem) {
    check::CheckResults results;
    const check::Tolerance tolerance{0.5, check::ToleranceUnit::DegreesC};
    // The reading 50.804 is shown as 50.80, and the error is taken from the rounded values: 50.80
    // - 50.02 = 0.78. Against a span of 100 that is +0.780 %; the unrounded reading would give
    // +0.784 %. It is beyond the tolerance of 0.5, hence FAIL.
    results.asFound.push_back(check::EvaluatePoint({50.0, check::Direction::Up}, 50.02, 50.804, tolerance, 100.0));
    results.asFound.back().early = true;
    // A skipped point has no readings, and its cells must stay empty rather than show zeros. Its
    // downward direction appears as an arrow after the number.
    results.asFound.push_back(check::SkippedPoint({80.0, check::Direction::Down}));
    const check::DeviceConfig config{8, 0, 100, check::AlarmCurrent::Low};
    // With a range of 0 to 100 °C on 4 to 20 mA, 12 mA lies halfway, (12 - 4) / 16 = 0.5, so 50.00
    // °C is expected. The reading of 50.4 is 0.40 off, within 0.5, and passes. Loop rows start
    // their numbering again at 1.
    results.loop.push_back(check::EvaluateLoopPoint(12.0, check::LoopUnit::DegreesC, 50.4, 0.5, config));
    const std::vector<CheckTableRow> rows = CheckTableRows(results);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], (CheckTableRow{L"As found 1", L"50.00 \u00B0C", L"50.02 \u00B0C", L"50.80 \u00B0C",
                                      L"+0.78 \u00B0C", L"+0.780 %", L"FAIL", L"early"}));
    EXPECT_EQ(rows[1], (CheckTableRow{L"As found 2 \u2193", L"80.00 \u00B0C", L"", L"", L"", L"", L"skipped", L""}));
    EXPECT_EQ(rows[2], (CheckTableRow{L"Loop 1", L"12.00 mA", L"50.00 \u00B0C", L"50.40 \u00B0C", L"+0.40 \u00B0C",
                                      L"+0.400 %", L"pass", L""}));
}

// The dry block beside the PV, as its wait stands: before its set point went out, before its first
// reading, with and without a stability flag.
TEST(CheckText, TheBlockIsShownWithItsSetPointTemperatureAndSteadyTime) {
    check::PointWaitStatus flagged;
    flagged.blockC = 49.874;
    flagged.blockFlag = false;
    // Progress is a fraction of the hold time: 0.41 of 30 s is 12.3 s, shown as 12. The limit is
    // in milliseconds and is shown as 600 s.
    flagged.blockProgress = 0.41;
    flagged.limitMs = 600000;
    check::PointWaitStatus unflagged = flagged;
    // Without a flag the text says nothing about stability; this differs from a flag that is
    // false, which gives "not stable".
    unflagged.blockFlag.reset();
    unflagged.blockC = 50.0;
    unflagged.blockProgress = 1.0;
    // blockC is left unset here, and that alone makes the text say that there is no reading yet.
    check::PointWaitStatus unread;
    unread.limitMs = 600000;
    const struct {
        std::optional<check::PointWaitStatus> status;
        const wchar_t* text;
    } cases[] = {
        {std::nullopt, L"Dry block: set point 50.00 \u00B0C, being sent"},
        {unread, L"Dry block: set point 50.00 \u00B0C, no reading yet"},
        {flagged,
         L"Dry block: set point 50.00 \u00B0C, at 49.87 \u00B0C, not stable; steady 12 of 30 s (given up after 600 s)"},
        {unflagged, L"Dry block: set point 50.00 \u00B0C, at 50.00 \u00B0C; steady 30 of 30 s (given up after 600 s)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockText(50.0, c.status, 30.0), c.text);
    }
    check::PointStep point;
    point.point = {125.5, check::Direction::Up};
    EXPECT_EQ(BlockPointInstruction(point, 30.0),
              L"The dry block goes to 125.50 \u00B0C; the reading is taken when the block and the PV have held "
              L"still for 30 s.");
}
