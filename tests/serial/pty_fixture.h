// A pseudo-terminal pair standing in for a serial device. The port under test opens the slave
// through a "COMn" link in a temporary VELDRIN_COM_DIR; the test plays the far end on the master.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace veldrin_test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start);
Bytes Sequence(std::size_t n, std::uint8_t first = 0);

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    // Line settings of the slave side, as the port left them.
    termios SlaveSettings() const;
    void SetSlaveSettings(const termios& settings) const;

    // The far end sends, all at once or one byte every gapMs milliseconds.
    void Send(const Bytes& bytes) const;
    void Trickle(const Bytes& bytes, int gapMs) const;
    // What the far end received: waits until n bytes came or timeoutMs passed.
    Bytes Receive(std::size_t n, int timeoutMs) const;
    // Bytes that came within the next quietMs milliseconds.
    Bytes ReceiveFor(int quietMs) const;
    // The far end stops reading, and the port's output queue fills to the brim (with zero bytes),
    // as behind a wedged bridge or a stopped peer. The far end's reads then see those bytes first.
    void StopReading() const;
    // The far end vanishes, as a USB bridge pulled out.
    void CloseMaster();

private:
    int m_master = -1;
    int m_slave = -1;  // kept open, so the master never sees the slave side closed
    std::string m_slavePath;
};

// A temporary folder named by VELDRIN_COM_DIR while it lives.
class ComDir {
public:
    ComDir();
    ~ComDir();
    ComDir(const ComDir&) = delete;
    ComDir& operator=(const ComDir&) = delete;

    // Makes COMn a link to the pair's slave (replacing an earlier link).
    void Publish(unsigned n, const PtyPair& pty) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace veldrin_test
