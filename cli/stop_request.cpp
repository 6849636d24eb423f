// What both systems share of a request to end: the first request's exit code, and the waits that end
// at once when one comes. How a request wakes a wait is each system's own (stop_request_posix.cpp,
// stop_request_windows.cpp).
#include "cli/stop_request.h"

#include <atomic>

namespace cli {

namespace {

std::atomic<int> g_exitCode{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

}  // namespace

bool RequestStop(int exitCode) {
    int none = 0;
    if (!g_exitCode.compare_exchange_strong(none, exitCode)) {
        return false;
    }
    detail::WakeStopWaits();
    return true;
}

bool StopRequested() {
    return g_exitCode.load() != 0;
}

int StopExitCode() {
    return g_exitCode.load();
}

bool WaitUnlessStopped(std::chrono::milliseconds time) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + time;
    while (!StopRequested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return true;
        }
        detail::WaitForStopWake(std::chrono::milliseconds(left));
    }
    return false;
}

}  // namespace cli
