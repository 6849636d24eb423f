// The transmitter's side of the link: command and reply frames as the device sees them.
// Written from the frame tables themselves rather than shared with the window's codec, so that the
// simulator checks the program instead of repeating its mistakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kMarker = 0xAA;

// Command codes the device understands.
inline constexpr std::uint8_t kWriteConfig = 0x01;
inline constexpr std::uint8_t kLoopTest = 0x02;
inline constexpr std::uint8_t kReadConfig = 0x08;
inline constexpr std::uint8_t kPvCorrection = 0x0C;
inline constexpr std::uint8_t kReadPv = 0x0D;
inline constexpr std::uint8_t kWriteAlarm = 0x0E;
inline constexpr std::uint8_t kReadAlarm = 0x0F;

inline constexpr std::uint8_t kLoopTestExit = 0xFF;

// Whole length of the command frame with this code (markers included), or 0 for an unknown code.
std::size_t CommandLength(std::uint8_t code);

// Reply frames, ready to send.
Bytes ConfigReply(std::uint8_t sensor, std::int16_t zero, std::int16_t span);
Bytes PvReply(float pv);
Bytes AlarmReply(std::uint8_t alarm);

// Little-endian field access inside a frame.
std::int16_t ReadInt16(const Bytes& frame, std::size_t offset);
float ReadFloat(const Bytes& frame, std::size_t offset);

// "AA 04 0D AA"
std::string Hex(const Bytes& bytes);

// Cuts the received byte stream into command frames the way the device's receiver does.
//
// A frame starts at a marker and must name a known command with that command's length; the byte at
// length - 1 must be the end marker. Anything else costs only its first byte: the reader drops it and
// looks for the next marker from the byte after, so a bad length byte or a missing end marker never
// hides a good frame that follows. A frame that stays incomplete for kFrameGap (the sender stopped
// mid-frame) is given up the same way, so a truncated frame cannot make the device wait for ever.
class FrameReader {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFrameGap{100};

    struct Result {
        std::vector<Bytes> frames;
        Bytes skipped;  // bytes that made no frame, in order
    };

    Result Feed(const std::uint8_t* data, std::size_t size, Clock::time_point now);
    // Gives up an incomplete frame once the line has been quiet for kFrameGap.
    Result Expire(Clock::time_point now);
    // When Expire has something to do, if anything.
    std::optional<Clock::time_point> Deadline() const;
    // Forgets everything, as after a hang-up.
    void Reset();

private:
    void Scan(Result& result);

    Bytes pending_;
    Clock::time_point last_byte_{};
};

}  // namespace sim
