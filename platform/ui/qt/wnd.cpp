/*
 * Implements the framework's window calls on top of Qt widgets. Facts the registry holds, such as
 * id, style and position, are read straight from it on the calling thread, while work on a
 * widget's state is packed into a lambda and handed to InvokeOnWindow. Those lambdas capture
 * locals by reference and their results are used at once, so the code counts on InvokeOnWindow not
 * returning while a lambda can still run. A window that is gone yields 0, which the methods pass
 * on as FALSE, null or empty text.
 */
#include "platform/ui/wnd.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "platform/ui/qt/control_widgets.h"
#include "platform/ui/qt/dialog_window.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"
#include "platform/ui/win_app.h"

using veldrin_ui::detail::FindWindow;
using veldrin_ui::detail::InvokeOnWindow;
using veldrin_ui::detail::WindowInfo;

// A null text, as a separator may pass, is replaced by an empty one before it is stored.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    items_.push_back(Item{nFlags, nIDNewItem, lpszNewItem != nullptr ? lpszNewItem : L""});
    return TRUE;
}

// An object may die before its window, so the registry must stop naming it as handler. A handle
// left over from a destroyed dialog does no harm here, since handles are not reused.
CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        veldrin_ui::detail::DetachHandler(m_hWnd, this);
    }
}

// Gives the current handler: the attached member after SubclassDlgItem, otherwise the control's
// own object. The pointer is not owned by the caller, and no lock protects it after the return.
CWnd* CWnd::FromHandle(HWND hWnd) {
    WindowInfo info;
    return FindWindow(hWnd, &info) ? info.handler : nullptr;
}

// The first match in template order wins. Statics may share the id -1, so asking for -1 finds just
// the first of them. A control that vanishes between the listing and its lookup is skipped.
CWnd* CWnd::GetDlgItem(int nID) const {
    for (HWND control : veldrin_ui::detail::DialogControls(m_hWnd)) {
        WindowInfo info;
        if (FindWindow(control, &info) && info.id == nID) {
            return info.handler;
        }
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    WindowInfo info;
    return FindWindow(m_hWnd, &info) ? info.id : 0;
}

// Steps through the siblings by template position. The dialog itself has index -1 and so has no
// neighbours, and another nCmd leaves `next` at -1, which gives null.
CWnd* CWnd::GetWindow(UINT nCmd) const {
    WindowInfo info;
    if (!FindWindow(m_hWnd, &info) || info.index < 0) {
        return nullptr;
    }
    const std::vector<HWND> controls = veldrin_ui::detail::DialogControls(info.root);
    int next = -1;
    if (nCmd == GW_HWNDNEXT) {
        next = info.index + 1;
    } else if (nCmd == GW_HWNDPREV) {
        next = info.index - 1;
    }
    // The range is checked while `next` is still signed: with three controls, next from index 2
    // gives 3 and previous from index 0 gives -1, and both end as null.
    return next >= 0 && next < static_cast<int>(controls.size()) ? FromHandle(controls[static_cast<std::size_t>(next)])
                                                                 : nullptr;
}

DWORD CWnd::GetStyle() const {
    WindowInfo info;
    return FindWindow(m_hWnd, &info) ? info.style : 0;
}

// Returns the state before the call: TRUE when the window was disabled. FALSE means that it was
// enabled or is gone.
BOOL CWnd::EnableWindow(BOOL bEnable) {
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        QWidget* widget = veldrin_ui::WidgetFromHandle(m_hWnd);
        const bool wasDisabled = !widget->isEnabled();
        widget->setEnabled(bEnable != FALSE);
        return wasDisabled ? TRUE : FALSE;
    }));
}

// Qt also reports a widget as disabled while a parent of it is disabled.
BOOL CWnd::IsWindowEnabled() const {
    return static_cast<BOOL>(InvokeOnWindow(
        m_hWnd, [&]() -> LRESULT { return veldrin_ui::WidgetFromHandle(m_hWnd)->isEnabled() ? TRUE : FALSE; }));
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
    const std::wstring text = lpszString != nullptr ? lpszString : L"";
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        veldrin_ui::detail::SetWidgetText(veldrin_ui::WidgetFromHandle(m_hWnd), text);
        return 0;
    });
}

// `text` starts empty, so for a window that is gone rString is cleared and does not keep its old
// content.
void CWnd::GetWindowText(CString& rString) const {
    std::wstring text;
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        text = veldrin_ui::detail::WidgetText(veldrin_ui::WidgetFromHandle(m_hWnd));
        return 0;
    });
    rString = CString(std::move(text));
}

// The window that had the focus before is not reported; callers get null even on success.
CWnd* CWnd::SetFocus() {
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        veldrin_ui::WidgetFromHandle(m_hWnd)->setFocus(Qt::OtherFocusReason);
        return 0;
    });
    return nullptr;
}

BOOL CWnd::IsIconic() const {
    return static_cast<BOOL>(InvokeOnWindow(
        m_hWnd, [&]() -> LRESULT { return veldrin_ui::WidgetFromHandle(m_hWnd)->isMinimized() ? TRUE : FALSE; }));
}

// The zero rectangle is written first, so a window that is gone leaves a defined result. lpRect
// must not be null.
void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        const QSize size = veldrin_ui::WidgetFromHandle(m_hWnd)->size();
        *lpRect = RECT{0, 0, size.width(), size.height()};
        return 0;
    });
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert*/) const {
    WindowInfo info;
    // Only the dialog is its own root, and that is what makes the cast to DialogWindow below
    // valid. A control's widget is of another type.
    if (!FindWindow(m_hWnd, &info) || info.root != m_hWnd || (info.style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    return static_cast<veldrin_ui::detail::DialogWindow*>(info.widget)->SystemMenu();
}

namespace {

// The icon codes are numbers, not flags: MB_ICONWARNING (0x30) contains the bits of both 0x10 and
// 0x20. The masked value is therefore compared whole, so 0x34 (warning with Yes/No) gives 0x30.
QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

// Blocks the caller until the box is answered. Types other than MB_YESNO get a single OK button,
// and 0 means that the window was gone and nothing was shown.
int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    const std::wstring text = lpszText != nullptr ? lpszText : L"";
    const std::wstring caption = lpszCaption != nullptr ? lpszCaption : AfxGetAppName();
    const bool yesNo = (nType & MB_TYPEMASK) == MB_YESNO;
    return static_cast<int>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        // Called on a control, the box still belongs to the top-level window around it.
        QWidget* owner = veldrin_ui::WidgetFromHandle(m_hWnd)->window();
        QMessageBox box(BoxIcon(nType), QString::fromStdWString(caption), QString::fromStdWString(text),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
        box.setWindowModality(Qt::ApplicationModal);
        if (yesNo) {
            // As a Yes/No box on Windows, which has no way out but its two answers.
            box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
            return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
        }
        box.exec();
        return IDOK;
    }));
}

// Timers belong to dialogs, so a control gets 0. Success returns the id itself, so callers need a
// nonzero id to tell it from failure. The callback is ignored.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* /*lpfnTimer*/) {
    WindowInfo info;
    if (!FindWindow(m_hWnd, &info) || info.root != m_hWnd) {
        return 0;
    }
    return static_cast<UINT_PTR>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        auto* window = static_cast<veldrin_ui::detail::DialogWindow*>(veldrin_ui::WidgetFromHandle(m_hWnd));
        return window->SetTimer(nIDEvent, nElapse) ? static_cast<LRESULT>(nIDEvent) : 0;
    }));
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    WindowInfo info;
    if (!FindWindow(m_hWnd, &info) || info.root != m_hWnd) {
        return FALSE;
    }
    return static_cast<BOOL>(InvokeOnWindow(m_hWnd, [&]() -> LRESULT {
        auto* window = static_cast<veldrin_ui::detail::DialogWindow*>(veldrin_ui::WidgetFromHandle(m_hWnd));
        return window->KillTimer(nIDEvent) ? TRUE : FALSE;
    }));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

// Unlike SendMessage this does not wait, so whatever lParam points to must live until the message
// has been handled.
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return veldrin_ui::detail::PostToWindow(m_hWnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (m_hWnd != nullptr || pParent == nullptr) {
        return FALSE;
    }
    CWnd* control = pParent->GetDlgItem(static_cast<int>(nID));
    if (control == nullptr) {
        return FALSE;
    }
    // The handle is set before the registry switches over, because a message may arrive as soon as
    // this object is the handler, and DefWindowProc needs m_hWnd.
    m_hWnd = control->m_hWnd;
    veldrin_ui::detail::SetHandler(m_hWnd, this);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return veldrin_ui::detail::DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return InvokeOnWindow(hWnd, [&]() -> LRESULT {
        // The handler is looked up when the call runs, not when it is made, so an object attached
        // or detached in between is respected.
        CWnd* handler = CWnd::FromHandle(hWnd);
        return handler != nullptr ? handler->WindowProc(message, wParam, lParam) : 0;
    });
}

int GetSystemMetrics(int nIndex) {
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? 32 : 0;
}

HINSTANCE ShellExecuteW(HWND /*hWnd*/, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR /*lpParameters*/,
                        LPCWSTR /*lpDirectory*/, int /*nShowCmd*/) {
    // The values of the system's own results: 2 for a file that is not there, 31 for no program
    // that opens it, 33 for done.
    constexpr std::uintptr_t kFileNotFound = 2;
    constexpr std::uintptr_t kNoAssociation = 31;
    constexpr std::uintptr_t kDone = 33;
    const std::wstring_view operation = lpOperation != nullptr ? lpOperation : L"open";
    // A null or empty operation counts as "open"; another verb, such as "print", gives 31.
    if (lpFile == nullptr || (operation != L"open" && !operation.empty())) {
        return reinterpret_cast<HINSTANCE>(kNoAssociation);
    }
    const QString file = QString::fromWCharArray(lpFile);
    // openUrl reports only success or failure, so a missing file is told apart beforehand. A web
    // address is treated as a file name too and normally ends here with 2.
    if (!QFileInfo::exists(file)) {
        return reinterpret_cast<HINSTANCE>(kFileNotFound);
    }
    return reinterpret_cast<HINSTANCE>(QDesktopServices::openUrl(QUrl::fromLocalFile(file)) ? kDone : kNoAssociation);
}
