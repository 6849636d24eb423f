// The simulated transmitter on COM3 in a folder of its own (VELDRIN_COM_DIR), and veldrin-cli started
// against it as a script starts it: what the tests of the command-line tool share.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/winapi/winapi.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_relay.h"
#include "tools/transmitter-sim/simulator.h"

namespace cli_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DeviceSetup {
    sim::FaultMode fault = sim::FaultMode::kNone;
    std::uint8_t sensor = 8;  // Pt100
    std::int16_t zero = -50;
    std::int16_t span = 1300;
    // The temperature at the sensor (unset: the PV drifts), the sensor's own error, the noise on the
    // reading and the correction in force at the start.
    std::optional<double> temperature = std::nullopt;
    double sensorError = 0.0;
    double sensorGain = 1.0;
    double noise = 0.02;
    std::int16_t correctionTenths = 0;
    // A dry block with the sensor in its well, on COM6 through a cable the test can pull, its time this
    // many times faster than a real block's; 0: no block.
    double blockSpeed = 0.0;
};

// One line of the dry block's: a command it received ('<') or a reply it sent ('>'), without the time
// and the decoding: "SOUR:SPO 50.00", "50.01".
struct BlockLine {
    char direction;
    std::string text;
};

// The device as the tests start it: Pt100, zero -50, span 1300, alarm 3.9 mA, unless set up otherwise.
class Device {
public:
    explicit Device(DeviceSetup setup = {}) {
        char folder[] = "/tmp/veldrin-cli-test-XXXXXX";
        folder_ = mkdtemp(folder);
        sim::SimConfig config;
        config.start.sensor = setup.sensor;
        config.start.zero = setup.zero;
        config.start.span = setup.span;
        config.start.process_c = setup.temperature;
        config.start.sensor_offset_c = setup.sensorError;
        config.start.sensor_gain = setup.sensorGain;
        config.start.noise_c = setup.noise;
        config.start.correction_tenths = setup.correctionTenths;
        config.pacing = false;
        config.reply_delay = 5ms;
        config.fault.mode = setup.fault;
        config.com_dir = folder_;
        config.com_number = 3;
        if (setup.blockSpeed > 0.0) {
            config.block.emplace();
            config.block->speed = setup.blockSpeed;
        }
        config.log = [this](std::string_view line) {
            const std::string_view bytes = ReceivedBytes(line);
            std::lock_guard lock(mutex_);
            if (!bytes.empty()) {
                frames_.push_back({std::string(bytes), Clock::now()});
            } else if (auto block = BlockLineOf(line)) {
                blockLines_.push_back(*block);
            }
            changed_.notify_all();
        };
        device_ = std::make_unique<sim::Simulator>(config);
        started_ = device_->Start();
        if (started_ && setup.blockSpeed > 0.0) {
            cable_ = std::make_unique<test_support::PtyRelay>(device_->BlockSlavePath(), folder_ + "/COM6");
            started_ = cable_->Started();
        }
        setenv("VELDRIN_COM_DIR", folder_.c_str(), 1);
    }
    ~Device() {
        cable_.reset();
        device_.reset();
        std::filesystem::remove_all(folder_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Started() const { return started_; }
    sim::Simulator& Sim() { return *device_; }
    // The dry block's cable (with a block only).
    test_support::PtyRelay& Cable() { return *cable_; }

    // The dry block's lines, in order, once no other came for a while (as Received).
    std::vector<BlockLine> BlockLines() const {
        std::unique_lock lock(mutex_);
        for (std::size_t seen = blockLines_.size();; seen = blockLines_.size()) {
            if (!changed_.wait_for(lock, 150ms, [&] { return blockLines_.size() != seen; })) {
                break;
            }
        }
        return blockLines_;
    }
    // Waits until the block received a command line that starts with `command`.
    bool WaitForBlock(const std::string& command, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(blockLines_.begin(), blockLines_.end(),
                               [&](const BlockLine& l) { return l.direction == '<' && l.text.starts_with(command); });
        });
    }
    const std::string& Folder() const { return folder_; }

    // The frames the device received, in order ("AA 04 08 AA"): read once `expected` of them came
    // (5 s at most), and then no other for a while. A program's last frame may still be on its way
    // through the pseudo-terminal when the program has ended.
    std::vector<std::string> Received(std::size_t expected) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return frames_.size() >= expected; });
        for (std::size_t seen = frames_.size();; seen = frames_.size()) {
            if (!changed_.wait_for(lock, 150ms, [&] { return frames_.size() != seen; })) {
                break;
            }
        }
        std::vector<std::string> frames;
        for (const Received_& frame : frames_) {
            frames.push_back(frame.bytes);
        }
        return frames;
    }
    // When each frame came, in the same order.
    std::vector<Clock::time_point> ArrivalTimes() const {
        std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> times;
        for (const Received_& frame : frames_) {
            times.push_back(frame.at);
        }
        return times;
    }
    // Waits until the device received `frame`.
    bool WaitFor(const std::string& frame, std::chrono::milliseconds limit = 5s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(frames_.begin(), frames_.end(), [&](const Received_& f) { return f.bytes == frame; });
        });
    }

private:
    // The bytes of a frame the device received, from its log line ("12:00:00.000 recv AA 04 08 AA  ..."):
    // two or more upper-case hex pairs, one space apart; empty for any other line. Read by hand, not with
    // std::regex: the log runs on the simulator's thread, and a regex compiled there races (in the
    // library's cached narrowing table) with one the test compiles on its own thread.
    static std::string_view ReceivedBytes(std::string_view line) {
        const auto at = line.find(" recv ");
        if (at == std::string_view::npos) {
            return {};
        }
        const std::string_view rest = line.substr(at + 6);
        const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
        std::size_t end = 0;
        std::size_t pairs = 0;
        while (end + 2 <= rest.size() && hex(rest[end]) && hex(rest[end + 1])) {
            end += 2;
            ++pairs;
            if (end + 2 < rest.size() && rest[end] == ' ' && hex(rest[end + 1]) && hex(rest[end + 2])) {
                ++end;
            } else {
                break;
            }
        }
        return pairs >= 2 ? rest.substr(0, end) : std::string_view();
    }

    // "12:00:00.000 block< SOUR:SPO 50.00  set point ..." as a BlockLine; nothing for any other line.
    static std::optional<BlockLine> BlockLineOf(std::string_view line) {
        for (const char direction : {'<', '>'}) {
            const std::string mark = std::string(" block") + direction + " ";
            const auto at = line.find(mark);
            if (at != std::string_view::npos) {
                const std::string_view rest = line.substr(at + mark.size());
                return BlockLine{direction, std::string(rest.substr(0, rest.find("  ")))};
            }
        }
        return std::nullopt;
    }

    struct Received_ {
        std::string bytes;
        Clock::time_point at;
    };
    std::string folder_;
    std::unique_ptr<sim::Simulator> device_;
    std::unique_ptr<test_support::PtyRelay> cable_;
    std::vector<BlockLine> blockLines_;
    bool started_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received_> frames_;
};

using test_support::Child;
using test_support::ReadLine;

inline Child Start(const std::vector<std::string>& args, bool asNobody = false) {
    std::vector<std::string> all;
    if (asNobody) {
        all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    all.emplace_back(VELDRIN_CLI);
    all.insert(all.end(), args.begin(), args.end());
    return test_support::Spawn(std::move(all));
}

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
    Clock::duration took{};
    Clock::time_point ended;
};

// Reads everything the child writes until it ends (killed after 60 s). A stream the test closed
// itself (-1) is not read.
inline Result Finish(Child child, Clock::time_point started = Clock::now()) {
    Result result;
    const auto limit = Clock::now() + 60s;
    int open = (child.out >= 0 ? 1 : 0) + (child.err >= 0 ? 1 : 0);
    while (open > 0 && Clock::now() < limit) {
        pollfd p[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || (p[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(p[i].fd);
                (i == 0 ? child.out : child.err) = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (open > 0) {
        kill(child.pid, SIGKILL);
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.ended = Clock::now();
    result.took = result.ended - started;
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result;
}

inline Result RunCli(const std::vector<std::string>& args, bool asNobody = false) {
    const auto started = Clock::now();
    return Finish(Start(args, asNobody), started);
}

// The port is free again: this process can open it.
inline bool PortFree() {
    HANDLE port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(port);
    return true;
}

inline std::vector<std::string> Args(const std::vector<std::string>& command, bool json) {
    std::vector<std::string> args = {"--port", "COM3"};
    if (json) {
        args.emplace_back("--json");
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A signal that the test process ignores (run under nohup) would stay ignored in the program.
class DefaultDisposition {
public:
    explicit DefaultDisposition(int signal) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal_, &action, &previous_);
    }
    ~DefaultDisposition() { sigaction(signal_, &previous_, nullptr); }
    DefaultDisposition(const DefaultDisposition&) = delete;
    DefaultDisposition& operator=(const DefaultDisposition&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

// The ```sh blocks of the README's part headed "## <heading>", in order: the examples that tests run
// as written.
inline std::vector<std::string> ReadmeShellBlocks(const std::string& heading) {
    std::ifstream readme(std::string(VELDRIN_SOURCE_DIR) + "/README.md");
    std::vector<std::string> blocks;
    bool inSection = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inSection = line == "## " + heading;
        } else if (inSection && !inBlock && line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        } else if (inBlock && line == "```") {
            inBlock = false;
        } else if (inBlock) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

}  // namespace cli_test
