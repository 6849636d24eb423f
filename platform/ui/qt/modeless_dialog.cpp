// Modeless dialogs: a dialog window that lives beside the modal one, shown, raised, repainted and
// ended on request.
#include <QApplication>
#include <QComboBox>

#include "platform/ui/dialog.h"
#include "platform/ui/qt/dialog_window.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"

using veldrin_ui::detail::DialogWindow;
using veldrin_ui::detail::FindWindow;
using veldrin_ui::detail::InvokeOnWindow;
using veldrin_ui::detail::WindowInfo;

namespace {

// A drop-down list offers its items only; the user's choice is reported as the system does, and a
// choice made by the program (CB_SETCURSEL) is not.
void PrepareComboBoxes(HWND self, QObject* context) {
    for (HWND control : veldrin_ui::detail::DialogControls(self)) {
        WindowInfo info;
        if (!FindWindow(control, &info) || info.kind != veldrin_ui::ControlKind::ComboBox) {
            continue;
        }
        auto* combo = static_cast<QComboBox*>(info.widget);
        if ((info.style & CBS_TYPEMASK) == CBS_DROPDOWNLIST) {
            combo->setEditable(false);
        }
        QObject::connect(combo, &QComboBox::activated, context, [self, control, id = info.id] {
            SendMessageW(self, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(control));
        });
    }
}

}  // namespace

BOOL CDialogEx::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    const veldrin_ui::DialogTemplate* dialogTemplate = veldrin_ui::FindDialogTemplate(nIDTemplate);
    if (dialogTemplate == nullptr || qApp == nullptr || m_hWnd != nullptr) {
        return FALSE;
    }
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    const HWND self = DialogWindow::Create(*dialogTemplate, this, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr);
    QWidget* window = veldrin_ui::WidgetFromHandle(self);
    // Owned by a modal dialog, it still takes input: Qt's modality spares an owned window.
    window->setWindowModality(Qt::NonModal);
    PrepareComboBoxes(self, window);
    OnInitDialog();
    if ((dialogTemplate->style & WS_VISIBLE) != 0 && m_hWnd != nullptr) {
        ShowWindow(SW_SHOW);
    }
    return TRUE;
}

void CDialogEx::MapDialogRect(LPRECT lpRect) const {
    const QWidget* widget = veldrin_ui::WidgetFromHandle(m_hWnd);
    if (widget == nullptr || lpRect == nullptr) {
        return;
    }
    *lpRect = veldrin_ui::DialogUnitsToPixels(*lpRect, veldrin_ui::detail::DialogBaseUnits(widget->font()));
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        QWidget* widget = veldrin_ui::WidgetFromHandle(m_hWnd);
        if (!widget->isWindow()) {
            // A control: shown or hidden in its dialog (isVisibleTo: also while the dialog is hidden).
            const bool wasShown = widget->isVisibleTo(widget->parentWidget());
            widget->setVisible(nCmdShow != SW_HIDE);
            return wasShown ? TRUE : FALSE;
        }
        const bool wasVisible = widget->isVisible();
        if (nCmdShow == SW_HIDE) {
            widget->hide();
        } else {
            if (widget->isMinimized()) {
                widget->showNormal();
            } else {
                widget->show();
            }
            widget->raise();
            widget->activateWindow();
        }
        return wasVisible ? TRUE : FALSE;
    }));
}

BOOL CWnd::DestroyWindow() {
    WindowInfo info;
    if (!FindWindow(m_hWnd, &info) || info.root != m_hWnd) {
        return FALSE;
    }
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        const HWND self = m_hWnd;
        info.widget->hide();
        veldrin_ui::detail::BeginEnding(self);
        SendMessageW(self, WM_DESTROY, 0, 0);
        for (CWnd* handler : veldrin_ui::detail::UnregisterDialog(self)) {
            if (handler != nullptr) {
                handler->m_hWnd = nullptr;
            }
        }
        // Later: this may run inside one of the window's own event handlers.
        info.widget->deleteLater();
        return TRUE;
    }));
}

void CWnd::Invalidate(BOOL bErase) {
    InvalidateRect(nullptr, bErase);
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL /*bErase*/) {
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        QWidget* widget = veldrin_ui::WidgetFromHandle(m_hWnd);
        if (lpRect == nullptr) {
            widget->update();
        } else {
            widget->update(QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)));
        }
        return 0;
    });
}
