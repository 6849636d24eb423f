// CComPort on Windows as the program uses it: overlapped I/O, one watch thread waiting for comm
// events, a receive buffer, notifications posted to a window. The ports are simulated transmitters on
// pseudo-terminals, mapped as COM ports of the Wine prefix by tests/wine/wine-run:
//   COM3  a well-behaved transmitter: Pt100, zero -50, span 1300
//   COM4  one that floods the line with random bytes
//   COM5  one that hangs up after its first frame and comes back a second later
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/com_port.h"
#include "tests/serial/message_window.h"

namespace {

using veldrin_test::MessageWindow;
using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

constexpr DWORD WELL_BEHAVED = 3;
constexpr DWORD FLOODING = 4;
constexpr DWORD HANGING_UP = 5;
constexpr DWORD WINDOW_OPTIONS = PORT_WATCH_THREAD | PORT_OVERLAPPED | PORT_RX_BUFFER;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long Milliseconds(const FILETIME& kernel, const FILETIME& user) {
    auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | static_cast<long long>(t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10'000;
}

// CPU time used so far, in ms: by the whole process, or by one thread.
long long ProcessCpuMilliseconds() {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    return Milliseconds(kernel, user);
}

long long ThreadCpuMilliseconds(HANDLE thread) {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetThreadTimes(thread, &created, &ended, &kernel, &user);
    return Milliseconds(kernel, user);
}

// Records, for every receive notification, the thread that sent it and the buffer's size then.
class TestPort : public CComPort {
public:
    struct Notification {
        DWORD threadId;
        DWORD buffered;
    };

    // The watch thread calls the override below, so it is stopped while this part of the object lives.
    ~TestPort() override { Close(500); }

    using CComPort::m_hWatchThread;

    void NotifyReceive() override {
        {
            std::lock_guard lock(m_mutex);
            m_notifications.push_back({GetCurrentThreadId(), m_RxBuffer.Size()});
        }
        CComPort::NotifyReceive();
    }

    std::vector<Notification> Notifications() {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }

    void ClearNotifications() {
        std::lock_guard lock(m_mutex);
        m_notifications.clear();
    }

    // Everything in the receive buffer now.
    Bytes TakeReceived() {
        Bytes got(m_RxBuffer.Size());
        got.resize(Read(got.data(), static_cast<DWORD>(got.size())));
        return got;
    }

    // Everything in the receive buffer once it holds n bytes, or after timeoutMs.
    Bytes TakeReceived(DWORD n, int timeoutMs) {
        for (auto start = Clock::now(); m_RxBuffer.Size() < n && MillisecondsSince(start) < timeoutMs;) {
            SleepMs(10);
        }
        return TakeReceived();
    }

    bool OpenAt1200(DWORD number) {
        m_dwOptions = WINDOW_OPTIONS;
        return Open(number) && SetState(1200, NOPARITY, 8, ONESTOPBIT);
    }

private:
    std::mutex m_mutex;
    std::vector<Notification> m_notifications;
};

class ComPortWindowsTest : public ::testing::Test {
protected:
    // Declared first, destroyed last: the port's thread posts to it until the port is closed.
    MessageWindow window;
    TestPort port;

    void SetUp() override { ASSERT_NE(window.Hwnd(), nullptr); }

    void OpenForTheWindow(DWORD number) {
        ASSERT_TRUE(port.OpenAt1200(number))
            << "COM" << number << " is a simulator only when run through tests/wine/wine-run; error " << GetLastError();
        port.SetMsgWindow(window.Hwnd());
    }

    void Send(const Bytes& frame) {
        ASSERT_EQ(port.Write(frame.data(), static_cast<DWORD>(frame.size())), frame.size());
    }
};

struct ReplyCase {
    const char* name;
    Bytes request;
    Bytes reply;  // the whole reply; a PV's four value bytes are not compared
};

TEST_F(ComPortWindowsTest, EachReplyComesBackWholeInOneBatch) {
    const ReplyCase cases[] = {
        {"configuration", {0xAA, 0x04, 0x08, 0xAA}, {0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA}},
        {"alarm current", {0xAA, 0x04, 0x0F, 0xAA}, {0xAA, 0x05, 0x0F, 0x00, 0xAA}},
        {"PV", {0xAA, 0x04, 0x0D, 0xAA}, {0xAA, 0x08, 0x0D, 0, 0, 0, 0, 0xAA}},
    };
    OpenForTheWindow(WELL_BEHAVED);
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.Clear();
        port.ClearNotifications();
        Send(c.request);
        ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 3000));
        SleepMs(300);  // time for a second batch, had the reply been cut

        const auto notifications = port.Notifications();
        ASSERT_EQ(notifications.size(), 1u) << "one notification for the reply";
        EXPECT_EQ(notifications[0].buffered, c.reply.size()) << "the reply was whole when the window was told";
        Bytes got = port.TakeReceived();
        ASSERT_EQ(got.size(), c.reply.size());
        if (c.reply[2] == 0x0D) {
            std::fill(got.begin() + 3, got.end() - 1, 0);
        }
        EXPECT_EQ(got, c.reply);
    }
}

TEST_F(ComPortWindowsTest, TheWatchThreadPostsTheArrivalToTheWindowsThread) {
    OpenForTheWindow(WELL_BEHAVED);
    SleepMs(200);  // the watch thread is waiting for a comm event by now
    Send({0xAA, 0x04, 0x08, 0xAA});
    ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 3000));

    const auto notifications = port.Notifications();
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications[0].threadId, GetThreadId(port.m_hWatchThread)) << "sent by the watch thread";
    const auto received = window.Of(WM_PORT_RECEIVE);
    EXPECT_EQ(received[0].wParam, WPARAM{WELL_BEHAVED}) << "wParam is the port number";
    EXPECT_EQ(received[0].lParam, 0);
    EXPECT_EQ(received[0].threadId, window.ThreadId()) << "taken from the window's own queue";
}

TEST_F(ComPortWindowsTest, TheWatchThreadWaitsForTheEventWithoutPolling) {
    OpenForTheWindow(WELL_BEHAVED);
    SleepMs(200);
    const long long before = ThreadCpuMilliseconds(port.m_hWatchThread);
    SleepMs(2000);
    // A watch thread that could not wait for comm events would poll every 10 ms: some 40 ms here.
    EXPECT_LE(ThreadCpuMilliseconds(port.m_hWatchThread) - before, 10) << "the watch thread is blocked in its wait";
    EXPECT_TRUE(port.Notifications().empty());

    Send({0xAA, 0x04, 0x0F, 0xAA});
    EXPECT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 3000)) << "and the event ends the wait";
}

struct CloseCase {
    const char* name;
    DWORD port;
    long long boundMs;
};

TEST_F(ComPortWindowsTest, CloseWhileTheWatchThreadIsBusyReturnsPromptly) {
    // On the quiet port the watch thread waits for a comm event, which Close ends at once. On the
    // flooded one it is inside a read; Wine's PurgeComm does not cut a pending read short as Windows
    // does, so there the read ends by its own total time-out of 500 ms.
    const CloseCase cases[] = {{"waiting for an event", WELL_BEHAVED, 300}, {"reading", FLOODING, 800}};
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.Clear();
        OpenForTheWindow(c.port);
        if (c.port == FLOODING) {
            ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 3000));
        }
        SleepMs(200);
        const auto start = Clock::now();
        port.Close(2000);
        EXPECT_LT(MillisecondsSince(start), c.boundMs) << "Close did not wait out its 2 s";
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.m_hWatchThread, nullptr);
        ASSERT_TRUE(TryEnterCriticalSection(&port.m_RxBuffer.m_cs)) << "the receive buffer was left unlocked";
        LeaveCriticalSection(&port.m_RxBuffer.m_cs);
    }
}

TEST_F(ComPortWindowsTest, AHangUpFailsCallsWithoutSpinningAndTheReturnedPortOpensAgain) {
    OpenForTheWindow(HANGING_UP);
    const Bytes request = {0xAA, 0x04, 0x08, 0xAA};
    Send(request);
    EXPECT_EQ(port.TakeReceived(9, 3000).size(), 9u);

    SleepMs(500);  // the simulator drops the line just after serving that frame
    window.Clear();
    const long long cpuBefore = ProcessCpuMilliseconds();
    SleepMs(500);
    const long long cpu = ProcessCpuMilliseconds() - cpuBefore;
    EXPECT_LT(cpu, 250) << "no busy spin on a dead line";
    EXPECT_LE(window.Of(WM_PORT_RECEIVE).size(), 60u) << "at most one pass every 10 ms";
    SetLastError(0);
    EXPECT_EQ(port.Write(request.data(), 4), 0u) << "a write to a dead line fails";
    const DWORD error = GetLastError();
    EXPECT_TRUE(error != 0 && error != ERROR_IO_PENDING) << "error " << error;

    const auto start = Clock::now();
    port.Close(500);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(port.IsOpen());

    // The line comes back a second after it dropped, under the same COM number.
    bool reopened = false;
    for (auto wait = Clock::now(); !reopened && MillisecondsSince(wait) < 5000; SleepMs(100)) {
        reopened = port.OpenAt1200(HANGING_UP);
    }
    ASSERT_TRUE(reopened) << "error " << GetLastError();
    port.SetMsgWindow(window.Hwnd());
    window.Clear();
    Send(request);
    EXPECT_EQ(port.TakeReceived(9, 3000), (Bytes{0xAA, 0x09, 0x08, 0x08, 0x00, 0x00, 0x64, 0x00, 0xAA}));
}

}  // namespace
