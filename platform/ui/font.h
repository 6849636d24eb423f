// A font object that owns its font, as windows receive it through WM_SETFONT.
#pragma once

#include <string>

#include "platform/ui/ui_types.h"

class CDC;

namespace veldrin_ui::detail {
struct FontAccess;
}  // namespace veldrin_ui::detail

class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // nPointSize in tenths of a point, on the screen; a face that is not installed falls back to a
    // font of its kind. FALSE when a font is held already. On a monitor of another scale the window
    // layer makes the font again for the windows that use it (the handle then changes).
    BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
    BOOL DeleteObject();
    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }  // NOLINT

private:
    friend struct veldrin_ui::detail::FontAccess;

    HFONT m_hObject = nullptr;
    // What CreatePointFont was given, and the dots per inch the font was made for.
    int m_nPointSize = 0;
    std::wstring m_strFaceName;
    UINT m_nDpi = 0;
};
