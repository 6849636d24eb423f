// The program's end of the simulated line in tests: the slave opened raw with plain POSIX calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/transmitter-sim/simulator.h"

namespace simtest {

using sim::Bytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No pacing, no delay: replies come at once.
sim::SimConfig FastConfig();

class PeerLine {
public:
    explicit PeerLine(const std::string& path);
    ~PeerLine();
    PeerLine(const PeerLine&) = delete;
    PeerLine& operator=(const PeerLine&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Send(const Bytes& bytes);

    // Every byte that arrives until the line has been quiet for `quiet` after a byte; at most `limit`.
    Bytes Receive(std::chrono::milliseconds quiet = 60ms, std::chrono::milliseconds limit = 3s);
    // The same, with the time each read returned, counted from `since`.
    std::vector<std::pair<std::chrono::milliseconds, Bytes>> ReceiveTimed(Clock::time_point since,
                                                                          std::chrono::milliseconds quiet,
                                                                          std::chrono::milliseconds limit);
    // Waits for the far end to go away; true when it did (hang-up seen) within `limit`.
    bool WaitForHangUp(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

}  // namespace simtest
