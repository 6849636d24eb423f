// What the SCPI client makes of the text on the line, without a port.
#include "reference/reply_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/german_locale.h"

namespace {

using reference::ErrorEntry;

// No value means that the reply must be rejected as a whole, not read up to its first bad
// character.
struct NumberCase {
    std::string reply;
    std::optional<double> value;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, AreReadAsScpiWritesThemOrNotAtAll) {
    EXPECT_EQ(reference::ParseReplyNumber(GetParam().reply), GetParam().value) << GetParam().reply;
}

// Blanks around a number and a leading plus are taken; a decimal comma, a unit, a second sign and
// hexadecimal are not. 9.9E37 is a valid double, but SCPI uses it for infinity, so it must not
// pass as a temperature. 1e5000 does not fit a double.
INSTANTIATE_TEST_SUITE_P(Reply, Numbers,
                         ::testing::Values(NumberCase{"25.03", 25.03}, NumberCase{" -0.5\t", -0.5},
                                           NumberCase{"+2.503E+01", 25.03}, NumberCase{"660", 660.0},
                                           NumberCase{"1e5", 100000.0}, NumberCase{"", std::nullopt},
                                           NumberCase{"25,03", std::nullopt}, NumberCase{"25.0 C", std::nullopt},
                                           NumberCase{"9.9E37", std::nullopt}, NumberCase{"nan", std::nullopt},
                                           NumberCase{"inf", std::nullopt}, NumberCase{"+-5", std::nullopt},
                                           NumberCase{"0x10", std::nullopt}, NumberCase{"1e5000", std::nullopt}));

TEST(Reply, SetPointsAreWrittenWithTheProfilesDecimalsWhateverTheLocale) {
    const test_support::GermanLocale german;  // a ',' decimal locale must not leak into a command
    // Without the comma locale in force, the checks below would pass without proving anything.
    ASSERT_TRUE(german.Active());
    EXPECT_EQ(reference::FormatSetpoint(150.0, 2), "150.00");
    EXPECT_EQ(reference::FormatSetpoint(150.26, 1), "150.3");
    EXPECT_EQ(reference::FormatSetpoint(-12.5, 2), "-12.50");
    // Rounding may carry into a new digit: 99.996 with two decimals is 100.00.
    EXPECT_EQ(reference::FormatSetpoint(99.996, 2), "100.00");
    EXPECT_EQ(reference::FormatSetpoint(42.0, 0), "42");
    // A value that rounds to zero loses its sign, so "-0.00" is not sent.
    EXPECT_EQ(reference::FormatSetpoint(-0.001, 2), "0.00");
    EXPECT_EQ(reference::WithValue("SOUR:SPO {value}", "150.00"), "SOUR:SPO 150.00");
    EXPECT_EQ(reference::WithValue("SP={value};GO", "-5.0"), "SP=-5.0;GO");
}

TEST(Reply, ErrorEntriesGiveTheirCodeAndWords) {
    auto entry = [](std::string_view reply) { return reference::ParseErrorEntry(reply); };
    // Asserted first, since the next lines dereference the result.
    ASSERT_TRUE(entry("0,\"No error\""));
    EXPECT_EQ(entry("0,\"No error\"")->code, 0);
    EXPECT_EQ(entry("+0,\"No error\"")->code, 0);
    ASSERT_TRUE(entry("-222,\"Data out of range\""));
    EXPECT_EQ(entry("-222,\"Data out of range\"")->code, -222);
    EXPECT_EQ(entry("-222,\"Data out of range\"")->text, "Data out of range");
    EXPECT_EQ(entry(" -113 , \"Undefined header\" ")->text, "Undefined header");
    // The words may be missing, but the code may not, and it must be a whole number: "1.5" is
    // refused below.
    EXPECT_EQ(entry("-350")->code, -350);
    EXPECT_FALSE(entry("No error"));
    EXPECT_FALSE(entry(""));
    EXPECT_FALSE(entry(",\"x\""));
    EXPECT_FALSE(entry("1.5,\"x\""));
}

TEST(Reply, BytesAreShownEscapedAndBounded) {
    EXPECT_EQ(reference::ShownBytes("SOUR:SPO?"), "\"SOUR:SPO?\"");
    // The length is given because the text holds a zero byte, which would otherwise end it after
    // four of its 11 bytes.
    EXPECT_EQ(reference::ShownBytes(std::string("a\r\n\t\x00\x1B\x7F\xC3\xA9\\\"", 11)),
              "\"a\\r\\n\\t\\x00\\x1B\\x7F\\xC3\\xA9\\\\\\\"\"");
    // The limit counts the bytes shown, without quotes; the number after them is the full length.
    const std::string shown = reference::ShownBytes(std::string(1000, 'x'), 60);
    EXPECT_EQ(shown, "\"" + std::string(60, 'x') + "\"... (1000 bytes)");
}

TEST(Reply, PortNamesAreComAndANumber) {
    // Numbers run from 1 to 1024 in capitals without leading zeros; 0 means that it is no port
    // name.
    EXPECT_EQ(reference::ComPortNumber("COM5"), 5u);
    EXPECT_EQ(reference::ComPortNumber("COM1024"), 1024u);
    for (const char* bad : {"COM0", "COM05", "COM1025", "com5", "COM", "COM5 ", "\\\\.\\COM5", "COM-1", "/dev/ttyS0"}) {
        EXPECT_EQ(reference::ComPortNumber(bad), 0u) << bad;
    }
}

}  // namespace
