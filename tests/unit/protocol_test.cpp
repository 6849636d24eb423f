/*
 * Frames are built and decoded here as plain bytes, without a port. Each has a start marker, a
 * length, a code, an optional payload and an end marker. The tests compare built commands byte for
 * byte, then give hand-written replies to AcceptReply and the decoders. A reply is recognised by
 * its position at the start of a batch and by the code awaited, not by searching for markers. The
 * last test fixes the order of the shared tables, whose positions serve as codes.
 */
#include "transmitter/protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "transmitter/tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Cuts the array to the bytes in use, so a wrong size shows up as a different vector.
Bytes Of(const Frame& f) {
    return {f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(f.size)};
}

struct FrameCase {
    const char* name;
    Frame frame;
    Bytes expected;
};

TEST(Protocol, CommandFramesHaveTheirExactBytes) {
    // Loop test currents and corrections are given in tenths: 208 is 20.8 mA (0xD0), and -1 is
    // -0.1, sent as FF FF. LOOP_TEST_EXIT takes the value 0xFF in the same byte as a current, so
    // 255 tenths cannot be asked for.
    const FrameCase cases[] = {
        {"read config", BuildReadConfig(), {0xAA, 0x04, 0x08, 0xAA}},
        {"read pv", BuildReadPv(), {0xAA, 0x04, 0x0D, 0xAA}},
        {"read alarm", BuildReadAlarm(), {0xAA, 0x04, 0x0F, 0xAA}},
        {"write config Pt100 -50 1300",
         BuildWriteConfig(8, -50, 1300),
         {0xAA, 0x09, 0x01, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA}},
        {"zero 170 puts a marker byte in the payload",
         BuildWriteConfig(0, 170, 0),
         {0xAA, 0x09, 0x01, 0x00, 0xAA, 0x00, 0x00, 0x00, 0xAA}},
        {"no sensor selected", BuildWriteConfig(0xFF, 0, -1), {0xAA, 0x09, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xAA}},
        {"loop test 20.8 mA", BuildLoopTest(208), {0xAA, 0x05, 0x02, 0xD0, 0xAA}},
        {"loop test 12.5 mA", BuildLoopTest(125), {0xAA, 0x05, 0x02, 0x7D, 0xAA}},
        {"loop test exit", BuildLoopTest(LOOP_TEST_EXIT), {0xAA, 0x05, 0x02, 0xFF, 0xAA}},
        {"correction -0.1", BuildPvCorrection(-1), {0xAA, 0x06, 0x0C, 0xFF, 0xFF, 0xAA}},
        {"correction 12.3", BuildPvCorrection(123), {0xAA, 0x06, 0x0C, 0x7B, 0x00, 0xAA}},
        {"alarm 20.8 mA", BuildWriteAlarm(1), {0xAA, 0x05, 0x0E, 0x01, 0xAA}},
        {"alarm 3.9 mA", BuildWriteAlarm(0), {0xAA, 0x05, 0x0E, 0x00, 0xAA}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Of(c.frame), c.expected) << c.name;
        // The length includes both markers and the length byte itself: AA 04 08 AA is 4 bytes
        // long.
        EXPECT_EQ(c.frame.size, c.frame.bytes[1]) << c.name << ": length byte counts the whole frame";
    }
}

TEST(Protocol, CodesAndReplyLengths) {
    EXPECT_EQ(FRAME_MARKER, 0xAA);
    EXPECT_EQ(ReplyLength(CMD_READ_CONFIG), 9u);
    EXPECT_EQ(ReplyLength(CMD_READ_PV), 8u);
    EXPECT_EQ(ReplyLength(CMD_READ_ALARM), 5u);
    // Zero means that no reply is to be awaited for this code. The write commands and the marker
    // byte belong here as well as an unused code.
    for (std::uint8_t code : {0x00, 0x01, 0x02, 0x0C, 0x0E, 0xAA}) {
        EXPECT_EQ(ReplyLength(code), 0u) << int(code);
    }
}

TEST(Protocol, ConfigReplyDecodesSignedLittleEndian) {
    const Bytes reply = {0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA};
    const auto decoded = DecodeConfigReply(reply);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sensor, 8);
    EXPECT_EQ(decoded->zero, -50);
    EXPECT_EQ(decoded->span, 1300);
    // The sensor byte is used directly as an index into the names.
    EXPECT_EQ(SENSOR_NAMES[decoded->sensor], "Pt100");

    // The low byte of Zero equals the marker here. Decoding goes by fixed positions, so it must
    // not end the frame early; 00 80 is 0x8000, read as -32768.
    const Bytes marker_in_payload = {0xAA, 0x09, 0x08, 0x0B, 0xAA, 0x00, 0x00, 0x80, 0xAA};
    const auto edge = DecodeConfigReply(marker_in_payload);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->zero, 170);
    EXPECT_EQ(edge->span, -32768);
}

TEST(Protocol, PvReplyDecodesLittleEndianSingle) {
    // The four payload bytes are a 32-bit float, lowest byte first: 00 00 A0 41 is 0x41A00000,
    // which is 20.0.
    const auto twenty = DecodePvReply(Bytes{0xAA, 0x08, 0x0D, 0x00, 0x00, 0xA0, 0x41, 0xAA});
    ASSERT_TRUE(twenty);
    EXPECT_FLOAT_EQ(*twenty, 20.0f);
    const auto about_12_34 = DecodePvReply(Bytes{0xAA, 0x08, 0x0D, 0xA4, 0x70, 0x45, 0x41, 0xAA});
    ASSERT_TRUE(about_12_34);
    // 12.34 has no exact value as a float, hence the tolerance.
    EXPECT_NEAR(*about_12_34, 12.34, 1e-5);
}

TEST(Protocol, AlarmReplyCarriesItsCodeUnchanged) {
    EXPECT_EQ(DecodeAlarmReply(Bytes{0xAA, 0x05, 0x0F, 0x01, 0xAA}), 1);
    EXPECT_EQ(DecodeAlarmReply(Bytes{0xAA, 0x05, 0x0F, 0x00, 0xAA}), 0);
    // A code other than 0 and 1 is passed on as well, so the caller has to deal with unknown
    // values.
    EXPECT_EQ(DecodeAlarmReply(Bytes{0xAA, 0x05, 0x0F, 0x07, 0xAA}), 7);
}

// `awaited` is the code of the read command sent last, or 0 for none; `batch` is what arrived in
// one go.
struct AcceptCase {
    const char* name;
    std::uint8_t awaited;
    Bytes batch;
    bool accepted;
};

TEST(Protocol, AcceptanceAtTheStartOfABatchOnly) {
    // Start marker, length byte, code and end marker must all fit the awaited reply. The PV reply
    // with one more marker behind it has 0xAA at index 8, just where a config reply ends, so the
    // end marker alone would let it through.
    const AcceptCase cases[] = {
        {"config reply", CMD_READ_CONFIG, {0xAA, 0x09, 0x08, 0x01, 0x00, 0x00, 0x64, 0x00, 0xAA}, true},
        {"trailing bytes are ignored", CMD_READ_ALARM, {0xAA, 0x05, 0x0F, 0x01, 0xAA, 0x13, 0x37}, true},
        {"two replies: the first counts",
         CMD_READ_PV,
         {0xAA, 0x08, 0x0D, 0, 0, 0xA0, 0x41, 0xAA, 0xAA, 0x08, 0x0D, 0, 0, 0, 0, 0xAA},
         true},
        {"wrong length byte, marker at 8 all the same",
         CMD_READ_CONFIG,
         {0xAA, 0x08, 0x08, 0x01, 0x00, 0x00, 0x64, 0x00, 0xAA},
         false},
        {"pv reply while config awaited", CMD_READ_CONFIG, {0xAA, 0x08, 0x0D, 0, 0, 0xA0, 0x41, 0xAA, 0xAA}, false},
        {"config reply while pv awaited", CMD_READ_PV, {0xAA, 0x09, 0x08, 0x01, 0x00, 0x00, 0x64, 0x00, 0xAA}, false},
        {"batch shorter than the reply", CMD_READ_PV, {0xAA, 0x08, 0x0D, 0x00}, false},
        {"second half of a split reply", CMD_READ_PV, {0x00, 0xA0, 0x41, 0xAA}, false},
        {"stray byte before the reply", CMD_READ_ALARM, {0x00, 0xAA, 0x05, 0x0F, 0x01, 0xAA}, false},
        {"bad start marker", CMD_READ_ALARM, {0xAB, 0x05, 0x0F, 0x01, 0xAA}, false},
        {"bad end marker", CMD_READ_ALARM, {0xAA, 0x05, 0x0F, 0x01, 0xAB}, false},
        {"empty batch", CMD_READ_PV, {}, false},
        {"nothing awaited", 0, {0xAA, 0x05, 0x0F, 0x01, 0xAA}, false},
        {"a command code is never awaited", CMD_WRITE_ALARM, {0xAA, 0x05, 0x0E, 0x01, 0xAA}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AcceptReply(c.awaited, c.batch), c.accepted) << c.name;
    }
    // The decoders check for their own reply too, so a wrong or cut-off batch gives an empty
    // result and not a number made of other bytes.
    EXPECT_FALSE(DecodePvReply(Bytes{0xAA, 0x09, 0x08, 0x01, 0x00, 0x00, 0x64, 0x00, 0xAA}));
    EXPECT_FALSE(DecodeConfigReply(Bytes{0xAA, 0x09, 0x08, 0x01}));
}

// Moving an entry would change what is sent or shown for a given position, so the order is part of
// the protocol.
TEST(Protocol, SharedTablesMatchTheWindowOrder) {
    EXPECT_EQ(SENSOR_NAMES.front(), "TC K");
    EXPECT_EQ(SENSOR_NAMES[7], "TC N");
    EXPECT_EQ(SENSOR_NAMES.back(), "Pt1000");
    const std::uint8_t expected[] = {39, 40, 80, 120, 160, 200, 208};
    // The loop runs over the table's own length, so a current added there needs its value in
    // `expected` as well.
    for (std::size_t i = 0; i < LOOP_TEST_CURRENTS.size(); ++i) {
        EXPECT_EQ(LOOP_TEST_CURRENTS[i].tenths, expected[i]) << LOOP_TEST_CURRENTS[i].caption;
    }
    EXPECT_EQ(LOOP_TEST_CURRENTS[6].caption, "20.8 mA");
}

}  // namespace
