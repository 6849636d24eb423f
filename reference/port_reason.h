// What the messages of the SCPI client say about a port, per system (private to reference/):
// port_reason_posix.cpp and port_reason_windows.cpp.
#pragma once

#include <string>

#include "platform/winapi/winapi.h"

namespace reference {

// The system's words for a Windows error code of a port call, without a line end.
std::string SystemReason(DWORD code);
// The device behind COMn as the user knows it ("/dev/ttyUSB0", "\\.\COM5").
std::string PortDevice(unsigned portNumber);

}  // namespace reference
