// The trend window's own copy of the session's readings, and the questions the window asks of it:
// the readings of a time span, the gaps in them, their statistics and the rate of change.
//
// The window thread owns one CReadingsView and calls Update when it is told that a reading came (and
// when it opens): Update copies only what the store gained since the last call, so a repaint costs
// the new readings, not the session. Everything else reads the copy, which no other thread touches,
// as one contiguous, time-ordered span.
//
// A repaint of the trend window, on the window thread, for the chosen span:
//
//   view.Update(store);
//   const std::int64_t now = store.NowMs();
//   const TimeRange range = view.Range(span, now);
//   const auto visible = view.Visible(span, now);
//   const SpanStats stats = ComputeStats(visible);                 // current, min, max, mean
//   const auto rate = RateOfChangePerMinute(view.All(), now);      // "—" when none
//   const ValueAxis values = MakeValueAxis(visible, plot height / 40 px);
//   const TimeAxis times = MakeTimeAxis(range.fromMs, range.toMs, plot width / 80 px);
//   const ChartPath path = BuildChartPath(visible, range, values, plot);
//
// then the window draws the ticks and labels at MapReading's coordinates, the polylines and the dots
// (chart_path.h), and the statistics as the PV field writes numbers. After 24 hours the span "all"
// costs about a millisecond of this per repaint, the default ten minutes some microseconds
// (bench/trend_feed_bench.cpp).
//
// Non-finite readings (the transmitter sends an IEEE float, which may be NaN or infinite) stay in the
// copy, so the count, the current value and the CSV record show them as they came; minimum, maximum,
// mean, rate and the chart's scale use the finite readings only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "trend/readings_store.h"

// No reading for more than this long is a gap: the chart does not join the readings on either side.
inline constexpr std::int64_t TREND_GAP_MS = 3'000;
// The span of the rate of change.
inline constexpr std::int64_t TREND_RATE_SPAN_MS = 60'000;

// The choice of the window's span.
enum class TrendSpan { OneMinute, TenMinutes, OneHour, All };

struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

struct TimeGap {
    std::int64_t fromMs = 0;  // the last reading before the gap
    std::int64_t toMs = 0;    // the first reading after it
};

struct SpanStats {
    std::size_t count = 0;          // readings in the span, non-finite ones included
    std::size_t finiteCount = 0;    // readings that enter minimum, maximum and mean
    std::optional<float> current;   // the span's last reading as it came (NaN stays NaN); none when empty
    std::optional<double> minimum;  // of the finite readings; none when there is none
    std::optional<double> maximum;
    std::optional<double> mean;  // the plain mean of the readings (they come at an even pace)
};

class CReadingsView {
public:
    // Holds the newest `capacity` readings, like the store it follows.
    explicit CReadingsView(std::size_t capacity = TREND_CAPACITY);
    ~CReadingsView();
    CReadingsView(const CReadingsView&) = delete;
    CReadingsView& operator=(const CReadingsView&) = delete;

    // Copies the readings the store gained since the last call; returns how many. Readings the store
    // dropped before they were copied (the window stayed away for more than the store holds) are
    // counted in Dropped(), and the copy goes on from the oldest one still held.
    std::size_t Update(const CReadingsStore& store);

    // Every reading held, oldest first.
    std::span<const PvReading> All() const;
    // The readings at or after fromMs.
    std::span<const PvReading> Since(std::int64_t fromMs) const;
    // The readings of a span ending at nowMs (CReadingsStore::NowMs), and the time range the chart
    // shows for it: the last minute, ten minutes or hour; or every reading held, at least a minute.
    TimeRange Range(TrendSpan span, std::int64_t nowMs) const;
    std::span<const PvReading> Visible(TrendSpan span, std::int64_t nowMs) const;

    std::uint64_t Seen() const { return m_nNext; }
    std::uint64_t Dropped() const { return m_nDropped; }

private:
    const std::size_t m_nCapacity;
    // Room beyond the capacity, so that the held readings move to the front only once every
    // m_nSlack new readings.
    const std::size_t m_nSlack;
    std::unique_ptr<PvReading[]> m_pReadings;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
    std::uint64_t m_nNext = 0;
    std::uint64_t m_nDropped = 0;
};

// The length of a span (0 for All).
std::int64_t SpanMs(TrendSpan span);
// The readings of a time-ordered series at or after fromMs.
std::span<const PvReading> ReadingsSince(std::span<const PvReading> readings, std::int64_t fromMs);
// True when two consecutive readings are too far apart to be joined.
inline bool IsGap(const PvReading& before, const PvReading& after) {
    return after.timeMs - before.timeMs > TREND_GAP_MS;
}
// Every gap of a time-ordered series.
std::vector<TimeGap> FindGaps(std::span<const PvReading> readings);
SpanStats ComputeStats(std::span<const PvReading> readings);
// The rate of change in °C per minute over the minute that ends at endMs: the slope of the
// least-squares line through the finite readings of [endMs - 60 s, endMs], so that the noise of
// single readings averages out instead of deciding the result as a difference of two readings would.
// None with fewer than two such readings (or when they all share one time): "not known", not zero.
std::optional<double> RateOfChangePerMinute(std::span<const PvReading> readings, std::int64_t endMs);
