// The receive ring fed arbitrary byte streams cut into arbitrary batches, with the reader taking
// chunks at arbitrary moments: indexes stay in range, no chunk claims more bytes than were stored,
// and the bytes come out in the order they went in.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "transmitter/rx_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RxRingBytes ring{};
    std::atomic<std::uint16_t> write{0};
    std::atomic<std::uint16_t> read{0};
    std::atomic<bool> ready{false};
    FrameBuffer frame{};
    std::deque<std::uint8_t> expected;  // stored and not yet taken

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        if ((op & 0x80) == 0) {
            // A batch of up to 127 bytes (op's low bits) from the input, or a repeated byte when
            // the input has run out, so large batches are reachable from short inputs.
            const std::size_t n = op & 0x7F;
            std::vector<std::uint8_t> batch;
            for (std::size_t i = 0; i < n; ++i) {
                batch.push_back(at < size ? data[at++] : static_cast<std::uint8_t>(i));
            }
            const std::size_t stored = RingAppend(ring, write, read, batch);
            if (stored > batch.size() || expected.size() + stored > RX_RING_SIZE - 1) {
                std::abort();
            }
            expected.insert(expected.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(stored));
            ready.store(true);
        } else {
            const std::size_t n = RingTake(ring, write, read, ready, frame);
            if (n != expected.size()) {
                std::abort();
            }
            for (std::size_t i = 0; i < n && i < FRAME_BUFFER_SIZE; ++i) {
                if (frame[i] != expected[i]) {
                    std::abort();
                }
            }
            expected.clear();
        }
        if (write.load() >= RX_RING_SIZE || read.load() >= RX_RING_SIZE ||
            static_cast<std::size_t>((write.load() + RX_RING_SIZE - read.load()) % RX_RING_SIZE) != expected.size()) {
            std::abort();
        }
    }
    return 0;
}
