// Per-monitor DPI: a dialog moved to a monitor of another scale takes the size the system suggests,
// its controls their places at the new scale, and its fonts are made anew for it. Private to the
// window layer.
#pragma once

#include "platform/ui/dialog_units.h"
#include "platform/ui/ui_types.h"

class CFont;

namespace veldrin_ui::detail {

// The window layer's access to the framework's font objects (font.cpp).
struct FontAccess {
    // The object behind a font handle, or null for a font the framework did not make.
    static CFont* Find(HFONT font);
    static UINT Dpi(const CFont& font);
    // Makes the object's font again, at `dpi`; returns the handle it had, which the caller deletes
    // once no window uses it (null when no font could be made; the object keeps its own then).
    static HFONT Remake(CFont& font, UINT dpi);
};

}  // namespace veldrin_ui::detail

namespace veldrin_ui::win32 {

// The DPI of the monitor a window is on (for a null window, or before Windows 10 1607, the
// system's).
UINT WindowDpi(HWND window);

// After WM_INITDIALOG: the dialog's scale is its monitor's; a framework font its controls use that
// was made for another scale is made anew for it.
void StartDpi(HWND dialog);
// WM_DPICHANGED: the dialog takes `suggested` (its window rectangle) and the new scale: its
// controls' places and sizes, its font and the framework's fonts its controls use.
void ChangeDpi(HWND dialog, UINT dpi, const RECT& suggested);
// The dialog's font at its present scale when it is not the one the dialog was created with, else
// null (the dialog manager answers WM_GETFONT).
HFONT ScaledDialogFont(HWND dialog);
// Dialog units to pixels with the base units of the scaled font; false when the dialog was never
// scaled (the dialog manager's MapDialogRect applies).
bool MapScaledDialogRect(HWND dialog, RECT* rect);
// The dialog's window is gone (its controls with it): its scaled font is deleted.
void EndDpi(HWND dialog);

}  // namespace veldrin_ui::win32
