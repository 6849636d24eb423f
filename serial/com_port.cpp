// CComPort: life cycle, opening and closing, line settings and port I/O.
#include <algorithm>
#include <cstring>

#include "serial/com_port.h"

#include "diag/trace.h"

CComPort::CComPort()
    : m_RxBuffer(BlockBuffer::DEFAULT_MIN_BLOCK_SIZE), m_TxBuffer(BlockBuffer::DEFAULT_MIN_BLOCK_SIZE) {
    InitializeCriticalSection(&m_csWrite);
    InitializeCriticalSection(&m_csReceive);
    CComPort::Init();
    m_dwOptions = PORT_WATCH_THREAD | PORT_OVERLAPPED;
}

CComPort::~CComPort() {
    if (IsOpen()) {
        CloseSequence(500);
    } else {
        StopThreads(500);  // threads started without a port must not outlive the object either
    }
    CComPort::Uninit();
    DeleteCriticalSection(&m_csReceive);
    DeleteCriticalSection(&m_csWrite);
    // m_TxBuffer, then m_RxBuffer, are destroyed after this body, in reverse order of declaration.
}

void CComPort::Init() {
    m_hPort = INVALID_HANDLE_VALUE;
    m_nPortNumber = 0xFFFFFFFF;
    std::memset(m_szPortName, 0, sizeof(m_szPortName));
    std::memset(&m_dcb, 0, sizeof(m_dcb));
    m_dcb.DCBlength = sizeof(DCB);
    std::memset(&m_timeouts, 0, sizeof(m_timeouts));
    m_bThreadsRun = false;
    m_dwEventMask = EV_RXCHAR | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;  // 0x1FD
    m_hWatchThread = nullptr;
    m_hRxThread = nullptr;
    m_hTxThread = nullptr;
    m_hMsgWnd = nullptr;
    m_nRxThreshold = 0;
    m_ovRead = OVERLAPPED{};
    m_ovWrite = OVERLAPPED{};
    m_ovWait = OVERLAPPED{};
    m_bWritePending = false;
    m_bThreadsSuspended = false;
    // Manual-reset, unnamed, not signalled; they live as long as the object.
    m_ovRead.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_ovWrite.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_ovWait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hWatchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hRxEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hTxEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void CComPort::Uninit() {
    for (HANDLE* event :
         {&m_ovRead.hEvent, &m_ovWrite.hEvent, &m_ovWait.hEvent, &m_hWatchEvent, &m_hRxEvent, &m_hTxEvent}) {
        if (*event != nullptr) {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
}

bool CComPort::Open(DWORD nPortNumber) {
    if (IsOpen()) {
        Close(500);
    }
    if (nPortNumber < 1 || nPortNumber > 1024) {
        return false;
    }
    m_nPortNumber = nPortNumber;
    wsprintfW(m_szPortName, L"\\\\.\\COM%d", static_cast<int>(nPortNumber));
    // The error code of the step that failed; closing again must not replace it.
    auto fail = [this](const char* step) {
        const DWORD error = GetLastError();
        diag::Trace("port", "open COM{} failed at {}: code {}", m_nPortNumber, step, error);
        if (IsOpen()) {
            Close(500);
        }
        SetLastError(error);
        return false;
    };
    if (!OpenDevice()) {
        return fail("CreateFile");
    }
    if (!SetupDevice()) {
        return fail("set-up");
    }
    if ((m_dwOptions & (PORT_WATCH_THREAD | PORT_RX_THREAD | PORT_TX_THREAD)) != 0 && !StartThreads()) {
        return fail("thread start");
    }
    diag::Trace("port", "COM{} open", m_nPortNumber);
    return true;
}

bool CComPort::OpenDevice() {
    if (IsOpen()) {
        Close(500);
    }
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | ((m_dwOptions & PORT_OVERLAPPED) != 0 ? FILE_FLAG_OVERLAPPED : 0);
    m_hPort = CreateFileW(m_szPortName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    return IsOpen();
}

bool CComPort::SetupDevice() {
    if (!IsOpen()) {
        return false;
    }
    if (!SetupComm(m_hPort, QUEUE_SIZE, QUEUE_SIZE)) {
        return false;
    }
    if (!GetCommTimeouts(m_hPort, &m_timeouts)) {
        return false;
    }
    const bool overlapped = (m_dwOptions & PORT_OVERLAPPED) != 0;
    m_timeouts.ReadIntervalTimeout = 100;
    m_timeouts.ReadTotalTimeoutMultiplier = 0;
    m_timeouts.ReadTotalTimeoutConstant = overlapped ? 500 : 250;
    m_timeouts.WriteTotalTimeoutMultiplier = overlapped ? WRITE_MS_PER_BYTE : 0;
    m_timeouts.WriteTotalTimeoutConstant = overlapped ? WRITE_MARGIN_MS : 250;
    if (!SetCommTimeouts(m_hPort, &m_timeouts)) {
        return false;
    }
    return PurgeComm(m_hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != FALSE;
}

void CComPort::Close(DWORD dwWait) {
    CloseSequence(dwWait);
}

void CComPort::CloseSequence(DWORD dwWait) {
    if (!IsOpen()) {
        return;
    }
    StopThreads(dwWait);
    if ((m_dwOptions & (PORT_FLUSH_ON_CLOSE | PORT_DRAIN_ON_CLOSE)) != 0) {
        FlushFileBuffers(m_hPort);
    }
    PurgeComm(m_hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // The abort above has ended a pending write; its bytes are released only once it completed.
    CCriticalSectionLock lock(m_csWrite);
    WaitForPendingWrite();
    CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
    diag::Trace("port", "COM{} closed", m_nPortNumber);
}

DWORD CComPort::ReadPort(void* pDest, DWORD n) {
    if (!IsOpen() || n == 0) {
        return 0;
    }
    DWORD errors = 0;
    COMSTAT stat{};
    if (ClearCommError(m_hPort, &errors, &stat) && errors != 0) {
        PurgeComm(m_hPort, PURGE_RXABORT);
    }
    DWORD read = 0;
    if ((m_dwOptions & PORT_OVERLAPPED) == 0) {
        ReadFile(m_hPort, pDest, n, &read, nullptr);
        return read;
    }
    // A read that Close, StopThreads or PurgeComm aborted, or that failed, still reports the bytes
    // it had taken from the driver: they are handed on like those of any read, never dropped.
    if (!ReadFile(m_hPort, pDest, n, &read, &m_ovRead) && GetLastError() == ERROR_IO_PENDING) {
        GetOverlappedResult(m_hPort, &m_ovRead, &read, TRUE);
    }
    return read;
}

void CComPort::WaitForPendingWrite() {
    if (m_bWritePending) {
        DWORD written = 0;
        if (!GetOverlappedResult(m_hPort, &m_ovWrite, &written, TRUE) || written != m_WriteCopy.size()) {
            diag::Trace("port", "write of {} finished with {} of {} bytes, code {}", diag::HexBytes{m_WriteCopy},
                        written, m_WriteCopy.size(), GetLastError());
        }
        m_bWritePending = false;
    }
}

DWORD CComPort::WritePort(const void* pSource, DWORD n) {
    CCriticalSectionLock lock(m_csWrite);
    if (!IsOpen() || n == 0) {
        return 0;
    }
    DWORD errors = 0;
    if (ClearCommError(m_hPort, &errors, nullptr) && errors != 0) {
        PurgeComm(m_hPort, PURGE_TXABORT);
    }
    DWORD written = 0;
    if ((m_dwOptions & PORT_OVERLAPPED) == 0) {
        const BOOL ok = WriteFile(m_hPort, pSource, n, &written, nullptr);
        TraceWrite(pSource, n, ok, written);
        return written;
    }
    // m_ovWrite and the copy are reused only after the previous write has completed; the caller's
    // bytes may be gone as soon as this returns, so the port writes from its own copy.
    WaitForPendingWrite();
    const auto* bytes = static_cast<const BYTE*>(pSource);
    m_WriteCopy.assign(bytes, bytes + n);
    const BOOL ok = WriteFile(m_hPort, m_WriteCopy.data(), n, &written, &m_ovWrite);
    TraceWrite(pSource, n, ok, written);
    if (ok) {
        return written;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return 0;
    }
    m_bWritePending = true;
    return written;
}

bool CComPort::Drain() {
    CCriticalSectionLock lock(m_csWrite);
    if (!IsOpen()) {
        return false;
    }
    WaitForPendingWrite();
    return FlushFileBuffers(m_hPort) != FALSE;
}

void CComPort::TraceWrite(const void* pSource, DWORD n, BOOL ok, DWORD written) const {
    if (!diag::TraceOn()) {
        return;
    }
    const DWORD error = GetLastError();
    const diag::HexBytes bytes{{static_cast<const std::uint8_t*>(pSource), n}};
    if (ok != FALSE && written == n) {
        diag::Trace("port", "COM{} write {}", m_nPortNumber, bytes);
    } else if (ok == FALSE && error == ERROR_IO_PENDING) {
        diag::Trace("port", "COM{} write {} (pending)", m_nPortNumber, bytes);
    } else if (ok != FALSE) {
        diag::Trace("port", "COM{} write {} TIMED OUT: {} of {} bytes went out", m_nPortNumber, bytes, written, n);
    } else {
        diag::Trace("port", "COM{} write {} FAILED: code {}", m_nPortNumber, bytes, error);
    }
    SetLastError(error);
}

DWORD CComPort::Read(void* pDest, DWORD n) {
    if ((m_dwOptions & PORT_RX_BUFFER) != 0) {
        CCriticalSectionLock lock(m_RxBuffer.m_cs);
        return m_RxBuffer.Read(pDest, n);
    }
    return ReadPort(pDest, n);
}

DWORD CComPort::Write(const void* pSource, DWORD n) {
    const DWORD options = m_dwOptions;
    if ((options & PORT_TX_BUFFER) == 0) {
        return WritePort(pSource, n);
    }
    CCriticalSectionLock lock(m_TxBuffer.m_cs);
    m_TxBuffer.Write(pSource, n);
    if ((options & PORT_TX_THREAD) != 0 || (options & PORT_OVERLAPPED) == 0) {
        SetEvent(m_hWatchEvent);
    } else {
        // Ends the watch thread's pending WaitCommEvent with an empty mask; it then sends.
        SetCommMask(m_hPort, m_dwEventMask);
    }
    return 0;
}

DWORD CComPort::ReadToRxBuffer(DWORD n) {
    // A port read lasts up to its total time-out (500 ms), and under a stream of bytes it always
    // does. Holding the receive buffer's lock that long made the window thread's Read wait as long,
    // so the port is read into the receiving thread's own buffer and the lock is taken only to
    // append. The receiving threads still read one after the other, so bytes keep their order.
    CCriticalSectionLock receiving(m_csReceive);
    if (n == 0) {
        return 0;
    }
    if (m_RxStaging.size() < n) {
        m_RxStaging.resize(n);
    }
    const DWORD r = ReadPort(m_RxStaging.data(), n);
    CCriticalSectionLock lock(m_RxBuffer.m_cs);
    // The block is still chosen by the request (room greater than n, else a new block of at least
    // n), as when the port was read straight into it: the buffer grows in the same steps, and a
    // request bounded by the polling bodies still reuses one ordinary block on a dead device.
    BlockBuffer::Block* block = m_RxBuffer.Tail();
    if (block == nullptr || block->Room() <= n) {
        block = m_RxBuffer.AppendBlock(n);  // the old tail's free room stays empty
    }
    std::memcpy(block->Data() + block->m_nWrite, m_RxStaging.data(), r);
    m_RxBuffer.CommitToTail(r);
    return r;
}

DWORD CComPort::SendTxBuffer() {
    if ((m_dwOptions & PORT_OVERLAPPED) != 0) {
        CCriticalSectionLock lock(m_TxBuffer.m_cs);
        if (m_TxBuffer.Size() == 0) {
            return 0;
        }
        BlockBuffer::Block* head = m_TxBuffer.Head();
        const DWORD k = std::min<DWORD>(head->Unread(), TX_PIECE);
        WritePort(head->Data() + head->m_nRead, k);
        m_TxBuffer.Read(nullptr, k);
        return k;
    }
    BYTE staging[TX_PIECE];
    DWORD staged = 0;
    {
        CCriticalSectionLock lock(m_TxBuffer.m_cs);
        staged = m_TxBuffer.Read(staging, TX_PIECE);
    }
    DWORD done = 0;
    while (done < staged) {
        const DWORD written = WritePort(staging + done, staged - done);
        if (written == 0) {
            break;  // the rest of the piece is dropped
        }
        done += written;
    }
    return staged;
}

DCB* CComPort::GetState() {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DCB dcb = m_dcb;
    if (!GetCommState(m_hPort, &dcb)) {
        return nullptr;
    }
    m_dcb = dcb;
    return &m_dcb;
}

bool CComPort::SetState(DWORD dwBaudRate, BYTE byParity, BYTE byByteSize, BYTE byStopBits) {
    DCB* dcb = GetState();
    if (dcb == nullptr) {
        return false;
    }
    dcb->BaudRate = dwBaudRate;
    dcb->Parity = byParity;
    dcb->ByteSize = byByteSize;
    dcb->StopBits = byStopBits;
    return SetCommState(m_hPort, dcb) != FALSE;
}
