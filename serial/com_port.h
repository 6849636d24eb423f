// CComPort: one serial port, its byte queues and worker threads.
//
// The port is opened by number ("\\.\COMn"), set up with fixed queue sizes and time-outs, and read
// and written either straight or through the two BlockBuffer queues. Worker threads watch the port
// and report what happened to one window by posted messages (wParam = port number).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/winapi/winapi.h"

// Option bits of CComPort::m_dwOptions.
inline constexpr DWORD PORT_WATCH_THREAD = 0x001;     // Open starts the watch thread
inline constexpr DWORD PORT_OVERLAPPED = 0x002;       // overlapped I/O; the watch thread waits for comm events
inline constexpr DWORD PORT_RX_BUFFER = 0x004;        // received bytes are collected in m_RxBuffer
inline constexpr DWORD PORT_TX_BUFFER = 0x008;        // Write queues in m_TxBuffer; the threads send
inline constexpr DWORD PORT_RX_THREAD = 0x010;        // Open starts the receive polling thread
inline constexpr DWORD PORT_TX_THREAD = 0x020;        // Open starts the transmit thread
inline constexpr DWORD PORT_START_SUSPENDED = 0x040;  // worker threads start suspended (see ResumeThreads)
inline constexpr DWORD PORT_HIGH_PRIORITY = 0x080;    // worker threads run above normal priority
inline constexpr DWORD PORT_FLUSH_ON_CLOSE = 0x100;   // Close flushes the port
inline constexpr DWORD PORT_DRAIN_ON_CLOSE = 0x200;   // Close first lets the transmit queue empty, then flushes

// Notifications posted to the message window, wParam = port number.
inline constexpr UINT WM_PORT_RECEIVE = WM_USER + 618;  // 1642, lParam 0
inline constexpr UINT WM_PORT_CTS = WM_USER + 619;      // 1643, lParam 1 when CTS is on
inline constexpr UINT WM_PORT_DSR = WM_USER + 620;      // 1644, lParam 1 when DSR is on
inline constexpr UINT WM_PORT_RING = WM_USER + 621;     // 1645, lParam 1 when RING is on
inline constexpr UINT WM_PORT_RLSD = WM_USER + 622;     // 1646, lParam 1 when the carrier is on
inline constexpr UINT WM_PORT_BREAK = WM_USER + 623;    // 1647, lParam 0
inline constexpr UINT WM_PORT_TXEMPTY = WM_USER + 624;  // 1648, lParam 0
inline constexpr UINT WM_PORT_ERROR = WM_USER + 625;    // 1649, lParam = CE_ error bits
inline constexpr UINT WM_PORT_RXFLAG = WM_USER + 626;   // 1650, lParam 0
inline constexpr UINT WM_PORT_EXTRA1 = WM_USER + 627;   // 1651
inline constexpr UINT WM_PORT_EXTRA2 = WM_USER + 628;   // 1652
inline constexpr UINT WM_PORT_EXTRA3 = WM_USER + 629;   // 1653
inline constexpr UINT WM_PORT_EXTRA4 = WM_USER + 630;   // 1654
inline constexpr UINT WM_PORT_EXTRA5 = WM_USER + 631;   // 1655

class CComPort {
public:
    // The first-in first-out byte queue of a port, a chain of heap blocks appended at the tail and
    // consumed from the head. The data operations do not lock; callers hold m_cs through a
    // CCriticalSectionLock. Size() takes the lock itself.
    class BlockBuffer {
    public:
        // One node of the chain: this header, then m_nCapacity data bytes in the same allocation.
        struct Block {
            std::uint32_t m_nRead;
            std::uint32_t m_nWrite;
            std::uint32_t m_nCapacity;
            Block* m_pNext;

            std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
            const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
            std::uint32_t Unread() const { return m_nWrite - m_nRead; }
            std::uint32_t Room() const { return m_nCapacity - m_nWrite; }
        };

        static constexpr std::uint32_t DEFAULT_MIN_BLOCK_SIZE = 1024;

        explicit BlockBuffer(std::uint32_t minBlockSize = DEFAULT_MIN_BLOCK_SIZE);
        virtual ~BlockBuffer();
        BlockBuffer(const BlockBuffer&) = delete;
        BlockBuffer& operator=(const BlockBuffer&) = delete;

        // Appends n bytes; returns n. If a new block cannot be allocated, std::bad_alloc passes through
        // and the buffer is left exactly as it was.
        std::uint32_t Write(const void* source, std::uint32_t n);
        // Removes up to n bytes from the head into the destination (discards them when it is null);
        // returns the number removed.
        std::uint32_t Read(void* destination, std::uint32_t n);
        // Number of unread bytes; takes m_cs.
        std::uint32_t Size();
        // Links a new empty block of capacity max(n, minimum) at the tail and returns it.
        Block* AppendBlock(std::uint32_t n);
        // Frees every block.
        void Clear();

        // Inspection, for the owner's receive path and for tests. The caller holds m_cs.
        Block* Head() const { return m_pHead; }
        Block* Tail() const { return m_pTail; }
        std::uint32_t MinBlockSize() const { return m_nMinBlockSize; }
        // Records bytes that the owner stored straight into the tail block's free room.
        void CommitToTail(std::uint32_t n);

    private:
        static Block* NewBlock(std::uint32_t capacity);
        static void FreeBlock(Block* block);
        void LinkAtTail(Block* block);

        Block* m_pHead = nullptr;
        Block* m_pTail = nullptr;
        std::uint32_t m_nSize = 0;
        std::uint32_t m_nMinBlockSize;

    public:
        CRITICAL_SECTION m_cs;
    };

    // Sizes of the driver's queues, and of one piece of queued bytes sent at a time.
    static constexpr DWORD QUEUE_SIZE = 4096;
    static constexpr DWORD TX_PIECE = 1024;
    // Write time-outs of an overlapped port: a byte's time on the line at 1200 baud (10 bits,
    // 8.3 ms) rounded up, and a margin, so that a write to a stalled line gives up soon after the
    // frame's own line time instead of holding its thread (the window's, or the parser's that the
    // window waits for) for seconds.
    static constexpr DWORD WRITE_MS_PER_BYTE = 9;
    static constexpr DWORD WRITE_MARGIN_MS = 250;

    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual void Close(DWORD dwWait);
    virtual void Init();
    virtual void Uninit();
    virtual bool OpenDevice();
    virtual bool SetupDevice();
    virtual void Notify(UINT message, LPARAM lParam);
    virtual void NotifyReceive();
    virtual void NotifyDsr();
    virtual void NotifyCts();
    virtual void NotifyBreak();
    virtual void NotifyTxEmpty();
    virtual void NotifyError();
    virtual void NotifyRing();
    virtual void NotifyRlsd();
    virtual void NotifyRxFlag();
    virtual void NotifyExtra1();
    virtual void NotifyExtra4();
    virtual void NotifyExtra2();
    virtual void NotifyExtra3();
    virtual void NotifyExtra5();
    virtual void DispatchCommEvents(DWORD dwMask);
    virtual DWORD WatchOverlapped();
    virtual DWORD WatchPolling();
    virtual DWORD ReceiveLoop();
    virtual DWORD TransmitLoop();

    // ---- The owner's calls ----
    bool Open(DWORD nPortNumber);
    bool IsOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }
    DWORD Read(void* pDest, DWORD n);
    DWORD Write(const void* pSource, DWORD n);
    // Returns once what was written has left the port: the pending write has completed (or given
    // up after its time-out) and the driver's output queue is empty. False when the port is not
    // open or the driver could not empty its queue (a line held up for seconds, a device gone).
    bool Drain();
    DCB* GetState();
    bool SetState(DWORD dwBaudRate, BYTE byParity, BYTE byByteSize, BYTE byStopBits);
    void SetMsgWindow(HWND hWnd) { m_hMsgWnd = hWnd; }

    // ---- Straight port I/O and the transfers the threads use ----
    DWORD ReadPort(void* pDest, DWORD n);
    DWORD WritePort(const void* pSource, DWORD n);
    DWORD ReadToRxBuffer(DWORD n);
    DWORD SendTxBuffer();

    // ---- Worker threads ----
    bool StartThreads();
    bool StopThreads(DWORD dwWait);
    // Lets threads created with PORT_START_SUSPENDED run.
    void ResumeThreads();
    static DWORD WINAPI WatchThreadProc(LPVOID pParam);
    static DWORD WINAPI RxThreadProc(LPVOID pParam);
    static DWORD WINAPI TxThreadProc(LPVOID pParam);

    // Read by the owner and by the worker threads; the owner may change the options before Open.
    std::atomic<DWORD> m_dwOptions;

protected:
    std::atomic<HANDLE> m_hPort;

public:
    DWORD m_nPortNumber;

protected:
    WCHAR m_szPortName[64];
    DCB m_dcb;
    COMMTIMEOUTS m_timeouts;

public:
    // The owner's receive handler enters m_RxBuffer.m_cs and reads the buffer itself.
    BlockBuffer m_RxBuffer;

protected:
    BlockBuffer m_TxBuffer;
    std::atomic<bool> m_bThreadsRun;
    DWORD m_dwEventMask;
    HANDLE m_hWatchThread;
    HANDLE m_hWatchEvent;
    HANDLE m_hRxThread;
    HANDLE m_hRxEvent;
    HANDLE m_hTxThread;
    HANDLE m_hTxEvent;
    std::atomic<HWND> m_hMsgWnd;
    DWORD m_nRxThreshold;
    OVERLAPPED m_ovRead;
    OVERLAPPED m_ovWrite;
    OVERLAPPED m_ovWait;

    // Direct writes from several threads go out one after the other, each from the port's own copy
    // of its bytes, which stays untouched until the write it belongs to has completed.
    CRITICAL_SECTION m_csWrite;
    std::vector<BYTE> m_WriteCopy;
    bool m_bWritePending;
    // Threads created suspended and not yet resumed.
    bool m_bThreadsSuspended;
    // The receiving threads read the port into this buffer of their own, one after the other, and
    // take the receive buffer's lock only to append what came (see ReadToRxBuffer).
    CRITICAL_SECTION m_csReceive;
    std::vector<BYTE> m_RxStaging;

private:
    // The receive step shared by the three collecting places; request(count) is the read size.
    template <class Request>
    void ReceiveStep(Request request);
    // Waits for a thread to end without ever killing it; wakes it again after every wait.
    void JoinThread(HANDLE& hThread, HANDLE hEvent, DWORD dwWait);
    void WakeThreads();
    void WaitForPendingWrite();
    // One trace line for a write and its outcome; keeps the thread's last error.
    void TraceWrite(const void* pSource, DWORD n, BOOL ok, DWORD written) const;
    void CloseSequence(DWORD dwWait);
    // The drain wait before the threads stop, bounded by the progress of the transmit queue.
    void DrainTxBuffer(DWORD dwWait);
};
