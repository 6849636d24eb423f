// windows_figures: runs VELDRIN.exe under Wine for bench/measure_windows.py, which reads the marks it
// prints and samples the program's Wine process from Linux meanwhile.
//
//   windows_figures startup PROGRAM         start, time to the window shown ("shown MS"), then
//                                           "sample", two seconds of rest, close
//   windows_figures cpu PROGRAM SECONDS     start; "idle" for SECONDS; "opening": open COM3;
//                                           "open" for SECONDS, idle with the port open;
//                                           "starting": Start; "monitoring" for SECONDS;
//                                           "pv TEXT", the PV shown;
//                                           Stop; "end"; close
//
// The program is driven as a person drives it, with window messages from this process: the port list
// dropped down, COM3 chosen, Open (its message box closed with OK), Start, Stop.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const wchar_t* TITLE = L"Temperature Transmitter";
constexpr int ID_PORT_LIST = 1006;
constexpr int ID_OPEN = 1010;
constexpr int ID_START = 1049;
constexpr int ID_STOP = 1050;
constexpr int ID_PV = 1046;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "windows_figures: %s\n", what);
    std::exit(1);
}

void Mark(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

struct Search {
    DWORD process;
    bool mainWindow;  // the main window, or another dialog of the process (a message box)
    HWND found;
};

HWND FindWindowOf(DWORD process, bool mainWindow) {
    Search search{process, mainWindow, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->process || !IsWindowVisible(window)) {
                return TRUE;
            }
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            wchar_t kind[32] = {};
            GetClassNameW(window, kind, 32);
            const bool isMain = std::wstring(title) == TITLE;
            if (isMain == s->mainWindow && (isMain || std::wstring(kind) == L"#32770")) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Closes the message box the program shows within the time given, as OK does.
void CloseBox(DWORD process, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (HWND box = FindWindowOf(process, false)) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    Fail("the program showed no message box");
}

void Click(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        Fail("usage: windows_figures startup|cpu PROGRAM [SECONDS]");
    }
    const std::wstring mode = argv[1];
    std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
    const int seconds = argc > 3 ? _wtoi(argv[3]) : 0;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto started = Clock::now();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Fail("the program did not start");
    }
    HWND dialog = nullptr;
    while ((dialog = FindWindowOf(process.dwProcessId, true)) == nullptr) {
        if (Clock::now() - started > 30s) {
            TerminateProcess(process.hProcess, 1);
            Fail("no window within 30 s");
        }
        std::this_thread::sleep_for(1ms);
    }
    const double shownMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();

    if (mode == L"startup") {
        std::printf("shown %.1f\n", shownMs);
        std::this_thread::sleep_for(1s);
        Mark("sample");
        std::this_thread::sleep_for(2s);
    } else if (mode == L"cpu") {
        Mark("idle");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Mark("opening");
        HWND ports = GetDlgItem(dialog, ID_PORT_LIST);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_PORT_LIST, CBN_DROPDOWN), reinterpret_cast<LPARAM>(ports));
        const LRESULT com3 =
            SendMessageW(ports, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"COM3"));
        if (com3 == CB_ERR) {
            Fail("COM3 is not in the port list");
        }
        SendMessageW(ports, CB_SETCURSEL, static_cast<WPARAM>(com3), 0);
        Click(dialog, ID_OPEN);
        CloseBox(process.dwProcessId, 10s);  // "COM port opened！"
        std::this_thread::sleep_for(500ms);
        Mark("open");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Mark("starting");
        Click(dialog, ID_START);
        std::this_thread::sleep_for(500ms);
        Mark("monitoring");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // The PV shown, so that the run is known to have monitored.
        wchar_t pv[64] = {};
        SendMessageW(GetDlgItem(dialog, ID_PV), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(pv));
        std::printf("pv %ls\n", pv);
        Click(dialog, ID_STOP);
        Mark("end");
        std::this_thread::sleep_for(1s);
    } else {
        Fail("unknown mode");
    }

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 15'000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        Fail("the program did not end within 15 s of WM_CLOSE");
    }
    return 0;
}
