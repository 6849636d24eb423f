/*
 * DecideChunk is given the code awaited, whether monitoring is on, and one chunk of received
 * bytes. It returns the kind of reply, the decoded values, whether to request the next PV, and why
 * a chunk was ignored. The tests take these results in turn, using the same three sample replies,
 * and then check how a PV is turned into text. No state is kept between calls, so the halves of a
 * split reply are judged separately and neither is decoded.
 */
#include "transmitter/reply_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/german_locale.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ChunkDecision::Kind;

// Sensor 8, Zero -50, Span 1300.
const Bytes kConfig = {0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA};
const Bytes kPv20 = {0xAA, 0x08, 0x0D, 0x00, 0x00, 0xA0, 0x41, 0xAA};
const Bytes kAlarm1 = {0xAA, 0x05, 0x0F, 0x01, 0xAA};

// Puts a stray byte before a reply, or a second reply behind it, without changing the shared
// samples.
Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes v = a;
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

// `pending` is the code of the read command awaiting its reply: 8 for the configuration, 13 for
// the PV, 15 for the alarm, 0 for none.
struct Case {
    const char* name;
    std::uint8_t pending;
    bool monitoring;
    Bytes chunk;
    Kind kind;
    bool requestNext;
};

// The next PV is requested just when a PV is awaited and monitoring is on, whether or not the
// chunk could be decoded. If a damaged chunk did not lead to a new request, one bad reply would
// end the monitoring cycle.
TEST(ReplyParser, DecidesEachChunkByTheAwaitedReply) {
    const Case cases[] = {
        {"config reply", 8, false, kConfig, Kind::Config, false},
        {"config reply while monitoring does not continue the cycle", 8, true, kConfig, Kind::Config, false},
        {"alarm reply", 15, false, kAlarm1, Kind::Alarm, false},
        {"pv reply while monitoring", 13, true, kPv20, Kind::Pv, true},
        {"pv reply with monitoring off", 13, false, kPv20, Kind::None, false},
        {"pv reply while config awaited", 8, true, kPv20, Kind::None, false},
        {"config reply while pv awaited", 13, true, kConfig, Kind::None, true},
        {"first half of a split reply", 13, true, {0xAA, 0x08, 0x0D, 0x00}, Kind::None, true},
        {"second half of a split reply", 13, true, {0x00, 0xA0, 0x41, 0xAA}, Kind::None, true},
        {"stray byte before the reply", 13, true, Concat({0x00}, kPv20), Kind::None, true},
        {"one stray byte while monitoring", 13, true, {0x5A}, Kind::None, true},
        {"empty chunk while monitoring", 13, true, {}, Kind::None, true},
        {"two replies in one chunk", 15, false, Concat(kAlarm1, {0xAA, 0x05, 0x0F, 0x00, 0xAA}), Kind::Alarm, false},
        {"nothing awaited", 0, false, kConfig, Kind::None, false},
        {"nothing awaited while monitoring", 0, true, kPv20, Kind::None, false},
    };
    for (const auto& c : cases) {
        const ChunkDecision d = DecideChunk(c.pending, c.monitoring, c.chunk);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.requestNextPv, c.requestNext) << c.name;
    }
}

TEST(ReplyParser, CarriesTheDecodedValues) {
    const auto config = DecideChunk(8, false, kConfig);
    EXPECT_EQ(config.config.sensor, 8);
    EXPECT_EQ(config.config.zero, -50);
    EXPECT_EQ(config.config.span, 1300);
    EXPECT_FLOAT_EQ(DecideChunk(13, true, kPv20).pv, 20.0f);
    const auto twoAlarms = DecideChunk(15, false, Concat(kAlarm1, {0xAA, 0x05, 0x0F, 0x00, 0xAA}));
    // The second reply carries 0, so a decoder that let the last one win would fail here.
    EXPECT_EQ(twoAlarms.alarm, 1) << "only the first reply of a chunk counts";
    EXPECT_EQ(DecideChunk(15, false, Bytes{0xAA, 0x05, 0x0F, 0x07, 0xAA}).alarm, 7) << "kept unchanged";
}

TEST(ReplyParser, SaysWhyAChunkDecodedNothing) {
    using Ignored = ChunkDecision::Ignored;
    // The reasons differ by length: four bytes of a PV reply are too short, while a stray byte
    // plus a whole reply makes nine, which is long enough but has the wrong start. A good PV reply
    // is still ignored when monitoring is off.
    const struct {
        const char* name;
        std::uint8_t pending;
        bool monitoring;
        Bytes chunk;
        Ignored ignored;
    } cases[] = {
        {"decoded", 8, false, kConfig, Ignored::No},
        {"nothing awaited", 0, true, kPv20, Ignored::NothingAwaited},
        {"pv awaited, monitoring off", 13, false, kPv20, Ignored::MonitoringOff},
        {"empty pass", 13, true, {}, Ignored::Empty},
        {"first half of a split reply", 13, true, {0xAA, 0x08, 0x0D, 0x00}, Ignored::TooShort},
        {"stray byte before the reply", 13, true, Concat({0x00}, kPv20), Ignored::NotTheAwaitedReply},
        {"another reply", 15, false, kConfig, Ignored::NotTheAwaitedReply},
    };
    for (const auto& c : cases) {
        const ChunkDecision d = DecideChunk(c.pending, c.monitoring, c.chunk);
        EXPECT_EQ(d.ignored, c.ignored) << c.name;
        // There is a text for each reason tested and none for a decoded chunk, so a caller can use
        // an empty text as "nothing to report".
        EXPECT_EQ(std::string(IgnoredText(d.ignored)).empty(), c.ignored == Ignored::No) << c.name;
    }
}

TEST(ReplyParser, FormatsThePvWithAPointWhateverTheLocale) {
    // A window toolkit switches the C library to the user's locale; German writes 12,34.
    const test_support::GermanLocale german;
    // Without the German locale the checks below would pass even if the formatting followed the
    // locale, so its absence is a failure.
    ASSERT_TRUE(german.Active()) << "no German locale: run scripts/setup.sh";
    EXPECT_EQ(FormatPv(12.34f), L"12.34");
    EXPECT_EQ(FormatPv(-0.5f), L"-0.50");
    // The exponent form has its own decimal point, so it is checked under this locale too.
    EXPECT_EQ(FormatPv(2e15f), L"2.000000e+15");
}

TEST(ReplyParser, FormatsThePvWithTwoDecimals) {
    EXPECT_EQ(FormatPv(20.0f), L"20.00");
    EXPECT_EQ(FormatPv(12.34f), L"12.34");
    // Rounded to the nearest hundredth, not cut: -0.006 becomes -0.01.
    EXPECT_EQ(FormatPv(-0.006f), L"-0.01");
    EXPECT_EQ(FormatPv(123456.0f), L"123456.00");
    EXPECT_EQ(FormatPv(1e20f), L"1.000000e+20") << "too long for the field in fixed form";
    EXPECT_EQ(FormatPv(-2e15f), L"-2.000000e+15");
}

}  // namespace
