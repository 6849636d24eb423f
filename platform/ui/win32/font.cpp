#include "platform/ui/font.h"

#include <cwchar>
#include <map>
#include <mutex>

#include "platform/ui/win32/dpi.h"

namespace veldrin_ui::detail {
namespace {

// The font objects by their handles: a window's font (WM_GETFONT) leads to the object to make anew
// at another DPI.
std::mutex g_fontsMutex;
std::map<HFONT, CFont*> g_fonts;

// Tenths of a point to a character height in pixels at `dpi`.
HFONT MakePointFont(int tenthsOfPoint, const std::wstring& face, UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = -::MulDiv(tenthsOfPoint, static_cast<int>(dpi), 720);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    std::wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&font);
}

}  // namespace

CFont* FontAccess::Find(HFONT font) {
    std::lock_guard lock(g_fontsMutex);
    const auto it = g_fonts.find(font);
    return it != g_fonts.end() ? it->second : nullptr;
}

UINT FontAccess::Dpi(const CFont& font) {
    return font.m_nDpi;
}

HFONT FontAccess::Remake(CFont& font, UINT dpi) {
    const HFONT made = MakePointFont(font.m_nPointSize, font.m_strFaceName, dpi);
    if (made == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(g_fontsMutex);
    const HFONT old = font.m_hObject;
    g_fonts.erase(old);
    g_fonts[made] = &font;
    font.m_hObject = made;
    font.m_nDpi = dpi;
    return old;
}

}  // namespace veldrin_ui::detail

using veldrin_ui::detail::g_fonts;
using veldrin_ui::detail::g_fontsMutex;

CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* /*pDC*/) {
    if (m_hObject != nullptr) {
        return FALSE;
    }
    // For the screen: the system's DPI until a dialog on another monitor asks for its own.
    const UINT dpi = veldrin_ui::win32::WindowDpi(nullptr);
    const std::wstring face = lpszFaceName != nullptr ? lpszFaceName : L"";
    const HFONT made = veldrin_ui::detail::MakePointFont(nPointSize, face, dpi);
    if (made == nullptr) {
        return FALSE;
    }
    m_hObject = made;
    m_nPointSize = nPointSize;
    m_strFaceName = face;
    m_nDpi = dpi;
    std::lock_guard lock(g_fontsMutex);
    g_fonts[made] = this;
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    {
        std::lock_guard lock(g_fontsMutex);
        g_fonts.erase(m_hObject);
    }
    const BOOL deleted = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return deleted;
}
