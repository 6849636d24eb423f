// The members of CWnd that are the same for both back ends: they go through the window's messages
// or through the back end's call on the window's thread.
#include "platform/ui/wnd.h"

#include <algorithm>

#include "platform/ui/back_end.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/font.h"

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
    if (lpszStringBuf == nullptr || nMaxCount <= 0) {
        return 0;
    }
    CString text;
    GetWindowText(text);
    const int n = std::min(text.GetLength(), nMaxCount - 1);
    std::copy_n(text.GetString(), n, lpszStringBuf);
    lpszStringBuf[n] = L'\0';
    return n;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont != nullptr ? pFont->GetSafeHandle() : nullptr), bRedraw);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon != FALSE ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    return static_cast<BOOL>(veldrin_ui::detail::InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        CDataExchange dx(this, bSaveAndValidate);
        DoDataExchange(&dx);
        return TRUE;
    }));
}

void CWnd::DoDataExchange(CDataExchange* /*pDX*/) {}
