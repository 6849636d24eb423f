// The session's PV readings: every PV the reply parser decodes, from the first one, kept in a ring
// of plain values (a time and a float) that the parser thread fills and any other thread copies.
//
// The feed path:
// - One producer, the reply parser thread, calls Add for each decoded PV. Add never waits for a
//   reader and never allocates: it stores the reading into its slot and publishes the new count.
//   When a consumer thread waits for readings (the CSV recorder), Add also wakes it, through a mutex
//   that the waiting thread holds only while it tests its condition.
// - Readers (the trend window, the recorder) copy readings out by their running number with
//   CopySince and work on their copy; they never hold anything the producer waits for. A copy is
//   checked after the fact: a slot the producer began to overwrite while it was being copied is
//   left out, so no reader ever sees a torn reading, and a reading is only ever missing because it
//   was dropped as the oldest one.
// - The ring holds TREND_CAPACITY readings (2^17, 16 bytes each: 2 MiB): 36 hours at one reading a
//   second, more than 29 hours at the fastest monitoring cycle (an 800 ms pause plus the reply).
//   When it is full the oldest reading gives way.
//
// In the program: the main dialog owns one store for the session, made before its parser thread
// starts; the parser calls Add(pv) for every PV reply it shows, then posts the trend window (when it
// is open) a message so that it repaints. The trend window reads through a CReadingsView, a
// recording through a CCsvRecorder (`--record FILE` starts one before monitoring can begin).
//
// Times are milliseconds since 1970 UTC. Add(float) stamps the reading with the wall clock; should
// the wall clock be set back during the session, readings go on from the previous one by the time
// that really passed, so times never go backwards and the spacing between readings stays true.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

struct PvReading {
    std::int64_t timeMs = 0;  // when the reply was decoded, ms since 1970 UTC
    float pv = 0.0f;          // the PV as the transmitter sent it (IEEE single: may be NaN or infinite)
};

inline constexpr std::size_t TREND_CAPACITY = std::size_t{1} << 17;

// What CopySince copied: the running number of the first reading copied (0 for the session's first
// reading) and how many follow it. `first` beyond the number asked for means that the readings
// between had already been dropped as the oldest ones.
struct CopiedReadings {
    std::uint64_t first = 0;
    std::size_t count = 0;
};

class CReadingsStore {
public:
    // `capacity` is a power of two, at least 2.
    explicit CReadingsStore(std::size_t capacity = TREND_CAPACITY);
    ~CReadingsStore();
    CReadingsStore(const CReadingsStore&) = delete;
    CReadingsStore& operator=(const CReadingsStore&) = delete;

    // ---- The producer's calls (one thread) ----
    // A decoded PV, stamped now.
    void Add(float pv);
    // A reading with its own time; a time before the previous reading's is raised to it.
    void Add(PvReading reading);

    // ---- Any thread ----
    // The number of readings added since the session began.
    std::uint64_t Count() const { return m_published.load(std::memory_order_acquire); }
    std::size_t Capacity() const { return m_nCapacity; }
    // Copies the readings numbered from `first` on, as many as fit into `out`, in order. Readings
    // already dropped are skipped: the result says where the copy starts.
    CopiedReadings CopySince(std::uint64_t first, std::span<PvReading> out) const;
    // The right end of a chart drawn now: the wall clock, never before the last reading.
    std::int64_t NowMs() const;

    // ---- Consumer threads that wait for readings ----
    // Blocks until more than `count` readings were added or `stop` is set; whoever sets `stop` calls
    // WakeWaiters after it. Returns Count().
    std::uint64_t WaitForReadings(std::uint64_t count, const std::atomic<bool>& stop);
    // Wakes every waiting consumer so that it tests its stop flag.
    void WakeWaiters();

private:
    struct Slot {
        std::atomic<std::int64_t> timeMs{0};
        std::atomic<float> pv{0.0f};
    };

    const std::size_t m_nCapacity;
    const std::size_t m_nMask;
    std::unique_ptr<Slot[]> m_pSlots;
    // Readings whose writing has begun, and readings complete and visible. A reader that copied a
    // slot checks m_started afterwards to learn whether the producer had begun to overwrite it.
    std::atomic<std::uint64_t> m_started{0};
    std::atomic<std::uint64_t> m_published{0};
    std::atomic<std::int64_t> m_lastTimeMs{0};

    // The producer's own clock state.
    std::int64_t m_lastSteadyMs = 0;

    std::atomic<int> m_nWaiters{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
