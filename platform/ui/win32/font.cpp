#include "platform/ui/font.h"

#include <cwchar>

CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* /*pDC*/) {
    if (m_hObject != nullptr) {
        return FALSE;
    }
    // Tenths of a point to a character height in the screen's pixels.
    const HDC screen = ::GetDC(nullptr);
    const int pixelsPerInch = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    LOGFONTW font{};
    font.lfHeight = -::MulDiv(nPointSize, pixelsPerInch, 720);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    if (lpszFaceName != nullptr) {
        std::wcsncpy(font.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
    }
    m_hObject = ::CreateFontIndirectW(&font);
    return m_hObject != nullptr ? TRUE : FALSE;
}

BOOL CFont::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    const BOOL deleted = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return deleted;
}
