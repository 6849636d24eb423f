// Drives a dialog of another thread as a user would, with the system's window messages: finds the
// dialog and its message boxes by caption, reads and sets texts, clicks, drops lists down.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dialog_driver {

using namespace std::chrono_literals;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline std::wstring Text(HWND window) {
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto copied =
        static_cast<std::size_t>(SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(copied);
    return text;
}

inline std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A top-level dialog window (a dialog box or a message box) of this process with this caption.
inline HWND FindDialog(const std::wstring& caption) {
    struct Search {
        const std::wstring* caption;
        HWND found;
    } search{&caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) && ClassName(window) == L"#32770" &&
                Text(window) == *s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline HWND WaitForDialog(const std::wstring& caption, std::chrono::milliseconds limit = 5000ms) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialog(caption)) != nullptr; }, limit);
    return found;
}

// The message of a message box: the text of its static that is not its icon.
inline std::wstring MessageText(HWND box) {
    std::wstring text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == L"Static" && !Text(child).empty()) {
            text = Text(child);
        }
    }
    return text;
}

// The lines the simulator on COMn has logged so far ("HH:MM:SS.mmm recv AA 05 02 FF AA  loop test: exit",
// "HH:MM:SS.mmm block< SOUR:SPO 30.00  set point ..."): tests/wine/wine-run names its log's Linux
// path in VELDRIN_SIMn_LOG, read here through drive Z:.
inline std::vector<std::string> SimulatorLog(int n) {
    std::vector<std::string> lines;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set no environment while they run
    const char* path = std::getenv(("VELDRIN_SIM" + std::to_string(n) + "_LOG").c_str());
    if (path == nullptr) {
        return lines;
    }
    std::string windowsPath = std::string("Z:") + path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    std::ifstream file(windowsPath);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What follows `mark` (" recv ", " block< ", " block> ") in each such line of a log, up to the two
// blanks before the decoding: the frames a simulator received, the dry block's commands or replies.
inline std::vector<std::string> LoggedAfter(const std::vector<std::string>& log, const std::string& mark) {
    std::vector<std::string> items;
    for (const std::string& line : log) {
        const auto at = line.find(mark);
        if (at != std::string::npos) {
            const auto start = at + mark.size();
            const auto end = line.find("  ", start);
            items.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        }
    }
    return items;
}

// Closes a message box with its OK button, as a click does.
inline void PressOk(HWND box) {
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

// Ends the session for the windows of a thread as the system does at a log-off or shut-down: it asks
// every top-level window with WM_QUERYENDSESSION, then tells each one that still exists with
// WM_ENDSESSION, after which it may end the process. False when a window refused.
inline bool EndSession(DWORD thread) {
    std::vector<HWND> windows;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    bool agreed = true;
    for (const HWND window : windows) {
        agreed = agreed && SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != FALSE;
    }
    for (const HWND window : windows) {
        if (IsWindow(window) != FALSE) {
            SendMessageW(window, WM_ENDSESSION, agreed ? TRUE : FALSE, ENDSESSION_LOGOFF);
        }
    }
    return agreed;
}

}  // namespace dialog_driver
