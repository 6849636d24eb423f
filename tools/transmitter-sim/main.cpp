// transmitter-sim: serves a simulated transmitter on a pseudo-terminal until told to stop.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "diag/trace.h"
#include "tools/transmitter-sim/command_line.h"
#include "tools/transmitter-sim/simulator.h"

namespace {

// Log lines from the serving thread wait until the path has been printed, so that line stays first.
struct Output {
    std::mutex mutex;
    std::FILE* log = stdout;
    bool open = false;
    std::vector<std::string> early;

    void Line(std::string_view line) {
        std::lock_guard lock(mutex);
        if (!open) {
            early.emplace_back(line);
            return;
        }
        std::fprintf(log, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(log);
    }

    void Open(const std::string& first_line) {
        std::lock_guard lock(mutex);
        std::printf("%s\n", first_line.c_str());
        std::fflush(stdout);
        open = true;
        for (const std::string& line : early) {
            std::fprintf(log, "%s\n", line.c_str());
        }
        std::fflush(log);
        early.clear();
    }
};

}  // namespace

int main(int argc, char** argv) {
    sim::ParsedCommandLine parsed = sim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        std::fprintf(stderr, "transmitter-sim: %s\nTry 'transmitter-sim --help'.\n", parsed.error.c_str());
        return 2;
    }
    sim::CommandLine& command = *parsed.command;
    if (command.help || command.version) {
        std::fputs((command.help ? sim::HelpText() : sim::VersionText()).c_str(), stdout);
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a reader of the log that went away is not a reason to die

    // End with the parent: a test or script that dies must not leave a simulator serving.
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        return 0;
    }

    // After the signal mask: the trace's writer thread must not take the stop signals either.
    diag::StartTraceFromEnvironment("transmitter-sim");
    Output output;
    if (!command.log_file.empty()) {
        output.log = std::fopen(command.log_file.c_str(), "a");
        if (output.log == nullptr) {
            std::fprintf(stderr, "transmitter-sim: cannot open %s: %s\n", command.log_file.c_str(),
                         std::generic_category().message(errno).c_str());
            return 2;
        }
    }
    if (!command.quiet) {
        command.config.log = [&output](std::string_view line) { output.Line(line); };
    }

    int status = 0;
    {
        sim::Simulator device(command.config);
        if (device.Start()) {
            std::string first = device.SlavePath();
            if (!device.LinkPath().empty()) {
                first += '\t';
                first += device.LinkPath();
            }
            output.Open(first);
            int signal = 0;
            sigwait(&stop_signals, &signal);
            device.Stop();
        } else {
            std::fprintf(stderr, "transmitter-sim: %s\n", device.Error().c_str());
            status = 1;
        }
    }
    if (output.log != stdout) {
        std::fclose(output.log);
    }
    diag::StopTrace();
    return status;
}
