// CComPort::BlockBuffer driven by arbitrary sequences of writes, reads, discarding reads, block
// appends and clears, checked against a plain reference queue and the chain's invariants.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "serial/block_buffer.h"

namespace {

void CheckChain(CComPort::BlockBuffer& buffer, std::size_t expectedSize) {
    std::size_t held = 0;
    const CComPort::BlockBuffer::Block* last = nullptr;
    for (auto* b = buffer.Head(); b != nullptr; b = b->m_pNext) {
        if (b->m_nRead > b->m_nWrite || b->m_nWrite > b->m_nCapacity || b->m_nCapacity < buffer.MinBlockSize()) {
            std::abort();
        }
        held += b->Unread();
        last = b;
    }
    if (last != buffer.Tail() || held != expectedSize || buffer.Size() != expectedSize) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CComPort::BlockBuffer buffer;
    CCriticalSectionLock lock(buffer.m_cs);
    std::deque<std::uint8_t> reference;
    std::vector<std::uint8_t> scratch;

    std::size_t at = 0;
    std::uint8_t fill = 0;
    while (at + 2 < size) {
        const std::uint8_t op = data[at] % 5;
        // Lengths up to 6 KiB, so blocks above four times the minimum are reached.
        const std::uint32_t n = (static_cast<std::uint32_t>(data[at + 1]) << 8 | data[at + 2]) % 6144;
        at += 3;
        switch (op) {
            case 0: {
                scratch.resize(n);
                for (auto& b : scratch) {
                    b = fill++;
                }
                if (buffer.Write(scratch.data(), n) != n) {
                    std::abort();
                }
                reference.insert(reference.end(), scratch.begin(), scratch.end());
                break;
            }
            case 1: {
                scratch.assign(n, 0);
                const std::uint32_t got = buffer.Read(scratch.data(), n);
                if (got != std::min<std::size_t>(n, reference.size())) {
                    std::abort();
                }
                for (std::uint32_t i = 0; i < got; ++i) {
                    if (scratch[i] != reference.front()) {
                        std::abort();
                    }
                    reference.pop_front();
                }
                break;
            }
            case 2: {
                const std::uint32_t got = buffer.Read(nullptr, n);
                if (got != std::min<std::size_t>(n, reference.size())) {
                    std::abort();
                }
                reference.erase(reference.begin(), reference.begin() + got);
                break;
            }
            case 3:
                // An empty block linked at the tail, as the port's receive path does; readers pass over it.
                buffer.AppendBlock(n);
                break;
            default:
                buffer.Clear();
                reference.clear();
                break;
        }
        CheckChain(buffer, reference.size());
    }
    return 0;
}
