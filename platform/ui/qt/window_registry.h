// Handles of the windows that exist, the thread they belong to, and the passage of messages and
// calls from other threads. Private to the window layer.
//
// Handles are never reused, so a stale handle finds nothing. Every lookup is made under one lock,
// and a window is removed from the registry (under that lock) before its widgets are destroyed, so
// a thread that posts to or calls a window that is going away either reaches it whole or gets 0.
#pragma once

#include <vector>

#include "platform/ui/back_end.h"  // InvokeOnWindow, which this registry gives
#include "platform/ui/resources.h"
#include "platform/ui/ui_types.h"

class CWnd;
class QEvent;
class QObject;
class QWidget;

namespace veldrin_ui::detail {

struct WindowInfo {
    QWidget* widget = nullptr;
    CWnd* handler = nullptr;      // the object whose WindowProc receives the window's messages
    CWnd* wrapper = nullptr;      // a control's own object, the handler while no member is attached
    HWND root = nullptr;          // the dialog; for the dialog itself, its own handle
    QObject* receiver = nullptr;  // where events for this window are queued: the dialog's window
    int id = 0;
    DWORD style = 0;
    ControlKind kind = ControlKind::Static;
    int index = -1;  // position among the dialog's controls, -1 for the dialog
};

HWND RegisterWindow(const WindowInfo& info);
// Removes the dialog and its controls; returns the objects that handled their messages.
std::vector<CWnd*> UnregisterDialog(HWND root);
bool FindWindow(HWND hWnd, WindowInfo* info);
void SetHandler(HWND hWnd, CWnd* handler);
// An attached object that goes away hands the window back to its own object.
void DetachHandler(HWND hWnd, const CWnd* handler);
// The controls of a dialog in template order.
std::vector<HWND> DialogControls(HWND root);

// Queues a message to the window's thread; false when the window is gone.
bool PostToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// First step of ending a dialog: calls from other threads that wait for it, and any that come
// later, return 0 at once without running. Window-thread calls still work until the dialog is
// unregistered.
void BeginEnding(HWND root);

// Runs a queued message or call; true when `event` was one of ours.
bool DeliverEvent(QEvent* event);

}  // namespace veldrin_ui::detail
