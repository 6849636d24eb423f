/*
 * Opens a pseudo-terminal as a raw serial line and publishes its device path under a fixed
 * symbolic link. PtyLine owns both descriptors until ClosePtyLine. Holding the slave end open here
 * keeps the master from reporting a hang-up whenever a client closes the device.
 */
#include "tools/transmitter-sim/pty_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Reads errno, so it must run before any clean-up call such as close or unlink can overwrite it.
std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string LinkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) {
        return {};
    }
    // readlink adds no terminating zero, so the returned count sets the length. An empty result
    // means there is no link to read.
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

bool OpenPtyLine(PtyLine& line, std::string& error) {
    ClosePtyLine(line);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = Reason("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = Reason("pseudo-terminal set-up");
        close(master);
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = Reason(name);
        close(master);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        // Raw mode turns off echo, line editing and newline translation, which would alter binary
        // frames or send them back.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B1200);
        cfsetospeed(&tio, B1200);
        tcsetattr(slave, TCSANOW, &tio);
    }
    int flags = fcntl(master, F_GETFL);
    // Applies to the master alone: its reads and writes return at once instead of blocking.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    line.master = master;
    line.slave = slave;
    line.slave_path = name;
    return true;
}

void ClosePtyLine(PtyLine& line) {
    if (line.master >= 0) {
        close(line.master);
    }
    if (line.slave >= 0) {
        close(line.slave);
    }
    line = PtyLine{};
}

bool PublishLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat info {};
    // lstat looks at the name itself, so a link whose device is gone is still found.
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = link + " exists and is not a link";
            return false;
        }
        struct stat device {};
        std::string old = LinkTarget(link);
        // A link to another target is refused only while that target exists; a dangling one left
        // by an earlier run is replaced.
        if (old != target && stat(link.c_str(), &device) == 0) {
            error = link + " already points at " + old + " (another simulator running?)";
            return false;
        }
    }
    // A fresh link renamed over the name, so the name is never missing or half made.
    std::string temporary = link + ".new." + std::to_string(getpid());
    // symlink fails on an existing name, so a leftover from a process with the same id goes first.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        error = Reason(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        error = Reason(link.c_str());
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
    // The link goes only while it still points at this target, so one since taken over by another
    // simulator stays. An empty target is ruled out because LinkTarget also returns empty on
    // failure.
    if (!link.empty() && !target.empty() && LinkTarget(link) == target) {
        unlink(link.c_str());
    }
}

}  // namespace sim
