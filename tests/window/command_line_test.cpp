// The program's command line: --record FILE, --help, --version, and arguments it refuses; the
// program itself answers --help, --version and a refused option without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "app/command_line.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;

TEST(CommandLine, RecordTakesItsFileAndNothingElseIsAccepted) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool help;
        bool version;
        std::filesystem::path record;
    };
    const Case cases[] = {
        {{}, true, false, false, {}},
        {{"--record", "session.csv"}, true, false, false, "session.csv"},
        {{"--record=/tmp/x y.csv"}, true, false, false, "/tmp/x y.csv"},
        {{"--record", "\xC3\xBC.csv"}, true, false, false, std::filesystem::path(u8"\u00FC.csv")},
        {{"--record"}, false, false, false, {}},
        {{"--recrod", "a.csv"}, false, false, false, {}},
        {{"a.csv"}, false, false, false, {}},
        {{"--help"}, true, true, false, {}},
        {{"/?"}, true, true, false, {}},
        {{"--version"}, true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, first "
                                        << (c.arguments.empty() ? "" : c.arguments[0]));
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.recordPath, c.record);
        EXPECT_EQ(line.EndsHere(), !c.ok || c.help || c.version);
        EXPECT_EQ(line.ExitCode(), c.ok ? 0 : 2);
        // A refusal or the help says what is accepted; the version is one line.
        EXPECT_EQ(line.message.find("--record") != std::string::npos, !c.ok || c.help);
        if (c.version) {
            EXPECT_EQ(line.message, "VELDRIN " VELDRIN_VERSION "\n");
        }
    }
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// The exit code, 128 + the signal for a program that was killed, or -1 after `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// VELDRIN run as from a terminal without a display: what the user asked for needs none.
TEST(Program, AnswersWithoutADisplay) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        unsetenv(name);  // NOLINT(concurrency-mt-unsafe): no other thread reads the environment
    }
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;  // what standard output holds, or a part of it when `part`
        bool part;
        std::string err;  // a part of standard error ("" for none at all)
    };
    const Case cases[] = {
        {{"--version"}, 0, "VELDRIN " VELDRIN_VERSION "\n", false, ""},
        {{"--help"}, 0, "  --record FILE.csv", true, ""},
        {{"--bogus"}, 2, "", false, "--bogus"},
        {{"--record"}, 2, "", false, "--record"},
        // Qt's own options are left to Qt, with their values.
        {{"-style", "fusion", "--version"}, 0, "VELDRIN " VELDRIN_VERSION "\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> command{VELDRIN_PROGRAM};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const test_support::Child child = test_support::Spawn(command);
        ASSERT_GT(child.pid, 0);
        std::string out;
        std::thread reader([&] { out = ReadAll(child.out); });
        const std::string err = ReadAll(child.err);
        reader.join();
        EXPECT_EQ(WaitExit(child.pid, 10s), c.exitCode) << err;
        if (c.part) {
            EXPECT_NE(out.find(c.out), std::string::npos) << out;
            EXPECT_NE(out.find("--version"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, c.out);
        }
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
}

}  // namespace
