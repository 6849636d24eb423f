/*
 * Gives serial tests a device without hardware: a pseudo-terminal pair is the line, and a
 * temporary folder holds the COMn link under which a port finds the slave. A test publishes the
 * pair first and opens the port afterwards. It then plays the far end by writing to and polling
 * the non-blocking master. The pair also holds its own slave descriptor until it is destroyed, and
 * uses it to read or change the line settings and to fill the output queue that the port shares.
 */
#include "tests/serial/pty_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace veldrin_test {

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Bytes Sequence(std::size_t n, std::uint8_t first) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

PtyPair::PtyPair() {
    termios raw{};
    // Raw mode passes control bytes through unchanged and echoes nothing back to the sender.
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    raw.c_cflag |= CREAD | CLOCAL;
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // A child process that inherited the master would keep it open, and CloseMaster would then
    // cause no hang-up.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = name;
}

PtyPair::~PtyPair() {
    CloseMaster();
    close(m_slave);
}

termios PtyPair::SlaveSettings() const {
    termios t{};
    tcgetattr(m_slave, &t);
    return t;
}

void PtyPair::SetSlaveSettings(const termios& settings) const {
    tcsetattr(m_slave, TCSANOW, &settings);
}

// Returns only when every byte is written, so the master must be open and the port's side must
// make room. A full queue is polled again every 100 ms at the latest.
void PtyPair::Send(const Bytes& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(m_master, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else {
            pollfd p{m_master, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

void PtyPair::Trickle(const Bytes& bytes, int gapMs) const {
    for (std::uint8_t b : bytes) {
        Send({b});
        std::this_thread::sleep_for(std::chrono::microseconds(gapMs * 1000));
    }
}

Bytes PtyPair::Receive(std::size_t n, int timeoutMs) const {
    Bytes bytes;
    const auto start = Clock::now();
    while (bytes.size() < n) {
        // The time left is worked out anew on each round, so timeoutMs limits the whole call and
        // not each chunk.
        const long long left = timeoutMs - MillisecondsSince(start);
        if (left <= 0) {
            break;
        }
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::uint8_t chunk[4096];
        // Takes no more than is still missing; later bytes stay queued for the next call.
        const ssize_t r = read(m_master, chunk, std::min(sizeof(chunk), n - bytes.size()));
        if (r > 0) {
            bytes.insert(bytes.end(), chunk, chunk + r);
        }
    }
    return bytes;
}

// The quiet time starts again after each chunk, so the call lasts as long as bytes keep coming
// with shorter gaps.
Bytes PtyPair::ReceiveFor(int quietMs) const {
    Bytes bytes;
    while (true) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) {
            return bytes;
        }
        std::uint8_t chunk[4096];
        const ssize_t r = read(m_master, chunk, sizeof(chunk));
        if (r <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + r);
    }
}

void PtyPair::StopReading() const {
    // Through the pair's own descriptor of the slave: the same output queue as the port's.
    fcntl(m_slave, F_SETFL, fcntl(m_slave, F_GETFL) | O_NONBLOCK);
    const std::vector<std::uint8_t> zeros(4096);
    // The kernel moves queued bytes on to the far end's side in the background; fill until a
    // round after a pause takes nothing more.
    for (bool tookSome = true; tookSome;) {
        tookSome = false;
        // A full-size write can be refused while a single byte still fits, so the last room is
        // filled byte by byte.
        while (write(m_slave, zeros.data(), zeros.size()) > 0 || write(m_slave, zeros.data(), 1) > 0) {
            tookSome = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PtyPair::CloseMaster() {
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

ComDir::ComDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-com-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    // The variable belongs to the whole process, so only one ComDir may live at a time.
    setenv("VELDRIN_COM_DIR", m_path.c_str(), 1);
}

ComDir::~ComDir() {
    unsetenv("VELDRIN_COM_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ComDir::Publish(unsigned n, const PtyPair& pty) const {
    const std::filesystem::path link = std::filesystem::path(m_path) / ("COM" + std::to_string(n));
    std::error_code ignored;
    // Creating a link fails when the name is taken, so the old link goes first; the device it
    // points to is untouched.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(pty.SlavePath(), link);
}

}  // namespace veldrin_test
