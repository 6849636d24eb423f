// CComPort on a pseudo-terminal, without worker threads: opening, closing, set-up, line settings
// and the port and buffer transfers.
#include <atomic>
#include <thread>

#include "tests/serial/com_port_fixture.h"

namespace {

using namespace veldrin_test;

// Drives a port from the test's own thread and checks both what its calls return and what the far
// end of the pseudo-terminal sees. The fixture publishes that far end as COM3, and a test that
// depends on the mode sets m_dwOptions before Open. Where no worker moves the buffers, the tests
// do it by hand: ReadToRxBuffer fills the receive buffer that Read then empties, and SendTxBuffer
// sends what Write queued. Helper threads appear where two calls have to overlap. The stalled-line
// test at the end runs the watch thread as well.
struct SetupCase {
    const char* name;
    DWORD options;
    COMMTIMEOUTS timeouts;
};

TEST_F(ComPortTest, OpenNamesTheDeviceAndSetsTheTimeoutsOfItsMode) {
    const SetupCase cases[] = {
        // Writes: a byte's line time at 1200 baud (rounded up to 9 ms) and a 250 ms margin.
        {"overlapped", PORT_OVERLAPPED, {100, 0, 500, 9, 250}},
        {"not overlapped", 0, {100, 0, 250, 0, 250}},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        port.m_dwOptions = c.options;
        ASSERT_TRUE(port.Open(3));
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.m_nPortNumber, 3u);
        EXPECT_STREQ(port.m_szPortName, L"\\\\.\\COM3");
        COMMTIMEOUTS t{};
        ASSERT_TRUE(GetCommTimeouts(port.m_hPort, &t));
        EXPECT_EQ(t.ReadIntervalTimeout, c.timeouts.ReadIntervalTimeout);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, c.timeouts.ReadTotalTimeoutMultiplier);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, c.timeouts.ReadTotalTimeoutConstant);
        // The total for a write is the multiplier times its bytes plus the constant: 4 bytes get 4
        // x 9 + 250 = 286 ms overlapped, and a flat 250 ms otherwise.
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.timeouts.WriteTotalTimeoutMultiplier);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, c.timeouts.WriteTotalTimeoutConstant);
        port.Close(500);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(ComPortTest, AMissingDeviceFailsAndKeepsTheNumberTried) {
    port.m_dwOptions = PORT_OVERLAPPED;
    EXPECT_FALSE(port.Open(7));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.m_nPortNumber, 7u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(port.Open(1024));
    // The name is built before the device is looked for, so it can be checked after a failed open;
    // 1024 shows that four digits fit.
    EXPECT_STREQ(port.m_szPortName, L"\\\\.\\COM1024");
}

TEST_F(ComPortTest, ASecondOpenOfTheSameDeviceFails) {
    ASSERT_TRUE(port.Open(3));
    TestPort other;
    EXPECT_FALSE(other.Open(3));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(ComPortTest, OpenWhileOpenClosesTheFirstPortFirst) {
    PtyPair second;
    dir.Publish(4, second);
    ASSERT_TRUE(port.Open(3));
    ASSERT_TRUE(port.Open(4));
    TestPort other;
    EXPECT_TRUE(other.Open(3)) << "COM3 was released";
    other.Close(500);

    // Even a number that is then refused closes the open port.
    EXPECT_FALSE(port.Open(0));
    EXPECT_FALSE(port.IsOpen());
    // A device admits one open at a time, so this succeeds only if the refused Open(0) really let
    // go of COM4.
    EXPECT_TRUE(other.Open(4));
}

TEST_F(ComPortTest, CloseTwiceIsHarmlessAndTheBuffersSurviveAReopen) {
    port.m_dwOptions = PORT_OVERLAPPED | PORT_RX_BUFFER | PORT_TX_BUFFER;
    ASSERT_TRUE(port.Open(3));
    pty.Send({0xAA, 0x01, 0x02, 0x03, 0xAA});
    // The request for 16 returns with 5 bytes once the line falls quiet. They now sit in the
    // receive buffer, not in the port, so closing the device must not lose them.
    EXPECT_EQ(port.ReadToRxBuffer(16), 5u);
    // With PORT_TX_BUFFER set and no thread to send, the two bytes stay queued across both Close
    // calls.
    port.Write("\x11\x22", 2);
    port.Close(500);
    port.Close(500);
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(port.Open(3));
    EXPECT_EQ(port.m_TxBuffer.Size(), 2u);
    EXPECT_EQ(port.ReadUntil(5, 100), (Bytes{0xAA, 0x01, 0x02, 0x03, 0xAA}));
}

TEST_F(ComPortTest, SetStateReachesTheLineAndReportsRefusals) {
    port.m_dwOptions = PORT_OVERLAPPED;
    ASSERT_TRUE(port.Open(3));
    ASSERT_TRUE(port.SetState(1200, NOPARITY, 8, ONESTOPBIT));
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B1200);
    // CS8 alone under this mask means eight data bits; PARENB clear is no parity and CSTOPB clear
    // is one stop bit.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    const DCB* dcb = port.GetState();
    ASSERT_NE(dcb, nullptr);
    EXPECT_EQ(dcb->BaudRate, 1200u);

    // Linux termios has no constant for 14400 baud, so the request is refused. The port must stay
    // open with the line still at 1200.
    EXPECT_FALSE(port.SetState(14400, NOPARITY, 8, ONESTOPBIT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(port.IsOpen());
    const termios after = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), B1200);
}

TEST_F(ComPortTest, DirectReadsAndWritesInBothModes) {
    for (DWORD options : {DWORD{PORT_OVERLAPPED}, DWORD{0}}) {
        SCOPED_TRACE(options == 0 ? "not overlapped" : "overlapped");
        port.m_dwOptions = options;
        ASSERT_TRUE(port.Open(3));
        BYTE frame[4] = {0xAA, 0x04, 0x08, 0xAA};
        // The port completes the write at once here, so it reports the bytes it took.
        EXPECT_EQ(port.Write(frame, 4), 4u);
        frame[1] = 0;  // the caller's bytes may change at once
        EXPECT_EQ(pty.Receive(4, 1000), (Bytes{0xAA, 0x04, 0x08, 0xAA}));

        // Nine bytes about 8 ms apart take some 72 ms. Each gap stays under the 100 ms interval
        // timeout and the whole under the 250 or 500 ms total, so a single Read collects them.
        std::thread far([&] { pty.Trickle(Sequence(9, 0x40), 8); });
        BYTE reply[99] = {};
        EXPECT_EQ(port.Read(reply, 99), 9u) << "one read for a reply trickled at 1200 baud";
        far.join();
        EXPECT_EQ(Bytes(reply, reply + 9), Sequence(9, 0x40));
        EXPECT_EQ(port.Read(reply, 0), 0u);
        port.Close(500);
        // On a closed port both transfers return 0 bytes.
        EXPECT_EQ(port.Write(frame, 4), 0u);
        EXPECT_EQ(port.Read(reply, 99), 0u);
    }
}

TEST_F(ComPortTest, DirectWritesFromTwoThreadsArriveWhole) {
    port.m_dwOptions = PORT_OVERLAPPED;
    ASSERT_TRUE(port.Open(3));
    constexpr int FRAMES = 200;
    auto writer = [&](BYTE mark) {
        for (int i = 0; i < FRAMES; ++i) {
            // Six copies of the writer's mark between two 0xAA bytes: a frame cut into by the
            // other thread would show a foreign mark or a misplaced 0xAA.
            BYTE frame[8] = {0xAA, mark, mark, mark, mark, mark, mark, 0xAA};
            port.Write(frame, sizeof(frame));
        }
    };
    std::thread a(writer, 0x11);
    std::thread b(writer, 0x22);
    const Bytes got = pty.Receive(2 * FRAMES * 8, 10000);
    a.join();
    b.join();
    // This has to be fatal: the loop below steps by 8 and reads up to at + 7, which stays in range
    // only for the full 3200 bytes.
    ASSERT_EQ(got.size(), 2u * FRAMES * 8);
    for (std::size_t at = 0; at < got.size(); at += 8) {
        const BYTE mark = got[at + 1];
        EXPECT_TRUE(got[at] == 0xAA && got[at + 7] == 0xAA && (mark == 0x11 || mark == 0x22)) << "frame at " << at;
        for (std::size_t i = 2; i < 7; ++i) {
            EXPECT_EQ(got[at + i], mark) << "frame at " << at;
        }
    }
}

TEST_F(ComPortTest, QueuedBytesGoOutInPiecesOf1024) {
    for (DWORD options : {DWORD{PORT_OVERLAPPED}, DWORD{0}}) {
        SCOPED_TRACE(options == 0 ? "not overlapped" : "overlapped");
        port.m_dwOptions = options | PORT_TX_BUFFER;
        ASSERT_TRUE(port.Open(3));
        const Bytes data = Sequence(3000);
        // Queuing returns 0 because nothing has reached the port yet. The calls below then send
        // 1024 + 1024 + 952 = 3000 bytes, and the fourth finds the queue empty.
        EXPECT_EQ(port.Write(data.data(), 3000), 0u);
        EXPECT_EQ(port.SendTxBuffer(), 1024u);
        EXPECT_EQ(port.SendTxBuffer(), 1024u);
        EXPECT_EQ(port.SendTxBuffer(), 952u);
        EXPECT_EQ(port.SendTxBuffer(), 0u);
        EXPECT_EQ(pty.Receive(3000, 2000), data);
        port.Close(500);
    }
}

TEST_F(ComPortTest, TheOwnersReadDoesNotWaitForAPortReadInProgress) {
    port.m_dwOptions = PORT_OVERLAPPED | PORT_RX_BUFFER;
    ASSERT_TRUE(port.Open(3));
    COMMTIMEOUTS longRead{0, 0, 1000, 0, 0};  // the read lasts a second whatever comes
    ASSERT_TRUE(SetCommTimeouts(port.m_hPort, &longRead));
    std::atomic<bool> reading{true};
    DWORD taken = 0;
    std::thread watch([&] {
        taken = port.ReadToRxBuffer(64);
        reading = false;
    });
    // Gives the helper time to enter its read, so that the reply goes to that read and not to the
    // owner's.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes reply = {0xAA, 0x04, 0x08, 0xAA};
    pty.Send(reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = Clock::now();
    BYTE out[99];
    EXPECT_EQ(port.Read(out, 99), 0u) << "the bytes are still the read's";
    EXPECT_EQ(port.m_RxBuffer.Size(), 0u);
    // The port read still has about 850 ms to run here, so an owner that waited for it would miss
    // this limit by far.
    EXPECT_LT(MillisecondsSince(start), 200);
    EXPECT_TRUE(reading.load()) << "the port read was in progress all along";
    // taken is a plain DWORD written by the helper; only after the join may it be read.
    watch.join();
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(port.ReadUntil(4, 100), reply);
}

TEST_F(ComPortTest, AStalledLineHoldsAWriteAndCloseForLessThanASecond) {
    port.m_dwOptions = WINDOW_OPTIONS;
    ASSERT_TRUE(port.Open(3));
    ASSERT_TRUE(port.SetState(1200, NOPARITY, 8, ONESTOPBIT));
    pty.StopReading();
    const BYTE request[4] = {0xAA, 0x04, 0x0D, 0xAA};

    // The parser's request is stuck on the full queue; a click writes behind it.
    std::atomic<long long> parserMs{-1};
    std::thread parser([&] {
        const auto start = Clock::now();
        port.Write(request, 4);
        parserMs = MillisecondsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    EXPECT_EQ(port.Write(request, 4), 0u) << "no room for a byte";
    // Each write may last 4 x 9 + 250 = 286 ms. The click starts 50 ms into the parser's write, so
    // waiting for both takes about 236 + 286 = 522 ms.
    EXPECT_LT(MillisecondsSince(start), 1000) << "the click waited out the parser's write and its own";
    parser.join();
    EXPECT_LT(parserMs.load(), 1000);

    std::thread stuck([&] { port.Write(request, 4); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = Clock::now();
    port.Close(500);
    EXPECT_LT(MillisecondsSince(start), 1000);
    // Joined after the time is taken, so that Close is measured with a write still in progress.
    stuck.join();
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
