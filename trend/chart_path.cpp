#include "trend/chart_path.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFarOut = 1e6;

// Rounded to the nearest pixel, halves up. Within the clamp the shifted value is positive, so the
// conversion's truncation is a floor, and the sum is exact at pixel sizes: the cases for which the
// check below warns do not arise, and no call into the maths library is made per reading.
int ToPixel(double x) {
    if (std::isnan(x)) {
        x = kFarOut;
    }
    const double shifted = std::clamp(x, -kFarOut, kFarOut) + kFarOut;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<int>(static_cast<std::int64_t>(shifted + 0.5) - static_cast<std::int64_t>(kFarOut));
}

// One pixel column's readings as the curve needs them.
struct Column {
    int x = 0;
    PlotPoint first;
    PlotPoint last;
    PlotPoint lowest;  // on screen: the largest y
    PlotPoint highest;
    std::size_t lowestAt = 0;
    std::size_t highestAt = 0;
    std::size_t count = 0;
};

class PathBuilder {
public:
    explicit PathBuilder(ChartPath& path) : m_path(path) {}

    void Add(PlotPoint p, std::size_t index) {
        if (m_column.count > 0 && p.x != m_column.x) {
            FlushColumn();
        }
        if (m_column.count == 0) {
            m_column = Column{p.x, p, p, p, p, index, index, 0};
        }
        if (p.y > m_column.lowest.y) {
            m_column.lowest = p;
            m_column.lowestAt = index;
        }
        if (p.y < m_column.highest.y) {
            m_column.highest = p;
            m_column.highestAt = index;
        }
        m_column.last = p;
        ++m_column.count;
    }

    // Ends the current polyline.
    void Break() {
        FlushColumn();
        const std::size_t n = m_path.points.size() - m_runStart;
        if (n == 1) {
            m_path.dots.push_back(m_path.points.back());
            m_path.points.pop_back();
        } else if (n > 1) {
            m_path.counts.push_back(static_cast<std::uint32_t>(n));
        }
        m_runStart = m_path.points.size();
    }

private:
    void FlushColumn() {
        if (m_column.count == 0) {
            return;
        }
        Push(m_column.first);
        if (m_column.lowestAt < m_column.highestAt) {
            Push(m_column.lowest);
            Push(m_column.highest);
        } else {
            Push(m_column.highest);
            Push(m_column.lowest);
        }
        Push(m_column.last);
        m_column.count = 0;
    }

    void Push(PlotPoint p) {
        if (m_path.points.size() == m_runStart || !(m_path.points.back() == p)) {
            m_path.points.push_back(p);
        }
    }

    ChartPath& m_path;
    Column m_column;
    std::size_t m_runStart = 0;
};

// The mapping of one chart, worked out once for all its readings.
class Mapper {
public:
    Mapper(const TimeRange& range, const ValueAxis& axis, const PlotRect& rect)
        : m_from(range.fromMs),
          m_left(rect.left),
          m_bottom(rect.bottom - 1),
          m_low(axis.low),
          m_xScale(std::max(rect.right - rect.left - 1, 0) /
                   static_cast<double>(std::max<std::int64_t>(range.toMs - range.fromMs, 1))),
          m_yScale(std::max(rect.bottom - rect.top - 1, 0) / (axis.high > axis.low ? axis.high - axis.low : 1.0)) {}

    PlotPoint operator()(const PvReading& reading) const {
        const double x = m_left + static_cast<double>(reading.timeMs - m_from) * m_xScale;
        const double y = m_bottom - (static_cast<double>(reading.pv) - m_low) * m_yScale;
        return {ToPixel(x), ToPixel(y)};
    }

private:
    std::int64_t m_from;
    double m_left;
    double m_bottom;
    double m_low;
    double m_xScale;
    double m_yScale;
};

}  // namespace

PlotPoint MapReading(const PvReading& reading, const TimeRange& range, const ValueAxis& axis, const PlotRect& rect) {
    return Mapper(range, axis, rect)(reading);
}

ChartPath BuildChartPath(std::span<const PvReading> readings, const TimeRange& range, const ValueAxis& axis,
                         const PlotRect& rect) {
    ChartPath path;
    PathBuilder builder(path);
    const Mapper map(range, axis, rect);
    const PvReading* previous = nullptr;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const PvReading& r = readings[i];
        if (!std::isfinite(r.pv)) {
            builder.Break();
            previous = nullptr;
            continue;
        }
        if (previous != nullptr && IsGap(*previous, r)) {
            builder.Break();
        }
        builder.Add(map(r), i);
        previous = &r;
    }
    builder.Break();
    return path;
}
