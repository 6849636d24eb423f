// The units veldrin-cli check takes in its options: a tolerance in °C or in % of span, and what is
// read at a loop point. The degree sign is two bytes in UTF-8; a fault in how it is cut off turns
// "0.5°C" into a refusal, or into a tolerance of another size.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/check_options.h"

namespace {

struct ToleranceCase {
    const char* text;
    std::optional<check::Tolerance> parsed;
};

TEST(CheckOptions, ToleranceTakesDegreesOrPercentOfSpan) {
    using check::ToleranceUnit;
    const ToleranceCase cases[] = {
        {"0.5C", check::Tolerance{0.5, ToleranceUnit::DegreesC}},
        {"0.5c", check::Tolerance{0.5, ToleranceUnit::DegreesC}},
        {"0.5°C", check::Tolerance{0.5, ToleranceUnit::DegreesC}},
        {" 1.25 °c ", check::Tolerance{1.25, ToleranceUnit::DegreesC}},
        {"0.25%", check::Tolerance{0.25, ToleranceUnit::PercentOfSpan}},
        {"0.25 %", check::Tolerance{0.25, ToleranceUnit::PercentOfSpan}},
        {"0.5", std::nullopt},
        {"0.5K", std::nullopt},
        {"0.5°", std::nullopt},
        {"°C", std::nullopt},
        {"C", std::nullopt},
        {"%", std::nullopt},
        {"", std::nullopt},
    };
    for (const ToleranceCase& c : cases) {
        EXPECT_EQ(cli::ParseTolerance(c.text), c.parsed) << '"' << c.text << '"';
    }
}

struct LoopUnitCase {
    const char* text;
    std::optional<check::LoopUnit> unit;  // nothing: refused
};

TEST(CheckOptions, LoopUnitIsAMeterOrTheControlSystemsDegrees) {
    const LoopUnitCase cases[] = {
        {"mA", check::LoopUnit::Milliampere},
        {"MA", check::LoopUnit::Milliampere},
        {"C", check::LoopUnit::DegreesC},
        {"°C", check::LoopUnit::DegreesC},
        {"°c", check::LoopUnit::DegreesC},
        {"K", std::nullopt},
        {"°", std::nullopt},
        {"", std::nullopt},
    };
    for (const LoopUnitCase& c : cases) {
        cli::CheckOptions options;
        options.tag = "TT-101";
        options.technician = "Ana Novak";
        options.standard = "DB-07";
        options.standardDue = "2030-12-31";
        options.loop = true;
        options.loopUnit = c.text;
        const cli::CheckRequestRead read = cli::ReadCheckOptions(options, "", "2026-03-02T10:00:00+01:00");
        if (c.unit) {
            EXPECT_TRUE(read.problems.empty()) << '"' << c.text << "\": " << read.problems.front();
            EXPECT_EQ(read.request.plan.loopUnit, *c.unit) << '"' << c.text << '"';
        } else {
            ASSERT_EQ(read.problems.size(), 1u) << '"' << c.text << '"';
            EXPECT_NE(read.problems.front().find("--loop-unit must be mA"), std::string::npos) << read.problems.front();
        }
    }
}

}  // namespace
