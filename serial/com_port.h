// CComPort: one serial port, its byte queues and worker threads.
#pragma once

class CComPort {
public:
    class BlockBuffer;
};

#include "serial/block_buffer.h"
