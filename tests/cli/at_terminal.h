// veldrin-cli with its standard input and error on a pseudo-terminal, as at a person's terminal, and
// its standard output on a pipe: the tests read what it asks and type the answers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/cli_device.h"

#ifndef VELDRIN_CLI
#error "VELDRIN_CLI must name the veldrin-cli program"
#endif

namespace cli_test {

class AtTerminal {
public:
    explicit AtTerminal(const std::vector<std::string>& args) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        const std::string slave = ptsname(master_);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> all = {VELDRIN_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&child_.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            child_.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        child_.out = out[0];
    }
    ~AtTerminal() {
        if (master_ >= 0) {
            close(master_);
        }
    }
    AtTerminal(const AtTerminal&) = delete;
    AtTerminal& operator=(const AtTerminal&) = delete;

    bool Started() const { return child_.pid > 0; }
    const std::string& Screen() const { return screen_; }

    // Reads the terminal until `text` shows after what was already waited for (30 s at most).
    bool WaitFor(const std::string& text) {
        const auto limit = Clock::now() + 30s;
        while (Clock::now() < limit) {
            if (const auto at = screen_.find(text, seen_); at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (!Drain(50)) {
                return false;
            }
        }
        return false;
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void Signal(int signal) { kill(child_.pid, signal); }
    // Waits for the program's end; the screen then holds all it wrote.
    Result Finish() {
        Child child = child_;
        child_ = {};
        Result result = cli_test::Finish(child);
        Drain(0);
        return result;
    }

private:
    // What the terminal shows within `waitMs`, and all that follows at once; false when it is closed.
    bool Drain(int waitMs) {
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            char buffer[1024];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            screen_.append(buffer, static_cast<std::size_t>(n));
            waitMs = 0;
        }
        return true;
    }

    int master_ = -1;
    Child child_;
    std::string screen_;
    std::size_t seen_ = 0;
};

}  // namespace cli_test
