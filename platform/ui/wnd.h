// A window addressed by its handle. Every operation may be called from any thread: on another
// thread than the window's it runs on the window's thread and returns when it has been applied.
// A call for a window that is gone, or whose dialog is ending, does nothing and returns 0.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/cstring.h"
#include "platform/ui/message_map.h"
#include "platform/ui/ui_types.h"

class CDataExchange;
class CFont;

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }  // NOLINT
};

// A window's system menu: the items that the window-manager menu (or, where there is none, the
// window's context menu) shows. Choosing an item sends WM_SYSCOMMAND with its command.
class CMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::wstring text;
    };
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    const std::vector<Item>& Items() const { return items_; }

    HMENU m_hMenu = nullptr;  // the system's menu, where the window system has one

private:
    std::vector<Item> items_;
};

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object that handles the window's messages: an attached member or the dialog's own wrapper.
    static CWnd* FromHandle(HWND hWnd);

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetWindow(UINT nCmd) const;
    DWORD GetStyle() const;

    // Returns nonzero when the window was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    CWnd* SetFocus();
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    CMenu* GetSystemMenu(BOOL bRevert) const;

    // Top-level windows that are not modal (a modeless dialog): SW_SHOW and SW_SHOWNORMAL show the
    // window, restore it when minimised and bring it to the front; SW_HIDE hides it. A control is
    // shown or hidden only. Returns nonzero when the window was visible before.
    BOOL ShowWindow(int nCmdShow);
    // Ends a modeless dialog as DoModal ends a modal one: the dialog is marked as ending, WM_DESTROY
    // goes to its message map, then the window and its controls go. The object stays and may
    // create a new window. FALSE for a window that is not a dialog.
    BOOL DestroyWindow();
    // Asks for WM_PAINT soon; many requests before it comes give one paint.
    void Invalidate(BOOL bErase = TRUE);
    // The same for a rectangle of the client area only (a null rectangle: all of it).
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);

    // A modal box owned by this window's dialog: MB_OK (one OK button, returns IDOK) or MB_YESNO
    // (returns IDYES or IDNO), with an icon of MB_ICONERROR, MB_ICONWARNING, MB_ICONQUESTION or
    // MB_ICONINFORMATION; a null caption shows the application's name. Posted messages are still
    // dispatched while it is open.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // A dialog's timer: WM_TIMER with wParam nIDEvent comes every nElapse ms until KillTimer (a
    // timer set again with its ID starts over). Call on the window's thread. Returns nIDEvent, or 0.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues the message to the window's thread; FALSE when the window is gone.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // TRUE: controls to members; FALSE: members to controls.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Attaches this object to a control of `pParent`, so that its messages reach this object.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The default processing of the messages a derived class may map; call them from its handlers.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnClose();
    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
};

#ifndef _WIN32
// The window system's SendMessage, for a handle; runs on the window's thread like CWnd's calls.
// (On Windows both are the system's own.)
LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
int GetSystemMetrics(int nIndex);
// Opens the file with the program the desktop gives its kind ("open" is the one operation); the
// result is above 32 when it was handed over. Parameters and a folder are not taken.
HINSTANCE ShellExecuteW(HWND hWnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        int nShowCmd);
#endif
