#include "platform/ui/dialog.h"

#include <vector>

#include "platform/ui/back_end.h"
#include "platform/ui/resources.h"
#include "platform/ui/win32/dialog_template.h"
#include "platform/ui/win32/dpi.h"
#include "platform/ui/win32/window_calls.h"

namespace {

// Dialogs in their modal loops, innermost last: the owner of a dialog opened without a parent.
thread_local std::vector<HWND> t_modalDialogs;
// Set while a modeless dialog is being created: it runs no modal loop of its own.
thread_local bool t_creatingModeless = false;
// The open modeless dialogs of the thread and the message filter that gives them their keyboard
// (Tab, arrows, Enter, Escape) while another dialog's modal loop takes the thread's messages.
thread_local std::vector<HWND> t_modelessDialogs;
thread_local HHOOK t_messageFilter = nullptr;

LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX) {
        auto* message = reinterpret_cast<MSG*>(lParam);
        for (const HWND dialog : t_modelessDialogs) {
            if (message->hwnd == dialog || ::IsChild(dialog, message->hwnd) != FALSE) {
                if (::IsDialogMessageW(dialog, message) != FALSE) {
                    return TRUE;
                }
                break;
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void AddModelessDialog(HWND dialog) {
    t_modelessDialogs.push_back(dialog);
    if (t_messageFilter == nullptr) {
        t_messageFilter = ::SetWindowsHookExW(WH_MSGFILTER, &MessageFilterProc, nullptr, ::GetCurrentThreadId());
    }
}

void RemoveModelessDialog(HWND dialog) {
    if (std::erase(t_modelessDialogs, dialog) > 0 && t_modelessDialogs.empty() && t_messageFilter != nullptr) {
        ::UnhookWindowsHookEx(t_messageFilter);
        t_messageFilter = nullptr;
    }
}

// A dialog moved to a monitor of another scale is scaled here (WM_DPICHANGED), the same way from
// Windows 8.1 on: the dialog manager of Windows 10, which would scale it too, and a second time,
// leaves it to us. (Before Windows 10 1703 there is nothing to hand over.)
void HandOverDpiChanges(HWND dialog) {
    const HMODULE user = ::GetModuleHandleW(L"user32.dll");
    static const auto setDialogBehavior = reinterpret_cast<decltype(&::SetDialogDpiChangeBehavior)>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user, "SetDialogDpiChangeBehavior")));
    static const auto setControlBehavior = reinterpret_cast<decltype(&::SetDialogControlDpiChangeBehavior)>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user, "SetDialogControlDpiChangeBehavior")));
    if (setDialogBehavior != nullptr) {
        setDialogBehavior(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
    }
    if (setControlBehavior != nullptr) {
        const auto all =
            static_cast<DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS>(DCDC_DISABLE_FONT_UPDATE | DCDC_DISABLE_RELAYOUT);
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
            setControlBehavior(child, all, all);
        }
    }
}

// The common controls a template may hold (progress bars, lists in report view) are registered
// before the first dialog is made, whoever makes it.
void RegisterCommonControls() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
}

// The messages whose result a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    return message == WM_QUERYDRAGICON || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORDLG ||
           message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN || message == WM_COMPAREITEM ||
           message == WM_VKEYTOITEM || message == WM_CHARTOITEM;
}

// The session ends (log-off, shut-down): the system may end the process as soon as WM_ENDSESSION
// returns, and it destroys no window itself. The dialog therefore ends here, as its close box ends
// it, and its window is destroyed before the message returns, so that OnDestroy still runs (workers
// joined, the device left in order).
void EndForSessionEnd(HWND window) {
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window) != FALSE) {
        veldrin_ui::win32::BeginEnding(window);
        ::DestroyWindow(window);
        // A modal loop waiting for its next message learns with it that its window is gone.
        ::PostMessageW(nullptr, WM_NULL, 0, 0);
    }
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace veldrin_ui::win32;
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialogEx*>(lParam);
        dialog->m_hWnd = window;
        RegisterDialog(window, dialog);
        if (t_creatingModeless) {
            AddModelessDialog(window);
        } else {
            t_modalDialogs.push_back(window);
        }
        HandOverDpiChanges(window);
        const BOOL focusFirst = dialog->OnInitDialog();
        // The fonts its OnInitDialog gave the controls are made for the dialog's monitor.
        StartDpi(window);
        return focusFirst;
    }
    if (message == WM_DPICHANGED && lParam != 0) {
        ChangeDpi(window, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    }
    if (message == WM_GETFONT) {
        if (const HFONT font = ScaledDialogFont(window); font != nullptr) {
            ::SetWindowLongPtrW(window, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(font));
            return TRUE;
        }
    }
    if (message == WM_NCDESTROY) {
        // The last message of the window, however it goes: with its owner (which the system
        // destroys after the windows it owns), by DestroyWindow or at the end of its modal loop.
        // From here on nothing of ours refers to the window or reaches its objects through it.
        RemoveModelessDialog(window);
        std::erase(t_modalDialogs, window);
        UnregisterDialog(window);
        EndDpi(window);
        return FALSE;
    }
    CWnd* handler = HandlerOf(window);
    if (handler == nullptr) {
        return FALSE;
    }
    if (message == CallMessage()) {
        RunCall(wParam);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        // However the window goes, calls from other threads stop before OnDestroy joins them.
        BeginEnding(window);
    }
    if (message == WM_ENDSESSION && wParam != FALSE) {
        const bool outer = ExchangeDefaultProcessing(false);
        handler->WindowProc(message, wParam, lParam);
        ExchangeDefaultProcessing(outer);
        EndForSessionEnd(window);
        return TRUE;
    }
    const bool outer = ExchangeDefaultProcessing(false);
    const LRESULT result = handler->WindowProc(message, wParam, lParam);
    if (ExchangeDefaultProcessing(outer)) {
        return FALSE;
    }
    if (ReturnsResultDirectly(message)) {
        return static_cast<INT_PTR>(result);
    }
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace

CDialogEx::~CDialogEx() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd) != FALSE) {
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialogEx::DoModal() {
    const veldrin_ui::DialogTemplate* dialogTemplate = veldrin_ui::FindDialogTemplate(m_nIDTemplate);
    if (dialogTemplate == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    RegisterCommonControls();
    const std::vector<WORD> bytes = veldrin_ui::win32::BuildDialogTemplate(*dialogTemplate);
    const HWND owner = veldrin_ui::detail::ModalDialogOwner(m_pParentWnd, this,
                                                            t_modalDialogs.empty() ? nullptr : t_modalDialogs.back());
    m_nModalResult = -1;
    const INT_PTR result =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                  &DialogProc, reinterpret_cast<LPARAM>(this));
    // The window has been destroyed, and with it unregistered (WM_NCDESTROY). A dialog whose window
    // was destroyed inside its loop (the session ended) gives the result it was ended with.
    return m_nModalResult != -1 ? m_nModalResult : result;
}

BOOL CDialogEx::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    const veldrin_ui::DialogTemplate* dialogTemplate = veldrin_ui::FindDialogTemplate(nIDTemplate);
    if (dialogTemplate == nullptr || m_hWnd != nullptr) {
        return FALSE;
    }
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    RegisterCommonControls();
    const std::vector<WORD> bytes = veldrin_ui::win32::BuildDialogTemplate(*dialogTemplate);
    t_creatingModeless = true;
    const HWND window = ::CreateDialogIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
        pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, &DialogProc, reinterpret_cast<LPARAM>(this));
    t_creatingModeless = false;
    return window != nullptr ? TRUE : FALSE;
}

void CDialogEx::MapDialogRect(LPRECT lpRect) const {
    if (m_hWnd != nullptr && lpRect != nullptr && !veldrin_ui::win32::MapScaledDialogRect(m_hWnd, lpRect)) {
        ::MapDialogRect(m_hWnd, lpRect);
    }
}

BOOL CWnd::DestroyWindow() {
    const HWND window = m_hWnd;
    if (window == nullptr || ::IsWindow(window) == FALSE) {
        return FALSE;
    }
    return static_cast<BOOL>(veldrin_ui::detail::InvokeOnWindow(window, [&]() -> LRESULT {
        // WM_DESTROY reaches the message map (OnDestroy) on the way, with calls from other threads
        // already refused.
        veldrin_ui::win32::BeginEnding(window);
        return ::DestroyWindow(window);
    }));
}

void CDialogEx::EndDialog(int nResult) {
    const HWND window = m_hWnd;
    veldrin_ui::detail::InvokeOnWindow(window, [&]() -> LRESULT {
        m_nModalResult = nResult;
        veldrin_ui::win32::BeginEnding(window);
        return ::EndDialog(window, nResult);
    });
}
