/*
 * Wraps list and combo box messages whose text needs a buffer. Outgoing text is copied into a
 * local string that lives until SendMessageW returns. Incoming text is read in two ways: the combo
 * box is asked for the length first, while the list control offers no such length here, so its
 * buffer grows until the text surely fits.
 */
#include "platform/ui/controls.h"

#include <string>
#include <vector>

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    const LRESULT length = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    // CB_ERR is negative, so a bad index ends here with an empty string, before the length is
    // turned into a buffer size.
    if (length < 0) {
        rString.Empty();
        return;
    }
    // One more element than the length, for the terminating null that CB_GETLBTEXT writes.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    Send(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data()));
    rString = CString(buffer.data(), static_cast<int>(length));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth) {
    // pszText is a pointer to non-const text, so the heading is copied; a null heading becomes an
    // empty one.
    std::wstring heading = lpszColumnHeading != nullptr ? lpszColumnHeading : L"";
    LVCOLUMNW column{};
    // With a negative width LVCF_WIDTH stays out of the mask, and the control ignores cx.
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM | (nWidth >= 0 ? LVCF_WIDTH : 0U);
    column.fmt = nFormat;
    column.cx = nWidth >= 0 ? nWidth : 0;
    column.pszText = heading.data();
    column.iSubItem = nCol;
    return static_cast<int>(
        ::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    std::wstring text = lpszItem != nullptr ? lpszItem : L"";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = text.data();
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    std::wstring text = lpszText != nullptr ? lpszText : L"";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = nSubItem;
    item.pszText = text.data();
    // The row travels in wParam for this message, so iItem stays unset.
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMW item{};
    item.mask = LVIF_STATE;
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    // The control copies at most cchTextMax - 1 characters and says how many it copied.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW item{};
        item.iSubItem = nSubItem;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto length = static_cast<std::size_t>(
            ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
        // A count of 254 in a buffer of 256 proves the text complete. A count of 255 may mean it
        // was cut off, so it is read again with 512.
        if (length + 1 < buffer.size()) {
            return CString(buffer.data(), static_cast<int>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}
