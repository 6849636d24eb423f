// A modal dialog built from a dialog template of the application's resources.
//
// DoModal creates the window and its controls, runs OnInitDialog and the modal loop until
// EndDialog, and then ends the dialog in this order:
//   1. the dialog is marked as ending: cross-thread calls waiting for its window, and any made
//      later, return 0 at once without running;
//   2. WM_DESTROY goes to the message map (OnDestroy), where a worker thread that calls into the
//      window can be stopped and joined without deadlock, thanks to step 1;
//   3. the window and its controls are unregistered and destroyed; attached control objects are
//      detached and messages still queued for the window are dropped.
// A modeless dialog (Create) goes through the same steps whoever destroys it: DestroyWindow, or the
// end of the dialog that owns it, which ends the dialogs it owns first. Its object then has no
// window (m_hWnd null) and may create a new one.
// When the session ends (log-off, shut-down), a dialog ends as its close box ends it, and its window
// is destroyed before the window system may end the process.
#pragma once

#include "platform/ui/wnd.h"

class CDialogEx : public CWnd {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialogEx() override;

    // The value passed to EndDialog, or -1 when the window cannot be created.
    virtual INT_PTR DoModal();
    // A modeless dialog: creates the window and its controls from the template, owned by the
    // parent (which it stays above), and runs OnInitDialog; ShowWindow shows it, DestroyWindow ends
    // it. Its combo boxes of style CBS_DROPDOWNLIST offer their items only and report the user's
    // choice with CBN_SELCHANGE. FALSE when the window cannot be created or exists already.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Runs the first data exchange (members to controls). TRUE: the focus goes to the first tab stop.
    virtual BOOL OnInitDialog();
    void EndDialog(int nResult);
    // Dialog units of this dialog's template (its font) to pixels of its client area.
    void MapDialogRect(LPRECT lpRect) const;

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Defaults: OnOK saves the controls into the members and ends with IDOK; OnCancel ends with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    int m_nModalResult = -1;
};
