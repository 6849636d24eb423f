/*
 * Turns a port's time-outs and the progress of a request into the next step of an I/O loop. Both
 * public functions first look whether the request is complete, then work out the limits that apply
 * and answer with what is left of the nearest one. Nothing is remembered between calls, so the
 * caller must pass fresh times and counts each time.
 */
#include "platform/winapi/serial_timeouts.h"

#include <cstdint>

namespace winapi_posix {

namespace {

using std::chrono::milliseconds;

SerialIoStep ReturnNow() {
    return {true, std::nullopt};
}

SerialIoStep WaitWithoutLimit() {
    return {false, std::nullopt};
}

// Waits for what is left of the limit, or returns once it has passed.
SerialIoStep WaitUntilLimit(milliseconds limit, milliseconds spent) {
    // Equality counts as passed, so a wait handed out is always longer than zero: 480 of 500 ms
    // spent leaves 20, 500 of 500 returns.
    if (spent >= limit) {
        return ReturnNow();
    }
    return {false, limit - spent};
}

// With multiplier 10, constant 50 and 20 bytes requested the limit is 10 x 20 + 50 = 250 ms. It
// depends on the bytes requested, not on those still to come.
milliseconds TotalLimit(DWORD multiplier, DWORD constant, DWORD requested) {
    // 64 bits: MAXDWORD x MAXDWORD + MAXDWORD still fits, so no limit wraps round to a short one.
    const std::uint64_t ms = std::uint64_t{multiplier} * requested + constant;
    return milliseconds(static_cast<milliseconds::rep>(ms));
}

}  // namespace

SerialIoStep NextReadStep(const COMMTIMEOUTS& t, const ReadProgress& p) {
    if (p.received >= p.requested) {
        return ReturnNow();
    }
    // Other combinations with MAXDWORD fall through to the total limit alone: MAXDWORD/0/500 waits
    // up to 500 ms for all the bytes.
    if (t.ReadIntervalTimeout == MAXDWORD) {
        if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
            return ReturnNow();
        }
        if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
            t.ReadTotalTimeoutConstant != MAXDWORD) {
            if (p.received > 0) {
                return ReturnNow();
            }
            return WaitUntilLimit(milliseconds(t.ReadTotalTimeoutConstant), p.sinceStart);
        }
    }
    std::optional<SerialIoStep> step;
    // Keeps the step that comes first: with 200 ms left in total and 30 ms of the interval, it is
    // 30. A return replaces a wait, and no later wait replaces a return.
    auto earliest = [&step](const SerialIoStep& next) {
        if (next.returnNow || !step || (step->wait && next.wait && *next.wait < *step->wait)) {
            step = next;
        }
    };
    if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        earliest(WaitUntilLimit(TotalLimit(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, p.requested),
                                p.sinceStart));
    }
    // The interval runs from the last byte, so it begins only with the first one.
    if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD && p.received > 0) {
        earliest(WaitUntilLimit(milliseconds(t.ReadIntervalTimeout), p.sinceLastByte));
    }
    return step.value_or(WaitWithoutLimit());
}

SerialIoStep NextWriteStep(const COMMTIMEOUTS& t, const WriteProgress& p) {
    if (p.written >= p.requested) {
        return ReturnNow();
    }
    // Needs its own case, because TotalLimit would give 0 here and the write would return at once.
    if (t.WriteTotalTimeoutMultiplier == 0 && t.WriteTotalTimeoutConstant == 0) {
        return WaitWithoutLimit();
    }
    return WaitUntilLimit(TotalLimit(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, p.requested),
                          p.sinceStart);
}

}  // namespace winapi_posix
