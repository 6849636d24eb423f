// A message window for the port's notifications: records what is posted to it, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/winapi/winapi.h"
#include "tests/serial/message_log.h"

namespace veldrin_test {

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint32_t snapshot;  // what the snapshot function gave when the message was posted
};

class TestWindow final : public winapi_posix::WindowBackend, public MessageLog<PostedMessage> {
public:
    using Message = PostedMessage;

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
        Record({message, wParam, lParam, m_snapshot ? m_snapshot() : 0});
        return true;
    }

private:
    std::mutex m_mutex;
    bool m_alive = true;
    std::function<std::uint32_t()> m_snapshot;
};

}  // namespace veldrin_test
