// The PV trend's feed path: what an add costs the parser thread, what the window's copy and its
// questions cost the window thread, and the memory that 24 hours of readings take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "trend/chart_axes.h"
#include "trend/chart_path.h"
#include "trend/csv_recorder.h"
#include "trend/readings_store.h"
#include "trend/readings_view.h"

namespace {

constexpr std::size_t kDay = 24 * 3600;  // readings in 24 hours at one a second
constexpr std::int64_t kStart = 1'797'500'527'125;
const UtcOffsetFunction kCet = [](std::int64_t) { return 60; };

static_assert(sizeof(PvReading) == 16);

PvReading DayReading(std::size_t i) {
    return {kStart + static_cast<std::int64_t>(i) * 1'000,
            static_cast<float>(20.0 + 5.0 * std::sin(static_cast<double>(i) / 600.0) + 0.01 * (i % 7))};
}

void FillDay(CReadingsStore& store) {
    for (std::size_t i = 0; i < kDay; ++i) {
        store.Add(DayReading(i));
    }
}

// The parser thread's cost per decoded PV, with its time given ...
void BM_TrendAdd(benchmark::State& state) {
    CReadingsStore store;
    std::int64_t t = kStart;
    for (auto _ : state) {
        store.Add(PvReading{t, 21.5f});
        t += 1'000;
    }
    benchmark::DoNotOptimize(store.Count());
}
BENCHMARK(BM_TrendAdd);

// ... and stamped by the store with the clocks, as the parser calls it.
void BM_TrendAddStamped(benchmark::State& state) {
    CReadingsStore store;
    for (auto _ : state) {
        store.Add(21.5f);
    }
    benchmark::DoNotOptimize(store.Count());
}
BENCHMARK(BM_TrendAddStamped);

// With the recorder's writer thread asleep on the store, as it is when a reading comes once a second:
// the add also wakes it. Each add is timed alone (the clock's own cost included), then the writer
// is let write its line (to /dev/null: the feed is measured, not the disk) and fall asleep again.
void BM_TrendAddWakingTheRecorder(benchmark::State& state) {
    CReadingsStore store;
    CCsvRecorder recorder(store, kCet);
    if (recorder.Start("/dev/null", RecordFile::Replace).has_value()) {
        state.SkipWithError("cannot record to /dev/null");
        return;
    }
    std::int64_t t = kStart;
    std::uint64_t added = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store.Add(PvReading{t, 21.5f});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        t += 1'000;
        ++added;
        while (recorder.LinesWritten() < added && recorder.Recording()) {
            std::this_thread::yield();
        }
        // Let the writer go back to its wait.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!recorder.Recording()) {
        state.SkipWithError("the recorder stopped");
    }
    recorder.Stop();
    state.counters["lines"] = static_cast<double>(recorder.LinesWritten());
}
BENCHMARK(BM_TrendAddWakingTheRecorder)->UseManualTime()->Iterations(2000);

// The clock pair that times each add above, alone: subtract it from that figure.
void BM_TrendClockPair(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(end - start);
    }
}
BENCHMARK(BM_TrendClockPair);

// The reader's snapshot of 24 hours: one checked copy of 86 400 readings out of the store.
void BM_TrendSnapshot24h(benchmark::State& state) {
    CReadingsStore store;
    FillDay(store);
    std::vector<PvReading> out(kDay);
    for (auto _ : state) {
        const CopiedReadings copied = store.CopySince(0, out);
        benchmark::DoNotOptimize(copied);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDay));
}
BENCHMARK(BM_TrendSnapshot24h)->Unit(benchmark::kMicrosecond);

// The same while the producer adds without pause on the other core: the copy stays whole, and
// readings_kept says how many of the 86 400 it kept.
void BM_TrendSnapshot24hWhileAdding(benchmark::State& state) {
    CReadingsStore store;
    FillDay(store);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        std::size_t i = kDay;
        while (!stop.load(std::memory_order_relaxed)) {
            store.Add(DayReading(i++));
        }
    });
    std::vector<PvReading> out(kDay);
    double kept = 0;
    for (auto _ : state) {
        const std::uint64_t count = store.Count();
        const CopiedReadings copied = store.CopySince(count - kDay, out);
        kept += static_cast<double>(copied.count);
        benchmark::DoNotOptimize(out.data());
    }
    stop = true;
    producer.join();
    state.counters["readings_kept"] = kept / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrendSnapshot24hWhileAdding)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The window opening after 24 hours: its first Update copies the whole session.
void BM_TrendViewFirstUpdate24h(benchmark::State& state) {
    CReadingsStore store;
    FillDay(store);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<CReadingsView>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(view->Update(store));
    }
}
BENCHMARK(BM_TrendViewFirstUpdate24h)->Unit(benchmark::kMicrosecond);

// Each repaint afterwards: one new reading.
void BM_TrendViewUpdateOne(benchmark::State& state) {
    CReadingsStore store;
    FillDay(store);
    CReadingsView view;
    view.Update(store);
    std::size_t i = kDay;
    for (auto _ : state) {
        store.Add(DayReading(i++));
        benchmark::DoNotOptimize(view.Update(store));
    }
}
BENCHMARK(BM_TrendViewUpdateOne);

// What the window computes per repaint of `span` after 24 hours, on a 1000 x 400 chart: statistics,
// rate, both axes and the curve. Returns the number of points of the curve.
std::size_t RepaintSpan(benchmark::State& state, TrendSpan span) {
    CReadingsStore store;
    FillDay(store);
    CReadingsView view;
    view.Update(store);
    const std::int64_t now = kStart + static_cast<std::int64_t>(kDay) * 1'000;
    const PlotRect rect{60, 10, 1060, 410};
    std::size_t points = 0;
    for (auto _ : state) {
        const auto visible = view.Visible(span, now);
        const SpanStats stats = ComputeStats(visible);
        const auto rate = RateOfChangePerMinute(view.All(), now);
        const ValueAxis values = MakeValueAxis(visible, 8);
        const TimeRange range = view.Range(span, now);
        const TimeAxis times = MakeTimeAxis(range.fromMs, range.toMs, 8, kCet);
        const ChartPath path = BuildChartPath(visible, range, values, rect);
        points = path.points.size();
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(rate);
        benchmark::DoNotOptimize(times.ticks.data());
        benchmark::DoNotOptimize(path.points.data());
    }
    return points;
}

// The "all" span: the whole 24 hours.
void BM_TrendRepaintAll24h(benchmark::State& state) {
    state.counters["points"] = static_cast<double>(RepaintSpan(state, TrendSpan::All));
}
BENCHMARK(BM_TrendRepaintAll24h)->Unit(benchmark::kMicrosecond);

// The default span: the last 10 minutes.
void BM_TrendRepaintTenMinutes(benchmark::State& state) {
    RepaintSpan(state, TrendSpan::TenMinutes);
}
BENCHMARK(BM_TrendRepaintTenMinutes)->Unit(benchmark::kMicrosecond);

// The writer thread's formatting of one line.
void BM_TrendCsvLine(benchmark::State& state) {
    std::string line;
    std::size_t i = 0;
    for (auto _ : state) {
        line.clear();
        AppendCsvLine(line, DayReading(i++ % kDay), 60);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_TrendCsvLine);

// Resident memory of the process, in KiB (Linux).
double ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// Memory of 24 hours: what the store and the window's copy allocate, and how much the resident set
// grows when they are filled. Run it alone in a fresh process (--benchmark_filter=Memory), where no
// freed memory of an earlier benchmark hides the growth.
void BM_TrendMemory24h(benchmark::State& state) {
    for (auto _ : state) {
        const double before = ResidentKiB();
        auto store = std::make_unique<CReadingsStore>();
        FillDay(*store);
        const double storeKiB = ResidentKiB() - before;
        auto view = std::make_unique<CReadingsView>();
        view->Update(*store);
        const double viewKiB = ResidentKiB() - before - storeKiB;
        const double capacity = static_cast<double>(store->Capacity());
        state.counters["store_alloc_KiB"] = capacity * sizeof(PvReading) / 1024;
        state.counters["view_alloc_KiB"] = (capacity + capacity / 8) * sizeof(PvReading) / 1024;
        state.counters["store_rss_KiB"] = storeKiB;
        state.counters["view_rss_KiB"] = viewKiB;
    }
}
BENCHMARK(BM_TrendMemory24h)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
