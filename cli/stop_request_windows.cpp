// Requests to end on Windows: the console's control events. The system calls the handler on a thread
// of its own; an event wakes the program's waits, another tells the handler that the program is done.
#include <algorithm>
#include <string>

#include "cli/exit_codes.h"
#include "cli/stop_request.h"

namespace cli {

namespace {

// After a close, log-off or shut-down event the system gives a console program 5 s (close) or more
// before it ends it anyway; the handler waits a little less.
constexpr DWORD kEndingGraceMs = 4000;

HANDLE g_stopEvent = nullptr;   // set by the first request to end
HANDLE g_endedEvent = nullptr;  // set when the program has done what it must before it ends

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            RequestStop(EXIT_INTERRUPTED);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RequestStop(EXIT_INTERRUPTED);
            if (g_endedEvent != nullptr) {
                WaitForSingleObject(g_endedEvent, kEndingGraceMs);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void InstallStopHandlers() {
    if (g_stopEvent == nullptr) {
        g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // A program started with Ctrl+C turned off (a new process group, `start /b`) keeps it off: the
    // handler then still gets Ctrl+Break and the closing events.
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

namespace detail {

void WakeStopWaits() {
    if (g_stopEvent != nullptr) {
        SetEvent(g_stopEvent);
    }
}

void WaitForStopWake(std::chrono::milliseconds time) {
    const auto wait = static_cast<DWORD>(std::min<long long>(time.count(), 24LL * 3600 * 1000));
    if (g_stopEvent == nullptr) {
        Sleep(std::min<DWORD>(wait, 20));
    } else {
        WaitForSingleObject(g_stopEvent, wait);
    }
}

}  // namespace detail

std::string DescribeStop(int exitCode) {
    switch (exitCode) {
        case EXIT_OUTPUT_CLOSED:
            return "the reader of its output went away";
        case EXIT_FILE:
            return "its output could not be written";
        default:
            break;
    }
    // The console's events all end the program with the same code.
    return "Ctrl+C, Ctrl+Break, the console closing, log-off or shut-down";
}

HANDLE StopEvent() {
    return g_stopEvent;
}

void MarkEnded() {
    if (g_endedEvent != nullptr) {
        SetEvent(g_endedEvent);
    }
}

}  // namespace cli
