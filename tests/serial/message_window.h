// A real message-only window on a thread of its own, for the Windows tests of the port: it receives
// what the port's threads post, through the system's own queue and message loop, and records it.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/serial/message_log.h"

namespace veldrin_test {

struct ReceivedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;  // the thread that took it from the queue
};

class MessageWindow : public MessageLog<ReceivedMessage> {
public:
    using Message = ReceivedMessage;

    MessageWindow() {
        m_thread = std::thread([this] { Run(); });
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_started; });
    }

    ~MessageWindow() {
        if (m_hWnd != nullptr) {
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        }
        m_thread.join();
    }

    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Hwnd() const { return m_hWnd; }
    DWORD ThreadId() const { return m_threadId; }

private:
    static constexpr const wchar_t* CLASS_NAME = L"VeldrinTestMessageWindow";

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        if (self != nullptr && message >= WM_USER) {
            self->Record({message, wParam, lParam, GetCurrentThreadId()});
            return 0;
        }
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }

    void Run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = CLASS_NAME;
        RegisterClassW(&windowClass);  // fails harmlessly when an earlier window registered it
        HWND hWnd =
            CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
        if (hWnd != nullptr) {
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        {
            std::lock_guard lock(m_mutex);
            m_hWnd = hWnd;
            m_threadId = GetCurrentThreadId();
            m_started = true;
        }
        m_cv.notify_all();
        if (hWnd == nullptr) {
            return;
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_started = false;
    HWND m_hWnd = nullptr;
    DWORD m_threadId = 0;
    std::thread m_thread;
};

}  // namespace veldrin_test
