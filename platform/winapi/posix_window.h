// Window handles and the two calls through which the serial engine reaches a window:
// PostMessageW and IsWindow. The window layer installs a backend that delivers the messages;
// without one no window exists and every message is dropped.
#pragma once

#include "platform/winapi/posix_types.h"

struct HWND__;
using HWND = HWND__*;

inline constexpr UINT WM_USER = 0x0400;

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND window);

namespace winapi_posix {

// Implemented by the window layer (and by test doubles). Called from any thread.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual bool IsWindow(HWND window) = 0;
    // Queues the message to the window's own thread; false when the window is gone.
    virtual bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Installs the backend (null removes it). The caller keeps it alive while installed.
void SetWindowBackend(WindowBackend* backend);

}  // namespace winapi_posix
