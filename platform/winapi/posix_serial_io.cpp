// Reads, writes, draining and the comm-event wait of a serial-port handle, with the Windows
// time-out rules.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/winapi/posix_serial_port.h"
#include "platform/winapi/posix_sync.h"

namespace winapi_posix {

namespace {

using std::chrono::milliseconds;

constexpr DWORD LINE_EVENTS = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;
// The kernel announces neither a drained output queue nor line changes through poll; while one of
// them is awaited the wait looks again after these periods.
constexpr milliseconds LINE_RECHECK{100};
constexpr milliseconds UNREAD_RECHECK{10};

// Time the line needs for n bytes of 10 bits, at least 1 ms.
milliseconds LineTime(int bytes, DWORD baud) {
    const long long ms = baud == 0 ? 1 : static_cast<long long>(bytes) * 10'000 / baud + 1;
    return milliseconds(std::clamp<long long>(ms, 1, 500));
}

std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

bool SerialPort::Read(void* buffer, DWORD n, DWORD* done, DWORD* error) {
    *done = 0;
    Call call(*this);
    *error = call.Entered() ? CheckUsable() : ERROR_INVALID_HANDLE;
    if (*error != ERROR_SUCCESS) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    Waiter waiter(*this, WAKE_READ);
    if (!waiter.Valid()) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    COMMTIMEOUTS t{};
    std::uint64_t aborts = 0;
    {
        std::lock_guard lock(m_mutex);
        t = m_timeouts;
        aborts = m_rxAborts;
    }
    // MAXDWORD/0/0: return at once with what is there. MAXDWORD/MAXDWORD/c: wait up to c for the
    // first byte, then return at once. Otherwise: a total limit of multiplier * n + constant (none
    // when both are 0) and an interval limit that starts at the first byte (none when 0).
    const bool immediate =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool firstByteOnly = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                               t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
    const auto start = SteadyClock::now();
    std::optional<SteadyClock::time_point> totalDeadline;
    if (firstByteOnly) {
        totalDeadline = start + milliseconds(t.ReadTotalTimeoutConstant);
    } else if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        const std::uint64_t total = std::uint64_t{t.ReadTotalTimeoutMultiplier} * n + t.ReadTotalTimeoutConstant;
        totalDeadline = start + milliseconds(total);
    }
    const bool useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
    std::optional<SteadyClock::time_point> intervalDeadline;

    auto* bytes = static_cast<unsigned char*>(buffer);
    bool ok = true;
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing || m_rxAborts != aborts) {
                *error = ERROR_OPERATION_ABORTED;
                ok = false;
                break;
            }
        }
        const ssize_t r = read(m_fd, bytes + *done, n - *done);
        if (r > 0) {
            *done += static_cast<DWORD>(r);
            if (*done == n) {
                break;
            }
            if (useInterval) {
                intervalDeadline = SteadyClock::now() + milliseconds(t.ReadIntervalTimeout);
            }
        } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
            *error = DeviceError(errno);
            ok = false;
            break;
        } else if (r == 0 && HungUp()) {
            *error = ERROR_DEVICE_NOT_CONNECTED;
            ok = false;
            break;
        }
        if (immediate || (firstByteOnly && *done > 0)) {
            break;
        }
        const auto deadline = Earliest(totalDeadline, intervalDeadline);
        if (deadline && SteadyClock::now() >= *deadline) {
            break;
        }
        const PollResult polled = Poll(POLLIN, deadline, waiter);
        if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            *error = ERROR_DEVICE_NOT_CONNECTED;
            ok = false;
            break;
        }
    }
    // Bytes this read left behind count as seen only if they were seen before it.
    int inQueue = 0;
    if (ioctl(m_fd, FIONREAD, &inQueue) == 0) {
        std::lock_guard lock(m_mutex);
        m_rxReported = std::min(m_rxReported, inQueue);
    }
    return ok;
}

bool SerialPort::Write(const void* buffer, DWORD n, DWORD* done, DWORD* error) {
    *done = 0;
    Call call(*this);
    *error = call.Entered() ? CheckUsable() : ERROR_INVALID_HANDLE;
    if (*error != ERROR_SUCCESS) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    std::uint64_t aborts = 0;
    {
        std::lock_guard lock(m_mutex);
        aborts = m_txAborts;  // taken before queueing, so an abort also ends writes still waiting their turn
    }
    std::lock_guard turn(m_writeMutex);
    Waiter waiter(*this, WAKE_WRITE);
    if (!waiter.Valid()) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    COMMTIMEOUTS t{};
    {
        std::lock_guard lock(m_mutex);
        t = m_timeouts;
    }
    std::optional<SteadyClock::time_point> deadline;
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
        const std::uint64_t total = std::uint64_t{t.WriteTotalTimeoutMultiplier} * n + t.WriteTotalTimeoutConstant;
        deadline = SteadyClock::now() + milliseconds(total);
    }

    const auto* bytes = static_cast<const unsigned char*>(buffer);
    bool ok = true;
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing || m_txAborts != aborts) {
                *error = ERROR_OPERATION_ABORTED;
                ok = false;
                break;
            }
        }
        const ssize_t w = write(m_fd, bytes + *done, n - *done);
        if (w > 0) {
            *done += static_cast<DWORD>(w);
            if (*done == n) {
                break;
            }
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            *error = DeviceError(errno);
            ok = false;
            break;
        }
        // A write time-out completes the request with the bytes taken so far, as on Windows.
        if (deadline && SteadyClock::now() >= *deadline) {
            break;
        }
        const PollResult polled = Poll(POLLOUT, deadline, waiter);
        if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            *error = ERROR_DEVICE_NOT_CONNECTED;
            ok = false;
            break;
        }
    }
    if (*done > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_txPending = true;
        }
        Wake(WAKE_EVENT);  // a pending event wait now has an output queue to watch
    }
    return ok;
}

BOOL SerialPort::Flush() {
    Call call(*this);
    DWORD error = call.Entered() ? CheckUsable() : ERROR_INVALID_HANDLE;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    Waiter waiter(*this, WAKE_WRITE);
    std::uint64_t aborts = 0;
    DWORD baud = 0;
    {
        std::lock_guard lock(m_mutex);
        aborts = m_txAborts;
        baud = m_baud;
    }
    // Waits while the output queue drains; a queue that stops shrinking (a peer holding the line
    // with flow control) ends the wait with an error instead of blocking for ever.
    constexpr milliseconds STALL_LIMIT{2000};
    int lastOut = -1;
    auto lastProgress = SteadyClock::now();
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing || m_txAborts != aborts) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            }
        }
        int inQueue = 0;
        int outQueue = 0;
        if (!Queues(&inQueue, &outQueue, &error)) {
            SetLastError(error);
            return FALSE;
        }
        if (outQueue == 0) {
            return TRUE;
        }
        const auto now = SteadyClock::now();
        if (outQueue != lastOut) {
            lastOut = outQueue;
            lastProgress = now;
        } else if (now - lastProgress > STALL_LIMIT) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        Poll(0, now + LineTime(outQueue, baud), waiter);
    }
}

DWORD SerialPort::PendingEvents(DWORD mask, int inQueue, int outQueue) {
    DWORD events = 0;
    if ((mask & EV_RXCHAR) != 0 && inQueue > m_rxReported) {
        events |= EV_RXCHAR;
        m_rxReported = inQueue;
    }
    if ((mask & EV_TXEMPTY) != 0 && m_txPending && outQueue == 0) {
        events |= EV_TXEMPTY;
        m_txPending = false;
    }
    return events;
}

BOOL SerialPort::WaitEvent(DWORD* mask) {
    Call call(*this);
    DWORD error = call.Entered() ? CheckUsable() : ERROR_INVALID_HANDLE;
    if (error == ERROR_SUCCESS && mask == nullptr) {
        error = ERROR_INVALID_PARAMETER;
    }
    Waiter waiter(*this, WAKE_EVENT);
    if (error == ERROR_SUCCESS && !waiter.Valid()) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    std::uint64_t maskChanges = 0;
    DWORD watched = 0;
    if (error == ERROR_SUCCESS) {
        std::lock_guard lock(m_mutex);
        maskChanges = m_maskChanges;
        watched = m_mask;
        if (watched == 0) {
            error = ERROR_INVALID_PARAMETER;  // nothing could ever end the wait
        }
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            }
            if (m_maskChanges != maskChanges) {
                *mask = 0;
                return TRUE;
            }
        }
        int inQueue = 0;
        int outQueue = 0;
        if (!Queues(&inQueue, &outQueue, &error)) {
            SetLastError(error);
            return FALSE;
        }
        const bool watchLines = (watched & LINE_EVENTS) != 0;
        const std::optional<Counters> counters = watchLines ? ReadCounters() : std::nullopt;
        const DWORD modem = watchLines ? ModemLines() : 0;

        DWORD events = 0;
        bool unreadSeen = false;
        bool txWaiting = false;
        DWORD baud = 0;
        {
            std::lock_guard lock(m_mutex);
            events = PendingEvents(watched, inQueue, outQueue);
            if (watchLines) {
                const DWORD changed = modem ^ m_modemSeen;
                DWORD lines = 0;
                lines |= (changed & MS_CTS_ON) != 0 ? EV_CTS : 0;
                lines |= (changed & MS_DSR_ON) != 0 ? EV_DSR : 0;
                lines |= (changed & MS_RLSD_ON) != 0 ? EV_RLSD : 0;
                lines |= (changed & MS_RING_ON) != 0 ? EV_RING : 0;
                if (counters && m_eventCounters) {
                    const Counters& was = *m_eventCounters;
                    lines |= counters->cts != was.cts ? EV_CTS : 0;
                    lines |= counters->dsr != was.dsr ? EV_DSR : 0;
                    lines |= counters->dcd != was.dcd ? EV_RLSD : 0;
                    lines |= counters->rng != was.rng ? EV_RING : 0;
                    lines |= counters->brk != was.brk ? EV_BREAK : 0;
                    const bool lineError = counters->frame != was.frame || counters->overrun != was.overrun ||
                                           counters->parity != was.parity || counters->bufOverrun != was.bufOverrun;
                    lines |= lineError ? EV_ERR : 0;
                }
                lines &= watched;
                if (lines != 0) {
                    m_modemSeen = modem;
                    m_eventCounters = counters;
                    events |= lines;
                }
            }
            unreadSeen = inQueue > 0 && inQueue <= m_rxReported;
            txWaiting = m_txPending && outQueue > 0;
            baud = m_baud;
        }
        if (events != 0) {
            *mask = events;
            return TRUE;
        }
        // Sleep until something can have changed. New bytes wake poll only while none sit unread.
        const short pollEvents = (watched & EV_RXCHAR) != 0 && !unreadSeen ? POLLIN : 0;
        std::optional<SteadyClock::time_point> deadline;
        const auto now = SteadyClock::now();
        if ((watched & EV_RXCHAR) != 0 && unreadSeen) {
            deadline = Earliest(deadline, now + UNREAD_RECHECK);
        }
        if ((watched & EV_TXEMPTY) != 0 && txWaiting) {
            deadline = Earliest(deadline, now + LineTime(outQueue, baud));
        }
        if (watchLines && (m_hasModemLines || counters)) {
            deadline = Earliest(deadline, now + LINE_RECHECK);
        }
        const PollResult polled = Poll(pollEvents, deadline, waiter);
        if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
    }
}

}  // namespace winapi_posix
