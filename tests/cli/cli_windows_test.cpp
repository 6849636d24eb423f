// veldrin-cli.exe under Wine, against the simulator on COM3 (tests/wine/wine-run), as a script or a
// technician at a console runs it: Unicode names and texts, every console event that asks it to end,
// and a whole check with its certificate and record.
//
// Wine 8 sends Ctrl+C to a console's processes (GenerateConsoleCtrlEvent), so Ctrl+C is generated for
// real. It sends no Ctrl+Break (the call fails), and closing its console window ends the processes
// without calling their handlers; log-off and shut-down would end the whole session. For those
// events console_event_host.exe runs the program's steps and calls its handler as the system does.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/store.h"

namespace {

using namespace std::chrono_literals;

constexpr DWORD kStatusControlCExit = 0xC000013A;

std::wstring Wide(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// A path of the build machine as this program sees it (drive Z: is the root folder).
std::wstring FromHost(const std::string& path) {
    std::wstring windows = L"Z:" + Wide(path);
    std::replace(windows.begin(), windows.end(), L'/', L'\\');
    return windows;
}

std::string ReadBytes(const std::wstring& path) {
    std::ifstream file{std::filesystem::path(path), std::ios::binary};
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The simulator's frame log: "HH:MM:SS.mmm recv AA 04 0D AA  read pv".
class FrameLog {
public:
    FrameLog() {
        const char* path = std::getenv("VELDRIN_SIM3_LOG");
        if (path != nullptr) {
            path_ = FromHost(path);
        }
    }
    bool Found() const { return !path_.empty(); }
    const std::wstring& Path() const { return path_; }
    std::vector<std::string> Received() const {
        std::istringstream lines(ReadBytes(path_));
        std::vector<std::string> frames;
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(" recv ");
            if (at != std::string::npos) {
                const auto end = line.find("  ", at + 6);
                frames.push_back(line.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
            }
        }
        return frames;
    }
    // Waits until the device received `frame` (the frame may still be on its way when a program ended).
    bool WaitFor(const std::string& frame, std::chrono::milliseconds limit = 5s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const auto frames = Received();
            if (std::find(frames.begin(), frames.end(), frame) != frames.end()) {
                return true;
            }
            Sleep(20);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    std::wstring path_;
};

// A folder of its own under the temporary folder, removed with what it holds.
class Folder {
public:
    Folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"veldrin-cli-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path_), ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

struct Outcome {
    DWORD exit = 0;
    std::string out;  // the bytes the program wrote
    std::string err;
};

// A program started with its standard output and error in files, or on the console it shares with
// the test. The arguments are quoted as a command line; none of them holds a quote.
class Program {
public:
    Program(const std::wstring& exe, const std::vector<std::wstring>& args, const std::wstring& folder,
            bool toFiles = true)
        : folder_(folder) {
        std::wstring line = L"\"" + exe + L"\"";
        for (const std::wstring& arg : args) {
            line += L" \"" + arg + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (toFiles) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            out_ = CreateFileW((folder + L"\\stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
            err_ = CreateFileW((folder + L"\\stderr.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nullptr;
            startup.hStdOutput = out_;
            startup.hStdError = err_;
        }
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, toFiles ? TRUE : FALSE, 0, nullptr,
                                  folder.c_str(), &startup, &process_) != FALSE;
    }
    ~Program() {
        if (started_) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        for (HANDLE h : {out_, err_}) {
            if (h != nullptr && h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            }
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started_; }
    bool Ended(std::chrono::milliseconds limit) const {
        return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }
    Outcome Finish(std::chrono::milliseconds limit = 20s) const {
        Outcome outcome;
        outcome.exit = Ended(limit) && GetExitCodeProcess(process_.hProcess, &outcome.exit) ? outcome.exit : 9999;
        outcome.out = ReadBytes(folder_ + L"\\stdout.txt");
        outcome.err = ReadBytes(folder_ + L"\\stderr.txt");
        return outcome;
    }

private:
    std::wstring folder_;
    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

const std::wstring kCli = FromHost(VELDRIN_CLI);
const std::wstring kHost = FromHost(VELDRIN_CONSOLE_EVENT_HOST);

// ---- names and texts --------------------------------------------------------------------------------

// A file name outside every ANSI code page, saved and loaded by that name; the tag kept as UTF-8.
TEST(Unicode, AFileNamedInUnicodeIsSavedAndLoadedWithItsTag) {
    FrameLog log;
    ASSERT_TRUE(log.Found());
    Folder folder;
    const std::string name = "Kessel \xE6\xB8\xA9\xE5\xBA\xA6 \xF0\x9F\x98\x80.json";  // "Kessel 温度 😀.json"
    const std::string tag =
        "Kessel \xC2\xB0"
        "C";  // "Kessel °C"
    {
        const Program save(kCli, {L"--port", L"COM3", L"save-config", Wide(name), L"--tag", Wide(tag)}, folder.Path());
        ASSERT_TRUE(save.Started());
        const Outcome saved = save.Finish();
        EXPECT_EQ(saved.exit, 0u) << saved.err;
        // Redirected, the program writes UTF-8 bytes.
        EXPECT_TRUE(Contains(saved.out, "saved " + name + ": sensor=\"Pt100\" code=8 zero=-50 span=1300")) << saved.out;
    }
    const std::string file = ReadBytes(folder.Path() + L"\\" + Wide(name));
    EXPECT_TRUE(Contains(file, "\"tag\": \"" + tag + "\"")) << file;

    const Program load(kCli, {L"--port", L"COM3", L"load-config", Wide(name)}, folder.Path());
    ASSERT_TRUE(load.Started());
    const Outcome loaded = load.Finish();
    EXPECT_EQ(loaded.exit, 0u) << loaded.err;
    EXPECT_TRUE(log.WaitFor("AA 05 0E 00 AA"));
    const auto frames = log.Received();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "AA 09 01 08 CE FF 14 05 AA"), frames.end());
}

// On a console the text shows as written, whatever the console's code page.
TEST(Unicode, AConsoleShowsTheProgramsTextAsWritten) {
    Folder folder;
    // A console of the test's own, with a window, which the program shares.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    const std::wstring port = L"COM\u6E29\u5EA6";  // "COM温度"
    const Program program(kCli, {L"--port", port, L"read-config"}, folder.Path(), false);
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.Ended(20s));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
    DWORD read = 0;
    ASSERT_TRUE(
        ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0}, &read));
    CloseHandle(screen);
    EXPECT_NE(shown.find(L"\"" + port + L"\" is no port name"), std::wstring::npos);
}

// ---- asked to end -------------------------------------------------------------------------------------

BOOL WINAPI KeepTheTest(DWORD /*event*/) {
    return TRUE;
}

struct CtrlCCase {
    const char* name;
    std::vector<std::wstring> command;
    std::string first;  // the frame after which Ctrl+C comes
    std::string last;   // what the device receives last
    int presses;
};

class CtrlC : public testing::TestWithParam<CtrlCCase> {};

void PrintTo(const CtrlCCase& c, std::ostream* out) {
    *out << c.name;
}

// Ctrl+C as the console sends it, to every process on the console: the program ends with 130, a loop
// test after its exit frame, however often it is pressed.
TEST_P(CtrlC, OnTheConsoleEndsTheCommandWith130) {
    FrameLog log;
    ASSERT_TRUE(log.Found());
    Folder folder;
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleCtrlHandler(KeepTheTest, TRUE));
    std::vector<std::wstring> args = {L"--port", L"COM3"};
    args.insert(args.end(), GetParam().command.begin(), GetParam().command.end());
    const Program program(kCli, args, folder.Path());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(log.WaitFor(GetParam().first, 10s));
    for (int i = 0; i < GetParam().presses; ++i) {
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    }
    const Outcome outcome = program.Finish(5s);
    EXPECT_EQ(outcome.exit, 130u) << outcome.err;
    EXPECT_TRUE(log.WaitFor(GetParam().last));
    EXPECT_EQ(log.Received().back(), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlC,
    testing::Values(
        CtrlCCase{"LoopTest", {L"loop-test", L"4", L"12", L"--hold", L"30"}, "AA 05 02 28 AA", "AA 05 02 FF AA", 1},
        CtrlCCase{"LoopTestPressedThreeTimes",
                  {L"loop-test", L"4", L"12", L"--hold", L"30"},
                  "AA 05 02 28 AA",
                  "AA 05 02 FF AA",
                  3},
        CtrlCCase{
            "EndlessReadPv", {L"read-pv", L"--count", L"0", L"--interval", L"100"}, "AA 04 0D AA", "AA 04 0D AA", 1}),
    [](const testing::TestParamInfo<CtrlCCase>& param) { return std::string(param.param.name); });

struct SystemEvent {
    const char* name;
    std::wstring event;
    DWORD exit;  // Ctrl+Break lets the program end; after the others the system ends it
};

class ConsoleEvent : public testing::TestWithParam<SystemEvent> {};

void PrintTo(const SystemEvent& e, std::ostream* out) {
    *out << e.name;
}

TEST_P(ConsoleEvent, DuringALoopTestSendsTheExitFrameBeforeTheProcessEnds) {
    FrameLog log;
    ASSERT_TRUE(log.Found());
    Folder folder;
    const Program host(kHost,
                       {GetParam().event, log.Path(), L"AA 05 02 28 AA", L"--", L"--port", L"COM3", L"loop-test", L"4",
                        L"12", L"--hold", L"30"},
                       folder.Path());
    ASSERT_TRUE(host.Started());
    const Outcome outcome = host.Finish(15s);
    EXPECT_EQ(outcome.exit, GetParam().exit) << outcome.err;
    EXPECT_TRUE(log.WaitFor("AA 05 02 FF AA"));
    EXPECT_EQ(log.Received(), (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 FF AA"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleEvent,
                         testing::Values(SystemEvent{"CtrlBreak", L"break", 130},
                                         SystemEvent{"ConsoleClosed", L"close", kStatusControlCExit},
                                         SystemEvent{"LogOff", L"logoff", kStatusControlCExit},
                                         SystemEvent{"ShutDown", L"shutdown", kStatusControlCExit}),
                         [](const testing::TestParamInfo<SystemEvent>& param) {
                             return std::string(param.param.name);
                         });

// ---- a whole check ------------------------------------------------------------------------------------

// The simulator's sensor reads 0.8 °C high at 50 °C: the as-found point fails, the check sends -0.8 °C,
// the as-left point passes. The record is in the store, and the certificate beside it is the one
// stored.
TEST(Check, AScriptedCheckIsRecordedWithItsCertificate) {
    FrameLog log;
    ASSERT_TRUE(log.Found());
    Folder folder;
    std::ofstream(std::filesystem::path(folder.Path() + L"\\readings.json"))
        << R"({"format": "veldrin-readings", "version": 1, "as_found": ["setpoint"], "correction": "if-failed",)"
        << R"( "as_left": ["setpoint"]})";
    const Program check(kCli, {L"--json",         L"--port",         L"COM3",      L"check",      L"--tag",
                               L"TT-101",         L"--technician",   L"Ana Novak", L"--standard", L"DB-07",
                               L"--standard-due", L"2030-12-31",     L"--points",  L"50",         L"--tolerance",
                               L"0.5C",           L"--settle",       L"1",         L"--readings", L"readings.json",
                               L"--records",      L"records.sqlite3"},
                        folder.Path());
    ASSERT_TRUE(check.Started());
    const Outcome outcome = check.Finish(90s);
    EXPECT_EQ(outcome.exit, 0u) << outcome.err;
    const auto lastLine = outcome.out.rfind('\n', outcome.out.size() - 2);
    const nlohmann::json record =
        nlohmann::json::parse(outcome.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1), nullptr, false);
    ASSERT_TRUE(record.is_object()) << outcome.out;
    EXPECT_EQ(record["verdict"]["verdict"], "pass-after-adjustment");
    EXPECT_EQ(record["correction_sent_tenths"], -8);
    EXPECT_EQ(record["as_found"][0]["error_c"], 0.8);
    EXPECT_EQ(record["as_left"][0]["error_c"], 0.0);
    const auto frames = log.Received();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "AA 06 0C F8 FF AA"), 1);

    const std::string pdf = ReadBytes(folder.Path() + L"\\certificates\\" +
                                      Wide(record["certificate_number"].get<std::string>()) + L".pdf");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    auto store = records::OpenSqliteStore(std::filesystem::path(folder.Path() + L"\\records.sqlite3"));
    const auto stored = store->FindJob(record["uuid"].get<std::string>());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->job.results.verdict.verdict, check::Verdict::PassAfterAdjustment);
    const records::PdfVerification verified =
        store->VerifyPdf({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
    EXPECT_TRUE(verified.known && verified.current);
}

}  // namespace
