/*
 * Plays a serial instrument on a pseudo-terminal: the client opens the slave end through a
 * symbolic link, while a thread reads the master end, cuts the bytes into lines and writes back
 * what the script returns. The mutex guards the command list, the stop flag and, once the thread
 * runs, the two terminal descriptors, which the test's thread and the serving thread share.
 * Shutting down has a fixed order: set the flag, wake the thread, join it, and only then close the
 * descriptors.
 */
#include "tests/reference/scpi_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace reference_test {

ScpiPeer::ScpiPeer(const std::string& folder, unsigned number, Script script)
    : link_(folder + "/COM" + std::to_string(number)), script_(std::move(script)) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        if (master >= 0) {
            close(master);
        }
        return;
    }
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        close(master);
        return;
    }
    // Raw mode turns off echo, which would bring the replies back as commands, and the translation
    // of CR and LF.
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    // symlink fails if the name exists, so a link left from before has to go first.
    unlink(link_.c_str());
    if (symlink(name, link_.c_str()) != 0) {
        close(master);
        return;
    }
    // Set only once every step has succeeded, so Ready() stays false after a failure.
    master_ = master;
    thread_ = std::thread([this] { Serve(); });
}

ScpiPeer::~ScpiPeer() {
    // Harmless after Unplug(): the thread is no longer joinable and the descriptors are already
    // -1. The pipe is closed after it, as the thread polls it until the join.
    Stop();
    for (const int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
    unlink(link_.c_str());
}

// The serving thread closes the device's end itself, so no descriptor closes under its poll.
void ScpiPeer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
}

std::vector<std::string> ScpiPeer::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool ScpiPeer::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return commands_.size() >= count; });
}

void ScpiPeer::Send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        // An interrupted write is tried again and a partial one goes on from where it stopped;
        // another failure drops the rest.
        if (n <= 0 && errno != EINTR) {
            return;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void ScpiPeer::Unplug() {
    Stop();
}

void ScpiPeer::Serve() {
    std::string line;
    for (;;) {
        int master = -1;
        {
            std::lock_guard lock(mutex_);
            if (stop_ || master_ < 0) {
                return;
            }
            // Copied so that the poll runs without the lock, and Send() and Commands() are not
            // held up.
            master = master_;
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Waiting input goes before the wake byte, but the flag is checked again on each round, so
        // a busy client cannot keep the thread running.
        if (poll(fds, 2, 50) <= 0 || (fds[0].revents & POLLIN) == 0) {
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            continue;
        }
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        // One read may hold several lines or part of one; the rest stays in the line until its LF
        // comes.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(line);
            }
            changed_.notify_all();
            // Called without the lock, so a script that sleeps does not block Commands(). For
            // "*IDN?\r\n" the list holds "*IDN?\r" and the script gets "*IDN?".
            const std::string answer = script_(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
            if (!answer.empty()) {
                Send(answer);
            }
            line.clear();
        }
    }
}

}  // namespace reference_test
