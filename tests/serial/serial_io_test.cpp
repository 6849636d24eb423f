// Reading, writing and waiting on serial ports on POSIX, on pseudo-terminals with real timing:
// the Windows read time-outs, wake-ups of blocked calls, comm events, queue counts and a vanished
// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/winapi/winapi.h"
#include "tests/serial/pty_fixture.h"

namespace {

using namespace veldrin_test;

// Each test gets a fresh folder, terminal pair and open port. TearDown closes the port before the
// members are destroyed, so the far end and the link outlive it unless a test removes them itself.
class SerialIo : public ::testing::Test {
protected:
    void SetUp() override {
        // The link must exist before the open below, which looks up COM3 through it.
        dir.Publish(3, pty);
        port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        SetTimeouts(100, 0, 500);
    }
    // Closes whatever handle port holds at the end, so a test that closes the port itself has to
    // store a new one.
    void TearDown() override { CloseHandle(port); }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        // The two zeros at the end switch off the write time-out: a write waits until all its
        // bytes are taken.
        COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }

    ComDir dir;
    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

// What the far end sends: after a pause, n bytes at once (gapMs 0) or one every gapMs.
struct Burst {
    // Counted from the end of the burst before, not from the start of the case.
    int pauseMs;
    std::size_t n;
    int gapMs;
};

struct ReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    DWORD request;
    std::vector<Burst> sent;
    std::vector<DWORD> reads;  // the size of each read, in order
};

// The far end sends from its own thread while this one reads, so pauses fall inside a running
// read. Each case lists the sizes its reads must return, and the joined bytes must equal what was
// sent.
TEST_F(SerialIo, ReadsKeepTheWindowsTimeoutMeaning) {
    const COMMTIMEOUTS window{100, 0, 500, 0, 0};  // what the program sets on an overlapped port
    // With an interval of 100 ms, bytes 8 ms apart stay together, while a 250 ms pause after 4
    // bytes ends the read at 4 and leaves 5 for the next. The 25 bytes sent 20 ms apart take about
    // 500 ms, so that case has no total limit, which could cut it. Of 100 bytes at once, a request
    // for 64 leaves 36.
    const ReadCase cases[] = {
        {"a reply written in one go", window, 64, {{0, 9, 0}}, {9}},
        {"a reply trickled at 1200 baud", window, 64, {{0, 9, 8}}, {9}},
        {"a gap longer than the interval splits the read", window, 64, {{0, 4, 0}, {250, 5, 0}}, {4, 5}},
        {"bytes within the interval never come one by one", {100, 0, 0, 0, 0}, 64, {{0, 25, 20}}, {25}},
        {"the byte count ends a read", window, 64, {{0, 100, 0}}, {64, 36}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        COMMTIMEOUTS t = c.timeouts;
        ASSERT_TRUE(SetCommTimeouts(port, &t));
        Bytes sent;
        std::uint8_t next = 1;
        for (const Burst& b : c.sent) {
            // The numbering runs on from burst to burst, so a lost, repeated or swapped byte shows
            // in the comparison.
            Bytes part = Sequence(b.n, next);
            next = static_cast<std::uint8_t>(next + b.n);
            sent.insert(sent.end(), part.begin(), part.end());
        }
        std::thread far([&] {
            std::size_t at = 0;
            for (const Burst& b : c.sent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(b.pauseMs));
                const Bytes part(sent.begin() + static_cast<long>(at), sent.begin() + static_cast<long>(at + b.n));
                b.gapMs == 0 ? pty.Send(part) : pty.Trickle(part, b.gapMs);
                at += b.n;
            }
        });
        std::vector<DWORD> reads;
        Bytes got;
        // Makes exactly as many reads as are expected. A read that ends too early leaves bytes
        // behind, and both comparisons below fail.
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            Bytes chunk(c.request);
            DWORD n = 0;
            EXPECT_TRUE(ReadFile(port, chunk.data(), c.request, &n, nullptr));
            reads.push_back(n);
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
        far.join();
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(got, sent);
        // Clears what a failed case left unread, so that it cannot spoil the next one.
        PurgeComm(port, PURGE_RXCLEAR);
    }
}

TEST_F(SerialIo, WithoutAByteAReadEndsAtTheTotalTimeout) {
    Bytes buffer(64);
    // Starts at a value the read cannot return, so a count that was never written is noticed.
    DWORD n = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(ReadFile(port, buffer.data(), 64, &n, nullptr));
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(n, 0u);
    // The lower bound sits 10 ms under the 500 ms limit to allow for clock rounding; the upper one
    // is wide for a busy machine.
    EXPECT_GE(elapsed, 490);
    EXPECT_LT(elapsed, 2000);

    // The multiplier counts per byte asked for: 10 x 20 + 100 = 300 ms.
    SetTimeouts(0, 10, 100);
    const auto again = Clock::now();
    EXPECT_TRUE(ReadFile(port, buffer.data(), 20, &n, nullptr));
    EXPECT_GE(MillisecondsSince(again), 290);
    EXPECT_LT(MillisecondsSince(again), 1800);
}

TEST_F(SerialIo, AnIntervalOfMaxdwordReturnsWhatIsThereAtOnce) {
    SetTimeouts(MAXDWORD, 0, 0);
    Bytes buffer(64);
    DWORD n = 99;
    auto start = Clock::now();
    EXPECT_TRUE(ReadFile(port, buffer.data(), 64, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_LT(MillisecondsSince(start), 50);
    pty.Send(Sequence(5));
    // This read does not wait for data, so the bytes need time to reach the slave side first. The
    // clock is restarted afterwards to leave the pause out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = Clock::now();
    EXPECT_TRUE(ReadFile(port, buffer.data(), 64, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_LT(MillisecondsSince(start), 50);
}

TEST_F(SerialIo, OverlappedRequestsCompleteTheirRecord) {
    OVERLAPPED ov{};
    // A manual-reset event stays set after the wait below, so GetOverlappedResult can still wait
    // on it. An auto-reset event would be used up by the first wait.
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pty.Send(Sequence(7));
    Bytes buffer(7);
    DWORD n = 0;
    // All seven bytes asked for have been sent, so the byte count ends the read. It succeeds
    // within the call instead of reporting ERROR_IO_PENDING, and still has to fill in the record
    // and set the event.
    ASSERT_TRUE(ReadFile(port, buffer.data(), 7, &n, &ov));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(port, &ov, &transferred, TRUE));
    EXPECT_EQ(transferred, 7u);
    EXPECT_EQ(buffer, Sequence(7));

    // The same record is used again, so the count has to change from 7 to 4; one left over from
    // the read would fail.
    ASSERT_TRUE(WriteFile(port, buffer.data(), 4, &n, &ov));
    EXPECT_TRUE(GetOverlappedResult(port, &ov, &transferred, FALSE));
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(pty.Receive(4, 1000), Sequence(4));
    CloseHandle(ov.hEvent);
}

enum class Blocked { Read, Wait };
enum class Waker { Purge, NewMask, Close };

// Pairs a blocking call with the action that must end it. A wait ended by a new mask succeeds with
// an empty event mask; the other cases fail with the given error.
struct WakeCase {
    const char* name;
    Blocked blocked;
    Waker waker;
    bool result;
    DWORD error;  // when the result is false
};

TEST_F(SerialIo, BlockedCallsAreWokenByTheirOwnWaker) {
    const WakeCase cases[] = {
        {"a read ended by a purge with RX abort", Blocked::Read, Waker::Purge, false, ERROR_OPERATION_ABORTED},
        {"a read ended by closing the handle", Blocked::Read, Waker::Close, false, ERROR_OPERATION_ABORTED},
        {"an event wait ended by a new mask", Blocked::Wait, Waker::NewMask, true, 0},
        {"an event wait ended by closing the handle", Blocked::Wait, Waker::Close, false, ERROR_OPERATION_ABORTED},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = port;
        // With all time-outs at zero and a silent far end, neither time nor data can end the call,
        // which leaves only the waker.
        COMMTIMEOUTS forever{0, 0, 0, 0, 0};  // a read waits for all its bytes
        SetCommTimeouts(h, &forever);
        SetCommMask(h, EV_RXCHAR);
        std::atomic<bool> done{false};
        BOOL result = TRUE;
        DWORD error = 0;
        // Starts non-zero, so the 0 expected after a new mask must have been written by the wait.
        DWORD mask = 0xFFFF;
        std::thread blocked([&] {
            Bytes buffer(16);
            DWORD n = 0;
            result = c.blocked == Blocked::Read ? ReadFile(h, buffer.data(), 16, &n, nullptr)
                                                : WaitCommEvent(h, &mask, nullptr);
            // The last error is kept per thread, so it has to be read here and not after the join.
            error = GetLastError();
            done = true;
        });
        // Gives the thread time to enter its call; waking it earlier would not test a blocked
        // call.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done.load()) << "returned before it was woken";
        const auto woken = Clock::now();
        switch (c.waker) {
            case Waker::Purge:
                PurgeComm(h, PURGE_RXABORT);
                break;
            case Waker::NewMask:
                SetCommMask(h, EV_RXCHAR | EV_TXEMPTY);
                break;
            case Waker::Close:
                CloseHandle(h);
                break;
        }
        // Result, error and mask are plain variables written by the other thread, so they may be
        // read only after the join.
        blocked.join();
        EXPECT_LT(MillisecondsSince(woken), 1000);
        EXPECT_EQ(result != FALSE, c.result);
        if (!c.result) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(mask, 0u);
        }
        // The handle is gone after this case, and both the next case and TearDown need an open
        // one.
        if (c.waker == Waker::Close) {
            port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
            ASSERT_NE(port, INVALID_HANDLE_VALUE);
        }
    }
}

TEST_F(SerialIo, EventWaitsReportArrivalsAndADrainedOutputOnce) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    DWORD mask = 0;
    std::thread far([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Send(Sequence(3));
    });
    EXPECT_TRUE(WaitCommEvent(port, &mask, nullptr));
    far.join();
    // EV_TXEMPTY was asked for too, but nothing has been written yet, so the arrival must be
    // reported alone.
    EXPECT_EQ(mask, EV_RXCHAR);

    // The three unread bytes were reported; the next wait sleeps until something new happens.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Send(Sequence(1));
    });
    const auto start = Clock::now();
    EXPECT_TRUE(WaitCommEvent(port, &mask, nullptr));
    waker.join();
    EXPECT_EQ(mask, EV_RXCHAR);
    // The far end sends after 150 ms. A wait that reported the old unread bytes again would return
    // almost at once.
    EXPECT_GE(MillisecondsSince(start), 140);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(port, "abcd", 4, &n, nullptr));
    EXPECT_TRUE(WaitCommEvent(port, &mask, nullptr));
    // Four input bytes are still unread, but both arrivals have been reported, so only the drained
    // output remains.
    EXPECT_EQ(mask, EV_TXEMPTY);

    DWORD status = 0xFF;
    EXPECT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);  // a pseudo-terminal has no modem lines
    EXPECT_TRUE(ClearCommBreak(port));
    // An empty mask leaves no event that could end a wait, so the wait is refused instead of
    // blocking.
    ASSERT_TRUE(SetCommMask(port, 0));
    EXPECT_FALSE(WaitCommEvent(port, &mask, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialIo, ClearCommErrorCountsTheQueues) {
    pty.Send(Sequence(10));
    COMSTAT stat{};
    DWORD errors = 0xFF;
    const auto start = Clock::now();
    // Bytes may reach the slave side with a delay, so the count is polled for up to a second until
    // it is 10.
    do {
        ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    } while (stat.cbInQue < 10 && MillisecondsSince(start) < 1000);
    EXPECT_EQ(stat.cbInQue, 10u);
    EXPECT_EQ(stat.cbOutQue, 0u);
    EXPECT_EQ(errors, 0u);
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
}

TEST_F(SerialIo, ClearingTheOutputNeverDropsBytesAlreadySent) {
    // A pseudo-terminal counts written bytes as sent at once (its output queue reads 0), so what it
    // passed on belongs to the far end, even before the far end read it: the close of a port after
    // its last frame clears the output, and that frame must still arrive.
    for (int round = 0; round < 20; ++round) {
        // Each round starts its sequence one higher, so bytes left from an earlier round would not
        // match. The values wrap after 255, as a frame is 300 bytes long.
        const Bytes frame = Sequence(300, static_cast<std::uint8_t>(round));
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(port, frame.data(), static_cast<DWORD>(frame.size()), &n, nullptr));
        ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
        ASSERT_EQ(pty.Receive(frame.size(), 2000), frame) << "round " << round;
    }
}

// Each block is larger than one pass of the terminal can take, so a writer has to continue several
// times while two others are trying to write.
TEST_F(SerialIo, WritesFromSeveralThreadsDoNotInterleave) {
    constexpr std::size_t SIZE = 40000;  // more than the terminal takes at once
    std::vector<std::thread> writers;
    for (std::uint8_t mark : {'A', 'B', 'C'}) {
        writers.emplace_back([&, mark] {
            const Bytes block(SIZE, mark);
            DWORD n = 0;
            EXPECT_TRUE(WriteFile(port, block.data(), static_cast<DWORD>(SIZE), &n, nullptr));
            EXPECT_EQ(n, SIZE);
        });
    }
    // The far end must read before the writers are joined: they have no time-out and finish only
    // when their bytes are taken.
    const Bytes got = pty.Receive(3 * SIZE, 10000);
    for (auto& w : writers) {
        w.join();
    }
    ASSERT_EQ(got.size(), 3 * SIZE);
    int runs = 1;
    for (std::size_t i = 1; i < got.size(); ++i) {
        // Counts a new run at each change of letter. Three whole blocks, in whatever order, have
        // two changes and so three runs; a write that broke into another would add more.
        runs += got[i] != got[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(runs, 3);
}

TEST_F(SerialIo, AWriteCutShortByItsTimeoutIsFollowedNotInterleaved) {
    // Writes now end after 300 ms, whether or not all their bytes were taken.
    COMMTIMEOUTS t{100, 0, 500, 0, 300};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    // Fills the output queue beforehand, so the first write cannot place a byte until the far end
    // reads some.
    pty.StopReading();
    const Bytes first(20000, 'A');  // more than the queue can ever take
    const Bytes second(100, 'B');
    DWORD firstTaken = 0;
    DWORD secondTaken = 0;
    std::thread a([&] { EXPECT_TRUE(WriteFile(port, first.data(), 20000, &firstTaken, nullptr)); });
    // Lets the first write get its turn before any room appears and before the second write
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Bytes got = pty.Receive(4096, 1000);  // some room: the first write takes part of its bytes
    std::thread b([&] { EXPECT_TRUE(WriteFile(port, second.data(), 100, &secondTaken, nullptr)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a.join();  // cut short by its time-out, while the second write waits its turn
    // The queue is full again when the first write gives up, so it has to be drained before the
    // second thread is joined; otherwise the 100 bytes might find no room in time.
    const Bytes rest = pty.ReceiveFor(300);
    b.join();
    got.insert(got.end(), rest.begin(), rest.end());

    EXPECT_GT(firstTaken, 0u);
    EXPECT_LT(firstTaken, 20000u);
    EXPECT_EQ(secondTaken, 100u);
    // Skips the zeros that filled the queue; the two writes contain only letters, so the first
    // other byte begins the first write.
    const auto written = std::find_if(got.begin(), got.end(), [](std::uint8_t byte) { return byte != 0; });
    // Exactly as many A bytes as the first write reported must have arrived, with all 100 B bytes
    // after them.
    Bytes expected(firstTaken, 'A');
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(written, got.end()), expected);
}

TEST_F(SerialIo, AVanishedDeviceFailsEveryCallAndCanBeClosed) {
    Bytes buffer(16);
    DWORD n = 0;
    // The read has a total limit of 500 ms from SetUp and the far end vanishes after about 50 ms,
    // so ending within 450 ms rules out the time-out.
    std::thread blocked([&] {
        const auto start = Clock::now();
        EXPECT_FALSE(ReadFile(port, buffer.data(), 16, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        EXPECT_LT(MillisecondsSince(start), 450) << "woken by the hang-up, not by the time-out";
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.CloseMaster();
    blocked.join();

    DWORD errors = 0;
    COMSTAT stat{};
    DWORD mask = 0;
    DCB dcb{};
    // A braced list is evaluated in order, so the error checked after the loop is the one left by
    // FlushFileBuffers, the last call.
    const std::pair<const char*, BOOL> calls[] = {
        {"ClearCommError", ClearCommError(port, &errors, &stat)},
        {"ReadFile", ReadFile(port, buffer.data(), 16, &n, nullptr)},
        {"WriteFile", WriteFile(port, buffer.data(), 16, &n, nullptr)},
        {"SetCommMask", SetCommMask(port, EV_RXCHAR)},
        {"WaitCommEvent", WaitCommEvent(port, &mask, nullptr)},
        {"GetCommState", GetCommState(port, &dcb)},
        {"FlushFileBuffers", FlushFileBuffers(port)},
    };
    for (const auto& [name, result] : calls) {
        EXPECT_FALSE(result) << name;
    }
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(CloseHandle(port));

    // The new pair takes over the COM3 link, as when a device is plugged in again. It is destroyed
    // before TearDown, which therefore closes a port whose far end is already gone.
    PtyPair replacement;
    dir.Publish(3, replacement);
    port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The failure belonged to the old handle; a new one under the same number works.
    EXPECT_TRUE(ClearCommError(port, &errors, &stat));
}

}  // namespace
