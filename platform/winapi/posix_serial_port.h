// The kernel object behind a serial-port handle of the POSIX build. Internal to platform/winapi.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/winapi/posix_handles.h"
#include "platform/winapi/posix_serial.h"

namespace winapi_posix {

using SteadyClock = std::chrono::steady_clock;

// Which blocked calls a wake-up is meant for.
enum WakeKind : unsigned {
    WAKE_READ = 1,
    WAKE_WRITE = 2,
    WAKE_EVENT = 4,
};

class SerialPort final : public KernelObject {
public:
    // Takes the open descriptor. A probe (access 0) may only be closed.
    SerialPort(int fd, bool probe);
    ~SerialPort() override;

    // Wakes every blocked call, waits until they have left, then releases the device.
    void Closing() override;

    bool IsProbe() const { return m_probe; }

    // Each operation returns its Windows error code (ERROR_SUCCESS when it worked) and hands its
    // results out through the pointers; the Win32 entry points turn the code into the thread's last
    // error and their BOOL result.
    DWORD Setup(DWORD inQueue, DWORD outQueue);
    DWORD GetTimeouts(COMMTIMEOUTS* timeouts);
    DWORD SetTimeouts(const COMMTIMEOUTS* timeouts);
    DWORD GetState(DCB* dcb);
    DWORD SetState(const DCB* dcb);
    DWORD Purge(DWORD flags);
    DWORD ClearError(DWORD* errors, COMSTAT* stat);
    DWORD SetMask(DWORD mask);
    DWORD GetMask(DWORD* mask);
    DWORD WaitEvent(DWORD* mask);
    DWORD ModemStatus(DWORD* status);
    DWORD ClearBreak();
    // *done holds the bytes moved also when the request failed or was aborted.
    DWORD Read(void* buffer, DWORD n, DWORD* done);
    DWORD Write(const void* buffer, DWORD n, DWORD* done);
    DWORD Flush();

    // Serial-line counters of real ports (TIOCGICOUNT); absent on pseudo-terminals.
    struct Counters {
        int cts = 0, dsr = 0, rng = 0, dcd = 0, frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };

private:
    class Call;
    class Waiter;

    // Outcome of one wait for the descriptor.
    struct PollResult {
        short revents = 0;
        bool woken = false;
    };

    // What a call needs besides a handle that is not closing and no presence probe.
    enum class Needs {
        Device,  // a device that is still there
        Handle,  // nothing more: the call ends pending requests, which must work after a hang-up too
    };
    // Enters a call and runs the body when the handle can serve it. Fails without running it with
    // ERROR_INVALID_HANDLE once the handle began to close, ERROR_ACCESS_DENIED on a presence probe,
    // and ERROR_DEVICE_NOT_CONNECTED once the device is gone (unless the call needs only the handle).
    template <class Body>
    DWORD Enter(Needs needs, Body&& body);
    // ERROR_DEVICE_NOT_CONNECTED once the device is gone; else ERROR_SUCCESS.
    DWORD DeviceGone();
    // Marks the device as gone when the descriptor reports a hang-up or an I/O error.
    DWORD DeviceError(int err);
    PollResult Poll(short events, std::optional<SteadyClock::time_point> deadline, Waiter& waiter);
    // Bytes in the input and output queues; the error when the device cannot say.
    DWORD Queues(int* inQueue, int* outQueue);
    bool HungUp();
    std::optional<Counters> ReadCounters();
    DWORD ModemLines();
    // The event wait itself, once the call was entered.
    DWORD WaitForEvent(DWORD* mask);
    // Events of the mask that happened since the last report; updates the baselines.
    DWORD PendingEvents(DWORD mask, int inQueue, int outQueue);
    void Wake(unsigned kinds);

    const bool m_probe;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_fd;
    bool m_closing = false;
    bool m_gone = false;
    int m_calls = 0;
    std::vector<std::pair<int, unsigned>> m_waiters;  // wake descriptor, kinds
    std::uint64_t m_rxAborts = 0;
    std::uint64_t m_txAborts = 0;
    std::uint64_t m_maskChanges = 0;
    COMMTIMEOUTS m_timeouts{};
    DWORD m_mask = 0;
    int m_rxReported = 0;  // input bytes already reported by EV_RXCHAR or left by a read
    bool m_txPending = false;
    DWORD m_modemSeen = 0;
    std::optional<Counters> m_eventCounters;  // baseline of the event wait
    std::optional<Counters> m_errorCounters;  // baseline of ClearCommError
    const bool m_hasModemLines;
    DWORD m_baud = 0;  // line speed, for estimating how long the output queue takes to drain

    std::mutex m_writeMutex;  // writes on one handle go out one after the other
};

// Counts a call in flight, so that closing the handle waits for it to leave. A call that comes
// after the handle began to close is not entered.
class SerialPort::Call {
public:
    explicit Call(SerialPort& port);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool Entered() const { return m_entered; }

private:
    SerialPort& m_port;
    bool m_entered = false;
};

template <class Body>
DWORD SerialPort::Enter(Needs needs, Body&& body) {
    Call call(*this);
    if (!call.Entered()) {
        return ERROR_INVALID_HANDLE;
    }
    if (m_probe) {
        return ERROR_ACCESS_DENIED;
    }
    if (needs == Needs::Device) {
        if (const DWORD error = DeviceGone(); error != ERROR_SUCCESS) {
            return error;
        }
    }
    return body();
}

// Registers the calling thread's wake-up descriptor for wake-ups of the given kinds.
class SerialPort::Waiter {
public:
    Waiter(SerialPort& port, unsigned kinds);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

private:
    SerialPort& m_port;
    int m_fd;
};

// Windows error code for an errno value.
DWORD ErrorFromErrno(int err);
// The line speed of a terminal in bits per second; 0 when unknown.
DWORD LineBaudRate(int fd);
// Makes a terminal a raw 8-bit byte pipe without flow control.
bool MakeRaw(int fd);

}  // namespace winapi_posix
