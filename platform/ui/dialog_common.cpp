// The members of CDialogEx that are the same for both back ends, and the choice of a modal
// dialog's owner.
#include "platform/ui/dialog.h"

#include "platform/ui/back_end.h"
#include "platform/ui/win_app.h"

// clang-format off
BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
    ON_COMMAND(IDOK, &CDialogEx::OnOK)
    ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
END_MESSAGE_MAP()
// clang-format on

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

BOOL CDialogEx::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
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

namespace veldrin_ui::detail {

HWND ModalDialogOwner(const CWnd* parent, const CWnd* dialog, HWND innermostModal) {
    HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr &&
        AfxGetApp()->m_pMainWnd != dialog) {
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    }
    return owner != nullptr ? owner : innermostModal;
}

}  // namespace veldrin_ui::detail
