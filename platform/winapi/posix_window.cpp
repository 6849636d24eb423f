/*
 * Routes both window calls to the one backend installed through SetWindowBackend, and fails them
 * while there is none.
 */
#include "platform/winapi/posix_window.h"

#include <atomic>

namespace {
std::atomic<winapi_posix::WindowBackend*> g_backend{nullptr};
}

namespace winapi_posix {
void SetWindowBackend(WindowBackend* backend) {
    // Pairs with the acquire loads below: a thread that sees the pointer also sees what was
    // written to the backend before it was installed.
    g_backend.store(backend, std::memory_order_release);
}
}  // namespace winapi_posix

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Loaded once, so the null test and the call use the same pointer.
    auto* backend = g_backend.load(std::memory_order_acquire);
    if (backend == nullptr || window == nullptr || !backend->PostMessage(window, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWindow(HWND window) {
    auto* backend = g_backend.load(std::memory_order_acquire);
    return backend != nullptr && window != nullptr && backend->IsWindow(window) ? TRUE : FALSE;
}
