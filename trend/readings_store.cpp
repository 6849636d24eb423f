#include "trend/readings_store.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the producer must never wait on a lock inside an atomic");

CReadingsStore::CReadingsStore(std::size_t capacity)
    : m_nCapacity(capacity), m_nMask(capacity - 1), m_pSlots(std::make_unique<Slot[]>(capacity)) {
    if (capacity < 2 || (capacity & (capacity - 1)) != 0) {
        throw std::invalid_argument("the readings store's capacity must be a power of two");
    }
}

CReadingsStore::~CReadingsStore() = default;

void CReadingsStore::Add(float pv) {
    const std::int64_t steady = SteadyMs();
    const std::int64_t wall = WallMs();
    const std::uint64_t n = m_started.load(std::memory_order_relaxed);
    const std::int64_t last = m_lastTimeMs.load(std::memory_order_relaxed);
    std::int64_t time = wall;
    if (n > 0 && wall < last) {
        // The wall clock was set back: go on from the previous reading by the time that passed.
        time = last + std::max<std::int64_t>(0, steady - m_lastSteadyMs);
    }
    m_lastSteadyMs = steady;
    Add(PvReading{time, pv});
}

void CReadingsStore::Add(PvReading reading) {
    const std::uint64_t n = m_started.load(std::memory_order_relaxed);  // only this thread writes it
    const std::int64_t last = m_lastTimeMs.load(std::memory_order_relaxed);
    if (n > 0 && reading.timeMs < last) {
        reading.timeMs = last;
    }
    // Announce the overwrite before touching the slot: a reader whose copy saw any of the new values
    // also sees this count (the stores below are releases), and drops that slot.
    m_started.store(n + 1, std::memory_order_relaxed);
    Slot& slot = m_pSlots[n & m_nMask];
    slot.timeMs.store(reading.timeMs, std::memory_order_release);
    slot.pv.store(reading.pv, std::memory_order_release);
    m_lastTimeMs.store(reading.timeMs, std::memory_order_relaxed);
    // Sequentially consistent with the waiter count below: either a waiter sees the new count before
    // it sleeps, or this thread sees the waiter and wakes it.
    m_published.store(n + 1, std::memory_order_seq_cst);
    if (m_nWaiters.load(std::memory_order_seq_cst) > 0) {
        // A waiter holds the mutex only while it tests its condition.
        { std::lock_guard lock(m_wakeMutex); }
        m_wake.notify_all();
    }
}

CopiedReadings CReadingsStore::CopySince(std::uint64_t first, std::span<PvReading> out) const {
    const std::uint64_t published = m_published.load(std::memory_order_acquire);
    const std::uint64_t oldest = published > m_nCapacity ? published - m_nCapacity : 0;
    std::uint64_t start = std::max(first, oldest);
    if (start >= published || out.empty()) {
        return {start, 0};
    }
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(published - start, out.size()));
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = m_pSlots[(start + i) & m_nMask];
        out[i].timeMs = slot.timeMs.load(std::memory_order_acquire);
        out[i].pv = slot.pv.load(std::memory_order_acquire);
    }
    // Every slot of a reading numbered below started - capacity may hold a newer reading's values,
    // or parts of them: those copies are not kept.
    const std::uint64_t started = m_started.load(std::memory_order_relaxed);
    const std::uint64_t intact = started > m_nCapacity ? started - m_nCapacity : 0;
    if (intact > start) {
        const auto overwritten = static_cast<std::size_t>(std::min<std::uint64_t>(intact - start, count));
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(overwritten),
                  out.begin() + static_cast<std::ptrdiff_t>(count), out.begin());
        start += overwritten;
        count -= overwritten;
    }
    return {start, count};
}

std::int64_t CReadingsStore::NowMs() const {
    const std::int64_t wall = WallMs();
    if (Count() == 0) {
        return wall;
    }
    return std::max(wall, m_lastTimeMs.load(std::memory_order_relaxed));
}

std::uint64_t CReadingsStore::WaitForReadings(std::uint64_t count, const std::atomic<bool>& stop) {
    std::unique_lock lock(m_wakeMutex);
    m_nWaiters.fetch_add(1, std::memory_order_seq_cst);
    m_wake.wait(lock, [&] { return m_published.load(std::memory_order_seq_cst) > count || stop.load(); });
    m_nWaiters.fetch_sub(1, std::memory_order_relaxed);
    return Count();
}

void CReadingsStore::WakeWaiters() {
    { std::lock_guard lock(m_wakeMutex); }
    m_wake.notify_all();
}
