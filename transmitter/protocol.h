// The link protocol between the PC and the temperature transmitter: frame layout, command codes,
// the command frames, the acceptance check of a reply and the decoding of the three replies.
// Pure C++: no platform header.
//
// Frame: AA, total length (markers included), code, payload, AA. No checksum, no escaping: a payload
// byte may be AA, so frames are taken apart by position and length only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::uint8_t FRAME_MARKER = 0xAA;

inline constexpr std::uint8_t CMD_WRITE_CONFIG = 0x01;
inline constexpr std::uint8_t CMD_LOOP_TEST = 0x02;
inline constexpr std::uint8_t CMD_READ_CONFIG = 0x08;
inline constexpr std::uint8_t CMD_PV_CORRECTION = 0x0C;
inline constexpr std::uint8_t CMD_READ_PV = 0x0D;
inline constexpr std::uint8_t CMD_WRITE_ALARM = 0x0E;
inline constexpr std::uint8_t CMD_READ_ALARM = 0x0F;

// The loop-test current byte that leaves the test mode.
inline constexpr std::uint8_t LOOP_TEST_EXIT = 0xFF;

// Line settings: 1200 baud, 8 data bits, no parity, one stop bit.
inline constexpr std::uint32_t LINE_BAUD_RATE = 1200;
inline constexpr std::uint8_t LINE_BYTE_SIZE = 8;

// Lengths of the frames, markers included.
inline constexpr std::size_t CONFIG_FRAME_LENGTH = 9;  // write-config command and configuration reply
inline constexpr std::size_t PV_REPLY_LENGTH = 8;
inline constexpr std::size_t ALARM_FRAME_LENGTH = 5;  // write-alarm command and alarm reply
inline constexpr std::size_t LOOP_TEST_FRAME_LENGTH = 5;
inline constexpr std::size_t CORRECTION_FRAME_LENGTH = 6;
inline constexpr std::size_t REQUEST_FRAME_LENGTH = 4;
inline constexpr std::size_t MAX_FRAME_LENGTH = 9;

// One frame, built whole so that it can be written with a single call.
struct Frame {
    std::array<std::uint8_t, MAX_FRAME_LENGTH> bytes{};
    std::size_t size = 0;

    [[nodiscard]] const std::uint8_t* data() const { return bytes.data(); }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// Command frames.
Frame BuildReadConfig();
Frame BuildWriteConfig(std::uint8_t sensor, std::int16_t zero, std::int16_t span);
Frame BuildLoopTest(std::uint8_t tenthsOfMilliampere);
Frame BuildReadPv();
Frame BuildPvCorrection(std::int16_t tenthsOfDegree);
Frame BuildReadAlarm();
Frame BuildWriteAlarm(std::uint8_t alarm);

// Length of the reply that carries this code (8, 13, 15), or 0 when no reply carries it.
std::size_t ReplyLength(std::uint8_t code);

// True when the batch begins with a whole, well-formed reply of the awaited code: start marker,
// length byte equal to the reply's known length, code, end marker at that length. Bytes after the
// reply do not matter; a reply that does not start the batch is not found.
bool AcceptReply(std::uint8_t awaited, std::span<const std::uint8_t> batch);

struct ConfigReply {
    std::uint8_t sensor = 0;
    std::int16_t zero = 0;
    std::int16_t span = 0;
};

// Decoders: each checks acceptance first and yields nothing for a batch that does not begin with its reply.
std::optional<ConfigReply> DecodeConfigReply(std::span<const std::uint8_t> batch);
std::optional<float> DecodePvReply(std::span<const std::uint8_t> batch);
std::optional<std::uint8_t> DecodeAlarmReply(std::span<const std::uint8_t> batch);

// Field codings.
inline std::int16_t ReadInt16LE(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
float ReadFloatLE(const std::uint8_t* p);
