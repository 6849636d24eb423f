/*
 * Queues bytes in a linked list of heap blocks: data is added at the tail and read from the head,
 * and m_nSize counts the unread bytes across all blocks. Only Size takes m_cs itself; for the
 * other operations CComPort holds the lock around the call. Data gets in either through Write,
 * which copies it, or by filling the tail block directly and then calling CommitToTail.
 */
#include "serial/block_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CComPort::BlockBuffer::BlockBuffer(std::uint32_t minBlockSize) : m_nMinBlockSize(minBlockSize) {
    InitializeCriticalSection(&m_cs);
}

// Clear runs without the lock, so no other thread may still use the buffer.
CComPort::BlockBuffer::~BlockBuffer() {
    Clear();
    DeleteCriticalSection(&m_cs);
}

// One allocation holds the header and, behind it, capacity bytes of data, which is why FreeBlock
// calls the destructor and operator delete separately.
CComPort::BlockBuffer::Block* CComPort::BlockBuffer::NewBlock(std::uint32_t capacity) {
    void* memory = ::operator new(sizeof(Block) + capacity);
    return new (memory) Block{0, 0, capacity, nullptr};
}

void CComPort::BlockBuffer::FreeBlock(Block* block) {
    block->~Block();
    ::operator delete(block);
}

void CComPort::BlockBuffer::LinkAtTail(Block* block) {
    if (m_pTail == nullptr) {
        m_pHead = block;
    } else {
        m_pTail->m_pNext = block;
    }
    m_pTail = block;
}

std::uint32_t CComPort::BlockBuffer::Write(const void* source, std::uint32_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    const std::uint32_t room = m_pTail != nullptr ? m_pTail->Room() : 0;
    const std::uint32_t intoTail = std::min(room, n);

    // The new block is allocated before anything is copied, so a failed allocation leaves the
    // buffer untouched and m_nSize always equals the bytes held.
    Block* fresh = nullptr;
    if (intoTail < n) {
        // With 10 bytes of room, a minimum of 16 and n = 25, 10 bytes go to the tail and 15 into a
        // new block of 25.
        fresh = NewBlock(std::max(m_nMinBlockSize, n));
    }

    if (intoTail != 0) {
        std::memcpy(m_pTail->Data() + m_pTail->m_nWrite, bytes, intoTail);
        m_pTail->m_nWrite += intoTail;
    }
    if (fresh != nullptr) {
        const std::uint32_t rest = n - intoTail;
        std::memcpy(fresh->Data(), bytes + intoTail, rest);
        fresh->m_nWrite = rest;
        LinkAtTail(fresh);
    }
    m_nSize += n;
    return n;
}

std::uint32_t CComPort::BlockBuffer::Read(void* destination, std::uint32_t n) {
    if (n == 0) {
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t count = 0;
    Block* block = m_pHead;
    while (block != nullptr && count < n) {
        const std::uint32_t unread = block->Unread();
        const std::uint32_t k = std::min(unread, n - count);
        // A null destination drops the bytes but still counts them; SendTxBuffer removes what it
        // has sent this way.
        if (out != nullptr && k != 0) {
            std::memcpy(out + count, block->Data() + block->m_nRead, k);
        }
        count += k;
        m_nSize -= k;
        if (k < unread) {
            block->m_nRead += k;
            break;
        }
        // The block is used up. An ordinary-sized last block stays for reuse; any other is freed.
        Block* next = block->m_pNext;
        // With a minimum of 16, a last block of 64 is kept and one of 65 freed. A kept block means
        // that a non-null head does not prove there is data.
        if (next != nullptr || block->m_nCapacity > 4 * m_nMinBlockSize) {
            FreeBlock(block);
            m_pHead = next;
            if (next == nullptr) {
                m_pTail = nullptr;
            }
            block = next;
        } else {
            block->m_nRead = 0;
            block->m_nWrite = 0;
            break;
        }
    }
    return count;
}

std::uint32_t CComPort::BlockBuffer::Size() {
    CCriticalSectionLock lock(m_cs);
    return m_nSize;
}

// The new room is not counted in m_nSize until CommitToTail, whose n must not exceed the tail's
// room.
CComPort::BlockBuffer::Block* CComPort::BlockBuffer::AppendBlock(std::uint32_t n) {
    Block* block = NewBlock(std::max(n, m_nMinBlockSize));
    LinkAtTail(block);
    return block;
}

void CComPort::BlockBuffer::CommitToTail(std::uint32_t n) {
    m_pTail->m_nWrite += n;
    m_nSize += n;
}

void CComPort::BlockBuffer::Clear() {
    Block* block = m_pHead;
    while (block != nullptr) {
        Block* next = block->m_pNext;
        FreeBlock(block);
        block = next;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_nSize = 0;
}
