// What the tool tells about a port on Linux: its device, and whether a refusal is a permission.
#include <unistd.h>

#include <cerrno>

#include "cli/port_link.h"

namespace cli {

std::string PortDevice(unsigned portNumber) {
    const std::string path = winapi_posix::ComDevicePath(portNumber);
    return path.empty() ? "no device" : path;
}

bool PortNotPermitted(unsigned portNumber) {
    const std::string path = winapi_posix::ComDevicePath(portNumber);
    return !path.empty() && access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace cli
