/*
 * Wraps the system's window functions in objects that hold a handle. Most operations that change a
 * window, and those that read its text or enabled state, go through InvokeOnWindow, which blocks
 * until the call has run on the window's thread; this is why the lambdas can capture parameters by
 * reference. Simple queries and PostMessage call the system directly after a null check. Handles
 * coming back from the system are turned into objects by FromHandle, which asks the dialog
 * registry, so a window outside the registered dialogs gives null.
 */
#include "platform/ui/wnd.h"

#include <algorithm>

#include "platform/ui/back_end.h"
#include "platform/ui/win32/window_calls.h"
#include "platform/ui/win_app.h"

using veldrin_ui::detail::InvokeOnWindow;

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    // Recorded whether or not a system menu exists, so Items() also works for a menu without a
    // handle.
    items_.push_back(Item{nFlags, nIDNewItem, lpszNewItem != nullptr ? lpszNewItem : L""});
    if (m_hMenu == nullptr) {
        return TRUE;
    }
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

CWnd::~CWnd() {
    // The registry holds a bare pointer to an attached object, which has to go before the object
    // does. A null handle means there is no entry to remove, as after UnregisterDialog.
    if (m_hWnd != nullptr) {
        veldrin_ui::win32::DetachHandler(m_hWnd, this);
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return veldrin_ui::win32::HandlerOf(hWnd);
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return m_hWnd != nullptr ? FromHandle(::GetDlgItem(m_hWnd, nID)) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd != nullptr ? ::GetDlgCtrlID(m_hWnd) : 0;
}

CWnd* CWnd::GetWindow(UINT nCmd) const {
    return m_hWnd != nullptr ? FromHandle(::GetWindow(m_hWnd, nCmd)) : nullptr;
}

DWORD CWnd::GetStyle() const {
    return m_hWnd != nullptr ? static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)) : 0;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return ::EnableWindow(m_hWnd, bEnable); }));
}

BOOL CWnd::IsWindowEnabled() const {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return ::IsWindowEnabled(m_hWnd); }));
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
    InvokeOnWindow(m_hWnd,
                   [&]() -> LRESULT { return ::SetWindowTextW(m_hWnd, lpszString != nullptr ? lpszString : L""); });
}

void CWnd::GetWindowText(CString& rString) const {
    std::wstring text;
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        // One extra character for the terminating zero: for "COM3" the buffer holds 5,
        // GetWindowTextW reports 4, and the text is cut back to 4.
        text.resize(static_cast<std::size_t>(::GetWindowTextLengthW(m_hWnd)) + 1);
        const int length = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::max(length, 0)));
        return 0;
    });
    // Still empty when the call could not run, so the caller's old text is replaced either way.
    rString = CString(std::move(text));
}

CWnd* CWnd::SetFocus() {
    // The handle travels back as the call's result; 0, for no previous focus or a call that did
    // not run, becomes null in FromHandle.
    const HWND previous = reinterpret_cast<HWND>(
        InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return reinterpret_cast<LRESULT>(::SetFocus(m_hWnd)); }));
    return FromHandle(previous);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        if (nCmdShow == SW_HIDE || (::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0) {
            return ::ShowWindow(m_hWnd, nCmdShow);
        }
        // SW_SHOW alone would leave a minimised window minimised. The result is kept because it
        // tells the state before this call, and SetForegroundWindow follows.
        const BOOL wasVisible = ::ShowWindow(m_hWnd, ::IsIconic(m_hWnd) != FALSE ? SW_RESTORE : nCmdShow);
        ::SetForegroundWindow(m_hWnd);
        return wasVisible;
    }));
}

void CWnd::Invalidate(BOOL bErase) {
    InvalidateRect(nullptr, bErase);
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return ::InvalidateRect(m_hWnd, lpRect, bErase); });
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr ? ::IsIconic(m_hWnd) : FALSE;
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    if (m_hWnd != nullptr) {
        ::GetClientRect(m_hWnd, lpRect);
    }
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert*/) const {
    if (m_hWnd == nullptr || (GetStyle() & WS_SYSMENU) == 0) {
        return nullptr;
    }
    return veldrin_ui::win32::SystemMenuOf(m_hWnd);
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    // As the framework does: a box without caption carries the application's name.
    const LPCTSTR caption = lpszCaption != nullptr ? lpszCaption : AfxGetAppName();
    // The owner is the top-level window, so a box opened through a control blocks its whole
    // dialog. A call that did not run gives 0, which is neither IDOK, IDYES nor IDNO.
    return static_cast<int>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        return ::MessageBoxW(::GetAncestor(m_hWnd, GA_ROOT), lpszText != nullptr ? lpszText : L"", caption, nType);
    }));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return ::SendMessageW(m_hWnd, message, wParam, lParam); });
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* /*lpfnTimer*/) {
    // The timer's identifier travels as the call's result and back, bit for bit.
    return static_cast<UINT_PTR>(InvokeOnWindow(
        m_hWnd, [&]() -> LRESULT { return static_cast<LRESULT>(::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr)); }));
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT { return ::KillTimer(m_hWnd, nIDEvent); }));
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Does not wait, unlike SendMessage, so data that lParam points to must outlive this call.
    return m_hWnd != nullptr ? ::PostMessageW(m_hWnd, message, wParam, lParam) : FALSE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    // An object handles one control at a time; it can be attached again once UnregisterDialog has
    // cleared its handle.
    if (m_hWnd != nullptr || pParent == nullptr || pParent->m_hWnd == nullptr) {
        return FALSE;
    }
    const HWND control = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    if (control == nullptr) {
        return FALSE;
    }
    m_hWnd = control;
    // Takes effect only if the parent is already registered, since SetHandler ignores controls of
    // unknown dialogs.
    veldrin_ui::win32::SetHandler(control, this);
    return TRUE;
}

// The dialog manager does the default processing once the dialog procedure hands the message back.
LRESULT CWnd::DefWindowProc(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // The 0 returned below is no answer to the message; this record is what tells the dialog
    // procedure.
    veldrin_ui::win32::MarkDefaultProcessing();
    return 0;
}
