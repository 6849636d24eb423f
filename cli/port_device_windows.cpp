// What the tool tells about a port on Windows: its device name. Windows answers error 5 for a port
// that another program holds; COM ports carry no permissions of their own.
#include "cli/port_link.h"

namespace cli {

std::string PortDevice(unsigned portNumber) {
    return "\\\\.\\COM" + std::to_string(portNumber);
}

bool PortNotPermitted(unsigned /*portNumber*/) {
    return false;
}

}  // namespace cli
