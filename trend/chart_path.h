// From readings to what the window draws: each reading mapped to a point of the plot rectangle, the
// curve split into polylines at the gaps, and thinned to what the pixels can show.
//
// The window draws the result as it is: PolyPolyline(points, counts) on Windows, one drawPolyline
// per count with Qt, and a small mark for each dot (a reading with no neighbour to join: a line of
// one point draws nothing).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "trend/chart_axes.h"
#include "trend/readings_store.h"
#include "trend/readings_view.h"

// Device pixels, as a Windows RECT: right and bottom lie just outside.
struct PlotRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct PlotPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

struct ChartPath {
    std::vector<PlotPoint> points;      // every polyline's points, one after the other
    std::vector<std::uint32_t> counts;  // the number of points of each polyline (2 or more)
    std::vector<PlotPoint> dots;        // readings standing alone
};

// The point of a reading: the range's start on the left edge, its end on the right one (right - 1);
// the axis's low end on the bottom (bottom - 1), its high end on top. Far-out values (and NaN) are
// held a million pixels beyond the rectangle, where clipping takes them, instead of overflowing.
PlotPoint MapReading(const PvReading& reading, const TimeRange& range, const ValueAxis& axis, const PlotRect& rect);

// The curve of time-ordered readings: a new polyline after each gap (TREND_GAP_MS) and around each
// non-finite reading, which is not drawn. Where several readings fall on one pixel column, only the
// first, the lowest, the highest and the last are kept, in their order: the drawn curve is the same
// and 24 hours on a chart 1000 pixels wide cost at most 4000 points.
ChartPath BuildChartPath(std::span<const PvReading> readings, const TimeRange& range, const ValueAxis& axis,
                         const PlotRect& rect);
