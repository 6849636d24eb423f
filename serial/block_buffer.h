// CComPort::BlockBuffer: the first-in first-out byte queue of a port, a chain of heap blocks
// appended at the tail and consumed from the head.
//
// The data operations do not lock; callers hold m_cs through a CCriticalSectionLock. Size() takes
// the lock itself.
#pragma once

#include <cstdint>

#include "platform/winapi/winapi.h"
#include "serial/com_port.h"

class CComPort::BlockBuffer {
public:
    // One node of the chain: this header, then m_nCapacity data bytes in the same allocation.
    struct Block {
        std::uint32_t m_nRead;
        std::uint32_t m_nWrite;
        std::uint32_t m_nCapacity;
        Block* m_pNext;

        std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
        const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
        std::uint32_t Unread() const { return m_nWrite - m_nRead; }
        std::uint32_t Room() const { return m_nCapacity - m_nWrite; }
    };

    static constexpr std::uint32_t DEFAULT_MIN_BLOCK_SIZE = 1024;

    explicit BlockBuffer(std::uint32_t minBlockSize = DEFAULT_MIN_BLOCK_SIZE);
    virtual ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    // Appends n bytes; returns n. If a new block cannot be allocated, std::bad_alloc passes through
    // and the buffer is left exactly as it was.
    std::uint32_t Write(const void* source, std::uint32_t n);
    // Removes up to n bytes from the head into the destination (discards them when it is null);
    // returns the number removed.
    std::uint32_t Read(void* destination, std::uint32_t n);
    // Number of unread bytes; takes m_cs.
    std::uint32_t Size();
    // Links a new empty block of capacity max(n, minimum) at the tail and returns it.
    Block* AppendBlock(std::uint32_t n);
    // Frees every block.
    void Clear();

    // Inspection, for the owner's receive path and for tests. The caller holds m_cs.
    Block* Head() const { return m_pHead; }
    Block* Tail() const { return m_pTail; }
    std::uint32_t MinBlockSize() const { return m_nMinBlockSize; }
    // Records bytes that the owner stored straight into the tail block's free room.
    void CommitToTail(std::uint32_t n);

private:
    static Block* NewBlock(std::uint32_t capacity);
    static void FreeBlock(Block* block);
    void LinkAtTail(Block* block);

    Block* m_pHead = nullptr;
    Block* m_pTail = nullptr;
    std::uint32_t m_nSize = 0;
    std::uint32_t m_nMinBlockSize;

public:
    CRITICAL_SECTION m_cs;
};
