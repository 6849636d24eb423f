/*
 * Turns a process started with the mode variable set into a client of COM3: one exclusive open,
 * one line on standard output and an exit code.
 */
#include "tests/faults/port_helper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "serial/com_port.h"

namespace faults {

namespace {

HANDLE OpenCom3() {
    return CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

int RunPortHelperIfAsked() {
    const char* mode = std::getenv("VELDRIN_PORT_HELPER");
    if (mode == nullptr) {
        return -1;
    }
    HANDLE port = OpenCom3();
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("failed %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    if (std::strcmp(mode, "hold") == 0) {
        std::printf("held\n");
        // Standard output is fully buffered on a pipe: unflushed, the word would stay here while
        // the loop below blocks, and the parent would wait in vain.
        std::fflush(stdout);
        char buffer[64];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
    } else {
        std::printf("opened\n");
    }
    CloseHandle(port);
    return 0;
}

}  // namespace faults
