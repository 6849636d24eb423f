// Reads, writes, draining and the comm-event wait of a serial-port handle; the time-out rules
// themselves are in serial_timeouts.cpp.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/winapi/posix_serial_port.h"
#include "platform/winapi/serial_timeouts.h"

namespace winapi_posix {

namespace {

using std::chrono::milliseconds;

// WaitForEvent samples the modem lines and error counters only when its mask holds one of these
// bits; EV_RXCHAR and EV_TXEMPTY are decided from the queue sizes instead.
constexpr DWORD LINE_EVENTS = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;
// The kernel announces neither a drained output queue nor line changes through poll; while one of
// them is awaited the wait looks again after these periods.
constexpr milliseconds LINE_RECHECK{100};
// Applies while bytes already reported still sit unread: POLLIN would be ready at once and turn
// the wait into a busy loop.
constexpr milliseconds UNREAD_RECHECK{10};

// Time the line needs for n bytes of 10 bits, at least 1 ms.
milliseconds LineTime(int bytes, DWORD baud) {
    // 10'000 is 10 bits times 1000 ms: 96 bytes at 9600 baud give 960000 / 9600 + 1 = 101 ms. The
    // product is taken in long long, since an int would overflow above 214748 bytes.
    const long long ms = baud == 0 ? 1 : static_cast<long long>(bytes) * 10'000 / baud + 1;
    // The upper bound keeps a long queue on a slow line from hiding progress: 4096 bytes at 300
    // baud would be over two minutes, but the queue is looked at again after 500 ms.
    return milliseconds(std::clamp<long long>(ms, 1, 500));
}

milliseconds Spent(SteadyClock::time_point since, SteadyClock::time_point now) {
    // Rounded down, so that what is left of a limit is never shortened.
    return std::chrono::floor<milliseconds>(now - since);
}

// No wait means no deadline, and Poll then sleeps until the device or a wake-up ends it.
std::optional<SteadyClock::time_point> Deadline(SteadyClock::time_point now, std::optional<milliseconds> wait) {
    if (!wait) {
        return std::nullopt;
    }
    return now + *wait;
}

// An empty value stands for "no limit", so the other one wins; two empty values stay empty.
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

// Each pass checks for an abort, takes what the non-blocking descriptor has, lets NextReadStep
// apply the time-outs and sleeps in Poll if the request is to go on. *done is kept current on
// every path, so bytes taken before an error are still counted.
DWORD SerialPort::Read(void* buffer, DWORD n, DWORD* done) {
    *done = 0;
    return Enter(Needs::Device, [&] {
        if (n == 0) {
            return ERROR_SUCCESS;
        }
        // Registered before the abort check in the loop: a purge or close arriving between that
        // check and Poll leaves the wake-up descriptor readable, so Poll returns at once instead
        // of missing it.
        Waiter waiter(*this, WAKE_READ);
        if (!waiter.Valid()) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        COMMTIMEOUTS t{};
        std::uint64_t aborts = 0;
        {
            // One copy serves the whole request. A later SetTimeouts affects only later reads, and
            // only a PURGE_RXABORT counted after this point ends this one.
            std::lock_guard lock(m_mutex);
            t = m_timeouts;
            aborts = m_rxAborts;
        }
        const auto start = SteadyClock::now();
        // Until the first byte arrives, both spans given to NextReadStep are therefore measured
        // from the start of the request.
        auto lastByte = start;
        auto* bytes = static_cast<unsigned char*>(buffer);
        DWORD error = ERROR_SUCCESS;
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_closing || m_rxAborts != aborts) {
                    // The bytes taken so far stay in *done: the caller hands them on.
                    error = ERROR_OPERATION_ABORTED;
                    break;
                }
            }
            const ssize_t r = read(m_fd, bytes + *done, n - *done);
            const auto now = SteadyClock::now();
            if (r > 0) {
                *done += static_cast<DWORD>(r);
                lastByte = now;
            } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
                // EAGAIN and EINTR do not get here: they only mean that this pass brought nothing,
                // and the time-outs decide what follows.
                error = DeviceError(errno);
                break;
            } else if (r == 0 && HungUp()) {
                // Zero bytes alone do not end the request; only a hang-up confirmed by poll does.
                error = ERROR_DEVICE_NOT_CONNECTED;
                break;
            }
            // With 10 bytes wanted, 4 received at 20 ms and the clock now at 35 ms, the step is
            // chosen from {10, 4, 35 ms, 15 ms}.
            const SerialIoStep step = NextReadStep(t, {n, *done, Spent(start, now), Spent(lastByte, now)});
            if (step.returnNow) {
                // error is still ERROR_SUCCESS here, so a read that times out succeeds, even with
                // *done at 0.
                break;
            }
            const PollResult polled = Poll(POLLIN, Deadline(now, step.wait), waiter);
            if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                error = ERROR_DEVICE_NOT_CONNECTED;
                break;
            }
        }
        // Bytes this read left behind count as seen only if they were seen before it.
        int inQueue = 0;
        // If 8 bytes were reported and 3 remain, m_rxReported drops to 3 and a fourth byte raises
        // EV_RXCHAR again. If none were reported it stays 0, and the 3 left over are still
        // announced.
        if (ioctl(m_fd, FIONREAD, &inQueue) == 0) {
            std::lock_guard lock(m_mutex);
            m_rxReported = std::min(m_rxReported, inQueue);
        }
        return error;
    });
}

// Works like Read, but writers take turns, and success means that the kernel has accepted the
// bytes, not that the line has sent them. Flush waits for that.
DWORD SerialPort::Write(const void* buffer, DWORD n, DWORD* done) {
    *done = 0;
    return Enter(Needs::Device, [&] {
        if (n == 0) {
            return ERROR_SUCCESS;
        }
        std::uint64_t aborts = 0;
        {
            std::lock_guard lock(m_mutex);
            aborts = m_txAborts;  // taken before queueing, so an abort also ends writes still waiting their turn
        }
        // Held until the request ends, so the bytes of two concurrent writes never mix, even when
        // one of them needs several passes.
        std::lock_guard turn(m_writeMutex);
        Waiter waiter(*this, WAKE_WRITE);
        if (!waiter.Valid()) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        COMMTIMEOUTS t{};
        {
            std::lock_guard lock(m_mutex);
            t = m_timeouts;
        }
        // The clock starts once the turn has come, so time spent queueing behind another write
        // does not use up this request's time-out.
        const auto start = SteadyClock::now();
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        DWORD error = ERROR_SUCCESS;
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                // On the first pass this also catches an abort that came while the request was
                // queueing, before it has written a byte.
                if (m_closing || m_txAborts != aborts) {
                    error = ERROR_OPERATION_ABORTED;
                    break;
                }
            }
            // The descriptor is non-blocking, so write may take only part of the rest; the next
            // pass goes on from *done.
            const ssize_t w = write(m_fd, bytes + *done, n - *done);
            if (w > 0) {
                *done += static_cast<DWORD>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                error = DeviceError(errno);
                break;
            }
            // A write time-out completes the request with the bytes taken so far, as on Windows.
            const auto now = SteadyClock::now();
            const SerialIoStep step = NextWriteStep(t, {n, *done, Spent(start, now)});
            if (step.returnNow) {
                break;
            }
            const PollResult polled = Poll(POLLOUT, Deadline(now, step.wait), waiter);
            if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                error = ERROR_DEVICE_NOT_CONNECTED;
                break;
            }
        }
        // Holds for failed and aborted requests too: bytes the kernel took before the error can
        // still drain and bring EV_TXEMPTY.
        if (*done > 0) {
            {
                std::lock_guard lock(m_mutex);
                m_txPending = true;
            }
            Wake(WAKE_EVENT);  // a pending event wait now has an output queue to watch
        }
        return error;
    });
}

// Looks at the kernel's output queue repeatedly until it is empty. It registers for WAKE_WRITE, so
// PURGE_TXABORT ends it just as it ends a write.
DWORD SerialPort::Flush() {
    return Enter(Needs::Device, [&] {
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
        // No queue has this length, so the first pass with bytes waiting counts as progress and
        // starts the stall clock.
        int lastOut = -1;
        auto lastProgress = SteadyClock::now();
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_closing || m_txAborts != aborts) {
                    return ERROR_OPERATION_ABORTED;
                }
            }
            int inQueue = 0;
            int outQueue = 0;
            if (const DWORD error = Queues(&inQueue, &outQueue); error != ERROR_SUCCESS) {
                return error;
            }
            if (outQueue == 0) {
                return ERROR_SUCCESS;
            }
            const auto now = SteadyClock::now();
            // Any change of length restarts the clock, growth through another write included. A
            // queue going from 100 to 60 bytes gets a fresh 2 s; one that stays at 60 for longer
            // than that fails.
            if (outQueue != lastOut) {
                lastOut = outQueue;
                lastProgress = now;
            } else if (now - lastProgress > STALL_LIMIT) {
                return ERROR_GEN_FAILURE;
            }
            // No output readiness is asked for: POLLOUT tells of room in the queue, not of an
            // empty one. The sleep is an estimate of the drain time, cut short by a wake-up or a
            // hang-up.
            Poll(0, now + LineTime(outQueue, baud), waiter);
        }
    });
}

// The caller holds m_mutex. Reporting an event also consumes it: with m_rxReported at 3 and 5
// bytes queued, EV_RXCHAR is returned and 5 stored, so the same 5 bytes give nothing next time.
DWORD SerialPort::PendingEvents(DWORD mask, int inQueue, int outQueue) {
    DWORD events = 0;
    if ((mask & EV_RXCHAR) != 0 && inQueue > m_rxReported) {
        events |= EV_RXCHAR;
        m_rxReported = inQueue;
    }
    // An empty queue alone is no event; m_txPending demands that a write has queued bytes since
    // the last report.
    if ((mask & EV_TXEMPTY) != 0 && m_txPending && outQueue == 0) {
        events |= EV_TXEMPTY;
        m_txPending = false;
    }
    return events;
}

DWORD SerialPort::WaitEvent(DWORD* mask) {
    return Enter(Needs::Device, [&] { return WaitForEvent(mask); });
}

// Compares queues, modem lines and counters with what was last reported, returns at the first
// watched difference and otherwise sleeps until one is possible. There is no time-out: an event, a
// mask change, closing or a device error ends it.
DWORD SerialPort::WaitForEvent(DWORD* mask) {
    if (mask == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Waiter waiter(*this, WAKE_EVENT);
    if (!waiter.Valid()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::uint64_t maskChanges = 0;
    DWORD watched = 0;
    {
        std::lock_guard lock(m_mutex);
        // Mask and change number are taken under one lock so that they belong together. The number
        // is what gets compared later, so setting the same mask again ends the wait too.
        maskChanges = m_maskChanges;
        watched = m_mask;
    }
    if (watched == 0) {
        return ERROR_INVALID_PARAMETER;  // nothing could ever end the wait
    }
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing) {
                return ERROR_OPERATION_ABORTED;
            }
            if (m_maskChanges != maskChanges) {
                *mask = 0;
                return ERROR_SUCCESS;
            }
        }
        int inQueue = 0;
        int outQueue = 0;
        if (const DWORD error = Queues(&inQueue, &outQueue); error != ERROR_SUCCESS) {
            return error;
        }
        const bool watchLines = (watched & LINE_EVENTS) != 0;
        // The device is asked before m_mutex is taken, so the lock covers only the comparison.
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
                // If CTS was on and now CTS and DSR are, the XOR leaves DSR alone. Levels miss a
                // pulse that rose and fell between two looks; the counters below catch it.
                const DWORD changed = modem ^ m_modemSeen;
                DWORD lines = 0;
                lines |= (changed & MS_CTS_ON) != 0 ? EV_CTS : 0;
                lines |= (changed & MS_DSR_ON) != 0 ? EV_DSR : 0;
                lines |= (changed & MS_RLSD_ON) != 0 ? EV_RLSD : 0;
                lines |= (changed & MS_RING_ON) != 0 ? EV_RING : 0;
                // Without counters on both sides, only level changes count, and neither EV_BREAK
                // nor EV_ERR can arise.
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
                // The baselines move only when an event is reported, and then for all lines
                // together, so one change is not reported twice.
                if (lines != 0) {
                    m_modemSeen = modem;
                    m_eventCounters = counters;
                    events |= lines;
                }
            }
            // True when every queued byte has been reported before.
            unreadSeen = inQueue > 0 && inQueue <= m_rxReported;
            txWaiting = m_txPending && outQueue > 0;
            baud = m_baud;
        }
        if (events != 0) {
            *mask = events;
            return ERROR_SUCCESS;
        }
        // Sleep until something can have changed. New bytes wake poll only while none sit unread.
        const short pollEvents = (watched & EV_RXCHAR) != 0 && !unreadSeen ? POLLIN : 0;
        // Stays empty when poll or a wake-up can announce everything awaited, as with EV_RXCHAR on
        // an empty queue.
        std::optional<SteadyClock::time_point> deadline;
        const auto now = SteadyClock::now();
        if ((watched & EV_RXCHAR) != 0 && unreadSeen) {
            deadline = Earliest(deadline, now + UNREAD_RECHECK);
        }
        if ((watched & EV_TXEMPTY) != 0 && txWaiting) {
            deadline = Earliest(deadline, now + LineTime(outQueue, baud));
        }
        // A pseudo-terminal has neither source, so the wait is not woken every 100 ms for nothing.
        if (watchLines && (m_hasModemLines || counters)) {
            deadline = Earliest(deadline, now + LINE_RECHECK);
        }
        const PollResult polled = Poll(pollEvents, deadline, waiter);
        if ((polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
    }
}

}  // namespace winapi_posix
