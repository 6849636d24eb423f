// The technician's keys during an interactive check: read one by one as they are typed, without the
// terminal's own line editing and echo, so that the PV can be read and shown while a key is awaited.
// Ctrl+C keeps its meaning (a request to end, cli/stop_request.h).
#pragma once

#include <chrono>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#endif

namespace cli {

// True when standard input is a terminal (a Windows console) a person types at.
bool InputIsTerminal();

class KeyReader {
public:
    // Takes standard input over; the destructor gives it back as it was.
    KeyReader();
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Waits up to `time` for keys, returning at once on a request to end. The keys as UTF-8 text,
    // Enter as '\n', Backspace as '\b', Escape as '\x1b'; keys that type nothing (arrows, function
    // keys) are left out. Empty when none came.
    std::string Wait(std::chrono::milliseconds time);

    // Standard input has ended (the terminal is gone): no key will come any more.
    [[nodiscard]] bool Closed() const { return closed_; }

private:
    bool closed_ = false;
#ifdef _WIN32
    HANDLE input_ = nullptr;
    DWORD savedMode_ = 0;
    bool restore_ = false;
#else
    termios saved_{};
    bool restore_ = false;
#endif
};

}  // namespace cli
