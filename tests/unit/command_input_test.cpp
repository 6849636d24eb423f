/*
 * Text typed by a user is turned into command frames, and these tests pin down both the bytes and
 * the refusals. ParseScaledDecimal is tested alone first; the frame tests then show how its
 * results are placed in the payload. A CommandFrame carries either a frame with its bytes, or an
 * error text, the name of the field at fault and a frame of size 0. Input that would reach the
 * device as a different value is refused, except that surplus decimals are cut off.
 */
#include "transmitter/command_input.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies only the first `size` bytes, so whatever lies behind them in the array does not take part
// in the comparison.
Bytes Of(const CommandFrame& c) {
    return {c.frame.bytes.begin(), c.frame.bytes.begin() + static_cast<std::ptrdiff_t>(c.frame.size)};
}

// `scale` is the number of decimal places kept in the integer: with scale 1, "12.5" becomes 125
// tenths. `exponent` says whether a form such as 1e3 is allowed, and an empty `value` means the
// text is refused.
struct NumberCase {
    const wchar_t* text;
    int scale;
    bool exponent;
    std::optional<std::int64_t> value;
};

// Scaling and the exponent come before the cut: "2.5E-1" at scale 1 is 2.5 tenths and gives 2, and
// "0.0001e4" gives 1, not 0. A result too large for 64 bits is refused, while one too small to
// show becomes 0.
TEST(CommandInput, ParsesWholeTextsAsDecimalNumbersCutTowardZero) {
    const NumberCase cases[] = {
        {L"-50", 0, false, -50},
        {L"  1300 ", 0, true, 1300},
        {L"+7", 0, false, 7},
        {L"12.7", 0, false, 12},
        {L"-12.7", 0, true, -12},
        {L"1e3", 0, true, 1000},
        {L"1e3", 0, false, std::nullopt},
        {L"12.5", 1, true, 125},
        {L"2.3", 1, true, 23},  // exact decimal arithmetic: not 22
        {L"-0.1", 1, true, -1},
        {L"12.34", 1, true, 123},
        {L".5", 1, true, 5},
        {L"5.", 1, true, 50},
        {L"0.05", 1, true, 0},
        {L"-0.05", 1, true, 0},
        {L"0.0001e4", 0, true, 1},
        {L"2.5E-1", 1, true, 2},
        {L"000123", 0, false, 123},
        {L"", 0, true, std::nullopt},
        {L"   ", 0, true, std::nullopt},
        {L"abc", 1, true, std::nullopt},
        {L"12abc", 0, false, std::nullopt},
        {L"1 2", 0, false, std::nullopt},
        {L"-", 0, false, std::nullopt},
        {L".", 0, false, std::nullopt},
        {L"1e", 0, true, std::nullopt},
        {L"1e+", 0, true, std::nullopt},
        {L"0x10", 0, true, std::nullopt},
        {L"inf", 0, true, std::nullopt},
        {L"1e30", 0, true, std::nullopt},
        {L"1e-999999999", 0, true, 0},
        {L"99999999999999999999", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The wide text goes through PrintToString because a test message is a narrow stream.
        EXPECT_EQ(ParseScaledDecimal(c.text, c.scale, c.exponent), c.value)
            << "text '" << testing::PrintToString(std::wstring(c.text)) << "' scale " << c.scale;
    }
}

TEST(CommandInput, DownloadFrames) {
    // Zero and Span follow the sensor code as signed 16-bit values, low byte first: -50 is 0xFFCE
    // and goes out as CE FF, 1300 is 0x0514 and goes out as 14 05.
    EXPECT_EQ(Of(MakeDownloadFrame(8, L"-50", L"1300")), (Bytes{0xAA, 0x09, 0x01, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA}));
    // Span takes the exponent form, which Zero refuses in the refusal table below.
    EXPECT_EQ(Of(MakeDownloadFrame(0, L"12.7", L"1e3")), (Bytes{0xAA, 0x09, 0x01, 0x00, 0x0C, 0x00, 0xE8, 0x03, 0xAA}));
    // 170 is 0xAA, the same byte as the frame marker; it is sent as it is, with no escaping.
    EXPECT_EQ(Of(MakeDownloadFrame(11, L"170", L"-32768")),
              (Bytes{0xAA, 0x09, 0x01, 0x0B, 0xAA, 0x00, 0x00, 0x80, 0xAA}));
    // Both ends of the range the refusal names are accepted, for Zero and for Span.
    EXPECT_EQ(Of(MakeDownloadFrame(8, L"-32768", L"32767")),
              (Bytes{0xAA, 0x09, 0x01, 0x08, 0x00, 0x80, 0xFF, 0x7F, 0xAA}));
    EXPECT_EQ(Of(MakeDownloadFrame(8, L"32767", L"-32768")),
              (Bytes{0xAA, 0x09, 0x01, 0x08, 0xFF, 0x7F, 0x00, 0x80, 0xAA}));
}

TEST(CommandInput, TestFrames) {
    // The first argument is a position in the list of test currents: 6 is 20.8 mA, sent as 208
    // tenths or 0xD0. The text counts only when TEST_CURRENT_OTHER is chosen.
    EXPECT_EQ(Of(MakeTestFrame(6, L"")), (Bytes{0xAA, 0x05, 0x02, 0xD0, 0xAA}));
    EXPECT_EQ(Of(MakeTestFrame(0, L"garbage is not looked at")), (Bytes{0xAA, 0x05, 0x02, 0x27, 0xAA}));
    EXPECT_EQ(Of(MakeTestFrame(TEST_CURRENT_OTHER, L"12.5")), (Bytes{0xAA, 0x05, 0x02, 0x7D, 0xAA}));
    // 254 tenths is the highest current that can be sent, since 255 is the byte that ends the loop
    // test.
    EXPECT_EQ(Of(MakeTestFrame(TEST_CURRENT_OTHER, L"25.4")), (Bytes{0xAA, 0x05, 0x02, 0xFE, 0xAA}));
    EXPECT_EQ(Of(MakeTestFrame(TEST_CURRENT_OTHER, L"0")), (Bytes{0xAA, 0x05, 0x02, 0x00, 0xAA}));
}

TEST(CommandInput, CorrectionAndAlarmFrames) {
    EXPECT_EQ(Of(MakeCorrectionFrame(L"-0.1")), (Bytes{0xAA, 0x06, 0x0C, 0xFF, 0xFF, 0xAA}));
    EXPECT_EQ(Of(MakeCorrectionFrame(L"12.34")), (Bytes{0xAA, 0x06, 0x0C, 0x7B, 0x00, 0xAA}));
    // -32768 tenths is the lowest value 16 bits can hold; the positive side ends at 3276.7, so
    // 3276.8 is refused.
    EXPECT_EQ(Of(MakeCorrectionFrame(L"-3276.8")), (Bytes{0xAA, 0x06, 0x0C, 0x00, 0x80, 0xAA}));
    EXPECT_EQ(Of(MakeSetAlarmFrame(1)), (Bytes{0xAA, 0x05, 0x0E, 0x01, 0xAA}));
    EXPECT_EQ(Of(MakeSetAlarmFrame(0)), (Bytes{0xAA, 0x05, 0x0E, 0x00, 0xAA}));
}

// `mentions` is a part of the error text that tells the user which input to correct; the rest of
// the wording is free to change.
struct RefusalCase {
    const char* name;
    CommandFrame result;
    const wchar_t* mentions;
};

// The current is one byte of tenths, so 25.6 would be 256 and wrap to 0, and 25.5 would be 255 and
// end the test instead of setting a current.
TEST(CommandInput, RefusesWhatWouldBeSentChanged) {
    const RefusalCase cases[] = {
        {"no sensor chosen", MakeDownloadFrame(-1, L"0", L"100"), L"sensor"},
        {"zero not a number", MakeDownloadFrame(8, L"abc", L"100"), L"Zero"},
        {"zero with trailing letters", MakeDownloadFrame(8, L"12abc", L"100"), L"Zero"},
        {"zero in exponent form", MakeDownloadFrame(8, L"1e3", L"100"), L"Zero"},
        {"zero beyond 16 bits", MakeDownloadFrame(8, L"40000", L"100"), L"Zero"},
        {"empty span", MakeDownloadFrame(8, L"0", L""), L"Span"},
        {"span beyond 16 bits", MakeDownloadFrame(8, L"0", L"32768"), L"Span"},
        {"other not a number", MakeTestFrame(TEST_CURRENT_OTHER, L"twelve"), L"Other"},
        {"other with a decimal comma", MakeTestFrame(TEST_CURRENT_OTHER, L"12,5"), L"Other"},
        {"other empty", MakeTestFrame(TEST_CURRENT_OTHER, L""), L"Other"},
        {"other would wrap to 0", MakeTestFrame(TEST_CURRENT_OTHER, L"25.6"), L"Other"},
        {"other would be the exit byte", MakeTestFrame(TEST_CURRENT_OTHER, L"25.5"), L"Other"},
        {"other negative", MakeTestFrame(TEST_CURRENT_OTHER, L"-1"), L"Other"},
        {"correction letters only", MakeCorrectionFrame(L"abc"), L"correction"},
        {"correction beyond 16 bits of tenths", MakeCorrectionFrame(L"3276.8"), L"correction"},
        {"no alarm chosen", MakeSetAlarmFrame(-1), L"alarm"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result.ok()) << c.name;
        EXPECT_NE(c.result.error.find(c.mentions), std::wstring::npos) << c.name;
        // A caller that overlooks the error still has no bytes to send.
        EXPECT_EQ(c.result.frame.size, 0u) << c.name;
    }
}

TEST(CommandInput, RefusalsNameTheirField) {
    const struct {
        CommandFrame result;
        std::string_view field;
    } cases[] = {
        {MakeDownloadFrame(-1, L"0", L"100"), "Sensor"}, {MakeDownloadFrame(8, L"x", L"100"), "Zero"},
        {MakeDownloadFrame(8, L"0", L"x"), "Span"},      {MakeTestFrame(TEST_CURRENT_OTHER, L"x"), "Other"},
        {MakeCorrectionFrame(L"x"), "Correction"},       {MakeSetAlarmFrame(-1), "Alarm current"},
    };
    for (const auto& c : cases) {
        // The field must match exactly, unlike the error text, which is only searched for a word.
        EXPECT_EQ(c.result.field, c.field);
    }
    EXPECT_EQ(std::string_view(MakeDownloadFrame(8, L"0", L"100").field), "") << "a frame that may be sent";
}

}  // namespace
