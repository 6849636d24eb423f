// A font object that owns its font, as windows receive it through WM_SETFONT.
#pragma once

#include "platform/ui/ui_types.h"

class CDC;

class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // nPointSize in tenths of a point, on the screen; a face that is not installed falls back to a
    // font of its kind. FALSE when a font is held already.
    BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
    BOOL DeleteObject();
    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }  // NOLINT

private:
    HFONT m_hObject = nullptr;
};
