/*
 * Encodes commands into marker-delimited frames and decodes replies from received bytes. The Build
 * functions supply a code and payload to MakeFrame, which adds the framing. In the other direction
 * each decoder calls AcceptReply first and reads fixed offsets only after it succeeds. Multi-byte
 * values travel low byte first both ways.
 */
#include "transmitter/protocol.h"

#include <bit>
#include <initializer_list>

namespace {

// The 4 added bytes are two markers, the length and the code. The payload may hold at most 5
// bytes, because the array holds 9. A loop test with 125 becomes AA 05 02 7D AA.
Frame MakeFrame(std::uint8_t code, std::initializer_list<std::uint8_t> payload) {
    Frame frame;
    frame.size = payload.size() + 4;
    frame.bytes[0] = FRAME_MARKER;
    frame.bytes[1] = static_cast<std::uint8_t>(frame.size);
    frame.bytes[2] = code;
    std::size_t at = 3;
    for (std::uint8_t b : payload) {
        frame.bytes[at++] = b;
    }
    frame.bytes[at] = FRAME_MARKER;
    return frame;
}

// Going through the unsigned type keeps the two's complement bits: -50 is 0xFFCE, so Low gives CE
// and High gives FF.
std::uint8_t Low(std::int16_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
}
std::uint8_t High(std::int16_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
}

}  // namespace

Frame BuildReadConfig() {
    return MakeFrame(CMD_READ_CONFIG, {});
}

Frame BuildWriteConfig(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    // Sensor 3, zero -50 and span 1300 (0x0514) give AA 09 01 03 CE FF 14 05 AA.
    return MakeFrame(CMD_WRITE_CONFIG, {sensor, Low(zero), High(zero), Low(span), High(span)});
}

Frame BuildLoopTest(std::uint8_t tenthsOfMilliampere) {
    return MakeFrame(CMD_LOOP_TEST, {tenthsOfMilliampere});
}

Frame BuildReadPv() {
    return MakeFrame(CMD_READ_PV, {});
}

Frame BuildPvCorrection(std::int16_t tenthsOfDegree) {
    return MakeFrame(CMD_PV_CORRECTION, {Low(tenthsOfDegree), High(tenthsOfDegree)});
}

Frame BuildReadAlarm() {
    return MakeFrame(CMD_READ_ALARM, {});
}

Frame BuildWriteAlarm(std::uint8_t alarm) {
    return MakeFrame(CMD_WRITE_ALARM, {alarm});
}

std::size_t ReplyLength(std::uint8_t code) {
    switch (code) {
        case CMD_READ_CONFIG:
            return CONFIG_FRAME_LENGTH;
        case CMD_READ_PV:
            return PV_REPLY_LENGTH;
        case CMD_READ_ALARM:
            return ALARM_FRAME_LENGTH;
        default:
            return 0;
    }
}

bool AcceptReply(std::uint8_t awaited, std::span<const std::uint8_t> batch) {
    const std::size_t length = ReplyLength(awaited);
    // Must come before any indexing: it guarantees that `length - 1` does not wrap below zero and
    // that each byte tested next exists.
    if (length == 0 || batch.size() < length) {
        return false;
    }
    return batch[0] == FRAME_MARKER && batch[1] == length && batch[2] == awaited && batch[length - 1] == FRAME_MARKER;
}

float ReadFloatLE(const std::uint8_t* p) {
    // Shifts make the result independent of the host's byte order, and the casts keep the top byte
    // from being shifted into a signed int's sign bit. Bytes 00 00 80 3F give 1.0.
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return std::bit_cast<float>(bits);
}

std::optional<ConfigReply> DecodeConfigReply(std::span<const std::uint8_t> batch) {
    if (!AcceptReply(CMD_READ_CONFIG, batch)) {
        return std::nullopt;
    }
    // Payload starts at offset 3: sensor at 3, zero at 4 and 5, span at 6 and 7, end marker at 8.
    return ConfigReply{batch[3], ReadInt16LE(&batch[4]), ReadInt16LE(&batch[6])};
}

std::optional<float> DecodePvReply(std::span<const std::uint8_t> batch) {
    if (!AcceptReply(CMD_READ_PV, batch)) {
        return std::nullopt;
    }
    // The float fills offsets 3 to 6, just before the end marker at 7.
    return ReadFloatLE(&batch[3]);
}

std::optional<std::uint8_t> DecodeAlarmReply(std::span<const std::uint8_t> batch) {
    if (!AcceptReply(CMD_READ_ALARM, batch)) {
        return std::nullopt;
    }
    return batch[3];
}
