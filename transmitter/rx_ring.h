// The receive ring between the window thread (the only writer) and the reply parser thread (the
// only reader): 512 bytes, indexes wrapping from 511 to 0, equal indexes meaning empty, so at most
// 511 bytes wait unread. The indexes and the data-ready flag are atomics; the writer publishes its
// index with release ordering after storing the bytes, the reader acquires it before reading them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::uint16_t RX_RING_SIZE = 512;
// Bytes moved from the port's receive buffer into the ring per pass.
inline constexpr std::uint32_t RX_PASS_SIZE = 99;
// The parser looks at the first bytes of a chunk only.
inline constexpr std::size_t FRAME_BUFFER_SIZE = 56;

using RxRingBytes = std::array<std::uint8_t, RX_RING_SIZE>;
using FrameBuffer = std::array<std::uint8_t, FRAME_BUFFER_SIZE>;

inline std::uint16_t RingNext(std::uint16_t index) {
    return static_cast<std::uint16_t>(index == RX_RING_SIZE - 1 ? 0 : index + 1);
}

// Writer: appends the bytes in order and publishes the new write index. When the ring has no room
// left, the newest bytes are dropped rather than overwriting unread ones, so the reader never sees
// more bytes than were written. Returns the number stored.
std::size_t RingAppend(RxRingBytes& ring, std::atomic<std::uint16_t>& write, const std::atomic<std::uint16_t>& read,
                       std::span<const std::uint8_t> bytes);

// Reader: lowers the data-ready flag, takes every byte up to the writer's index as one chunk,
// copies its first FRAME_BUFFER_SIZE bytes into the frame buffer and consumes the rest.
// Returns the chunk's length (0 when the flag was raised with nothing new).
std::size_t RingTake(const RxRingBytes& ring, const std::atomic<std::uint16_t>& write, std::atomic<std::uint16_t>& read,
                     std::atomic<bool>& dataReady, FrameBuffer& frame);
