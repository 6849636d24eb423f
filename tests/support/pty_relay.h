// A cable between a program and a device's pseudo-terminal that a test can pull: a pseudo-terminal of
// its own, published as the link the program opens (COMn in VELDRIN_COM_DIR), whose bytes a thread
// carries to the device's terminal and back.
//
//   PtyRelay cable(device.BlockSlavePath(), folder + "/COM6");
//   ... the program opens COM6 and talks to the device ...
//   cable.Pull();   // as a pulled USB bridge: the program's reads and writes fail, the link goes
//   cable.Mute();   // or: the device falls silent (what the program sends still reaches it)
//
// Used where the device has no such fault of its own (the simulated dry block's line).
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tools/transmitter-sim/pty_line.h"

namespace test_support {

class PtyRelay {
public:
    PtyRelay(const std::string& devicePath, const std::string& linkPath) : link_(linkPath) {
        std::string error;
        device_ = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int wake[2];
        if (device_ < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || !sim::OpenPtyLine(line_, error) ||
            !sim::PublishLink(link_, line_.slave_path, error)) {
            return;
        }
        termios tio{};
        if (tcgetattr(device_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(device_, TCSANOW, &tio);
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        thread_ = std::thread([this] { Run(); });
    }
    ~PtyRelay() {
        stop_ = true;
        Wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        sim::RemoveLink(link_, line_.slave_path);
        sim::ClosePtyLine(line_);
        for (const int fd : {device_, wakeRead_, wakeWrite_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    PtyRelay(const PtyRelay&) = delete;
    PtyRelay& operator=(const PtyRelay&) = delete;

    bool Started() const { return thread_.joinable(); }

    // The program's end of the cable hangs up; nothing passes any more, either way.
    void Pull() {
        if (!Started()) {
            return;
        }
        pull_ = true;
        Wake();
        std::unique_lock lock(mutex_);
        pulled_.wait(lock, [&] { return pulledDone_; });
    }
    // The device's replies no longer reach the program; the program's bytes still reach the device.
    void Mute() { mute_ = true; }

    // The bytes of the program's that reached the device so far.
    std::size_t BytesToDevice() const { return toDevice_; }

private:
    void Wake() {
        if (wakeWrite_ >= 0) {
            const char byte = 0;
            (void)!write(wakeWrite_, &byte, 1);
        }
    }

    static void Copy(int from, int to, bool drop, std::atomic<std::size_t>* count) {
        char buffer[512];
        for (;;) {
            const ssize_t n = read(from, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            if (count != nullptr) {
                *count += static_cast<std::size_t>(n);
            }
            for (ssize_t done = 0; !drop && done < n;) {
                const ssize_t written = write(to, buffer + done, static_cast<std::size_t>(n - done));
                if (written < 0 && errno != EINTR && errno != EAGAIN) {
                    return;
                }
                done += written > 0 ? written : 0;
            }
        }
    }

    void Run() {
        while (!stop_) {
            if (pull_ && line_.master >= 0) {
                sim::RemoveLink(link_, line_.slave_path);
                sim::ClosePtyLine(line_);
                std::lock_guard lock(mutex_);
                pulledDone_ = true;
                pulled_.notify_all();
            }
            pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {line_.master, POLLIN, 0}, {device_, POLLIN, 0}};
            if (poll(fds, 3, 100) <= 0) {
                continue;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                char drain[16];
                while (read(wakeRead_, drain, sizeof drain) > 0) {
                }
            }
            if (line_.master >= 0 && (fds[1].revents & POLLIN) != 0) {
                Copy(line_.master, device_, false, &toDevice_);
            }
            if ((fds[2].revents & POLLIN) != 0) {
                // Read either way, so the device's line never fills up.
                Copy(device_, line_.master, mute_ || line_.master < 0, nullptr);
            }
        }
    }

    std::string link_;
    int device_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    sim::PtyLine line_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pull_{false};
    std::atomic<bool> mute_{false};
    std::atomic<std::size_t> toDevice_{0};
    std::mutex mutex_;
    std::condition_variable pulled_;
    bool pulledDone_ = false;
    std::thread thread_;
};

}  // namespace test_support
