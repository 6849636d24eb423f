// The Qt objects behind the framework's handles, and the font mapping. Private to the window layer
// (tests that look at the window may include it).
#pragma once

#include <QFont>
#include <QIcon>
#include <QWidget>

#include "platform/ui/dialog_units.h"
#include "platform/ui/ui_types.h"

namespace veldrin_ui {

// The widget of a window handle, or null when the window is gone.
QWidget* WidgetFromHandle(HWND hWnd);

namespace detail {

QFont FontFromHandle(HFONT font);
QIcon IconFromHandle(HICON icon);
HICON LoadIconResource(UINT id);

// A face named by a Windows program, mapped to an installed one: "MS Shell Dlg" to the system sans
// font (DejaVu Sans, condensed), Chinese faces such as "微软雅黑" to an installed CJK sans font.
QFont MapFont(const wchar_t* face, double points);

BaseUnits DialogBaseUnits(const QFont& font);

}  // namespace detail
}  // namespace veldrin_ui
