#include "platform/ui/dialog.h"

#include <QApplication>
#include <vector>

#include "platform/ui/qt/dialog_window.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"
#include "platform/ui/win_app.h"

using veldrin_ui::detail::DialogWindow;

namespace {
// Dialogs in their modal loops on the window thread, innermost last: the owner of a dialog opened
// without a parent.
std::vector<HWND> g_modalDialogs;
}  // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
    ON_COMMAND(IDOK, &CDialogEx::OnOK)
    ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
END_MESSAGE_MAP()
// clang-format on

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialogEx::~CDialogEx() {
    if (m_hWnd != nullptr) {
        DialogWindow::Destroy(m_hWnd);
    }
}

INT_PTR CDialogEx::DoModal() {
    const veldrin_ui::DialogTemplate* dialogTemplate = veldrin_ui::FindDialogTemplate(m_nIDTemplate);
    if (dialogTemplate == nullptr || qApp == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    // Owned by the given parent, else by the application's main window when that is another one,
    // else by the dialog whose modal loop runs now.
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr &&
        AfxGetApp()->m_pMainWnd != this) {
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    }
    if (owner == nullptr && !g_modalDialogs.empty()) {
        owner = g_modalDialogs.back();
    }
    m_nModalResult = -1;
    const HWND self = DialogWindow::Create(*dialogTemplate, this, owner);
    auto* window = static_cast<DialogWindow*>(veldrin_ui::WidgetFromHandle(self));
    const BOOL focusFirst = OnInitDialog();
    g_modalDialogs.push_back(self);
    window->RunModal(focusFirst != FALSE);
    g_modalDialogs.pop_back();
    window->hide();

    veldrin_ui::detail::BeginEnding(self);
    SendMessage(WM_DESTROY);
    DialogWindow::Destroy(self);
    return m_nModalResult;
}

BOOL CDialogEx::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialogEx::EndDialog(int nResult) {
    veldrin_ui::detail::InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        m_nModalResult = nResult;
        static_cast<DialogWindow*>(veldrin_ui::WidgetFromHandle(m_hWnd))->QuitModal();
        return 0;
    });
}

void CDialogEx::OnOK() {
    if (UpdateData(TRUE) != FALSE) {
        EndDialog(IDOK);
    }
}

void CDialogEx::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialogEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // A dialog's close box cancels it.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
