// The read and write time-out rules of the serial calls, as a table: no port and no sleeping.
#include "platform/winapi/serial_timeouts.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using std::chrono::milliseconds;
using winapi_posix::NextReadStep;
using winapi_posix::NextWriteStep;
using winapi_posix::ReadProgress;
using winapi_posix::SerialIoStep;
using winapi_posix::WriteProgress;

constexpr std::optional<milliseconds> FOREVER = std::nullopt;

// What the request should do: return now, or wait this long (FOREVER: without limit).
struct Expected {
    // RETURN and WAIT_FOREVER both have an empty wait, so this flag alone tells them apart.
    bool returnNow;
    std::optional<milliseconds> wait;
};
constexpr Expected RETURN{true, std::nullopt};
constexpr Expected Wait(long long ms) {
    return {false, milliseconds(ms)};
}
constexpr Expected WAIT_FOREVER{false, FOREVER};

// Both fields must match, so a step that returns must also leave its wait empty. EXPECT_EQ does
// not stop the test: after a wrong row the remaining ones still run.
void ExpectStep(const SerialIoStep& step, const Expected& expected) {
    EXPECT_EQ(step.returnNow, expected.returnNow);
    EXPECT_EQ(step.wait, expected.wait);
}

struct ReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    DWORD requested, received;
    // Elapsed milliseconds as plain numbers, so no clock is read. Rows with nothing received give
    // 0 for sinceLastByte, as there is no last byte to count from.
    long long sinceStart, sinceLastByte;
    Expected expected;
};

TEST(SerialTimeouts, Reads) {
    // The fields are read interval, read multiplier, read constant, write multiplier and write
    // constant; the last two play no part in a read.
    const COMMTIMEOUTS intervalOnly{100, 0, 0, 0, 0};
    const COMMTIMEOUTS totalOnly{0, 10, 100, 0, 0};  // 10 x 20 + 100 = 300 ms for 20 bytes
    const COMMTIMEOUTS both{100, 0, 500, 0, 0};      // what the program sets on an overlapped port
    const COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    const COMMTIMEOUTS firstByte{MAXDWORD, MAXDWORD, 250, 0, 0};
    // For one byte the limit is MAXDWORD x 1 + MAXDWORD = 8589934590 ms, which needs 64-bit
    // arithmetic: in 32 bits it would wrap.
    const COMMTIMEOUTS huge{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
    const COMMTIMEOUTS none{0, 0, 0, 0, 0};
    // When both limits run, the smaller remainder wins. With 9 bytes in, 200 ms after the start
    // and 30 ms after the last byte, the total leaves 500 - 200 = 300 and the interval 100 - 30 =
    // 70, so the wait is 70. Before the first byte the interval does not count.
    const ReadCase cases[] = {
        {"interval only, before the first byte: no limit", intervalOnly, 64, 0, 5000, 0, WAIT_FOREVER},
        {"interval only, 40 ms after a byte", intervalOnly, 64, 3, 900, 40, Wait(60)},
        {"interval only, the interval has passed", intervalOnly, 64, 3, 900, 100, RETURN},
        {"total only, at the start", totalOnly, 20, 0, 0, 0, Wait(300)},
        {"total only, bytes do not extend it", totalOnly, 20, 5, 250, 0, Wait(50)},
        {"total only, at the limit", totalOnly, 20, 5, 300, 200, RETURN},
        {"both, no byte yet: the total alone", both, 64, 0, 200, 0, Wait(300)},
        {"both, the interval comes first", both, 64, 9, 200, 30, Wait(70)},
        {"both, the total comes first", both, 64, 9, 495, 10, Wait(5)},
        {"both, the interval has passed", both, 64, 9, 300, 100, RETURN},
        {"both, the total has passed", both, 64, 9, 500, 10, RETURN},
        {"both, all bytes came", both, 64, 64, 20, 0, RETURN},
        {"MAXDWORD/0/0 with nothing there", atOnce, 64, 0, 0, 0, RETURN},
        {"MAXDWORD/0/0 with some bytes", atOnce, 64, 5, 0, 0, RETURN},
        {"MAXDWORD/MAXDWORD/n waits for the first byte", firstByte, 64, 0, 100, 0, Wait(150)},
        {"MAXDWORD/MAXDWORD/n gives up at n", firstByte, 64, 0, 250, 0, RETURN},
        {"MAXDWORD/MAXDWORD/n returns with the first byte", firstByte, 64, 1, 10, 0, RETURN},
        {"MAXDWORD/MAXDWORD/MAXDWORD is no first-byte read", huge, 1, 0, 0, 0, Wait(2LL * 0xFFFFFFFF)},
        {"zero everywhere, nothing yet", none, 64, 0, 60000, 0, WAIT_FOREVER},
        {"zero everywhere, some bytes", none, 64, 63, 60000, 30000, WAIT_FOREVER},
        {"zero everywhere, all bytes", none, 64, 64, 60000, 0, RETURN},
    };
    for (const ReadCase& c : cases) {
        // The checks fail inside ExpectStep, at the same place for every row; the trace adds the
        // row's name to the message.
        SCOPED_TRACE(c.name);
        const ReadProgress progress{c.requested, c.received, milliseconds(c.sinceStart), milliseconds(c.sinceLastByte)};
        ExpectStep(NextReadStep(c.timeouts, progress), c.expected);
    }
}

struct WriteCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    DWORD requested, written;
    long long sinceStart;
    Expected expected;
};

TEST(SerialTimeouts, Writes) {
    const COMMTIMEOUTS line{0, 0, 0, 9, 250};  // 9 x 4 + 250 = 286 ms for a 4-byte frame
    // The limit is fixed by the bytes requested, not by those still to go: 2 of 4 bytes taken
    // after 100 ms leaves 286 - 100 = 186. The last row sets read limits only, and they must not
    // bound a write.
    const WriteCase cases[] = {
        {"multiplier and constant, at the start", line, 4, 0, 0, Wait(286)},
        {"bytes taken do not extend the limit", line, 4, 2, 100, Wait(186)},
        {"the limit passed: return with what was taken", line, 4, 2, 286, RETURN},
        {"the multiplier counts the bytes asked for", line, 1000, 0, 0, Wait(9250)},
        {"constant only", {0, 0, 0, 0, 250}, 4, 0, 50, Wait(200)},
        {"multiplier only", {0, 0, 0, 9, 0}, 4, 0, 0, Wait(36)},
        {"all bytes taken", line, 4, 4, 1, RETURN},
        {"no write limit", {100, 0, 500, 0, 0}, 4, 0, 60000, WAIT_FOREVER},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WriteProgress progress{c.requested, c.written, milliseconds(c.sinceStart)};
        ExpectStep(NextWriteStep(c.timeouts, progress), c.expected);
    }
}

}  // namespace
