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
