// CComPort without a port: construction, refused numbers, line settings of a closed port, the
// buffers' paths and thread start and stop. Builds for Windows too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "serial/com_port.h"

namespace {

// Opens up the protected members for inspection.
class InspectedPort : public CComPort {
public:
    using CComPort::m_bThreadsRun;
    using CComPort::m_dcb;
    using CComPort::m_dwEventMask;
    using CComPort::m_hRxThread;
    using CComPort::m_hTxThread;
    using CComPort::m_hWatchThread;
    using CComPort::m_szPortName;
    using CComPort::m_TxBuffer;
};

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Lists the capacities from the head block to the tail, so a newly added block shows up at the
// end. It takes no lock, so no thread may be using the buffer; the test that calls it starts none.
std::vector<std::uint32_t> BlockCapacities(CComPort::BlockBuffer& buffer) {
    std::vector<std::uint32_t> capacities;
    for (auto* b = buffer.Head(); b != nullptr; b = b->m_pNext) {
        capacities.push_back(b->m_nCapacity);
    }
    return capacities;
}

TEST(ComPort, StartsClosedWithItsInitialValues) {
    InspectedPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.m_dwOptions.load(), PORT_WATCH_THREAD | PORT_OVERLAPPED);
    EXPECT_EQ(port.m_nPortNumber, 0xFFFFFFFFu);
    EXPECT_EQ(port.m_dwEventMask, DWORD{0x1FD});
    // Windows comm calls expect DCBlength to hold the structure's size beforehand, so it is filled
    // in while the baud rate is still 0.
    EXPECT_EQ(port.m_dcb.DCBlength, DWORD{sizeof(DCB)});
    EXPECT_EQ(port.m_dcb.BaudRate, DWORD{0});
    EXPECT_FALSE(port.m_bThreadsRun.load());
    EXPECT_EQ(port.m_RxBuffer.MinBlockSize(), 1024u);
    EXPECT_EQ(port.m_RxBuffer.Size(), 0u);
}

TEST(ComPort, NotificationNumbersFollowOnFromTheReceiveMessage) {
    const UINT numbers[] = {WM_PORT_RECEIVE, WM_PORT_CTS,     WM_PORT_DSR,    WM_PORT_RING,   WM_PORT_RLSD,
                            WM_PORT_BREAK,   WM_PORT_TXEMPTY, WM_PORT_ERROR,  WM_PORT_RXFLAG, WM_PORT_EXTRA1,
                            WM_PORT_EXTRA2,  WM_PORT_EXTRA3,  WM_PORT_EXTRA4, WM_PORT_EXTRA5};
    // Entry i must be 1642 + i, so the last one, WM_PORT_EXTRA5, is 1655. Because the base is a
    // literal, moving the whole block fails as well.
    for (UINT i = 0; i < 14; ++i) {
        EXPECT_EQ(numbers[i], 1642u + i);
    }
}

TEST(ComPort, NumbersOutsideOneTo1024AreRefusedBeforeAnythingIsStored) {
    InspectedPort port;
    // The nearest values on both sides of the range, then the largest DWORD. The last equals the
    // initial m_nPortNumber, so for it only the empty port name can show that nothing was stored.
    for (DWORD number : {DWORD{0}, DWORD{1025}, DWORD{0xFFFFFFFF}}) {
        EXPECT_FALSE(port.Open(number)) << number;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.m_nPortNumber, 0xFFFFFFFFu);
        EXPECT_EQ(port.m_szPortName[0], L'\0');
    }
}

TEST(ComPort, SetStateOnAClosedPortFailsWithInvalidHandleAndKeepsTheDcb) {
    InspectedPort port;
    // Values that differ from the 4800 and 7 set here are passed to SetState below, so even a
    // partly stored setting would show in the comparison.
    port.m_dcb.BaudRate = 4800;
    port.m_dcb.ByteSize = 7;
    DCB before = port.m_dcb;
    // Clears the thread's last error, so the code checked below must have been set by SetState.
    SetLastError(0);
    EXPECT_FALSE(port.SetState(1200, NOPARITY, 8, ONESTOPBIT));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_EQ(std::memcmp(&before, &port.m_dcb, sizeof(DCB)), 0);
    EXPECT_EQ(port.GetState(), nullptr);
}

TEST(ComPort, ReadWithAReceiveBufferTakesOnlyWhatTheBufferHolds) {
    InspectedPort port;
    port.m_dwOptions |= PORT_RX_BUFFER;
    {
        // The buffer is filled with its critical section held, and the inner scope gives it up
        // before Read is called.
        CCriticalSectionLock lock(port.m_RxBuffer.m_cs);
        port.m_RxBuffer.Write("\xAA\x04\x08\xAA", 4);
    }
    BYTE out[16] = {};
    // Asking for 16 with 4 buffered gives 4 without waiting for more. The bytes leave the buffer,
    // so the second read gives 0.
    EXPECT_EQ(port.Read(out, 16), 4u);
    EXPECT_EQ(std::memcmp(out, "\xAA\x04\x08\xAA", 4), 0);
    EXPECT_EQ(port.Read(out, 16), 0u);
}

TEST(ComPort, WriteWithATransmitBufferQueuesAndReturnsZero) {
    // PORT_TX_THREAD only sets an option here: StartThreads is not called, so nothing takes the
    // bytes out and all 4 stay queued in both rounds.
    for (DWORD extra : {DWORD{0}, PORT_TX_THREAD}) {
        InspectedPort port;
        port.m_dwOptions |= PORT_TX_BUFFER | extra;
        EXPECT_EQ(port.Write("\xAA\x04\x08\xAA", 4), 0u);
        EXPECT_EQ(port.m_TxBuffer.Size(), 4u);
    }
    // Without PORT_TX_BUFFER the result is 0 too. A return of 0 therefore does not tell queued
    // bytes from unsent ones; the size of the transmit buffer does.
    InspectedPort direct;
    EXPECT_EQ(direct.Write("\xAA\x04\x08\xAA", 4), 0u);  // closed: nothing is sent
    EXPECT_EQ(direct.m_TxBuffer.Size(), 0u);
}

// The port is closed, so each call reads 0 bytes. What changes is the chain of blocks, because
// room is made before the read is tried.
TEST(ComPort, ReadToRxBufferNeedsMoreRoomThanItAsksFor) {
    InspectedPort port;
    {
        CCriticalSectionLock lock(port.m_RxBuffer.m_cs);
        port.m_RxBuffer.Write(std::vector<BYTE>(1000).data(), 1000);  // 24 bytes of room left
    }
    EXPECT_EQ(port.ReadToRxBuffer(24), 0u);  // room equal to the request is not enough
    EXPECT_EQ(BlockCapacities(port.m_RxBuffer), (std::vector<std::uint32_t>{1024, 1024}));
    EXPECT_EQ(port.ReadToRxBuffer(23), 0u);  // the new tail has room
    EXPECT_EQ(BlockCapacities(port.m_RxBuffer), (std::vector<std::uint32_t>{1024, 1024}));
    // 5000 exceeds the 1024 bytes of the tail and the minimum block size, so the new block gets
    // the size of the request.
    EXPECT_EQ(port.ReadToRxBuffer(5000), 0u);
    EXPECT_EQ(BlockCapacities(port.m_RxBuffer), (std::vector<std::uint32_t>{1024, 1024, 5000}));
    // Added blocks are only capacity; the size still counts just the 1000 bytes written at the
    // start.
    EXPECT_EQ(port.m_RxBuffer.Size(), 1000u);
}

TEST(ComPort, StopThreadsWithoutThreadsReturnsAtOnceAndTouchesNothing) {
    InspectedPort port;
    // Six queued bytes and the drain option would make a stop that waits for the buffer to empty
    // use up its 500 ms.
    port.m_dwOptions |= PORT_TX_BUFFER | PORT_DRAIN_ON_CLOSE;
    port.Write("queued", 6);
    // Set by hand, so that a StopThreads that cleared the flag without having any thread to stop
    // would be noticed.
    port.m_bThreadsRun = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.StopThreads(500));
    EXPECT_LT(MillisecondsSince(start), 100);
    EXPECT_TRUE(port.m_bThreadsRun.load());
    EXPECT_EQ(port.m_TxBuffer.Size(), 6u);
}

TEST(ComPort, ThreadsStartOnceAndStopJoined) {
    InspectedPort port;
    // The options are added to the initial ones, which include PORT_WATCH_THREAD, so three threads
    // start.
    port.m_dwOptions |= PORT_RX_THREAD | PORT_TX_THREAD;
    ASSERT_TRUE(port.StartThreads());
    const HANDLE watch = port.m_hWatchThread;
    ASSERT_NE(watch, nullptr);
    EXPECT_NE(port.m_hRxThread, nullptr);
    EXPECT_NE(port.m_hTxThread, nullptr);
    // The watch body finds no port and ends at once with 1.
    EXPECT_EQ(WaitForSingleObject(watch, 5000), DWORD{WAIT_OBJECT_0});
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(watch, &code));
    EXPECT_EQ(code, 1u);

    // The watch thread has already ended, yet a second start is refused and its handle is kept,
    // because StopThreads has not run.
    EXPECT_FALSE(port.StartThreads());
    EXPECT_EQ(port.m_hWatchThread, watch);

    EXPECT_TRUE(port.StopThreads(500));
    EXPECT_EQ(port.m_hWatchThread, nullptr);
    EXPECT_EQ(port.m_hRxThread, nullptr);
    EXPECT_EQ(port.m_hTxThread, nullptr);
    EXPECT_FALSE(port.m_bThreadsRun.load());
}

TEST(ComPort, SuspendedThreadsStillStop) {
    InspectedPort port;
    // Assigned, not added, so the initial PORT_WATCH_THREAD is dropped and only the two buffer
    // threads exist.
    port.m_dwOptions = PORT_TX_THREAD | PORT_RX_THREAD | PORT_START_SUSPENDED | PORT_HIGH_PRIORITY;
    ASSERT_TRUE(port.StartThreads());
    EXPECT_EQ(WaitForSingleObject(port.m_hTxThread, 50), DWORD{WAIT_TIMEOUT});
    const auto start = std::chrono::steady_clock::now();
    // A suspended thread runs no code and cannot notice a stop request, so stopping has to get it
    // running first.
    EXPECT_TRUE(port.StopThreads(500));
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(port.m_hTxThread, nullptr);
}

}  // namespace
