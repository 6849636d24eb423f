/*
 * Runs a dialog from its template as a blocking modal call. DoModal builds the window, lets
 * OnInitDialog work on it while it is still hidden, then waits in RunModal until EndDialog stores
 * the result and stops the loop. WM_DESTROY goes out before the window is deleted, while the
 * handle still leads to it.
 */
#include "platform/ui/dialog.h"

#include <QApplication>
#include <vector>

#include "platform/ui/back_end.h"
#include "platform/ui/qt/dialog_window.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"

using veldrin_ui::detail::DialogWindow;

namespace {
// Dialogs in their modal loops on the window thread, innermost last: the owner of a dialog opened
// without a parent.
std::vector<HWND> g_modalDialogs;
}  // namespace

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
    const HWND owner = veldrin_ui::detail::ModalDialogOwner(m_pParentWnd, this,
                                                            g_modalDialogs.empty() ? nullptr : g_modalDialogs.back());
    // Reset before OnInitDialog, which may already call EndDialog; a later reset would lose that
    // result. It stays -1 if the loop ends without EndDialog.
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

void CDialogEx::EndDialog(int nResult) {
    veldrin_ui::detail::InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        m_nModalResult = nResult;
        static_cast<DialogWindow*>(veldrin_ui::WidgetFromHandle(m_hWnd))->QuitModal();
        return 0;
    });
}
