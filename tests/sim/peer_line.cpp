/*
 * Plays the program at the far end of the simulated line: opens the slave terminal, switches it to
 * raw bytes, writes requests and collects what comes back. The descriptor is non-blocking, so
 * waiting is done with poll against a steady-clock deadline. Receive joins the chunks that
 * ReceiveTimed gathers, so both share one rule for when a reply is over.
 */
#include "tests/sim/peer_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace simtest {

sim::SimConfig FastConfig() {
    sim::SimConfig config;
    config.pacing = false;
    config.reply_delay = 0ms;
    return config;
}

PeerLine::PeerLine(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    termios tio{};
    tcgetattr(fd_, &tio);
    // Without raw mode the terminal would hold input until a newline, echo it and translate some
    // bytes, which would spoil binary frames.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

PeerLine::~PeerLine() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void PeerLine::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        // A full buffer or a signal leaves done unchanged and the same bytes are tried again;
        // another error ends the send without a report.
        if (n <= 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

std::vector<std::pair<std::chrono::milliseconds, Bytes>> PeerLine::ReceiveTimed(Clock::time_point since,
                                                                                std::chrono::milliseconds quiet,
                                                                                std::chrono::milliseconds limit) {
    std::vector<std::pair<std::chrono::milliseconds, Bytes>> reads;
    auto start = Clock::now();
    auto last = start;
    for (;;) {
        auto now = Clock::now();
        // Before the first byte the whole limit; after it, until the line is quiet.
        auto until = reads.empty() ? start + limit : std::min(last + quiet, start + limit);
        if (now >= until) {
            break;
        }
        pollfd p{fd_, POLLIN, 0};
        // Rounded up: 0.4 ms left would otherwise become a wait of 0, and the loop would spin
        // until the deadline.
        int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        if (poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR)) {
                break;
            }
            continue;
        }
        std::uint8_t buffer[256];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        last = Clock::now();
        reads.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(last - since),
                           Bytes(buffer, buffer + n));
    }
    return reads;
}

Bytes PeerLine::Receive(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    Bytes all;
    for (auto& [when, bytes] : ReceiveTimed(Clock::now(), quiet, limit)) {
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

bool PeerLine::WaitForHangUp(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 50);
        if (p.revents & (POLLHUP | POLLERR)) {
            return true;
        }
        // Bytes still waiting are read and dropped one at a time; end of file or EIO from the read
        // counts as a hang-up too.
        if (p.revents & POLLIN) {
            std::uint8_t byte;
            ssize_t n = read(fd_, &byte, 1);
            if (n == 0 || (n < 0 && errno == EIO)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace simtest
