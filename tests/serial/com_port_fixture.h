// A CComPort on a pseudo-terminal published as COM3, with a message window recording notifications.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "serial/com_port.h"
#include "tests/serial/pty_fixture.h"
#include "tests/serial/window_double.h"

namespace veldrin_test {

// Counts which bodies ran and opens up the protected members.
class TestPort : public CComPort {
public:
    // The threads call the overrides below, so they are stopped while this part of the object lives.
    ~TestPort() override { Close(500); }

    using CComPort::m_bThreadsRun;
    using CComPort::m_hPort;
    using CComPort::m_hRxThread;
    using CComPort::m_hTxEvent;
    using CComPort::m_hTxThread;
    using CComPort::m_hWatchThread;
    using CComPort::m_szPortName;
    using CComPort::m_TxBuffer;

    DWORD WatchOverlapped() override {
        ++overlappedRuns;
        return CComPort::WatchOverlapped();
    }
    DWORD WatchPolling() override {
        ++pollingRuns;
        return CComPort::WatchPolling();
    }
    DWORD ReceiveLoop() override {
        ++receiveRuns;
        return CComPort::ReceiveLoop();
    }
    DWORD TransmitLoop() override {
        ++transmitRuns;
        return CComPort::TransmitLoop();
    }

    // Bytes from the receive buffer (or the port), until n came or timeoutMs passed.
    Bytes ReadUntil(std::size_t n, int timeoutMs) {
        Bytes got;
        const auto start = Clock::now();
        while (got.size() < n && MillisecondsSince(start) < timeoutMs) {
            BYTE chunk[99];
            const DWORD r = Read(chunk, 99);
            got.insert(got.end(), chunk, chunk + r);
            if (r == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    }

    DWORD InQueue() {
        DWORD errors = 0;
        COMSTAT stat{};
        return ClearCommError(m_hPort, &errors, &stat) ? stat.cbInQue : 0xFFFFFFFF;
    }

    std::atomic<int> overlappedRuns{0};
    std::atomic<int> pollingRuns{0};
    std::atomic<int> receiveRuns{0};
    std::atomic<int> transmitRuns{0};
};

// The window's options: one overlapped watch thread, a receive buffer, direct writes.
inline constexpr DWORD WINDOW_OPTIONS = PORT_WATCH_THREAD | PORT_OVERLAPPED | PORT_RX_BUFFER;

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Publish(3, pty); }

    // Declared first, destroyed last: the port's threads post to it until the port is closed.
    TestWindow window;
    ComDir dir;
    PtyPair pty;
    TestPort port;
};

}  // namespace veldrin_test
