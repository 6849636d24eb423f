// transmitter-sim: serves a simulated transmitter on a pseudo-terminal until told to stop.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// "temp 25.5" or "temp off" typed on standard input moves the simulated dry block: the PV follows the
// temperature at the sensor. Read only while this process may read its terminal (started in the
// background of a shell, it must not be stopped for reading it), and stopped before the device goes.
class ProcessInput {
public:
    ProcessInput(sim::Simulator& device, Output& output) : device_(device), output_(output) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ProcessInput() {
        stop_ = true;
        thread_.join();
    }
    ProcessInput(const ProcessInput&) = delete;
    ProcessInput& operator=(const ProcessInput&) = delete;

private:
    static bool MayRead() { return isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) == getpgrp(); }

    void Run() {
        std::string line;
        while (!stop_) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (!MayRead() || poll(&in, 1, 200) <= 0 || (in.revents & (POLLIN | POLLHUP)) == 0) {
                if (!MayRead()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                continue;
            }
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                return;  // the end of the input, or none to read: nothing more will come
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                Handle(line);
                line.clear();
            }
        }
    }

    void Handle(std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (line.rfind("temp ", 0) != 0) {
            if (!line.empty()) {
                output_.Line("input: type \"temp C\" (e.g. temp 25.5) or \"temp off\"");
            }
            return;
        }
        const std::string_view value = line.substr(5);
        if (device_.Block()) {
            output_.Line("input: the sensor sits in the dry block: set the block's set point on its line (SOUR:SPO C)");
            return;
        }
        if (value == "off") {
            device_.SetProcessTemperature(std::nullopt);
            output_.Line("input: no temperature at the sensor: the PV drifts around the middle of the range");
            return;
        }
        double celsius = 0.0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), celsius, std::chars_format::fixed);
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(celsius) ||
            std::abs(celsius) > 10000.0) {
            output_.Line("input: \"" + std::string(value) + "\" is no temperature; e.g. temp 25.5");
            return;
        }
        device_.SetProcessTemperature(celsius);
        output_.Line("input: the temperature at the sensor is now " + std::string(value) + " C");
    }

    sim::Simulator& device_;
    Output& output_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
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
            if (!device.LinkPath().empty() || !device.BlockSlavePath().empty()) {
                first += '\t';
                first += device.LinkPath();
            }
            if (!device.BlockSlavePath().empty()) {
                first += '\t' + device.BlockSlavePath() + '\t' + device.BlockLinkPath();
            }
            output.Open(first);
            {
                const ProcessInput input(device, output);
                int signal = 0;
                sigwait(&stop_signals, &signal);
            }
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
