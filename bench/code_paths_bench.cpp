// Code paths measured against a plain standard-library baseline in the same binary.
#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <numeric>
#include <vector>

#include "serial/block_buffer.h"
#include "transmitter/protocol.h"
#include "transmitter/reply_parser.h"
#include "transmitter/rx_ring.h"

namespace {

// Times the byte buffers and protocol helpers that serial data passes through.
// CComPort::BlockBuffer and a std::deque get the same bytes in the same pattern, so their figures
// can be compared pair by pair; the ring, the chunk decision, the request builder and the PV
// formatter are timed alone. Inputs are built before the timed loop starts, and results go through
// DoNotOptimize so that the measured work cannot be dropped as unused.
std::vector<std::uint8_t> Payload(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Values count up from 1 and the uint8_t wraps from 255 to 0, so a 1024-byte piece repeats its
    // pattern every 256 bytes.
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

// Write a piece, then read it back, as the receive path does for every batch.
void BM_BlockBuffer_WriteRead(benchmark::State& state) {
    const auto piece = Payload(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(piece.size());
    CComPort::BlockBuffer buffer;
    for (auto _ : state) {
        // Taken inside the loop, so the lock's cost is part of each timed round trip; the deque
        // version takes no lock.
        CCriticalSectionLock lock(buffer.m_cs);
        buffer.Write(piece.data(), static_cast<std::uint32_t>(piece.size()));
        benchmark::DoNotOptimize(buffer.Read(out.data(), static_cast<std::uint32_t>(out.size())));
    }
    // Each round trip counts its bytes once, though they are both written and read: a 9-byte piece
    // adds 9.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlockBuffer_WriteRead)->Arg(4)->Arg(9)->Arg(1024);

void BM_Deque_WriteRead(benchmark::State& state) {
    const auto piece = Payload(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(piece.size());
    std::deque<std::uint8_t> queue;
    for (auto _ : state) {
        queue.insert(queue.end(), piece.begin(), piece.end());
        // The queue holds just the piece inserted above, so the copy stays within it, and the
        // erase leaves it empty for the next pass.
        std::copy_n(queue.begin(), out.size(), out.begin());
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Deque_WriteRead)->Arg(4)->Arg(9)->Arg(1024);

// A backlog: many small writes queued, then drained in 99-byte reads.
void BM_BlockBuffer_Backlog(benchmark::State& state) {
    const auto frame = Payload(9);
    std::array<std::uint8_t, 99> chunk{};
    CComPort::BlockBuffer buffer;
    for (auto _ : state) {
        // One lock covers the 1000 writes and the whole drain, so its cost is spread over 9000
        // bytes.
        CCriticalSectionLock lock(buffer.m_cs);
        for (int i = 0; i < 1000; ++i) {
            buffer.Write(frame.data(), 9);
        }
        // The drain relies on Read returning 0 once nothing is left; that last empty read is timed
        // too.
        while (buffer.Read(chunk.data(), 99) != 0) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 9000);
}
BENCHMARK(BM_BlockBuffer_Backlog);

void BM_Deque_Backlog(benchmark::State& state) {
    const auto frame = Payload(9);
    std::array<std::uint8_t, 99> chunk{};
    std::deque<std::uint8_t> queue;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            queue.insert(queue.end(), frame.begin(), frame.end());
        }
        while (!queue.empty()) {
            // 9000 queued bytes leave in 90 reads of 99 (8910 bytes) and a last one of 90, which
            // the min keeps inside the queue.
            const std::size_t n = std::min<std::size_t>(99, queue.size());
            std::copy_n(queue.begin(), n, chunk.begin());
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        }
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 9000);
}
BENCHMARK(BM_Deque_Backlog);

void BM_BuildWriteConfig(benchmark::State& state) {
    std::int16_t zero = -50;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildWriteConfig(8, zero, 1300));
        // A new zero on each pass keeps the arguments from being constant. The sum is an int, and
        // the cast brings it back to 16 bits.
        zero = static_cast<std::int16_t>(zero + 1);
    }
}
BENCHMARK(BM_BuildWriteConfig);

void BM_DecidePvChunk(benchmark::State& state) {
    const std::array<std::uint8_t, 8> reply = {0xAA, 0x08, 0x0D, 0x00, 0x00, 0xA0, 0x41, 0xAA};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecideChunk(CMD_READ_PV, true, reply));
    }
}
BENCHMARK(BM_DecidePvChunk);

void BM_FormatPv(benchmark::State& state) {
    float pv = 20.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatPv(pv));
        // The value climbs on each pass, so the formatter meets changing digits and not one number
        // over and over.
        pv += 0.01f;
    }
}
BENCHMARK(BM_FormatPv);

// One pass of the receive handler: 99 bytes into the ring, then the parser takes them.
void BM_RingPass99(benchmark::State& state) {
    const auto pass = Payload(RX_PASS_SIZE);
    RxRingBytes ring{};
    std::atomic<std::uint16_t> write{0};
    std::atomic<std::uint16_t> read{0};
    std::atomic<bool> ready{false};
    FrameBuffer frame{};
    for (auto _ : state) {
        // Append, flag, take: the order of the real receive path, but on one thread, so the
        // atomics are timed without contention. The indexes carry over from pass to pass.
        RingAppend(ring, write, read, pass);
        ready.store(true, std::memory_order_release);
        benchmark::DoNotOptimize(RingTake(ring, write, read, ready, frame));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * RX_PASS_SIZE);
}
BENCHMARK(BM_RingPass99);

}  // namespace

BENCHMARK_MAIN();
