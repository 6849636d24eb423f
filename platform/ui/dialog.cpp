/*
 * Runs a modal dialog on the Qt back end. DoModal creates the window, lets OnInitDialog fill the
 * controls, then stays in the modal loop until EndDialog stores a result and quits it. Button
 * commands reach OnOK and OnCancel through the message map.
 */
#include "platform/ui/dialog.h"

#include <QApplication>

#include "platform/ui/dialog_window.h"
#include "platform/ui/qt_handles.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_registry.h"

using veldrin_ui::detail::DialogWindow;

BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
    ON_COMMAND(IDOK, &CDialogEx::OnOK)
    ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialogEx::~CDialogEx() {
    if (m_hWnd != nullptr) {
        DialogWindow::Destroy(m_hWnd);
    }
}

INT_PTR CDialogEx::DoModal() {
    const veldrin_ui::DialogTemplate* dialogTemplate = veldrin_ui::FindDialogTemplate(m_nIDTemplate);
    // Fails without a template or a QApplication, and also while this object still has a window,
    // so one object cannot run twice at once.
    if (dialogTemplate == nullptr || qApp == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    // Owned by the given parent, else by the application's main window when that is another one.
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr &&
        AfxGetApp()->m_pMainWnd != this) {
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    }
    // Clears the result of an earlier run, as the same object may be shown again.
    m_nModalResult = -1;
    const HWND self = DialogWindow::Create(*dialogTemplate, this, owner);
    auto* window = static_cast<DialogWindow*>(veldrin_ui::WidgetFromHandle(self));
    const BOOL focusFirst = OnInitDialog();
    window->RunModal(focusFirst != FALSE);
    window->hide();

    veldrin_ui::detail::BeginEnding(self);
    // Must come before Destroy, while the message map can still be reached through the window.
    SendMessage(WM_DESTROY);
    DialogWindow::Destroy(self);
    return m_nModalResult;
}

BOOL CDialogEx::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialogEx::EndDialog(int nResult) {
    // The reference captures are valid because the call waits for the lambda. Once the dialog is
    // ending the lambda is not run, so a late call leaves the result as it was.
    veldrin_ui::detail::InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        m_nModalResult = nResult;
        static_cast<DialogWindow*>(veldrin_ui::WidgetFromHandle(m_hWnd))->QuitModal();
        return 0;
    });
}

void CDialogEx::OnOK() {
    // A failed exchange leaves the dialog open.
    if (UpdateData(TRUE) != FALSE) {
        EndDialog(IDOK);
    }
}

void CDialogEx::OnCancel() { EndDialog(IDCANCEL); }

// Closing goes through WM_COMMAND, so an overridden OnCancel or a derived map entry for IDCANCEL
// also handles the close box.
LRESULT CDialogEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // A dialog's close box cancels it.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
