// VELDRIN.exe's --help, --version and a refused option, under Wine. A Windows program has no console
// of its own: started with its output redirected (a script, a pipe) it writes there; started without
// (a shortcut, Explorer, a console that does not wait for it) it shows the text in a message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/dialog_driver.h"
#include "tests/windows/host_path.h"

using namespace dialog_driver;

namespace {

struct Outcome {
    DWORD exitCode = STILL_ACTIVE;
    std::string out;
    std::string err;
};

// What the pipe holds now. Read once the program has ended: all it wrote is in the pipe then (a
// read to the end of the pipe could wait for a process of the window system that inherited it).
std::string ReadAvailable(HANDLE pipe) {
    std::string text;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != FALSE && available > 0) {
        std::string part(available, '\0');
        DWORD n = 0;
        if (ReadFile(pipe, part.data(), available, &n, nullptr) == FALSE || n == 0) {
            break;
        }
        text.append(part, 0, n);
    }
    return text;
}

std::wstring CommandLineOf(const std::wstring& arguments) {
    return L"\"" + HostPath(VELDRIN_PROGRAM) + L"\" " + arguments;
}

// A visible dialog window (a message box) of the process.
HWND FindBoxOf(DWORD processId) {
    struct Search {
        DWORD process;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window) != FALSE && ClassName(window) == L"#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs the program with its standard output and error on pipes, as a script that reads them does.
Outcome RunRedirected(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    Outcome run;
    if (CreatePipe(&outRead, &outWrite, &inherit, 0) == FALSE ||
        CreatePipe(&errRead, &errWrite, &inherit, 0) == FALSE) {
        return run;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    std::wstring line = CommandLineOf(arguments);
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started != FALSE) {
        // The texts are short: they fit into the pipes while the program runs to its end.
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        } else {
            ADD_FAILURE() << "the program did not end";
            TerminateProcess(process.hProcess, 99);
        }
        run.out = ReadAvailable(outRead);
        run.err = ReadAvailable(errRead);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

TEST(ProgramCommandLine, RedirectedOutputGetsTheTextAndTheExitCodeTellsTheOutcome) {
    const std::string version = "VELDRIN " VELDRIN_VERSION "\r\n";
    const Outcome shown = RunRedirected(L"--version");
    EXPECT_EQ(shown.exitCode, 0U);
    EXPECT_EQ(shown.out, version);
    EXPECT_EQ(shown.err, "");

    const Outcome help = RunRedirected(L"--help");
    EXPECT_EQ(help.exitCode, 0U);
    EXPECT_NE(help.out.find("--record FILE.csv"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(RunRedirected(L"/?").out, help.out);

    const Outcome refused = RunRedirected(L"--bogus");
    EXPECT_EQ(refused.exitCode, 2U);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--bogus"), std::string::npos) << refused.err;
}

TEST(ProgramCommandLine, WithoutRedirectedOutputAMessageBoxShowsTheText) {
    struct Case {
        const wchar_t* arguments;
        std::wstring part;
        DWORD exitCode;
    };
    const Case cases[] = {
        {L"--version", L"VELDRIN " VELDRIN_VERSION_WIDE, 0},
        {L"--help", L"--record FILE.csv", 0},
        {L"--bogus", L"--bogus", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.part.begin(), c.part.end()));
        // No standard handles at all, as from a shortcut.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION process{};
        std::wstring line = CommandLineOf(c.arguments);
        ASSERT_NE(
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
            FALSE);
        HWND box = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return (box = FindBoxOf(process.dwProcessId)) != nullptr; }, 20000ms));
        if (box != nullptr) {
            EXPECT_EQ(Text(box), L"VELDRIN");
            EXPECT_NE(MessageText(box).find(c.part), std::wstring::npos);
            PressOk(box);
        }
        if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program did not end";
            TerminateProcess(process.hProcess, 99);
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, c.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

}  // namespace
