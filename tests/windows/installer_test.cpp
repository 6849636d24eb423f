// The installer, end to end under Wine: a silent install puts the program into Program Files\VELDRIN,
// links it from the Start menu and registers the uninstaller for Add/Remove Programs; the installed
// program starts and shows its window; a silent uninstall takes all of it away again.
#include "tests/windows/host_path.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Relative to HKEY_LOCAL_MACHINE; the helpers below reach it through the 64-bit registry view,
// whatever the bitness of this test.
constexpr const wchar_t* UNINSTALL_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELDRIN";
constexpr const wchar_t* WINDOW_TITLE = L"Temperature Transmitter";

// Owns both handles that CreateProcessW returns. The zeroed info lets the destructor skip a
// process that never started; closing the handles does not end the process.
struct Process {
    PROCESS_INFORMATION info{};
    ~Process() {
        if (info.hProcess != nullptr) {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

// Starts a command line; false when it could not be started.
bool Start(const std::wstring& commandLine, Process& process) {
    // CreateProcessW may write into its command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With no application name given, the program is the first token of the line. Callers
    // therefore quote the path, which may hold spaces as in Program Files.
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process.info) != FALSE;
}

// Returns the exit code, or nullopt both when the start fails and when the time runs out. A
// process that outlasts the timeout is left running.
std::optional<DWORD> RunToEnd(const std::wstring& commandLine, DWORD timeoutMs) {
    Process process;
    if (!Start(commandLine, process) || WaitForSingleObject(process.info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.info.hProcess, &code);
    return code;
}

// Checks the condition before the clock, so a condition that already holds succeeds without
// sleeping. The limit can be overrun by one 100 ms sleep plus the time `done` takes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Gives nullopt for a missing value, for a type other than REG_SZ and for text that does not fit
// 1024 characters with its terminator.
std::optional<std::wstring> ReadString(const wchar_t* name) {
    wchar_t value[1024] = {};
    // Counted in bytes, not characters: 2048 with the 2-byte wchar_t of Windows.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

std::optional<DWORD> ReadDword(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Returns an empty path on failure, which the test checks for before it deletes anything.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) {
        out = path;
    }
    // The buffer is to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(path);
    return out;
}

// Carries the process id into the EnumWindows callback and the window out of it, through the one
// LPARAM.
struct Search {
    DWORD processId;
    HWND found;
};

// The visible top-level window of the process with the program's title.
HWND ProgramWindow(DWORD processId) {
    Search search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            if (owner == s->processId && IsWindowVisible(window) && std::wstring(title) == WINDOW_TITLE) {
                s->found = window;
                // FALSE ends the enumeration at the first match; TRUE below moves on to the next
                // window.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What an earlier run that failed half-way may have left in the prefix.
void RemoveLeftovers(const fs::path& folder, const fs::path& shortcut) {
    // With an error_code these calls do not throw, so an absent folder or shortcut is no failure.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(shortcut, ignored);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, KEY_WOW64_64KEY, 0);
}

TEST(Installer, InstallsSilentlyRunsAndUninstallsWithoutATrace) {
    const fs::path folder = KnownFolder(FOLDERID_ProgramFiles) / L"VELDRIN";
    const fs::path shortcut = KnownFolder(FOLDERID_CommonPrograms) / L"VELDRIN.lnk";
    // If the lookup failed, `folder` would be the relative path VELDRIN, whose parent is empty.
    // Stopping here keeps RemoveLeftovers from deleting a folder of that name in the working
    // directory.
    ASSERT_FALSE(folder.parent_path().empty());
    ASSERT_FALSE(shortcut.parent_path().empty());
    RemoveLeftovers(folder, shortcut);

    // Install.
    const auto installed = RunToEnd(L"\"" + HostPath(VELDRIN_SETUP) + L"\" /S", 60'000);
    ASSERT_TRUE(installed.has_value()) << "the installer did not start or did not end within 60 s";
    ASSERT_EQ(*installed, 0u);
    const fs::path program = folder / L"VELDRIN.exe";
    const fs::path uninstaller = folder / L"uninstall.exe";
    // The certificate's fonts beside the programs, with their notice; the notices of the libraries
    // built into the programs.
    const fs::path fonts = folder / L"fonts";
    const fs::path licenses = folder / L"licenses.txt";
    for (const fs::path& file :
         {program, folder / L"README.txt", licenses, uninstaller, shortcut, fonts / L"DejaVuSans.ttf",
          fonts / L"DejaVuSans-Bold.ttf", fonts / L"DejaVu-copyright.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file.string();
    }
    {
        // Binary mode keeps the CR characters, which the line-end check below depends on.
        std::ifstream in(licenses, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string notices((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* library : {"==== zlib", "==== libpng", "==== libHaru", "==== SQLite", "==== spdlog",
                                    "==== CLI11", "==== JSON for Modern C++", "==== MinGW-w64"}) {
            EXPECT_NE(notices.find(library), std::string::npos) << library;
        }
        // With CR LF a blank line reads \r\n\r\n, so two adjacent \n occur only where a bare LF
        // ends a line.
        EXPECT_EQ(notices.find("\n\n"), std::string::npos) << "Notepad's line ends";
    }
    EXPECT_EQ(fs::is_regular_file(folder / L"veldrin-cli.exe"), VELDRIN_SETUP_HAS_CLI);

    // Registered for Add/Remove Programs.
    EXPECT_EQ(ReadString(L"DisplayName"), L"VELDRIN");
    // The empty wide literal joins the narrow version literal and makes the whole string wide.
    EXPECT_EQ(ReadString(L"DisplayVersion"), L"" VELDRIN_VERSION);
    EXPECT_EQ(ReadString(L"Publisher"), L"智能温度变送器调试工具");
    EXPECT_EQ(ReadString(L"DisplayIcon"), program.wstring() + L",0");
    EXPECT_EQ(ReadString(L"InstallLocation"), folder.wstring());
    EXPECT_EQ(ReadString(L"UninstallString"), L"\"" + uninstaller.wstring() + L"\"");
    // Kept because the uninstall step below runs exactly this registered command.
    const auto quiet = ReadString(L"QuietUninstallString");
    EXPECT_EQ(quiet, L"\"" + uninstaller.wstring() + L"\" /S");
    // The registered size is in KiB and may be rounded either way: 2500 bytes give 2500 / 1024 =
    // 2, so 2 and 3 both pass.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    const auto size = ReadDword(L"EstimatedSize");
    ASSERT_TRUE(size.has_value());
    EXPECT_GE(*size, bytes / 1024) << "KiB of the " << bytes << " bytes installed";
    EXPECT_LE(*size, bytes / 1024 + 1) << "KiB of the " << bytes << " bytes installed";

    // The installed program shows its window and ends when it is closed.
    {
        // The inner scope closes the program's handles before the uninstaller starts.
        Process run;
        ASSERT_TRUE(Start(L"\"" + program.wstring() + L"\"", run));
        HWND window = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return (window = ProgramWindow(run.info.dwProcessId)) != nullptr; }, 30s))
            << "no window titled \"Temperature Transmitter\" within 30 s";
        if (window != nullptr) {
            // Posting returns at once; the wait below sees the end. If no window was found nothing
            // is posted, and a program still running after 15 s is terminated.
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(run.info.hProcess, 15'000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end within 15 s of WM_CLOSE";
            // Windows does not delete the file of a running program, so one left alive would also
            // spoil the uninstall checks.
            TerminateProcess(run.info.hProcess, 1);
            WaitForSingleObject(run.info.hProcess, 5'000);
        }
    }

    // Uninstall: the uninstaller runs on from a copy of itself and removes the folder it came from,
    // so its end is seen by what it removes.
    ASSERT_TRUE(quiet.has_value());
    const auto uninstalled = RunToEnd(*quiet, 60'000);
    ASSERT_TRUE(uninstalled.has_value()) << "the uninstaller did not start or did not end within 60 s";
    EXPECT_EQ(*uninstalled, 0u);
    // The folder, the registry key and the shortcut must all be gone in the same poll. The states
    // in the message are read only after a failure, so they can differ from the last poll.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(folder) && !KeyExists() && !fs::exists(shortcut); }, 30s))
        << "left after 30 s: folder " << fs::exists(folder) << ", registry entry " << KeyExists() << ", shortcut "
        << fs::exists(shortcut);
}

}  // namespace
