// CComPort's worker threads on a pseudo-terminal: which bodies run, receive steps and their
// notifications, queued sending, start and stop, and a far end that vanishes.
#include <time.h>

#include <thread>

#include "tests/serial/com_port_fixture.h"

namespace {

using namespace veldrin_test;

// Runs the port with its worker threads and watches them from outside: through bytes at the far
// end, notifications in the message window, run counters, thread handles and elapsed time. The
// option bits decide which threads Open starts. Where bytes must be waiting before a thread first
// looks, a test opens without the bit, fills the queue, then adds the bit and calls StartThreads.
// Most checks rest on timing, so the sleeps and limits belong to the timeouts they are set
// against. The CPU clock here covers the whole process, so a worker that spins shows up in it.
long long ProcessCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(ComPortTest, TheWindowsOptionsRunOneWatchThreadOnly) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    EXPECT_NE(port.m_hWatchThread, nullptr);
    EXPECT_EQ(port.m_hRxThread, nullptr);
    EXPECT_EQ(port.m_hTxThread, nullptr);
    // A second start is refused while the threads run, so the count below stays at 1.
    EXPECT_FALSE(port.StartThreads());
    SleepMs(100);
    EXPECT_EQ(port.overlappedRuns.load(), 1);
    // The counters only grow from zero, so a sum of 0 proves that none of the three bodies ran.
    EXPECT_EQ(port.pollingRuns + port.receiveRuns + port.transmitRuns, 0);
}

TEST_F(ComPortTest, TenWaitingBytesAreReadWithARequestOf84) {
    // No thread bit yet: a running watch thread would take the first bytes before all ten had
    // gathered.
    port.m_dwOptions = PORT_OVERLAPPED | PORT_RX_BUFFER;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    window.SetSnapshot([this] { return port.m_RxBuffer.Size(); });
    pty.Send(Sequence(10));
    for (auto start = Clock::now(); port.InQueue() != 10 && MillisecondsSince(start) < 2000;) {
        SleepMs(1);
    }
    // The loop above also ends on its time limit; this tells the two outcomes apart.
    ASSERT_EQ(port.InQueue(), 10u);

    port.m_dwOptions |= PORT_WATCH_THREAD;
    ASSERT_TRUE(port.StartThreads());
    // Once the read has taken the ten bytes it waits out its interval for more: 200 more come, and
    // the read ends exactly at 2 x 10 + 64 bytes.
    for (auto start = Clock::now(); port.InQueue() != 0 && MillisecondsSince(start) < 2000;) {
    }
    // The wait above spins without sleeping because these bytes must come within the read's 100 ms
    // interval; later, and the read would end with ten. Of the 200, the read takes 74 to reach 84,
    // and the other 126 are left for later reads.
    pty.Send(Sequence(200, 10));
    ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 2000));
    const auto first = window.Of(WM_PORT_RECEIVE).front();
    EXPECT_EQ(first.snapshot, 84u);
    EXPECT_EQ(first.wParam, WPARAM{3});
    EXPECT_EQ(first.lParam, 0);
    EXPECT_EQ(port.ReadUntil(210, 2000), Sequence(210));
}

// Its reads wait long for the rest of their request, so that a Close surely falls inside one.
class LongReadPort : public TestPort {
public:
    // Its threads call through this object's virtual table, so they stop before this part goes.
    ~LongReadPort() override { Close(500); }

    // The base call goes first because it sets the port's ordinary timeouts, which would overwrite
    // these. With no interval timeout a read ends only when its request is full or 5000 ms have
    // passed. If the base fails, the timeouts are not touched and the failure is returned.
    bool SetupDevice() override {
        COMMTIMEOUTS longRead{0, 0, 5000, 0, 0};
        return TestPort::SetupDevice() && SetCommTimeouts(m_hPort, &longRead) != FALSE;
    }
};

TEST_F(ComPortTest, BytesAReadHadTakenSurviveOpenPressedAgain) {
    LongReadPort reopened;
    reopened.m_dwOptions = PORT_OVERLAPPED | PORT_RX_BUFFER;
    ASSERT_TRUE(reopened.Open(3));
    reopened.SetMsgWindow(window.Hwnd());
    const Bytes reply = {0xAA, 0x09, 0x08, 0x03, 0xCE, 0xFF, 0x14, 0x05, 0xAA};
    pty.Send(reply);
    for (auto start = Clock::now(); reopened.InQueue() != 9 && MillisecondsSince(start) < 2000;) {
        SleepMs(1);
    }
    ASSERT_EQ(reopened.InQueue(), 9u);
    reopened.m_dwOptions |= PORT_WATCH_THREAD;
    ASSERT_TRUE(reopened.StartThreads());
    // The watch thread's read has taken the reply and waits for the rest of its request.
    for (auto start = Clock::now(); reopened.InQueue() != 0 && MillisecondsSince(start) < 2000;) {
    }
    // The nine bytes are now in neither the port's queue nor the receive buffer but in the
    // unfinished read, which asked for 2 x 9 + 64 = 82.
    ASSERT_EQ(reopened.InQueue(), 0u);

    ASSERT_TRUE(reopened.Open(3));  // closes the port first, as "Open" pressed again does
    // The read that Close cut short must still store its bytes and announce them, or the window
    // would never fetch the reply.
    EXPECT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 2000));
    EXPECT_EQ(reopened.ReadUntil(9, 1000), reply);
}

TEST_F(ComPortTest, AReplyTrickledAt1200BaudArrivesAsOneBatch) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    window.SetSnapshot([this] { return port.m_RxBuffer.Size(); });
    pty.Trickle({0xAA, 0x88, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xAA}, 8);
    ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 2000));
    // Leaves time for a second notification, so that the count of exactly one below means
    // something.
    SleepMs(300);
    const auto received = window.Of(WM_PORT_RECEIVE);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].snapshot, 9u);
    EXPECT_EQ(port.ReadUntil(9, 100), (Bytes{0xAA, 0x88, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xAA}));
}

TEST_F(ComPortTest, WithoutALiveMessageWindowNothingIsPosted) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    pty.Send(Sequence(5));
    EXPECT_EQ(port.ReadUntil(5, 2000), Sequence(5));

    port.SetMsgWindow(window.Hwnd());
    // The port still holds the handle of the destroyed window. Reception must go on regardless,
    // since the bytes reach the buffer whether or not anyone can be told.
    window.Destroy();
    pty.Send(Sequence(5));
    EXPECT_EQ(port.ReadUntil(5, 2000), Sequence(5));
    EXPECT_TRUE(window.Messages().empty());
}

TEST_F(ComPortTest, EventsAreDispatchedInTheirOrderWithTheirParameters) {
    port.m_dwOptions = PORT_OVERLAPPED;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    // A mask has no order of its own, so the sequence comes from the dispatcher. No worker runs
    // here; the test calls it directly.
    port.DispatchCommEvents(EV_ERR | EV_BREAK | EV_RLSD | EV_RING | EV_DSR | EV_CTS | EV_RXFLAG | EV_TXEMPTY);
    port.NotifyExtra1();
    port.NotifyExtra2();
    port.NotifyExtra3();
    port.NotifyExtra4();
    port.NotifyExtra5();
    std::vector<UINT> order;
    for (const auto& m : window.Messages()) {
        order.push_back(m.message);
        EXPECT_EQ(m.wParam, WPARAM{3});
        EXPECT_EQ(m.lParam, 0) << "no modem lines and no line errors on a pseudo-terminal";
    }
    // Eight numbers for the events in the mask, then 1651 to 1655 for the five direct calls.
    // Comparing the whole list also rules out a doubled or extra message.
    EXPECT_EQ(order, (std::vector<UINT>{1648, 1650, 1643, 1644, 1645, 1646, 1647, 1649, 1651, 1652, 1653, 1654, 1655}));
}

TEST_F(ComPortTest, ADirectWriteIsFollowedByTxEmpty) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    port.Write("\xAA\x04\x08\xAA", 4);
    // The message comes from the watch thread, not from Write itself, hence the wait.
    EXPECT_TRUE(window.WaitFor(WM_PORT_TXEMPTY, 1, 2000));
    EXPECT_EQ(pty.Receive(4, 1000).size(), 4u);
}

struct OptionsCase {
    const char* name;
    DWORD options;
};

TEST_F(ComPortTest, EveryThreadArrangementMovesBytesBothWays) {
    const OptionsCase cases[] = {
        {"overlapped watch sending queued bytes", WINDOW_OPTIONS | PORT_TX_BUFFER},
        {"polling watch with both buffers", PORT_WATCH_THREAD | PORT_RX_BUFFER | PORT_TX_BUFFER},
        {"polling watch reading straight from the port", PORT_WATCH_THREAD},
        {"receive and transmit threads",
         PORT_OVERLAPPED | PORT_RX_BUFFER | PORT_TX_BUFFER | PORT_RX_THREAD | PORT_TX_THREAD},
        {"watch leaving reception to the receive thread", WINDOW_OPTIONS | PORT_RX_THREAD},
        {"high priority, flushed on close", WINDOW_OPTIONS | PORT_HIGH_PRIORITY | PORT_FLUSH_ON_CLOSE},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's messages; otherwise an old WM_PORT_RECEIVE would satisfy the
        // wait below at once.
        window.Clear();
        port.m_dwOptions = c.options;
        ASSERT_TRUE(port.Open(3));
        port.SetMsgWindow(window.Hwnd());
        // The overlapped watch thread learns of queued bytes only from a mask change during its event
        // wait; bytes queued before it first waits go out with its next event. Let it get there.
        SleepMs(100);
        // More than two pieces of 1024, so the cases that queue must go back to the buffer until
        // it is empty.
        const Bytes out = Sequence(3000, 7);
        port.Write(out.data(), 3000);
        EXPECT_EQ(pty.Receive(3000, 5000), out);

        pty.Send(Sequence(20, 100));
        EXPECT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 3000));
        // In the case without a receive buffer these bytes come straight from the port; the
        // notification only says that they are there.
        EXPECT_EQ(port.ReadUntil(20, 2000), Sequence(20, 100));
        port.Close(500);
        EXPECT_EQ(port.m_hWatchThread, nullptr);
        EXPECT_EQ(port.m_hRxThread, nullptr);
        EXPECT_EQ(port.m_hTxThread, nullptr);
    }
}

TEST_F(ComPortTest, CloseWhileTheWatchThreadIsInsideAReadReturnsPromptly) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    std::atomic<bool> stop{false};
    std::thread far([&] {
        while (!stop) {
            pty.Send({0x55});
            SleepMs(30);  // within the interval: the read would last its whole 500 ms
        }
    });
    SleepMs(150);
    const auto start = Clock::now();
    port.Close(500);
    const long long elapsed = MillisecondsSince(start);
    // Stopped and joined before the ASSERT below: a fatal failure returns at once, and destroying
    // a thread that is still joinable ends the whole program.
    stop = true;
    far.join();
    // A read begun during the 150 ms sleep would have at least 350 ms of its 500 left, so a
    // shorter time shows that Close cut it off.
    EXPECT_LT(elapsed, 300);
    EXPECT_EQ(port.m_hWatchThread, nullptr);
    // Tried from a thread that does not own the lock, so it fails if the stopped worker left it
    // held.
    ASSERT_TRUE(TryEnterCriticalSection(&port.m_RxBuffer.m_cs));
    LeaveCriticalSection(&port.m_RxBuffer.m_cs);
}

TEST_F(ComPortTest, TheTransmitThreadSendsQueuedBytesAndARestartedOneWaitsItsTurn) {
    port.m_dwOptions = PORT_OVERLAPPED | PORT_TX_BUFFER | PORT_TX_THREAD;
    ASSERT_TRUE(port.Open(3));
    EXPECT_EQ(port.Write("\xAA\x04\x08\xAA", 4), 0u);
    EXPECT_EQ(pty.Receive(4, 2000), (Bytes{0xAA, 0x04, 0x08, 0xAA}));
    EXPECT_EQ(port.m_TxBuffer.Size(), 0u);

    port.Close(500);
    // The stop sets the event; unless the thread was waiting on it right then, it stays set.
    SetEvent(port.m_hTxEvent);
    // The event outlives Close, so the new thread starts with it already set and has to clear it
    // itself.
    ASSERT_TRUE(port.Open(3));
    SleepMs(100);
    // A zero wait only looks at the state: WAIT_TIMEOUT means that the event is not set.
    EXPECT_EQ(WaitForSingleObject(port.m_hTxEvent, 0), WAIT_TIMEOUT) << "reset at the first wake-up";
    // Now the thread looks every 200 ms: a write goes out within that, not at once.
    port.Write("\x01\x02", 2);
    EXPECT_EQ(pty.Receive(2, 2000), (Bytes{0x01, 0x02}));
}

TEST_F(ComPortTest, SuspendedThreadsRunOnlyWhenResumedAndStillStop) {
    port.m_dwOptions = WINDOW_OPTIONS | PORT_START_SUSPENDED;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    pty.Send(Sequence(5));
    // Bytes are waiting all this time, so a thread that ran would have been counted and would have
    // posted.
    SleepMs(150);
    EXPECT_EQ(port.overlappedRuns.load(), 0);
    EXPECT_TRUE(window.Messages().empty());
    port.ResumeThreads();
    EXPECT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 2000));
    EXPECT_EQ(port.ReadUntil(5, 1000), Sequence(5));

    port.Close(500);
    ASSERT_TRUE(port.Open(3));
    const auto start = Clock::now();
    // A suspended thread cannot notice a stop request by itself, so Close has to get it running to
    // its end.
    port.Close(500);  // never resumed
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(port.m_hWatchThread, nullptr);
}

TEST_F(ComPortTest, DrainOnCloseSendsTheQueueFirstButDoesNotWaitForEver) {
    port.m_dwOptions = PORT_OVERLAPPED | PORT_TX_BUFFER | PORT_TX_THREAD | PORT_DRAIN_ON_CLOSE;
    ASSERT_TRUE(port.Open(3));
    const Bytes out = Sequence(3000);
    // The far end reads while Close waits; the queue can only drain if someone takes the bytes.
    std::thread far([&] { EXPECT_EQ(pty.Receive(3000, 5000), out); });
    port.Write(out.data(), 3000);
    port.Close(500);
    far.join();
    EXPECT_EQ(port.m_TxBuffer.Size(), 0u);

    // No thread sends the queue here: the wait gives up after the stop wait plus the line time.
    port.m_dwOptions = PORT_OVERLAPPED | PORT_TX_BUFFER | PORT_RX_THREAD | PORT_DRAIN_ON_CLOSE;
    ASSERT_TRUE(port.Open(3));
    port.Write("stuck", 5);
    const auto start = Clock::now();
    port.Close(500);
    const long long elapsed = MillisecondsSince(start);
    // The lower limit shows that Close did wait for the queue, the upper one that it gave up. The
    // five unsent bytes stay queued.
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(port.m_TxBuffer.Size(), 5u);
}

// A watch body that ignores every wake for a while, holding the receive buffer's lock.
class SlowPort : public TestPort {
public:
    // Sleeps 800 ms against the 500 ms given to Close, and holds the lock meanwhile, so a thread
    // killed midway would leave it locked for good. It does not call the base body, so
    // overlappedRuns stays at 0.
    DWORD WatchOverlapped() override {
        CCriticalSectionLock lock(m_RxBuffer.m_cs);
        SleepMs(800);
        finished = true;
        return 0;
    }
    // Set as the body's last act, so it is true only if the body was allowed to finish.
    std::atomic<bool> finished{false};
};

TEST(ComPortStop, AThreadThatOutlastsTheWaitIsWaitedForNotKilled) {
    ComDir dir;
    PtyPair pty;
    dir.Publish(3, pty);
    SlowPort port;
    port.m_dwOptions = PORT_WATCH_THREAD | PORT_OVERLAPPED;
    ASSERT_TRUE(port.Open(3));
    SleepMs(50);
    const auto start = Clock::now();
    port.Close(500);
    // About 750 ms of the body remain when Close is called. Returning at the 500 ms limit would
    // fall short of 600.
    EXPECT_GE(MillisecondsSince(start), 600);
    EXPECT_TRUE(port.finished.load()) << "the body ran to its end";
    EXPECT_EQ(port.m_hWatchThread, nullptr);
    ASSERT_TRUE(TryEnterCriticalSection(&port.m_RxBuffer.m_cs));
    LeaveCriticalSection(&port.m_RxBuffer.m_cs);
}

TEST_F(ComPortTest, AFarEndThatVanishesCostsNoMoreThanTheTenMillisecondPass) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    port.SetMsgWindow(window.Hwnd());
    pty.Send(Sequence(3));
    ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 1, 2000));

    pty.CloseMaster();
    SleepMs(100);
    // Cleared after the thread has met the hang-up, so that the count covers just the 500 ms
    // measured below.
    window.Clear();
    const long long cpuBefore = ProcessCpuMilliseconds();
    SleepMs(500);
    const long long cpu = ProcessCpuMilliseconds() - cpuBefore;
    const std::size_t posts = window.Of(WM_PORT_RECEIVE).size();
    // A thread spinning through the 500 ms would use nearly all of it as CPU time; half is the
    // limit.
    EXPECT_LT(cpu, 250) << "no busy spin";
    EXPECT_GT(posts, 0u) << "each pass reports an unreadable queue";
    // 500 ms at 10 ms a pass gives about 50 posts; 60 leaves room for late timing.
    EXPECT_LE(posts, 60u) << "at most one pass every 10 ms";

    const auto start = Clock::now();
    port.Close(500);
    EXPECT_LT(MillisecondsSince(start), 1000);
    PtyPair replacement;
    dir.Publish(3, replacement);
    ASSERT_TRUE(port.Open(3));
    replacement.Send(Sequence(4, 50));
    // The first three bytes were received before the far end vanished and never read. They come
    // out ahead of the replacement's four, which shows that the buffer outlived both the failure
    // and the reopen.
    EXPECT_EQ(port.ReadUntil(7, 2000), (Bytes{0, 1, 2, 50, 51, 52, 53}));
}

TEST_F(ComPortTest, PollingBodiesBoundTheRequestWhenTheQueueCannotBeRead) {
    const OptionsCase cases[] = {
        {"receive thread", PORT_OVERLAPPED | PORT_RX_BUFFER | PORT_RX_THREAD},
        {"polling watch", PORT_WATCH_THREAD | PORT_RX_BUFFER},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own pair, because the test closes the master end for good.
        PtyPair pair;
        dir.Publish(3, pair);
        port.m_dwOptions = c.options;
        ASSERT_TRUE(port.Open(3));
        port.SetMsgWindow(window.Hwnd());
        window.Clear();
        pair.CloseMaster();
        // Five notifications need repeated passes, so one bad pass cannot have ended the body.
        ASSERT_TRUE(window.WaitFor(WM_PORT_RECEIVE, 5, 3000)) << "passes go on";
        port.Close(500);
        // The failed reads asked for little and left one ordinary block behind.
        CCriticalSectionLock lock(port.m_RxBuffer.m_cs);
        std::uint32_t blocks = 0;
        for (auto* b = port.m_RxBuffer.Head(); b != nullptr; b = b->m_pNext) {
            ++blocks;
            // A request sized from a queue count that could not be read would show up here as a
            // block of another capacity.
            EXPECT_EQ(b->m_nCapacity, 1024u);
        }
        // No block at all is fine too; more than one would mean that failed passes pile up memory.
        EXPECT_LE(blocks, 1u);
    }
}

}  // namespace
