#include "transmitter/rx_ring.h"

std::size_t RingAppend(RxRingBytes& ring, std::atomic<std::uint16_t>& write, const std::atomic<std::uint16_t>& read,
                       std::span<const std::uint8_t> bytes) {
    std::uint16_t w = write.load(std::memory_order_relaxed);  // only this thread writes it
    // A stale read index only makes the room look smaller, never larger.
    const std::uint16_t r = read.load(std::memory_order_acquire);
    const std::size_t unread = (w + RX_RING_SIZE - r) % RX_RING_SIZE;
    const std::size_t room = RX_RING_SIZE - 1 - unread;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    for (std::size_t i = 0; i < n; ++i) {
        ring[w] = bytes[i];
        w = RingNext(w);
    }
    write.store(w, std::memory_order_release);
    return n;
}

std::size_t RingTake(const RxRingBytes& ring, const std::atomic<std::uint16_t>& write, std::atomic<std::uint16_t>& read,
                     std::atomic<bool>& dataReady, FrameBuffer& frame) {
    // Lower the flag before the snapshot: bytes appended after it raise the flag again.
    dataReady.exchange(false, std::memory_order_acquire);
    const std::uint16_t end = write.load(std::memory_order_acquire);
    std::uint16_t r = read.load(std::memory_order_relaxed);  // only this thread writes it
    std::size_t count = 0;
    while (r != end) {
        if (count < FRAME_BUFFER_SIZE) {
            frame[count] = ring[r];
        }
        ++count;
        r = RingNext(r);
        read.store(r, std::memory_order_release);
    }
    return count;
}
