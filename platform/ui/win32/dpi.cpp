/*
 * Keeps dialogs and their fonts in step with the DPI of the monitor they are on. One table,
 * guarded by a mutex, holds a record per dialog: StartDpi enters it, ChangeDpi works on a copy and
 * writes it back, the two lookups read it, and EndDpi removes it. Window messages and font work
 * run with the mutex released, since a window procedure may call back into these functions on the
 * same thread. ChangeDpi does nothing for a dialog that StartDpi has not entered.
 */
#include "platform/ui/win32/dpi.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/font.h"

namespace veldrin_ui::win32 {
namespace {

// The created pair stays as StartDpi set it, so each new scale is computed from the original font
// and rounding does not add up over several moves. `scaledBase` has meaning just while
// `scaledFont` is not null.
struct DialogScale {
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    UINT createdDpi = USER_DEFAULT_SCREEN_DPI;
    HFONT createdFont = nullptr;  // the dialog manager's, from the template; it deletes it
    HFONT scaledFont = nullptr;   // ours, at `dpi`, when that is not `createdDpi`
    BaseUnits scaledBase{};
};

std::mutex g_mutex;
std::map<HWND, DialogScale> g_scales;

UINT SystemDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The base units of a font, as the dialog manager takes them: the average width of the letters and
// the character height.
BaseUnits BaseUnitsOf(HFONT font) {
    BaseUnits base{};
    const HDC screen = ::GetDC(nullptr);
    // Without a screen DC the base units stay zero.
    if (screen == nullptr) {
        return base;
    }
    const HGDIOBJ old = ::SelectObject(screen, font);
    SIZE size{};
    TEXTMETRICW metrics{};
    ::GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &size);
    ::GetTextMetricsW(screen, &metrics);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    return BaseUnits{AverageCharWidth(size.cx), metrics.tmHeight};
}

// The font as the dialog manager made it, at another DPI.
HFONT ScaleFont(HFONT font, UINT from, UINT to) {
    LOGFONTW description{};
    if (font == nullptr || ::GetObjectW(font, sizeof description, &description) == 0) {
        return nullptr;
    }
    // MulDiv rounds and keeps the sign: a height of -12 at 96 DPI becomes -18 at 144. A width of
    // 0, which leaves the choice to the font mapper, stays 0.
    description.lfHeight = ::MulDiv(description.lfHeight, static_cast<int>(to), static_cast<int>(from));
    description.lfWidth = ::MulDiv(description.lfWidth, static_cast<int>(to), static_cast<int>(from));
    return ::CreateFontIndirectW(&description);
}

// The direct children, listed up front so that ChangeDpi can pair them with their places by index.
std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    return controls;
}

bool IsClass(HWND window, const wchar_t* name) {
    wchar_t text[32] = {};
    ::GetClassNameW(window, text, 32);
    return ::lstrcmpiW(text, name) == 0;
}

// Where a control is in its dialog's client area. A combo box counts with its list dropped down:
// that is the height a combo box is given.
RECT PlaceOf(HWND dialog, HWND control) {
    RECT place{};
    if (IsClass(control, L"ComboBox")) {
        ::SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&place));
    } else {
        ::GetWindowRect(control, &place);
    }
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// An icon or a bitmap static shows its picture at the picture's own size: it only moves.
bool KeepsItsSize(HWND control) {
    if (!IsClass(control, L"Static")) {
        return false;
    }
    // The static types are values in the low style bits, not separate flags, so the mask comes
    // before the comparison.
    const auto type = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK;
    return type == SS_ICON || type == SS_BITMAP;
}

// Gives each control the font it had, at `dpi`: the dialog's own font, or a framework font made
// anew. A framework font serves the windows of one dialog: the handle it had is deleted.
void LetterControls(const std::vector<HWND>& controls, UINT dpi, HFONT oldDialogFont, HFONT newDialogFont) {
    // Old handle to new. Remake registers the object under its new handle, so Find no longer knows
    // the old one; a second control with the same font gets its replacement from here.
    std::map<HFONT, HFONT> remade;
    for (const HWND control : controls) {
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
        if (font == nullptr) {
            continue;
        }
        HFONT next = nullptr;
        if (font == oldDialogFont) {
            next = newDialogFont;
        } else if (const auto it = remade.find(font); it != remade.end()) {
            next = it->second;
        } else if (CFont* object = detail::FontAccess::Find(font);
                   object != nullptr && detail::FontAccess::Dpi(*object) != dpi) {
            // When no font could be made, `next` stays null and the control keeps the font it has.
            if (detail::FontAccess::Remake(*object, dpi) != nullptr) {
                next = object->GetSafeHandle();
                remade[font] = next;
            }
        }
        if (next != nullptr && next != font) {
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(next), FALSE);
        }
    }
    // The old handles go only now, when the listed controls have been given their new ones.
    for (const auto& [old, made] : remade) {
        ::DeleteObject(old);
    }
}

}  // namespace

UINT WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Looked up at run time, once, so that the program still loads where user32.dll does not
    // export it.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window != nullptr && getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    return SystemDpi();
}

void StartDpi(HWND dialog) {
    DialogScale scale;
    scale.dpi = WindowDpi(dialog);
    scale.createdDpi = scale.dpi;
    scale.createdFont = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    {
        std::lock_guard lock(g_mutex);
        g_scales[dialog] = scale;
    }
    // With null for both dialog fonts, only framework fonts are remade here.
    LetterControls(Controls(dialog), scale.dpi, nullptr, nullptr);
}

void ChangeDpi(HWND dialog, UINT dpi, const RECT& suggested) {
    DialogScale scale;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_scales.find(dialog);
        if (it == g_scales.end() || dpi == 0) {
            return;
        }
        scale = it->second;
    }
    const std::vector<HWND> controls = Controls(dialog);
    // Measured before the fonts change, because a combo box adjusts its height when it gets a new
    // font.
    std::vector<RECT> places;
    places.reserve(controls.size());
    for (const HWND control : controls) {
        places.push_back(PlaceOf(dialog, control));
    }

    const HFONT oldDialogFont = scale.scaledFont != nullptr ? scale.scaledFont : scale.createdFont;
    // Null means back to the created font: a dialog made at 96 gets a scaled font at 144 and none
    // on its return to 96. A font that can't be made ends the same way.
    const HFONT newDialogFont = dpi == scale.createdDpi ? nullptr : ScaleFont(scale.createdFont, scale.createdDpi, dpi);
    LetterControls(controls, dpi, oldDialogFont, newDialogFont != nullptr ? newDialogFont : scale.createdFont);
    const UINT oldDpi = scale.dpi;
    scale.dpi = dpi;
    scale.scaledFont = newDialogFont;
    scale.scaledBase = newDialogFont != nullptr ? BaseUnitsOf(newDialogFont) : BaseUnits{};
    {
        std::lock_guard lock(g_mutex);
        g_scales[dialog] = scale;
    }
    // The created font belongs to the dialog manager; only a scaled one is deleted, after the
    // controls and the table have let go of it.
    if (oldDialogFont != scale.createdFont) {
        ::DeleteObject(oldDialogFont);
    }

    ::SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Edges are scaled rather than widths, so controls that touch still touch. From 96 to 120,
    // left 5 becomes 6 and right 10 becomes 13, a width of 7.
    const auto scaled = [&](LONG value) { return ::MulDiv(value, static_cast<int>(dpi), static_cast<int>(oldDpi)); };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const RECT& r = places[i];
        const int left = scaled(r.left);
        const int top = scaled(r.top);
        ::SetWindowPos(controls[i], nullptr, left, top, scaled(r.right) - left, scaled(r.bottom) - top,
                       SWP_NOZORDER | SWP_NOACTIVATE | (KeepsItsSize(controls[i]) ? SWP_NOSIZE : 0));
    }
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The handle stays owned by the table: the next ChangeDpi or EndDpi deletes it, so callers must
// not keep it.
HFONT ScaledDialogFont(HWND dialog) {
    std::lock_guard lock(g_mutex);
    const auto it = g_scales.find(dialog);
    return it != g_scales.end() ? it->second.scaledFont : nullptr;
}

// On false `rect` is left as it was, ready for the caller's other way of mapping it.
bool MapScaledDialogRect(HWND dialog, RECT* rect) {
    BaseUnits base{};
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_scales.find(dialog);
        if (it == g_scales.end() || it->second.scaledFont == nullptr) {
            return false;
        }
        base = it->second.scaledBase;
    }
    *rect = DialogUnitsToPixels(*rect, base);
    return true;
}

void EndDpi(HWND dialog) {
    HFONT scaledFont = nullptr;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_scales.find(dialog);
        if (it == g_scales.end()) {
            return;
        }
        // Taken out together with the entry, so a second call finds nothing and the font is
        // deleted once.
        scaledFont = it->second.scaledFont;
        g_scales.erase(it);
    }
    if (scaledFont != nullptr) {
        ::DeleteObject(scaledFont);
    }
}

}  // namespace veldrin_ui::win32
