// The Windows time-out rules of serial reads and writes, as a pure calculation: from the port's
// COMMTIMEOUTS and how far a request has come, whether it returns now or waits for the device, and
// how long. No I/O and no clock: the I/O loops pass the times they measured.
#pragma once

#include <chrono>
#include <optional>

#include "platform/winapi/posix_serial.h"

namespace winapi_posix {

// What a request does next: return now with the bytes moved so far, or wait for the device for at
// most `wait` (without limit when empty) and then look again.
struct SerialIoStep {
    bool returnNow = false;
    std::optional<std::chrono::milliseconds> wait;
};

struct ReadProgress {
    DWORD requested = 0;
    DWORD received = 0;
    std::chrono::milliseconds sinceStart{0};
    std::chrono::milliseconds sinceLastByte{0};  // only looked at once a byte was received
};

struct WriteProgress {
    DWORD requested = 0;
    DWORD written = 0;
    std::chrono::milliseconds sinceStart{0};
};

// A read returns when all bytes came; MAXDWORD/0/0 returns at once with what is there;
// MAXDWORD/MAXDWORD/c (0 < c < MAXDWORD) waits up to c for the first byte, then returns at once.
// Otherwise a total limit of multiplier x requested + constant applies (none when both are 0), and
// ReadIntervalTimeout (none when 0) ends the read that long after a byte with no next byte.
SerialIoStep NextReadStep(const COMMTIMEOUTS& timeouts, const ReadProgress& progress);

// A write returns when all bytes were taken, or after multiplier x requested + constant with the
// bytes taken so far; with both 0 it has no limit.
SerialIoStep NextWriteStep(const COMMTIMEOUTS& timeouts, const WriteProgress& progress);

}  // namespace winapi_posix
