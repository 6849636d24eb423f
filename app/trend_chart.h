// The PV trend chart, drawn through the window layer's device context so that both back ends show
// the same picture: the curve of the visible readings with gaps left open, the value axis in °C and
// the time axis in local clock time, each labelled at the ticks the trend model chose.
#pragma once

#include <span>

#include "platform/ui/afxwin.h"
#include "trend/readings_view.h"

// Draws the whole chart into `area` of `dc` (the area is filled first).
void DrawTrendChart(CDC& dc, const RECT& area, std::span<const PvReading> visible, const TimeRange& range);
