// Control objects that DDX_Control attaches to a dialog's controls.
#pragma once

#include "platform/ui/wnd.h"

class CComboBox : public CWnd {
public:
    int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT, 0, 0)); }
    // The selected index, or CB_ERR when no item is selected (also after typing a text that is no item).
    int GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL, 0, 0)); }
    // An index outside the list clears the selection and returns CB_ERR.
    int SetCurSel(int nSelect) { return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0)); }
    // Inserts at nIndex (-1: at the end) without sorting; CB_ERR for an index past the end.
    int InsertString(int nIndex, LPCTSTR lpszString) {
        return static_cast<int>(
            Send(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
    }
    void ResetContent() { Send(CB_RESETCONTENT, 0, 0); }
    void GetLBText(int nIndex, CString& rString) const;

private:
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
};

class CEdit : public CWnd {};

// A check box or a radio button.
class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int nCheck) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
};

// A progress bar: a position within a range.
class CProgressCtrl : public CWnd {
public:
    void SetRange32(int nLower, int nUpper) {
        ::SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
    }
    // Returns the position it had.
    int SetPos(int nPos) { return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(nPos), 0)); }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
};

// A list in report view: rows (items) of texts under column headings. Column widths are pixels, or
// LVSCW_AUTOSIZE_USEHEADER: as wide as the widest of the heading and the texts.
class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD dwNewStyle) {
        return static_cast<DWORD>(
            ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    }
    // Returns the new column's index, or -1.
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
    BOOL SetColumnWidth(int nCol, int cx) {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), cx));
    }
    // Returns the new row's index, or -1.
    int InsertItem(int nItem, LPCTSTR lpszItem);
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    CString GetItemText(int nItem, int nSubItem) const;
    int GetItemCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
    // The first row after nItem (-1: from the start) with the state of nFlags (LVNI_SELECTED: the
    // chosen row); -1 when there is none.
    int GetNextItem(int nItem, int nFlags) const {
        return static_cast<int>(
            ::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nFlags)));
    }
    // Sets the bits of nMask to nState (LVIS_SELECTED chooses the row, LVIS_FOCUSED puts the caret on it).
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
    }
};
