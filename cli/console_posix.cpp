#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/console.h"
#include "cli/stop_request.h"

namespace cli {

WriteResult WriteText(Stream stream, std::string_view utf8, std::string& reason) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    std::size_t done = 0;
    while (done < utf8.size()) {
        const ssize_t n = write(fd, utf8.data() + done, utf8.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && !StopRequested()) {
            continue;
        }
        if (n < 0 && errno == EBADF) {
            return WriteResult::Written;
        }
        if (n < 0 && errno == EPIPE) {
            return WriteResult::Closed;
        }
        // A write cut short by a request to end (a reader that does not read) is given up: what
        // must be sent before the end matters more than the line.
        reason = n < 0 ? std::generic_category().message(errno) : "nothing was written";
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

bool IsTerminal(Stream stream) {
    return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace cli
