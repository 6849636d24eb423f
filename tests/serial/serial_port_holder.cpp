// Opens COM3 of VELDRIN_COM_DIR the way the program does, in a process of its own, for the tests
// of exclusivity between processes.
//
//   serial_port_holder hold   opens COM3, prints "held" and keeps it until standard input ends
//   serial_port_holder open   opens COM3 once and prints "opened"
// Either prints "failed <Windows error code>" when the open fails.
#include <cstdio>
#include <cstring>

#include "platform/winapi/winapi.h"

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "hold") != 0 && std::strcmp(argv[1], "open") != 0)) {
        std::fprintf(stderr, "usage: serial_port_holder hold|open\n");
        return 2;
    }
    HANDLE port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("failed %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    const bool hold = std::strcmp(argv[1], "hold") == 0;
    std::printf(hold ? "held\n" : "opened\n");
    std::fflush(stdout);
    if (hold) {
        char buffer[64];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
    }
    CloseHandle(port);
    return 0;
}
