/*
 * Checks a byte queue kept as a linked list of blocks: writes fill the tail block and append
 * another when it is full, and reads drain from the head. The tests feed it counted byte patterns
 * and then compare either the bytes read back or the shape of the block list, that is, each
 * block's capacity and positions. Every test that writes, reads or appends first takes the
 * buffer's own lock, m_cs. The last test shares one buffer between two threads under that lock.
 */
#include "serial/block_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

using Buffer = CComPort::BlockBuffer;

// The values wrap at 256 because they are bytes: with start 7, element 248 is 255 and element 249
// is 0.
std::vector<std::uint8_t> Sequence(std::size_t n, std::uint8_t start = 0) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Capacity, read and write positions of every block, head first.
struct BlockShape {
    std::uint32_t capacity, read, write;
    bool operator==(const BlockShape&) const = default;
};
// Follows m_pNext from the head, so an empty buffer gives an empty vector. The links must not
// change during the walk, so callers hold the buffer's lock.
std::vector<BlockShape> Shape(const Buffer& buffer) {
    std::vector<BlockShape> shape;
    for (auto* b = buffer.Head(); b != nullptr; b = b->m_pNext) {
        shape.push_back({b->m_nCapacity, b->m_nRead, b->m_nWrite});
    }
    return shape;
}

TEST(BlockBuffer, StartsEmpty) {
    Buffer buffer;
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Head(), nullptr);
    EXPECT_EQ(buffer.Tail(), nullptr);
    EXPECT_EQ(buffer.MinBlockSize(), 1024u);
}

struct GrowthCase {
    const char* name;
    std::uint32_t first;   // bytes written first (0: none)
    std::uint32_t second;  // then this many
    std::vector<BlockShape> expected;
};

TEST(BlockBuffer, GrowsByTheWholeLengthOfAWrite) {
    // A new block is sized by the whole write, not by the part that did not fit, and never below
    // 1024. With 24 bytes stored, 1000 of the next 2000 fill the first block; the second gets
    // capacity 2000 although only 1000 bytes go into it. A write that exactly fills the room left
    // adds no block.
    const GrowthCase cases[] = {
        {"10 bytes into an empty buffer", 0, 10, {{1024, 0, 10}}},
        {"3000 bytes into an empty buffer", 0, 3000, {{3000, 0, 3000}}},
        {"100 bytes with 40 of room", 984, 100, {{1024, 0, 1024}, {1024, 0, 60}}},
        {"2000 bytes with 1000 of room", 24, 2000, {{1024, 0, 1024}, {2000, 0, 1000}}},
        {"exactly the room left", 1000, 24, {{1024, 0, 1024}}},
    };
    for (const auto& c : cases) {
        Buffer buffer;
        // Declared after the buffer, so it is destroyed first and the lock is released while m_cs
        // still exists.
        CCriticalSectionLock lock(buffer.m_cs);
        if (c.first != 0) {
            const auto bytes = Sequence(c.first);
            ASSERT_EQ(buffer.Write(bytes.data(), c.first), c.first) << c.name;
        }
        const auto bytes = Sequence(c.second);
        EXPECT_EQ(buffer.Write(bytes.data(), c.second), c.second) << c.name;
        EXPECT_EQ(Shape(buffer), c.expected) << c.name;
        EXPECT_EQ(buffer.Size(), c.first + c.second) << c.name;
    }
}

TEST(BlockBuffer, ReadsBackInOrderAcrossBlocks) {
    Buffer buffer;
    CCriticalSectionLock lock(buffer.m_cs);
    const auto bytes = Sequence(5000, 7);
    // Uneven writes so that the data spans blocks of different sizes.
    std::uint32_t at = 0;
    // The pieces add up to 5000. The 2500-byte piece finds 12 bytes of room in the first block,
    // which holds 1012 by then, and puts the other 2488 into a new one.
    for (std::uint32_t piece : {3u, 1000u, 9u, 2500u, 1488u}) {
        buffer.Write(bytes.data() + at, piece);
        at += piece;
    }
    ASSERT_EQ(buffer.Size(), 5000u);
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[333];
    // Only a read of zero bytes ends the loop, so a short read is accepted: 15 full chunks make
    // 4995 bytes and 5 remain.
    while (std::uint32_t n = buffer.Read(chunk, sizeof chunk)) {
        out.insert(out.end(), chunk, chunk + n);
    }
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(buffer.Size(), 0u);
}

TEST(BlockBuffer, ReadEdgeCases) {
    Buffer buffer;
    CCriticalSectionLock lock(buffer.m_cs);
    const auto bytes = Sequence(10);
    buffer.Write(bytes.data(), 10);

    std::uint8_t out[64] = {};
    EXPECT_EQ(buffer.Read(out, 0), 0u) << "a read of nothing changes nothing";
    EXPECT_EQ(buffer.Size(), 10u);

    EXPECT_EQ(buffer.Read(nullptr, 3), 3u) << "a null destination discards";
    EXPECT_EQ(buffer.Size(), 7u);

    EXPECT_EQ(buffer.Read(out, 64), 7u) << "asking for more returns what is stored";
    // The discarding read used up the values 0, 1 and 2, so the seven bytes left are 3 to 9.
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[6], 9);
    EXPECT_EQ(buffer.Read(out, 5), 0u);
}

TEST(BlockBuffer, EmptiedLastBlockIsKeptUpToFourTimesTheMinimum) {
    // The limit is inclusive: 4096 is four times 1024 and is kept, 4097 is the first capacity to
    // be freed. A kept block has both positions back at 0, so its whole capacity can be used
    // again.
    for (std::uint32_t capacity : {1024u, 4096u, 4097u, 10000u}) {
        Buffer buffer;
        CCriticalSectionLock lock(buffer.m_cs);
        const auto bytes = Sequence(capacity);
        buffer.Write(bytes.data(), capacity);
        buffer.Read(nullptr, capacity);
        if (capacity <= 4096) {
            EXPECT_EQ(Shape(buffer), (std::vector<BlockShape>{{capacity, 0, 0}})) << capacity;
            EXPECT_EQ(buffer.Head(), buffer.Tail());
        } else {
            EXPECT_EQ(buffer.Head(), nullptr) << capacity;
            EXPECT_EQ(buffer.Tail(), nullptr) << capacity;
        }
        // The buffer is usable again either way.
        buffer.Write(bytes.data(), 5);
        EXPECT_EQ(buffer.Size(), 5u);
    }
}

TEST(BlockBuffer, EmptiedBlockWithASuccessorIsAlwaysFreed) {
    Buffer buffer;
    CCriticalSectionLock lock(buffer.m_cs);
    const auto bytes = Sequence(1100);
    // Filling the block exactly leaves no room, so the next write goes entirely into a block of
    // its own, with capacity 1100.
    buffer.Write(bytes.data(), 1024);  // fills a small first block
    buffer.Write(bytes.data(), 1100);  // second block
    ASSERT_EQ(Shape(buffer).size(), 2u);
    // Fetched before the read, because the head block and its link are gone afterwards.
    auto* second = buffer.Head()->m_pNext;
    EXPECT_EQ(buffer.Read(nullptr, 1024), 1024u);
    EXPECT_EQ(buffer.Head(), second) << "the first block, small as it is, was freed";
    EXPECT_EQ(Shape(buffer), (std::vector<BlockShape>{{1100, 0, 1100}}));
}

TEST(BlockBuffer, AppendBlockAndCommitToTail) {
    Buffer buffer;
    CCriticalSectionLock lock(buffer.m_cs);
    auto* small = buffer.AppendBlock(10);
    EXPECT_EQ(small->m_nCapacity, 1024u);
    auto* large = buffer.AppendBlock(5000);
    EXPECT_EQ(large->m_nCapacity, 5000u);
    EXPECT_EQ(buffer.Tail(), large);
    EXPECT_EQ(buffer.Head(), small);
    // Bytes put straight into a block count only once CommitToTail reports them, and that call
    // moves the tail's write position. The byte therefore has to go into the last block appended.
    large->Data()[0] = 0x42;
    buffer.CommitToTail(1);
    EXPECT_EQ(buffer.Size(), 1u);
    std::uint8_t b = 0;
    EXPECT_EQ(buffer.Read(&b, 1), 1u) << "readers pass over the empty first block";
    EXPECT_EQ(b, 0x42);
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Head(), nullptr);
}

// A writer and a reader on two threads, both under the buffer's lock: nothing lost, nothing reordered.
TEST(BlockBuffer, TwoThreadsUnderTheLockLoseAndReorderNothing) {
    Buffer buffer;
    constexpr std::uint32_t kTotal = 200000;
    std::thread writer([&] {
        std::uint32_t next = 0;
        std::uint8_t piece[37];
        while (next < kTotal) {
            // Lengths vary from 1 to 37 (1, 2, 4, 8 bytes to begin with), and the last piece is
            // cut so that the total is exactly kTotal.
            const std::uint32_t n = std::min<std::uint32_t>(1 + next % 37, kTotal - next);
            for (std::uint32_t i = 0; i < n; ++i) {
                // The value depends on the position in the stream. As 31 is odd, 256 neighbouring
                // positions all differ, so a lost or swapped byte shows up in the reader's
                // comparison.
                piece[i] = static_cast<std::uint8_t>((next + i) * 31u);
            }
            // Held to the end of this round only, so the reader gets its turn between writes.
            CCriticalSectionLock lock(buffer.m_cs);
            buffer.Write(piece, n);
            next += n;
        }
    });
    std::uint32_t seen = 0;
    bool inOrder = true;
    std::uint8_t chunk[99];
    while (seen < kTotal) {
        std::uint32_t n = 0;
        {
            CCriticalSectionLock lock(buffer.m_cs);
            n = buffer.Read(chunk, sizeof chunk);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            // Once false it stays false, so a fault gives one failure at the end instead of one
            // for each byte.
            inOrder = inOrder && chunk[i] == static_cast<std::uint8_t>((seen + i) * 31u);
        }
        seen += n;
        if (n == 0) {
            std::this_thread::yield();
        }
    }
    // After the join no other thread touches the buffer, so Size can be read below without the
    // lock.
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(seen, kTotal);
    EXPECT_EQ(buffer.Size(), 0u);
}

}  // namespace
