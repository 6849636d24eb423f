// The messages a test window has received, kept for the test to look at and wait for; safe from
// any thread. `Message` has at least the field `message`, the message's number.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace veldrin_test {

template <typename Message>
class MessageLog {
public:
    std::vector<Message> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    std::vector<Message> Of(unsigned message) {
        std::vector<Message> found;
        for (const Message& m : Messages()) {
            if (m.message == message) {
                found.push_back(m);
            }
        }
        return found;
    }

    // Waits until at least n messages of that number have come; false after timeoutMs.
    bool WaitFor(unsigned message, std::size_t n, int timeoutMs) {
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

protected:
    void Record(const Message& message) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Message> m_messages;
};

}  // namespace veldrin_test
