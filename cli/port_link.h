// The transmitter's line for the command-line tool: one COM port opened at 1200 8N1, frames written
// whole, and a request that waits for its reply until a deadline. Synchronous: a script runs one
// exchange at a time. Every wait is cut into short reads, so a request to end (Ctrl+C) is seen within
// a few tens of ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winapi/winapi.h"
#include "transmitter/protocol.h"

namespace cli {

struct OpenError {
    DWORD code = 0;       // the Windows error code
    std::string message;  // what the user reads: the port, what is wrong, the code, what to do
};

class PortLink {
public:
    PortLink() = default;
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Opens COMn and sets the line; on failure `error` says why.
    bool Open(unsigned portNumber, OpenError& error);
    void Close();

    // Writes a frame whole and waits until it has left. False when the port failed (error set).
    bool Send(const Frame& frame, std::string& error);

    enum class Answer { Reply, Silent, Other, PortFailed, Interrupted };
    struct Exchange {
        Answer answer = Answer::Silent;
        std::vector<std::uint8_t> bytes;  // what came (the reply, or the other bytes)
        std::string error;                // for PortFailed
    };
    // Sends a request and waits up to `timeout` for the reply with `code` at the start of what comes;
    // a request to end stops the wait (Interrupted).
    Exchange Request(const Frame& frame, std::uint8_t code, std::chrono::milliseconds timeout);

private:
    HANDLE port_ = INVALID_HANDLE_VALUE;
    unsigned number_ = 0;
};

// "\\.\COM3": the name CreateFileW opens COMn by.
std::wstring PortPath(unsigned portNumber);

// "AA 04 08 AA"
std::string Hex(const std::vector<std::uint8_t>& bytes);

// The device behind COMn as the user knows it ("/dev/ttyUSB0", "\\.\COM5").
std::string PortDevice(unsigned portNumber);
// After error 5: true when the user lacks the permission (rather than another program holding the port).
bool PortNotPermitted(unsigned portNumber);

}  // namespace cli
