/*
 * Keeps the newest readings of a store in one buffer and derives time spans, gaps, statistics and
 * a rate of change from them. Update appends at the back and drops old readings by advancing
 * m_nBegin, so the queries can hand out spans into the buffer without copying. Such a span holds
 * good only until the next Update, which may move or overwrite what it points to. The free
 * functions keep no state and work on the series passed in.
 */
#include "trend/readings_view.h"

#include <algorithm>
#include <cmath>

// The buffer's size uses the two members before it, so their declaration order in the class
// matters. A capacity of 0 becomes 1, and the slack is at least 1.
CReadingsView::CReadingsView(std::size_t capacity)
    : m_nCapacity(std::max<std::size_t>(capacity, 1)),
      m_nSlack(std::max<std::size_t>(m_nCapacity / 8, 1)),
      m_pReadings(new PvReading[m_nCapacity + m_nSlack]) {}

CReadingsView::~CReadingsView() = default;

std::size_t CReadingsView::Update(const CReadingsStore& store) {
    const std::size_t size = m_nCapacity + m_nSlack;
    std::size_t added = 0;
    // One round in practice: the producer adds about one reading a second. The bound keeps a producer
    // that outpaces the copy from holding the window thread here.
    for (int round = 0; round < 4; ++round) {
        const std::uint64_t available = store.Count();
        if (available <= m_nNext) {
            break;
        }
        const std::size_t incoming =
            static_cast<std::size_t>(std::min<std::uint64_t>(available - m_nNext, m_nCapacity));
        // A full capacity of new readings displaces all the old ones, so there is nothing to move.
        if (incoming == m_nCapacity) {
            // Everything held now is older than what the store still has.
            m_nBegin = m_nEnd = 0;
        } else if (size - m_nEnd < incoming) {
            // Move the readings that stay within the bound to the front.
            const std::size_t keep = std::min(m_nEnd - m_nBegin, m_nCapacity - incoming);
            // With capacity 8 and slack 1, a buffer filled to 9 and one incoming reading keep 7:
            // slots 2 to 8 move to 0 to 6. The destination lies before the source, so the forward
            // copy is sound despite the overlap.
            std::copy(m_pReadings.get() + (m_nEnd - keep), m_pReadings.get() + m_nEnd, m_pReadings.get());
            m_nBegin = 0;
            m_nEnd = keep;
        }
        // The whole free tail is offered, so readings added since Count was read may come along
        // too.
        const CopiedReadings copied = store.CopySince(m_nNext, {m_pReadings.get() + m_nEnd, size - m_nEnd});
        if (copied.first > m_nNext) {
            // The readings between were dropped by the store: what is held here is older still.
            m_nDropped += copied.first - m_nNext;
            std::copy(m_pReadings.get() + m_nEnd, m_pReadings.get() + m_nEnd + copied.count, m_pReadings.get());
            m_nBegin = 0;
            m_nEnd = 0;
        }
        m_nEnd += copied.count;
        // The tail can take the held readings past the capacity; the oldest are then hidden, not
        // moved. With capacity 8, an end of 9 puts the beginning at 1.
        m_nBegin = std::max(m_nBegin, m_nEnd > m_nCapacity ? m_nEnd - m_nCapacity : 0);
        m_nNext = copied.first + copied.count;
        added += copied.count;
        // The store may have overwritten every slot during the copy. m_nNext has already skipped
        // those, so the next call goes on from there.
        if (copied.count == 0) {
            break;
        }
    }
    return added;
}

std::span<const PvReading> CReadingsView::All() const {
    return {m_pReadings.get() + m_nBegin, m_nEnd - m_nBegin};
}

std::span<const PvReading> CReadingsView::Since(std::int64_t fromMs) const {
    return ReadingsSince(All(), fromMs);
}

TimeRange CReadingsView::Range(TrendSpan span, std::int64_t nowMs) const {
    const auto all = All();
    // A reading later than nowMs moves the end forward, so the newest one is never outside the
    // range.
    const std::int64_t end = all.empty() ? nowMs : std::max(nowMs, all.back().timeMs);
    if (span != TrendSpan::All) {
        return {end - SpanMs(span), end};
    }
    const std::int64_t minimumFrom = end - SpanMs(TrendSpan::OneMinute);
    return {all.empty() ? minimumFrom : std::min(all.front().timeMs, minimumFrom), end};
}

std::span<const PvReading> CReadingsView::Visible(TrendSpan span, std::int64_t nowMs) const {
    return Since(Range(span, nowMs).fromMs);
}

std::int64_t SpanMs(TrendSpan span) {
    switch (span) {
        case TrendSpan::OneMinute:
            return 60'000;
        case TrendSpan::TenMinutes:
            return 600'000;
        case TrendSpan::OneHour:
            return 3'600'000;
        case TrendSpan::All:
            break;
    }
    return 0;
}

std::span<const PvReading> ReadingsSince(std::span<const PvReading> readings, std::int64_t fromMs) {
    // The binary search relies on ascending times; when every reading is older, the result is
    // empty.
    const auto first = std::lower_bound(readings.begin(), readings.end(), fromMs,
                                        [](const PvReading& r, std::int64_t t) { return r.timeMs < t; });
    return readings.subspan(static_cast<std::size_t>(first - readings.begin()));
}

std::vector<TimeGap> FindGaps(std::span<const PvReading> readings) {
    std::vector<TimeGap> gaps;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        // Readings at 5000 and 8000 ms are still joined; at 5000 and 8001 ms they form a gap.
        if (IsGap(readings[i - 1], readings[i])) {
            gaps.push_back({readings[i - 1].timeMs, readings[i].timeMs});
        }
    }
    return gaps;
}

SpanStats ComputeStats(std::span<const PvReading> readings) {
    SpanStats stats;
    stats.count = readings.size();
    if (readings.empty()) {
        return stats;
    }
    stats.current = readings.back().pv;
    double minimum = 0.0;
    double maximum = 0.0;
    double sum = 0.0;
    for (const PvReading& r : readings) {
        const double v = r.pv;
        if (!std::isfinite(v)) {
            continue;
        }
        // The first finite value seeds both extremes; starting from 0.0 would distort a series
        // that is wholly positive or negative.
        if (stats.finiteCount == 0) {
            minimum = maximum = v;
        } else {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        // A sum of floats in double stays exact enough: even 2^17 readings of 3.4e38 do not overflow.
        sum += v;
        ++stats.finiteCount;
    }
    if (stats.finiteCount > 0) {
        stats.minimum = minimum;
        stats.maximum = maximum;
        stats.mean = sum / static_cast<double>(stats.finiteCount);
    }
    return stats;
}

std::optional<double> RateOfChangePerMinute(std::span<const PvReading> readings, std::int64_t endMs) {
    auto window = ReadingsSince(readings, endMs - TREND_RATE_SPAN_MS);
    // Upper bound keeps readings stamped exactly endMs and cuts off later ones.
    const auto past = std::upper_bound(window.begin(), window.end(), endMs,
                                       [](std::int64_t t, const PvReading& r) { return t < r.timeMs; });
    window = window.first(static_cast<std::size_t>(past - window.begin()));
    // Times relative to the window's end keep the sums small and exact.
    std::size_t n = 0;
    double sumT = 0.0;
    double sumV = 0.0;
    for (const PvReading& r : window) {
        if (std::isfinite(r.pv)) {
            sumT += static_cast<double>(r.timeMs - endMs);
            sumV += r.pv;
            ++n;
        }
    }
    if (n < 2) {
        return std::nullopt;
    }
    const double meanT = sumT / static_cast<double>(n);
    const double meanV = sumV / static_cast<double>(n);
    double stt = 0.0;
    double stv = 0.0;
    // The deviations need both means, hence a second pass with the same finite filter. Values 20,
    // 21 and 22 at 0, 30 and 60 s give stv 60,000 and stt 1.8e9, so 2 per minute.
    for (const PvReading& r : window) {
        if (std::isfinite(r.pv)) {
            const double dt = static_cast<double>(r.timeMs - endMs) - meanT;
            stt += dt * dt;
            stv += dt * (static_cast<double>(r.pv) - meanV);
        }
    }
    if (stt == 0.0) {
        return std::nullopt;
    }
    return stv / stt * 60'000.0;  // °C per ms to °C per minute
}
