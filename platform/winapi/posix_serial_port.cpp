// Life cycle, waiting and wake-ups of a serial-port handle, and the calls that need no I/O.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/winapi/posix_serial_port.h"

namespace winapi_posix {

namespace {

// One wake-up descriptor per thread: a thread waits inside one call at a time.
class ThreadWakeFd {
public:
    // Non-blocking mode is what lets Drain stop at an empty counter. If eventfd fails, the
    // descriptor is -1 and Waiter registers nothing.
    ThreadWakeFd() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ThreadWakeFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    ThreadWakeFd(const ThreadWakeFd&) = delete;
    ThreadWakeFd& operator=(const ThreadWakeFd&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Created on the thread's first wait and closed when the thread ends, so waiting calls need not
// open a descriptor each time.
int WakeFdOfThisThread() {
    thread_local ThreadWakeFd wake;
    return wake.Fd();
}

// A read returns the whole count and resets it to zero, so the next one fails with EAGAIN and ends
// the loop. On a blocking descriptor it would hang there.
void Drain(int fd) {
    eventfd_t value = 0;
    while (eventfd_read(fd, &value) == 0) {
    }
}

// DeviceError tests these before the general mapping: ENXIO on an open port gives
// ERROR_DEVICE_NOT_CONNECTED, while ErrorFromErrno makes it ERROR_FILE_NOT_FOUND.
bool IsDeviceGoneErrno(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE;
}

}  // namespace

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
        case ELOOP:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return ERROR_ACCESS_DENIED;
        case EINVAL:
        case ENOTTY:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
        case EMFILE:
        case ENFILE:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Counts the call as running unless closing has begun. Test and increment share one lock, so
// Closing either sees the call in m_calls or keeps it out.
SerialPort::Call::Call(SerialPort& port) : m_port(port) {
    std::lock_guard lock(port.m_mutex);
    if (!port.m_closing) {
        ++port.m_calls;
        m_entered = true;
    }
}

SerialPort::Call::~Call() {
    if (m_entered) {
        std::lock_guard lock(m_port.m_mutex);
        // The last call to leave releases Closing, which waits for this count before it closes the
        // descriptor.
        if (--m_port.m_calls == 0) {
            m_port.m_idle.notify_all();
        }
    }
}

SerialPort::Waiter::Waiter(SerialPort& port, unsigned kinds) : m_port(port), m_fd(WakeFdOfThisThread()) {
    if (m_fd < 0) {
        return;
    }
    // Clears signals left from an earlier wait. It has to come before registration, as a drain
    // afterwards could swallow a genuine wake-up.
    Drain(m_fd);
    std::lock_guard lock(port.m_mutex);
    port.m_waiters.emplace_back(m_fd, kinds);
}

SerialPort::Waiter::~Waiter() {
    if (m_fd < 0) {
        return;
    }
    {
        // Wake writes under the same mutex, so once the entry is gone no further signal can arrive
        // and the drain below leaves the descriptor empty for the thread's next wait.
        std::lock_guard lock(m_port.m_mutex);
        auto& waiters = m_port.m_waiters;
        auto it = std::find_if(waiters.begin(), waiters.end(), [this](auto& w) { return w.first == m_fd; });
        if (it != waiters.end()) {
            waiters.erase(it);
        }
    }
    Drain(m_fd);
}

// Whether the device has modem lines is found out once, by trying TIOCMGET; ModemLines relies on
// the answer. A probe handle skips this and the baselines.
SerialPort::SerialPort(int fd, bool probe)
    : m_probe(probe), m_fd(fd), m_hasModemLines([&] {
          int lines = 0;
          return !probe && ioctl(fd, TIOCMGET, &lines) == 0;
      }()) {
    if (!probe) {
        // Sets the starting point for later comparisons, so that errors and line changes from
        // before the open are not reported as new.
        m_eventCounters = ReadCounters();
        // The two histories are kept apart: ClearError advances this one and the event wait the
        // other, so a break reported by one is still reported by the other.
        m_errorCounters = m_eventCounters;
        m_modemSeen = ModemLines();
        m_baud = LineBaudRate(fd);
    }
}

SerialPort::~SerialPort() {
    // Closing leaves -1 behind, so the descriptor is not closed twice.
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// The order matters: the flag keeps new calls out, the wake-up makes sleeping ones notice it, and
// the descriptor is closed only when none is left. Closed earlier, its number could be reused and
// a running call would act on another file. It must not run inside a Call on the same port, which
// would wait for itself.
void SerialPort::Closing() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    Wake(WAKE_READ | WAKE_WRITE | WAKE_EVENT);
    int fd = -1;
    {
        std::unique_lock lock(m_mutex);
        // The wait releases m_mutex, which the calls need in order to finish.
        m_idle.wait(lock, [this] { return m_calls == 0; });
        fd = m_fd;
        m_fd = -1;
    }
    if (fd >= 0) {
        close(fd);  // also releases the lock on the device
    }
}

// Takes m_mutex itself, so callers change the state first, release the lock and then wake. A
// signal stays in the eventfd until drained, so it also reaches a thread that has not yet entered
// poll.
void SerialPort::Wake(unsigned kinds) {
    std::lock_guard lock(m_mutex);
    for (const auto& [fd, waiterKinds] : m_waiters) {
        if ((waiterKinds & kinds) != 0) {
            eventfd_write(fd, 1);
        }
    }
}

// Reads only the remembered state; HungUp is the one that asks the device.
DWORD SerialPort::DeviceGone() {
    std::lock_guard lock(m_mutex);
    return m_gone ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
}

// Loss of the device is remembered in m_gone, so later calls report it without a new failure;
// other errors leave no trace.
DWORD SerialPort::DeviceError(int err) {
    if (IsDeviceGoneErrno(err)) {
        std::lock_guard lock(m_mutex);
        m_gone = true;
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    return ErrorFromErrno(err);
}

bool SerialPort::HungUp() {
    // poll reports hang-up, error and invalid descriptor even when no events are requested, and a
    // timeout of 0 makes this a mere look.
    pollfd p{m_fd, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        std::lock_guard lock(m_mutex);
        m_gone = true;
    }
    std::lock_guard lock(m_mutex);
    // Returns the remembered state, so a device once found gone stays gone even if poll now shows
    // nothing.
    return m_gone;
}

// Sleeps on the device and the thread's wake-up descriptor together. It may return with nothing to
// report, so callers check their own conditions again in a loop.
SerialPort::PollResult SerialPort::Poll(short events, std::optional<SteadyClock::time_point> deadline, Waiter& waiter) {
    int timeout = -1;
    if (deadline) {
        const auto left = *deadline - SteadyClock::now();
        // Rounded up, so that a wait never ends before its deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // With 1.2 ms left the timeout is 2 ms; a deadline already past gives 0. The cap of one
        // day keeps the value within an int, and a caller's loop simply waits again.
        timeout = static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000));
    }
    pollfd fds[2] = {{m_fd, events, 0}, {waiter.Fd(), POLLIN, 0}};
    PollResult result;
    // A timeout or an interrupted poll leaves the result without events, which callers treat as a
    // reason to look again.
    if (poll(fds, 2, timeout) > 0) {
        result.revents = fds[0].revents;
        if ((fds[1].revents & POLLIN) != 0) {
            // The signal is used up here, otherwise the next Poll would return at once. The reason
            // for it is in the abort counters, the mask counter or m_closing.
            Drain(waiter.Fd());
            result.woken = true;
        }
    }
    if ((result.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        std::lock_guard lock(m_mutex);
        m_gone = true;
    }
    return result;
}

DWORD SerialPort::Queues(int* inQueue, int* outQueue) {
    // Asked first, so that a hang-up is reported as such and not hidden behind queue sizes. The
    // sizes are valid only on ERROR_SUCCESS.
    if (HungUp()) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (ioctl(m_fd, FIONREAD, inQueue) != 0 || ioctl(m_fd, TIOCOUTQ, outQueue) != 0) {
        return DeviceError(errno);
    }
    return ERROR_SUCCESS;
}

// The values are running totals, compared only for inequality with an earlier reading, so their
// size does not matter. Drivers without such counters give nullopt.
std::optional<SerialPort::Counters> SerialPort::ReadCounters() {
    serial_icounter_struct ic{};
    if (ioctl(m_fd, TIOCGICOUNT, &ic) != 0) {
        return std::nullopt;
    }
    Counters c;
    c.cts = ic.cts;
    c.dsr = ic.dsr;
    c.rng = ic.rng;
    c.dcd = ic.dcd;
    c.frame = ic.frame;
    c.overrun = ic.overrun;
    c.parity = ic.parity;
    c.brk = ic.brk;
    c.bufOverrun = ic.buf_overrun;
    return c;
}

DWORD SerialPort::ModemLines() {
    int lines = 0;
    if (!m_hasModemLines || ioctl(m_fd, TIOCMGET, &lines) != 0) {
        return 0;  // pseudo-terminals have no modem lines
    }
    DWORD status = 0;
    // With TIOCM_CTS and TIOCM_CD set, the result is MS_CTS_ON | MS_RLSD_ON; carrier detect is
    // called RLSD on the Windows side.
    status |= (lines & TIOCM_CTS) != 0 ? MS_CTS_ON : 0;
    status |= (lines & TIOCM_DSR) != 0 ? MS_DSR_ON : 0;
    status |= (lines & TIOCM_RI) != 0 ? MS_RING_ON : 0;
    status |= (lines & TIOCM_CD) != 0 ? MS_RLSD_ON : 0;
    return status;
}

DWORD SerialPort::Setup(DWORD /*inQueue*/, DWORD /*outQueue*/) {
    // The kernel sizes its own queues; the request is accepted as Windows drivers accept most sizes.
    return Enter(Needs::Device, [] { return ERROR_SUCCESS; });
}

DWORD SerialPort::GetTimeouts(COMMTIMEOUTS* timeouts) {
    return Enter(Needs::Device, [&] {
        if (timeouts == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        std::lock_guard lock(m_mutex);
        *timeouts = m_timeouts;
        return ERROR_SUCCESS;
    });
}

DWORD SerialPort::SetTimeouts(const COMMTIMEOUTS* timeouts) {
    return Enter(Needs::Device, [&] {
        if (timeouts == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        std::lock_guard lock(m_mutex);
        // Requests already running keep the copy they took at their start.
        m_timeouts = *timeouts;
        return ERROR_SUCCESS;
    });
}

// Aborts come first and clearing second. An unknown flag rejects the whole call before either has
// begun.
DWORD SerialPort::Purge(DWORD flags) {
    return Enter(Needs::Handle, [&] {
        if ((flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        // Aborts end the pending requests even on a device that is gone.
        {
            std::lock_guard lock(m_mutex);
            // Counters need no reset: each request compares with the value it started from, so a
            // purge ends those already pending and leaves later ones alone.
            m_rxAborts += (flags & PURGE_RXABORT) != 0 ? 1 : 0;
            m_txAborts += (flags & PURGE_TXABORT) != 0 ? 1 : 0;
        }
        // Follows the increments, because a request woken before them would find nothing changed
        // and go back to sleep.
        Wake(((flags & PURGE_RXABORT) != 0 ? WAKE_READ : 0u) | ((flags & PURGE_TXABORT) != 0 ? WAKE_WRITE : 0u));
        if (const DWORD error = DeviceGone(); error != ERROR_SUCCESS) {
            return error;
        }
        if ((flags & PURGE_TXCLEAR) != 0) {
            // Discards only what the driver still counts as unsent. A pseudo-terminal counts its bytes
            // as sent at once (its output queue reads 0), yet its flush would drop those the far end
            // has not read yet: the last frame before a Close would be lost.
            int inQueue = 0;
            int outQueue = 0;
            if (const DWORD error = Queues(&inQueue, &outQueue); error != ERROR_SUCCESS) {
                return error;
            }
            if (outQueue > 0 && tcflush(m_fd, TCOFLUSH) != 0) {
                return DeviceError(errno);
            }
        }
        if ((flags & PURGE_RXCLEAR) != 0) {
            if (tcflush(m_fd, TCIFLUSH) != 0) {
                return DeviceError(errno);
            }
            std::lock_guard lock(m_mutex);
            // The queue is empty again. A leftover count of 8 would keep the next 8 bytes from
            // raising EV_RXCHAR.
            m_rxReported = 0;
        }
        return ERROR_SUCCESS;
    });
}

// Reports which line errors occurred since the previous call, together with the current queue
// sizes; either output may be null.
DWORD SerialPort::ClearError(DWORD* errors, COMSTAT* stat) {
    return Enter(Needs::Device, [&] {
        int inQueue = 0;
        int outQueue = 0;
        if (const DWORD error = Queues(&inQueue, &outQueue); error != ERROR_SUCCESS) {
            return error;
        }
        DWORD bits = 0;
        if (auto now = ReadCounters()) {
            std::lock_guard lock(m_mutex);
            if (m_errorCounters) {
                const Counters& was = *m_errorCounters;
                bits |= now->frame != was.frame ? CE_FRAME : 0;
                bits |= now->overrun != was.overrun ? CE_OVERRUN : 0;
                bits |= now->parity != was.parity ? CE_RXPARITY : 0;
                bits |= now->brk != was.brk ? CE_BREAK : 0;
                bits |= now->bufOverrun != was.bufOverrun ? CE_RXOVER : 0;
            }
            // Moving the baseline makes each error show up once, even when the caller passed no
            // place for the bits.
            m_errorCounters = now;
        }
        if (errors != nullptr) {
            *errors = bits;
        }
        if (stat != nullptr) {
            *stat = COMSTAT{};
            stat->cbInQue = static_cast<DWORD>(inQueue);
            stat->cbOutQue = static_cast<DWORD>(outQueue);
        }
        return ERROR_SUCCESS;
    });
}

// The new mask takes effect even if the device is gone; the error is returned only after it has
// been stored and any pending wait released.
DWORD SerialPort::SetMask(DWORD mask) {
    return Enter(Needs::Handle, [&] {
        // A new mask starts a new history: what was there before is not reported.
        int inQueue = 0;
        const bool haveQueue = ioctl(m_fd, FIONREAD, &inQueue) == 0;
        auto counters = ReadCounters();
        const DWORD modem = ModemLines();
        {
            // Mask, change number and baselines change under one lock, so a wait never compares
            // the new mask with the old history.
            std::lock_guard lock(m_mutex);
            m_mask = mask;
            ++m_maskChanges;
            m_rxReported = haveQueue ? inQueue : 0;
            m_eventCounters = counters;
            m_modemSeen = modem;
        }
        // Ends a pending WaitCommEvent with an empty mask, also on a device that is gone.
        Wake(WAKE_EVENT);
        return DeviceGone();
    });
}

DWORD SerialPort::GetMask(DWORD* mask) {
    return Enter(Needs::Device, [&] {
        if (mask == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        std::lock_guard lock(m_mutex);
        *mask = m_mask;
        return ERROR_SUCCESS;
    });
}

DWORD SerialPort::ModemStatus(DWORD* status) {
    return Enter(Needs::Device, [&] {
        if (status == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        // ModemLines answers a failure with 0, which looks like all lines being off, so a hang-up
        // has to be ruled out first.
        if (HungUp()) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        *status = ModemLines();
        return ERROR_SUCCESS;
    });
}

DWORD SerialPort::ClearBreak() {
    return Enter(Needs::Device, [&] {
        if (ioctl(m_fd, TIOCCBRK) != 0 && IsDeviceGoneErrno(errno)) {
            // Going through DeviceError also records the loss for later calls.
            return DeviceError(errno);
        }
        return ERROR_SUCCESS;  // a pseudo-terminal has no break state to clear
    });
}

}  // namespace winapi_posix
