/*
 * A byte ring is filled by RingAppend and emptied by RingTake, first in one thread and then with a
 * writer and a reader running together. The writer moves the write index and raises the ready
 * flag; the reader takes all unread bytes as one chunk, moves the read index and lowers the flag.
 * Only the start of a chunk is copied into the frame buffer, yet the count returned is that of the
 * whole chunk. Bytes that do not fit are dropped and must be offered again by the caller.
 */
#include "transmitter/rx_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

// Holds the state that the ring functions take as separate arguments. Equal indexes mean an empty
// ring.
struct Ring {
    RxRingBytes bytes{};
    std::atomic<std::uint16_t> write{0};
    std::atomic<std::uint16_t> read{0};
    std::atomic<bool> ready{false};
    FrameBuffer frame{};

    std::size_t Append(const std::vector<std::uint8_t>& v) {
        const std::size_t n = RingAppend(bytes, write, read, v);
        // Raised only after the bytes and the write index are in place. The release order pairs
        // with the reader's acquire load, so a reader that sees the flag also sees the bytes.
        ready.store(true, std::memory_order_release);
        return n;
    }
    std::vector<std::uint8_t> Take() {
        const std::size_t n = RingTake(bytes, write, read, ready, frame);
        // The count can be larger than the buffer, so it is limited before copying. Tests that
        // need the full count call RingTake themselves.
        return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(std::min(n, FRAME_BUFFER_SIZE))};
    }
};

std::vector<std::uint8_t> Sequence(std::size_t n, std::uint8_t start = 0) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(RxRing, AppendsInOrderAndTheReaderTakesOneChunk) {
    Ring ring;
    EXPECT_EQ(ring.Append({1, 2, 3, 4, 5}), 5u);
    EXPECT_EQ(ring.write.load(), 5);
    EXPECT_TRUE(ring.ready.load());
    EXPECT_EQ(ring.Take(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(ring.ready.load());
    EXPECT_EQ(ring.read.load(), 5);
    EXPECT_TRUE(ring.Take().empty()) << "a raised flag with equal indexes is an empty chunk";
}

TEST(RxRing, WrapsFrom511ToZero) {
    Ring ring;
    // Starting both indexes at 510 puts the three bytes at 510, 511 and 0, which leaves the write
    // index at 1.
    ring.write = 510;
    ring.read = 510;
    ring.Append({0xAA, 0xBB, 0xCC});
    EXPECT_EQ(ring.bytes[510], 0xAA);
    EXPECT_EQ(ring.bytes[511], 0xBB);
    EXPECT_EQ(ring.bytes[0], 0xCC);
    EXPECT_EQ(ring.write.load(), 1);
    EXPECT_EQ(ring.Take(), (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(ring.read.load(), 1);
}

TEST(RxRing, OnlyTheFirst56BytesOfALongChunkAreKept) {
    Ring ring;
    const auto bytes = Sequence(100);
    ring.Append(bytes);
    const std::size_t n = RingTake(ring.bytes, ring.write, ring.read, ring.ready, ring.frame);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(ring.read.load(), 100) << "the whole chunk is consumed";
    // Bytes 56 to 99 are gone, since the read index has already passed them.
    EXPECT_EQ(std::vector<std::uint8_t>(ring.frame.begin(), ring.frame.end()), Sequence(56));
}

TEST(RxRing, AFullRingDropsTheNewestBytesInsteadOfOverwriting) {
    Ring ring;
    EXPECT_EQ(ring.Append(Sequence(500)), 500u);
    // One of the 512 places stays free, because a completely full ring would have equal indexes
    // and look empty. With 500 unread bytes there is room for 11: values 200 to 210 at places 500
    // to 510.
    EXPECT_EQ(ring.Append(Sequence(20, 200)), 11u) << "511 unread bytes at most";
    const std::size_t n = RingTake(ring.bytes, ring.write, ring.read, ring.ready, ring.frame);
    EXPECT_EQ(n, 511u) << "the reader never sees more bytes than were written";
    EXPECT_EQ(ring.frame[0], 0);
    EXPECT_EQ(ring.bytes[500], 200);
    EXPECT_EQ(ring.bytes[510], 210);
    EXPECT_EQ(ring.Append({7}), 1u) << "room again once read";
}

// One writer and one reader thread: every byte arrives once, in order, and no chunk claims more
// bytes than were written.
TEST(RxRing, WriterAndReaderThreadsAgree) {
    Ring ring;
    constexpr std::size_t kTotal = 100000;
    std::atomic<bool> done{false};
    std::size_t written = 0;
    std::thread writer([&] {
        std::vector<std::uint8_t> pass;
        std::size_t next = 0;
        while (next < kTotal) {
            pass.clear();
            // Passes vary from 1 to 99 bytes, so some are longer than the frame buffer and the
            // wrap falls at different points. The second condition stops the last pass at kTotal.
            for (std::size_t i = 0; i < 1 + next % 99 && next + i < kTotal; ++i) {
                // Each value follows from its place in the stream, so the reader can check the
                // order without sharing data with the writer.
                pass.push_back(static_cast<std::uint8_t>((next + i) * 7));
            }
            const std::size_t stored = ring.Append(pass);
            next += stored;  // dropped bytes are offered again, so the stream stays whole
            if (stored == 0) {
                std::this_thread::yield();
            }
        }
        written = next;
        done = true;
    });
    std::size_t seen = 0;
    bool ordered = true;
    // `done` is read first. It is set after the last append has raised the flag, so a reader that
    // sees it also sees a final chunk still waiting.
    while (!done.load() || ring.ready.load()) {
        if (!ring.ready.load(std::memory_order_acquire)) {
            std::this_thread::yield();
            continue;
        }
        const std::size_t n = RingTake(ring.bytes, ring.write, ring.read, ring.ready, ring.frame);
        ASSERT_LE(n, 511u);
        // Only the bytes kept in the frame can be compared; adding the whole count to `seen` keeps
        // the expected values in step for the next chunk.
        for (std::size_t i = 0; i < std::min(n, FRAME_BUFFER_SIZE); ++i) {
            ordered = ordered && ring.frame[i] == static_cast<std::uint8_t>((seen + i) * 7);
        }
        seen += n;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    // `written` is a plain variable and may be read here only because the writer has been joined.
    EXPECT_EQ(seen, written);
    EXPECT_EQ(seen, kTotal);
}

}  // namespace
