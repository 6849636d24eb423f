// The windows of the running dialogs, the objects that handle them, and calls from other threads.
// Private to the window layer.
//
// A call from another thread is handed to the window's thread as a posted message and waited for;
// once a dialog is ending, such calls (waiting or new) return 0 without running. This is what lets
// the window thread join a worker from WM_DESTROY while the worker is in the middle of a call to
// the window: the system's own cross-thread SendMessageW would wait there for ever.
#pragma once

#include "platform/ui/back_end.h"
#include "platform/ui/ui_types.h"

class CWnd;
class CDialogEx;
class CMenu;

namespace veldrin_ui::win32 {

// A dialog is registered from WM_INITDIALOG until WM_NCDESTROY, the last message of its window.
void RegisterDialog(HWND dialog, CDialogEx* handler);
// Forgets the dialog and its controls: the dialog's object and the attached objects are detached
// (their m_hWnd is null), wrappers deleted.
void UnregisterDialog(HWND dialog);

// The object that handles `window`: the dialog's own object, an attached member, or a wrapper of
// the control made on first use. Null for a window that is no dialog of ours nor one of its controls.
CWnd* HandlerOf(HWND window);
void SetHandler(HWND window, CWnd* handler);
void DetachHandler(HWND window, const CWnd* handler);
// The system menu object of a dialog (its handle taken from the system).
CMenu* SystemMenuOf(HWND dialog);

// InvokeOnWindow (back_end.h), defined with these, runs a call on the window's thread: directly on
// that thread, else as described above.

// The message that carries a call to the dialog; RunCall runs it on the dialog's thread.
UINT CallMessage();
void RunCall(WPARAM callId);
// Marks the dialog as ending (see above); idempotent.
void BeginEnding(HWND dialog);

// The dialog procedure's record that a message went to the default processing (CWnd::DefWindowProc):
// the dialog manager then does what it does by default.
// Exchange sets the thread's record and returns what it was, so that nested messages keep their own.
void MarkDefaultProcessing();
bool ExchangeDefaultProcessing(bool value);

}  // namespace veldrin_ui::win32
