/*
 * Paints the chart in layers: background, grid with labels, frame, then the curve or, without
 * readings, a hint. The value axis has to be made first, because its widest label sets the left
 * margin and so the width that decides how many time ticks are asked for. Ticks and curve are all
 * mapped with the same range, value axis and plot rectangle.
 */
#include "app/trend_chart.h"

#include <algorithm>
#include <string>
#include <vector>

#include "trend/chart_axes.h"
#include "trend/chart_path.h"

namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kFrame = RGB(128, 128, 128);
constexpr COLORREF kGrid = RGB(200, 200, 200);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kCurve = RGB(0, 90, 200);
// About one tick per this many pixels.
constexpr int kValueTickPixels = 40;
constexpr int kTimeTickPixels = 80;

std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};  // labels are digits, signs, '.', ':' and 'e'
}

void Text(CDC& dc, int x, int y, UINT align, const std::wstring& text) {
    dc.SetTextAlign(align);
    dc.TextOut(x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void DrawTrendChart(CDC& dc, const RECT& area, std::span<const PvReading> visible, const TimeRange& range) {
    dc.FillSolidRect(&area, kBackground);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
    const int lineHeight = std::max<int>(dc.GetTextExtent(L"0", 1).cy, 1);

    // The value labels decide the left margin; their number depends on the height only.
    const int plotTop = area.top + lineHeight * 2 + 4;  // room for the unit above the top label
    const int plotBottom = area.bottom - lineHeight - 8;
    const int height = std::max(plotBottom - plotTop, 1);
    // With an area 300 pixels high and lines of 16, the plot runs from 36 to 276: 240 / 40 asks
    // for 6 ticks. A very low area still asks for 2.
    const ValueAxis values = MakeValueAxis(visible, std::max(2, height / kValueTickPixels));
    // The unit stands in the same column as the labels, so its width is the least the margin must
    // hold.
    int labelWidth = dc.GetTextExtent(L"°C", 2).cx;
    for (const ValueTick& tick : values.ticks) {
        const std::wstring label = Wide(tick.label);
        labelWidth = std::max<int>(labelWidth, dc.GetTextExtent(label.c_str(), static_cast<int>(label.size())).cx);
    }
    // Labels end 6 pixels left of the plot; the other 6 of the 12 stay free at the area's edge.
    const PlotRect plot{static_cast<int>(area.left) + labelWidth + 12, plotTop, static_cast<int>(area.right) - 16,
                        plotBottom};
    if (plot.right - plot.left < 20 || plot.bottom - plot.top < 20) {
        return;  // too small to show anything readable
    }
    const int width = plot.right - plot.left;
    const TimeAxis times = MakeTimeAxis(range.fromMs, range.toMs, std::max(2, width / kTimeTickPixels));

    const CPen grid(PS_DOT, 1, kGrid);
    const CPen frame(PS_SOLID, 1, kFrame);
    const CPen curve(PS_SOLID, 2, kCurve);
    // Kept to be selected again at the end: the pens above are local and must not be destroyed
    // while selected.
    const CPen* oldPen = dc.SelectObject(&grid);

    // Value ticks: a grid line across, the label left of the plot, the unit above them.
    for (const ValueTick& tick : values.ticks) {
        // Only y is used here, so the time is a filler; for the time ticks below it is the value.
        const int y = MapReading(PvReading{range.fromMs, static_cast<float>(tick.value)}, range, values, plot).y;
        dc.MoveTo(plot.left, y);
        dc.LineTo(plot.right, y);
        Text(dc, plot.left - 6, y - lineHeight / 2, TA_RIGHT | TA_TOP, Wide(tick.label));
    }
    Text(dc, plot.left - 6, area.top + 4, TA_RIGHT | TA_TOP, L"°C");
    // Time ticks: a grid line down, the clock time below the plot.
    for (const TimeTick& tick : times.ticks) {
        const int x = MapReading(PvReading{tick.timeMs, static_cast<float>(values.low)}, range, values, plot).x;
        dc.MoveTo(x, plot.top);
        dc.LineTo(x, plot.bottom);
        Text(dc, x, plot.bottom + 4, TA_CENTER | TA_TOP, Wide(tick.label));
    }

    dc.SelectObject(&frame);
    // Right and bottom of the plot are exclusive, hence the - 1. Polyline does not close a figure,
    // so the first corner is repeated.
    const std::vector<POINT> box{{plot.left, plot.top},
                                 {plot.right - 1, plot.top},
                                 {plot.right - 1, plot.bottom - 1},
                                 {plot.left, plot.bottom - 1},
                                 {plot.left, plot.top}};
    dc.Polyline(box.data(), static_cast<int>(box.size()));

    if (visible.empty()) {
        Text(dc, (plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2 - lineHeight / 2, TA_CENTER | TA_TOP,
             L"No PV yet: open the port and press Start.");
    } else {
        const ChartPath path = BuildChartPath(visible, range, values, plot);
        // Keeps the curve, two pixels wide, and its dots from spilling over the frame into the
        // labels.
        dc.IntersectClipRect(plot.left, plot.top, plot.right, plot.bottom);
        dc.SelectObject(&curve);
        std::vector<POINT> points;
        points.reserve(path.points.size());
        for (const PlotPoint& p : path.points) {
            points.push_back(POINT{p.x, p.y});
        }
        // Each count is the length of one unbroken run: counts of 3 and 2 join points 0 to 2 and 3
        // to 4, leaving the gap between 2 and 3 open.
        const std::vector<DWORD> counts(path.counts.begin(), path.counts.end());
        dc.PolyPolyline(points.data(), counts.data(), static_cast<int>(counts.size()));
        for (const PlotPoint& p : path.dots) {
            // Right and bottom are exclusive: for x = 10 the columns 9 to 11 are filled, a square
            // of 3 by 3.
            const RECT dot{p.x - 1, p.y - 1, p.x + 2, p.y + 2};
            dc.FillSolidRect(&dot, kCurve);
        }
        // Removes the clip region altogether, including one selected by the caller.
        dc.SelectClipRgn(nullptr);
    }
    dc.SelectObject(oldPen);
}
