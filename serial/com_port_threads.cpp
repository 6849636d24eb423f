// CComPort: worker threads, comm-event dispatch and the notifications posted to the message window.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "serial/com_port.h"

#include "diag/trace.h"

namespace {

// Asked for by the polling bodies when the driver cannot tell how many bytes wait: what the
// overlapped body asks for then (2 x -1 + 64 in 32 bits). A reply at 1200 baud fits many times over,
// and the request fits the free room of an ordinary receive block, so failing passes on a dead
// device reuse one block instead of chaining new ones.
constexpr DWORD RX_UNKNOWN_REQUEST = 62;
constexpr DWORD RX_COUNT_UNKNOWN = 0xFFFFFFFF;

DWORD BoundedRequest(DWORD count) {
    return count == RX_COUNT_UNKNOWN ? RX_UNKNOWN_REQUEST : count;
}

}  // namespace

bool CComPort::StartThreads() {
    if (m_hWatchThread != nullptr || m_hRxThread != nullptr || m_hTxThread != nullptr) {
        return false;
    }
    m_bThreadsRun = true;
    const DWORD options = m_dwOptions;
    const DWORD flags = (options & PORT_START_SUSPENDED) != 0 ? CREATE_SUSPENDED : 0;
    if ((options & PORT_WATCH_THREAD) != 0) {
        m_hWatchThread = CreateThread(nullptr, 0, WatchThreadProc, this, flags, nullptr);
    }
    if ((options & PORT_RX_THREAD) != 0) {
        m_hRxThread = CreateThread(nullptr, 0, RxThreadProc, this, flags, nullptr);
    }
    if ((options & PORT_TX_THREAD) != 0) {
        m_hTxThread = CreateThread(nullptr, 0, TxThreadProc, this, flags, nullptr);
    }
    m_bThreadsSuspended = flags != 0;
    const std::pair<DWORD, HANDLE> threads[] = {
        {PORT_WATCH_THREAD, m_hWatchThread}, {PORT_RX_THREAD, m_hRxThread}, {PORT_TX_THREAD, m_hTxThread}};
    for (const auto& [option, thread] : threads) {
        if ((options & option) == 0) {
            continue;
        }
        if (thread == nullptr) {
            StopThreads(500);
            return false;
        }
        if ((options & PORT_HIGH_PRIORITY) != 0) {
            SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
        }
    }
    return true;
}

void CComPort::ResumeThreads() {
    if (!m_bThreadsSuspended) {
        return;
    }
    for (HANDLE thread : {m_hWatchThread, m_hRxThread, m_hTxThread}) {
        if (thread != nullptr) {
            // ResumeThread gives the count before the call; the thread runs once it reaches 0.
            DWORD previous = 0;
            do {
                previous = ResumeThread(thread);
            } while (previous != static_cast<DWORD>(-1) && previous > 1);
        }
    }
    m_bThreadsSuspended = false;
}

void CComPort::WakeThreads() {
    if ((m_dwOptions & PORT_OVERLAPPED) != 0) {
        SetCommMask(m_hPort, 0);  // completes a pending WaitCommEvent with an empty mask
    }
    PurgeComm(m_hPort, PURGE_RXABORT | PURGE_TXABORT);  // ends a pending read or write
}

void CComPort::JoinThread(HANDLE& hThread, HANDLE hEvent, DWORD dwWait) {
    if (hThread == nullptr) {
        return;
    }
    SetEvent(hEvent);
    // A thread is never killed: it may hold the receive buffer's lock or be inside this object. Every
    // wait of the bodies ends by itself (time-outs of at most a few hundred ms; a write's grows with
    // its length) or is cut short by the wakes, which are repeated after each wait in case the thread
    // began a new wait just after the previous wake.
    DWORD wait = dwWait;
    while (WaitForSingleObject(hThread, wait) == WAIT_TIMEOUT) {
        WakeThreads();
        SetEvent(hEvent);
        wait = std::max<DWORD>(dwWait, 50);
    }
    CloseHandle(hThread);
    hThread = nullptr;
}

void CComPort::DrainTxBuffer(DWORD dwWait) {
    if (m_bThreadsSuspended) {
        return;  // no thread runs that could send the queued bytes
    }
    using Clock = std::chrono::steady_clock;
    DWORD last = m_TxBuffer.Size();
    auto lastProgress = Clock::now();
    while (last != 0) {
        // Gives up once the queue has not shrunk for as long as the line needs to send what the
        // driver holds plus one piece, plus the stop wait: then no thread is sending any more.
        DWORD outQueue = 0;
        COMSTAT stat{};
        DWORD errors = 0;
        if (ClearCommError(m_hPort, &errors, &stat)) {
            outQueue = stat.cbOutQue;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        const DWORD baud = GetCommState(m_hPort, &dcb) && dcb.BaudRate != 0 ? dcb.BaudRate : 1200;
        const auto lineMs =
            (static_cast<unsigned long long>(outQueue) + std::min<DWORD>(last, TX_PIECE)) * 10'000 / baud;
        if (Clock::now() - lastProgress > std::chrono::milliseconds(dwWait + lineMs)) {
            return;
        }
        Sleep(50);
        const DWORD now = m_TxBuffer.Size();
        if (now < last) {
            lastProgress = Clock::now();
        }
        last = now;
    }
}

bool CComPort::StopThreads(DWORD dwWait) {
    if (m_hWatchThread == nullptr && m_hRxThread == nullptr && m_hTxThread == nullptr) {
        return false;
    }
    const DWORD options = m_dwOptions;
    if ((options & PORT_DRAIN_ON_CLOSE) != 0 && (options & PORT_TX_BUFFER) != 0) {
        DrainTxBuffer(dwWait);
    }
    m_bThreadsRun = false;
    WakeThreads();
    ResumeThreads();  // a suspended thread must run to see that it is to end
    JoinThread(m_hWatchThread, m_hWatchEvent, dwWait);
    JoinThread(m_hRxThread, m_hRxEvent, dwWait);
    JoinThread(m_hTxThread, m_hTxEvent, dwWait);
    diag::Trace("thread", "COM{} worker threads joined", m_nPortNumber);
    return true;
}

DWORD WINAPI CComPort::WatchThreadProc(LPVOID pParam) {
    auto* port = static_cast<CComPort*>(pParam);
    diag::SetThreadName("watch");
    diag::Trace("thread", "watch thread of COM{} runs", port->m_nPortNumber);
    return (port->m_dwOptions & PORT_OVERLAPPED) != 0 ? port->WatchOverlapped() : port->WatchPolling();
}

DWORD WINAPI CComPort::RxThreadProc(LPVOID pParam) {
    diag::SetThreadName("receive");
    return static_cast<CComPort*>(pParam)->ReceiveLoop();
}

DWORD WINAPI CComPort::TxThreadProc(LPVOID pParam) {
    diag::SetThreadName("transmit");
    return static_cast<CComPort*>(pParam)->TransmitLoop();
}

template <class Request>
void CComPort::ReceiveStep(Request request) {
    DWORD count = RX_COUNT_UNKNOWN;
    DWORD errors = 0;
    COMSTAT stat{};
    if (IsOpen() && ClearCommError(m_hPort, &errors, &stat)) {
        count = stat.cbInQue;
    }
    if (count == 0) {
        return;
    }
    DWORD compared = count;
    if ((m_dwOptions & PORT_RX_BUFFER) != 0) {
        ReadToRxBuffer(request(count));
        compared = m_RxBuffer.Size();
    }
    if (compared >= m_nRxThreshold) {
        NotifyReceive();
    }
}

void CComPort::DispatchCommEvents(DWORD dwMask) {
    const DWORD options = m_dwOptions;
    if ((dwMask & EV_RXCHAR) != 0 && (options & PORT_RX_THREAD) == 0) {
        ReceiveStep([](DWORD count) -> DWORD { return 2 * count + 64; });
    }
    if ((dwMask & EV_TXEMPTY) != 0) {
        if ((options & PORT_TX_BUFFER) != 0 && (options & PORT_TX_THREAD) == 0 && m_TxBuffer.Size() != 0) {
            SendTxBuffer();
        }
        NotifyTxEmpty();
    }
    if ((dwMask & EV_RXFLAG) != 0) {
        NotifyRxFlag();
    }
    if ((dwMask & EV_CTS) != 0) {
        NotifyCts();
    }
    if ((dwMask & EV_DSR) != 0) {
        NotifyDsr();
    }
    if ((dwMask & EV_RING) != 0) {
        NotifyRing();
    }
    if ((dwMask & EV_RLSD) != 0) {
        NotifyRlsd();
    }
    if ((dwMask & EV_BREAK) != 0) {
        NotifyBreak();
    }
    if ((dwMask & EV_ERR) != 0) {
        NotifyError();
    }
}

DWORD CComPort::WatchOverlapped() {
    if (!IsOpen() || !SetCommMask(m_hPort, m_dwEventMask)) {
        diag::Trace("port", "COM{}: the watch thread cannot set the event mask (code {}) and ends", m_nPortNumber,
                    GetLastError());
        return 1;
    }
    // The trace tells when the event wait starts failing and when it works again, not every pass.
    DWORD failing = ERROR_SUCCESS;
    while (m_bThreadsRun) {
        DWORD mask = 0;
        if (!IsOpen()) {
            break;
        }
        DWORD errors = 0;
        COMSTAT stat{};
        bool waited = false;
        if (!ClearCommError(m_hPort, &errors, &stat) || stat.cbInQue > 0) {
            mask = EV_RXCHAR;
            Sleep(10);
        } else if (waited = true; !WaitCommEvent(m_hPort, &mask, &m_ovWait)) {
            if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
                if (error != failing && m_bThreadsRun) {
                    diag::Trace("port", "COM{}: waiting for comm events fails with code {}", m_nPortNumber, error);
                }
                failing = error;
                Sleep(10);
                continue;
            }
            DWORD unused = 0;
            GetOverlappedResult(m_hPort, &m_ovWait, &unused, TRUE);
        }
        if (waited && failing != ERROR_SUCCESS) {
            diag::Trace("port", "COM{}: comm events come again", m_nPortNumber);
            failing = ERROR_SUCCESS;
        }
        if (mask != 0) {
            DispatchCommEvents(mask);
        } else if ((m_dwOptions & PORT_TX_BUFFER) != 0 && (m_dwOptions & PORT_TX_THREAD) == 0 &&
                   m_TxBuffer.Size() != 0) {
            SendTxBuffer();
        }
    }
    return 0;
}

DWORD CComPort::WatchPolling() {
    if (!IsOpen()) {
        return 1;
    }
    while (m_bThreadsRun && IsOpen()) {
        const DWORD result = WaitForSingleObject(m_hWatchEvent, 50);
        if (!m_bThreadsRun) {
            break;
        }
        if (result == WAIT_OBJECT_0) {
            while ((m_dwOptions & PORT_TX_BUFFER) != 0 && m_TxBuffer.Size() != 0) {
                SendTxBuffer();
            }
            ResetEvent(m_hWatchEvent);
        } else if (result == WAIT_TIMEOUT) {
            ReceiveStep(BoundedRequest);
            if ((m_dwOptions & PORT_TX_BUFFER) != 0 && m_TxBuffer.Size() != 0) {
                SendTxBuffer();
            }
        }
    }
    return 0;
}

DWORD CComPort::ReceiveLoop() {
    while (m_bThreadsRun) {
        Sleep(50);
        ReceiveStep(BoundedRequest);
    }
    return 0;
}

DWORD CComPort::TransmitLoop() {
    while (m_bThreadsRun) {
        const DWORD result = WaitForSingleObject(m_hTxEvent, 200);
        while (m_bThreadsRun && m_TxBuffer.Size() != 0) {
            SendTxBuffer();
        }
        if (result == WAIT_OBJECT_0) {
            ResetEvent(m_hTxEvent);
        }
    }
    return 0;
}

void CComPort::Notify(UINT message, LPARAM lParam) {
    if (message != WM_PORT_RECEIVE && diag::TraceOn()) {
        static constexpr const char* kNames[] = {"CTS",    "DSR",    "RING",   "RLSD",   "BREAK",  "TXEMPTY", "ERROR",
                                                 "RXFLAG", "EXTRA1", "EXTRA2", "EXTRA3", "EXTRA4", "EXTRA5"};
        const UINT index = message - WM_PORT_CTS;
        diag::Trace("port", "COM{} notification {} ({}) lParam {}", m_nPortNumber, message,
                    index < std::size(kNames) ? kNames[index] : "?", lParam);
    }
    const HWND window = m_hMsgWnd;
    if (window != nullptr && IsWindow(window)) {
        PostMessageW(window, message, static_cast<WPARAM>(m_nPortNumber), lParam);
    }
}

namespace {

DWORD ModemStatusOf(HANDLE port, bool open) {
    DWORD status = 0;
    if (!open || !GetCommModemStatus(port, &status)) {
        status = 0;
    }
    return status;
}

}  // namespace

void CComPort::NotifyReceive() {
    Notify(WM_PORT_RECEIVE, 0);
}

void CComPort::NotifyDsr() {
    Notify(WM_PORT_DSR, (ModemStatusOf(m_hPort, IsOpen()) & MS_DSR_ON) != 0 ? 1 : 0);
}

void CComPort::NotifyCts() {
    Notify(WM_PORT_CTS, (ModemStatusOf(m_hPort, IsOpen()) & MS_CTS_ON) != 0 ? 1 : 0);
}

void CComPort::NotifyBreak() {
    ClearCommBreak(m_hPort);
    Notify(WM_PORT_BREAK, 0);
}

void CComPort::NotifyTxEmpty() {
    Notify(WM_PORT_TXEMPTY, 0);
}

void CComPort::NotifyError() {
    DWORD errors = 0;
    if (!IsOpen() || !ClearCommError(m_hPort, &errors, nullptr)) {
        errors = 0;
    }
    Notify(WM_PORT_ERROR, static_cast<LPARAM>(errors));
}

void CComPort::NotifyRing() {
    Notify(WM_PORT_RING, (ModemStatusOf(m_hPort, IsOpen()) & MS_RING_ON) != 0 ? 1 : 0);
}

void CComPort::NotifyRlsd() {
    Notify(WM_PORT_RLSD, (ModemStatusOf(m_hPort, IsOpen()) & MS_RLSD_ON) != 0 ? 1 : 0);
}

void CComPort::NotifyRxFlag() {
    Notify(WM_PORT_RXFLAG, 0);
}

void CComPort::NotifyExtra1() {
    Notify(WM_PORT_EXTRA1, 0);
}

void CComPort::NotifyExtra4() {
    Notify(WM_PORT_EXTRA4, 0);
}

void CComPort::NotifyExtra2() {
    Notify(WM_PORT_EXTRA2, 0);
}

void CComPort::NotifyExtra3() {
    Notify(WM_PORT_EXTRA3, 0);
}

void CComPort::NotifyExtra5() {
    Notify(WM_PORT_EXTRA5, 0);
}
