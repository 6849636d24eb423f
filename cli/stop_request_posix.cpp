// Requests to end on Linux: the signals that would end the program set the exit code and wake the
// waits through a pipe (the one thing a signal handler may safely do to wake a poll).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "cli/exit_codes.h"
#include "cli/stop_request.h"

namespace cli {

namespace {

int g_wakeRead = -1;
int g_wakeWrite = -1;

// Every signal whose default is to end the program and that is a request rather than a fault of the
// program itself (SIGSEGV, SIGABRT and their kin are left alone).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

extern "C" void OnEndingSignal(int signal) {
    const int saved = errno;
    RequestStop(EXIT_SIGNAL_BASE + signal);
    errno = saved;
}

}  // namespace

void InstallStopHandlers() {
    int wake[2];
    if (g_wakeRead < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = wake[0];
        g_wakeWrite = wake[1];
    }
    // A reader of standard output that went away is an error of the write, handled where it happens:
    // it must never end the program before a loop current is released. A file grown too large, too.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigfillset(&action.sa_mask);
        // No SA_RESTART: a write blocked on a full pipe returns, so the exit frame can still go.
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
}

namespace detail {

void WakeStopWaits() {
    if (g_wakeWrite >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = write(g_wakeWrite, &wake, 1);
    }
}

void WaitForStopWake(std::chrono::milliseconds time) {
    if (g_wakeRead < 0) {
        // No pipe could be made: shorter sleeps, so that a request is still seen soon.
        usleep(static_cast<useconds_t>(std::min<long long>(time.count(), 20) * 1000));
        return;
    }
    pollfd wake{g_wakeRead, POLLIN, 0};
    poll(&wake, 1, static_cast<int>(std::min<long long>(time.count(), 24LL * 3600 * 1000)));
}

}  // namespace detail

std::string DescribeStop(int exitCode) {
    switch (exitCode) {
        case EXIT_OUTPUT_CLOSED:
            return "the reader of its output went away";
        case EXIT_FILE:
            return "its output could not be written";
        case EXIT_SIGNAL_BASE + SIGINT:
            return "Ctrl+C";
        case EXIT_SIGNAL_BASE + SIGHUP:
            return "the terminal closed (SIGHUP)";
        default:
            break;
    }
    const int signal = exitCode - EXIT_SIGNAL_BASE;
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

int StopDescriptor() {
    return g_wakeRead;
}

void MarkEnded() {}

}  // namespace cli
