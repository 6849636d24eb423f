// A message window for the port's notifications: records what is posted to it, from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/winapi/winapi.h"

namespace veldrin_test {

class TestWindow final : public winapi_posix::WindowBackend {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::uint32_t snapshot;  // what the snapshot function gave when the message was posted
    };

    TestWindow() { winapi_posix::SetWindowBackend(this); }
    ~TestWindow() override { winapi_posix::SetWindowBackend(nullptr); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Hwnd() const { return reinterpret_cast<HWND>(0x5150); }

    // Runs on the posting thread for every message, e.g. to see the receive buffer at that moment.
    void SetSnapshot(std::function<std::uint32_t()> snapshot) {
        std::lock_guard lock(m_mutex);
        m_snapshot = std::move(snapshot);
    }

    void Destroy() {
        std::lock_guard lock(m_mutex);
        m_alive = false;
    }

    bool IsWindow(HWND window) override {
        std::lock_guard lock(m_mutex);
        return m_alive && window == Hwnd();
    }

    bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard lock(m_mutex);
        if (!m_alive || window != Hwnd()) {
            return false;
        }
        m_messages.push_back({message, wParam, lParam, m_snapshot ? m_snapshot() : 0});
        m_cv.notify_all();
        return true;
    }

    std::vector<Message> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    std::vector<Message> Of(UINT message) {
        std::vector<Message> found;
        for (const Message& m : Messages()) {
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
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_alive = true;
    std::vector<Message> m_messages;
    std::function<std::uint32_t()> m_snapshot;
};

}  // namespace veldrin_test
