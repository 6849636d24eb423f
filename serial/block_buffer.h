// CComPort::BlockBuffer, the byte queue of a port. It is nested in CComPort, which holds two of them
// by value, so its class body lives in com_port.h; its operations are in block_buffer.cpp.
#pragma once

#include "serial/com_port.h"
