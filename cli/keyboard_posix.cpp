#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/keyboard.h"
#include "cli/stop_request.h"

namespace cli {

namespace {

// Keys as the technician means them: a terminal sends Enter as CR or LF and Backspace as DEL or BS,
// and a key that types nothing as an escape sequence (ESC [ ... or ESC O ..., ending with a letter
// or '~'), which a terminal writes whole.
void TakeKeys(const char* bytes, std::size_t size, std::string& keys) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\x1b' && i + 1 < size && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            i += 2;
            while (i < size && !((bytes[i] >= '@' && bytes[i] <= '~') && bytes[i] != '[')) {
                ++i;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            keys += '\n';
        } else if (c == '\x7f' || c == '\b') {
            keys += '\b';
        } else if (c == '\x1b' || static_cast<unsigned char>(c) >= 0x20) {
            keys += c;
        }
    }
}

}  // namespace

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

KeyReader::KeyReader() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
        return;
    }
    termios raw = saved_;
    // No line editing and no echo; signals stay, so Ctrl+C is still a request to end.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyReader::~KeyReader() {
    if (restore_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
}

std::string KeyReader::Wait(std::chrono::milliseconds time) {
    std::string keys;
    if (closed_) {
        WaitUnlessStopped(time);
        return keys;
    }
    pollfd polled[2] = {{STDIN_FILENO, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
    const int count = polled[1].fd >= 0 ? 2 : 1;
    const int timeout = static_cast<int>(std::clamp<long long>(time.count(), 0, 24LL * 3600 * 1000));
    if (StopRequested() || poll(polled, count, timeout) <= 0 || (polled[0].revents & (POLLIN | POLLHUP)) == 0) {
        return keys;
    }
    char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        TakeKeys(bytes, static_cast<std::size_t>(n), keys);
    } else if (n == 0 || errno != EINTR) {
        closed_ = true;  // the terminal is gone: polling it again would return at once for ever
    }
    return keys;
}

}  // namespace cli
