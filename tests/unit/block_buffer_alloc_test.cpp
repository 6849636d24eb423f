// A block allocation that fails in the middle of a Write leaves the buffer as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "serial/block_buffer.h"

namespace {
thread_local bool t_failNextLargeAllocation = false;
}

// Fails the next allocation of at least one block's size on this thread, when asked to.
void* operator new(std::size_t size) {
    if (t_failNextLargeAllocation && size >= 1024) {
        t_failNextLargeAllocation = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(BlockBufferAllocation, FailedBlockLeavesTheBufferConsistent) {
    CComPort::BlockBuffer buffer;
    std::vector<std::uint8_t> bytes(2000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    {
        CCriticalSectionLock lock(buffer.m_cs);
        buffer.Write(bytes.data(), 1000);  // 24 bytes of room remain in the tail
    }

    t_failNextLargeAllocation = true;
    bool threw = false;
    try {
        CCriticalSectionLock lock(buffer.m_cs);
        buffer.Write(bytes.data() + 1000, 100);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    t_failNextLargeAllocation = false;
    ASSERT_TRUE(threw);

    // The lock was released by the guard on the way out, and the buffer holds exactly what it held.
    ASSERT_TRUE(TryEnterCriticalSection(&buffer.m_cs));
    LeaveCriticalSection(&buffer.m_cs);
    EXPECT_EQ(buffer.Size(), 1000u);

    CCriticalSectionLock lock(buffer.m_cs);
    std::uint32_t held = 0;
    for (auto* b = buffer.Head(); b != nullptr; b = b->m_pNext) {
        held += b->Unread();
    }
    EXPECT_EQ(held, 1000u);

    // It works on afterwards, and the bytes come back in order.
    buffer.Write(bytes.data() + 1000, 1000);
    std::vector<std::uint8_t> out(2000);
    EXPECT_EQ(buffer.Read(out.data(), 2000), 2000u);
    EXPECT_EQ(out, bytes);
}

}  // namespace
