// The port's words on Linux. The POSIX layer gives the Windows error codes the port calls document,
// so their text is the one Windows gives for them: both builds tell the same fault the same way.
#include "reference/port_reason.h"

namespace reference {

std::string SystemReason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "The system cannot find the file specified.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "Not enough memory resources are available to process this command.";
        case ERROR_GEN_FAILURE:
            return "A device attached to the system is not functioning.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_OPERATION_ABORTED:
            return "The I/O operation has been aborted because of either a thread exit or an application request.";
        case ERROR_DEVICE_NOT_CONNECTED:
            return "The device is not connected.";
        default:
            return "Error " + std::to_string(code) + ".";
    }
}

std::string PortDevice(unsigned portNumber) {
    const std::string path = winapi_posix::ComDevicePath(portNumber);
    return path.empty() ? "no device" : path;
}

}  // namespace reference
