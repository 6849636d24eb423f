// A real message-only window on a thread of its own, for the Windows tests of the port: it receives
// what the port's threads post, through the system's own queue and message loop, and records it.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace veldrin_test {

class MessageWindow {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD threadId;  // the thread that took it from the queue
    };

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

    std::vector<Message> Of(UINT message) {
        std::lock_guard lock(m_mutex);
        std::vector<Message> found;
        for (const Message& m : m_messages) {
            if (m.message == message) {
                found.push_back(m);
            }
        }
        return found;
    }

    // Waits until at least n messages of that number have come; false after timeoutMs.
    bool WaitFor(UINT message, std::size_t n, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            std::size_t count = 0;
            for (const Message& m : m_messages) {
                count += m.message == message ? 1 : 0;
            }
            return count >= n;
        });
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    static constexpr const wchar_t* CLASS_NAME = L"VeldrinTestMessageWindow";

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        if (self != nullptr && message >= WM_USER) {
            std::lock_guard lock(self->m_mutex);
            self->m_messages.push_back({message, wParam, lParam, GetCurrentThreadId()});
            self->m_cv.notify_all();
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
    std::vector<Message> m_messages;
    std::thread m_thread;
};

}  // namespace veldrin_test
