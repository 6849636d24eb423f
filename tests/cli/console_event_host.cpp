// veldrin-cli's own steps in a process that plays the system for one console event that Wine cannot
// send: once the device received a given frame, another thread calls the program's console handler
// as the system does, and after a close, log-off or shut-down event ends the process as soon as the
// handler returns, as the system does (and after any event the handler leaves unhandled).
//
//   console_event_host.exe EVENT FRAME-LOG "AA 05 02 28 AA" -- --port COM3 loop-test 4 12 --hold 30
//
// EVENT is break, close, logoff or shutdown; FRAME-LOG the simulator's log (a Windows path).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/program.h"
#include "cli/stop_request.h"
#include "diag/trace.h"

namespace {

constexpr UINT kStatusControlCExit = 0xC000013A;

bool LogHas(const std::wstring& log, const std::string& frame) {
    std::ifstream file{std::filesystem::path(log)};
    for (std::string line; std::getline(file, line);) {
        if (line.find("recv " + frame) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5 || std::wstring(argv[4]) != L"--") {
        return 99;
    }
    const std::wstring name = argv[1];
    DWORD event = CTRL_BREAK_EVENT;
    if (name == L"close") {
        event = CTRL_CLOSE_EVENT;
    } else if (name == L"logoff") {
        event = CTRL_LOGOFF_EVENT;
    } else if (name == L"shutdown") {
        event = CTRL_SHUTDOWN_EVENT;
    } else if (name != L"break") {
        return 99;
    }
    const std::wstring log = argv[2];
    const std::string frame = diag::Utf8(argv[3]);
    std::vector<std::string> args = {"veldrin-cli"};
    for (int i = 5; i < argc; ++i) {
        args.push_back(diag::Utf8(argv[i]));
    }

    HANDLE mainThread = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    std::thread system([&] {
        for (int i = 0; i < 500 && !LogHas(log, frame); ++i) {
            Sleep(20);
        }
        // The program's thread is held while the event comes and let go a moment later: a handler
        // that returned before the program had done its part returns while the program is held,
        // and the process ends with nothing more sent, every time.
        SuspendThread(mainThread);
        std::thread resume([mainThread] {
            Sleep(300);
            ResumeThread(mainThread);
        });
        resume.detach();
        // Not handled, the system's own handler ends the process; after the closing events it
        // ends anyway.
        if (cli::OnConsoleEvent(event) == FALSE || event != CTRL_BREAK_EVENT) {
            TerminateProcess(GetCurrentProcess(), kStatusControlCExit);
        }
    });
    const int code = cli::Main(args);
    system.join();
    return code;
}
