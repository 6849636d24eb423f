// The transmitter-sim program itself, started as a script or a person would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/peer_line.h"
#include "tests/support/child_process.h"

namespace simtest {
namespace {

using test_support::Child;
using test_support::ReadLine;
using test_support::Spawn;

// Starts the real simulator as a child process and judges it from outside: by its output, the
// links it creates, its answers on the line and its exit code. A serving test first reads the
// startup line, which names the terminal and its link, and only then connects a PeerLine to that
// link. It ends the child with SIGTERM and waits for the exit before checking that the link is
// gone. The tests that expect an early exit wait for it and then read the collected output.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    // read gives 0 only when every write end of the pipe is closed, so callers wait for the
    // child's exit first; on a running child this would block.
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The exit code, or -1 if the child did not end within `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A death by signal is reported as a shell does, 128 plus the number, so SIGTERM (15)
            // gives 143 and cannot be taken for a clean exit.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(10ms);
    }
    // A child that overran the limit is killed and reaped, so that it does not live on into later
    // tests.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link left behind still counts when the terminal it
    // points to is gone.
    return lstat(path.c_str(), &info) == 0;
}

struct Folder {
    Folder() {
        // mkdtemp writes the chosen name into this array, so it has to be a writable copy and not
        // a literal.
        char pattern[] = "/tmp/sim-cli-XXXXXX";
        path = mkdtemp(pattern);
    }
    // rmdir removes only an empty folder, so the links have to be gone before this runs.
    ~Folder() { rmdir(path.c_str()); }
    std::string path;
};

TEST(Program, ServesThroughTheComLinkAndRemovesItOnSigterm) {
    Folder folder;
    Child sim = Spawn({TRANSMITTER_SIM, "--com-dir", folder.path, "--com", "3", "--no-pacing", "--delay", "0", "--zero",
                       "-50", "--span", "1300"});
    ASSERT_GT(sim.pid, 0);
    std::string first = ReadLine(sim.out, 5s);
    std::string link = folder.path + "/COM3";
    auto tab = first.find('\t');
    ASSERT_NE(tab, std::string::npos) << first;
    EXPECT_EQ(first.substr(tab + 1), link);
    char target[256] = {};
    // readlink adds no terminating zero; reading one byte less than the zeroed buffer holds leaves
    // one in place.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), first.substr(0, tab));

    PeerLine peer(link);
    peer.Send({0xAA, 0x04, 0x08, 0xAA});
    // The second byte is the length of the whole frame, 9. The values come low byte first: CE FF
    // is 0xFFCE, or -50, the zero, and 14 05 is 0x0514, or 1300, the span.
    EXPECT_EQ(peer.Receive(), (Bytes{0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA}));
    EXPECT_NE(ReadLine(sim.out, 1s).find("serving"), std::string::npos);
    EXPECT_NE(ReadLine(sim.out, 1s).find("recv AA 04 08 AA  read config"), std::string::npos);

    kill(sim.pid, SIGTERM);
    // Exit code 0, where an unhandled SIGTERM would give 143, shows that the program caught the
    // signal and shut down in order.
    EXPECT_EQ(WaitExit(sim.pid, 3s), 0);
    EXPECT_FALSE(Exists(link));
    close(sim.out);
    close(sim.err);
}

// The dry block beside the transmitter: its terminal and link after the transmitter's on the first
// line, its commands in the log, both links gone at the end.
TEST(Program, ServesADryBlockOnASecondLink) {
    Folder folder;
    Child sim = Spawn(
        {TRANSMITTER_SIM, "--com-dir", folder.path, "--com", "5", "--block", "COM6", "--speed", "60", "--delay", "0"});
    ASSERT_GT(sim.pid, 0);
    const std::string first = ReadLine(sim.out, 5s);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const auto tab = first.find('\t', start);
        // For the last field tab is npos, and substr cuts the oversized length at the end of the
        // text.
        fields.push_back(first.substr(start, tab - start));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    const std::string block_link = folder.path + "/COM6";
    ASSERT_EQ(fields.size(), 4u) << first;
    EXPECT_EQ(fields[1], folder.path + "/COM5");
    EXPECT_EQ(fields[3], block_link);
    char target[256] = {};
    ASSERT_GT(readlink(block_link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), fields[2]);

    PeerLine block(block_link);
    block.Send({'*', 'I', 'D', 'N', '?', '\r', '\n'});
    const Bytes reply = block.Receive();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(reply.begin(), reply.end()).rfind("VELDRIN,Simulated dry block", 0), 0u);
    bool logged = false;
    // Other log lines may come before the wanted one, so lines are read until it turns up or an
    // empty result ends the search.
    for (std::string line = ReadLine(sim.out, 2s); !line.empty() && !logged; line = ReadLine(sim.out, 2s)) {
        logged = line.find("block< *IDN?  identify") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitExit(sim.pid, 3s), 0);
    EXPECT_FALSE(Exists(block_link));
    EXPECT_FALSE(Exists(folder.path + "/COM5"));
    close(sim.out);
    close(sim.err);
}

// Typed on the simulator's input, as a technician practising a check sets the dry block.
TEST(Program, ATypedTemperatureMovesThePv) {
    Folder folder;
    Child sim = Spawn({TRANSMITTER_SIM, "--com-dir", folder.path, "--com", "3", "--no-pacing", "--delay", "0",
                       "--temperature", "20", "--noise", "0"},
                      true);
    ASSERT_GT(sim.pid, 0);
    ASSERT_NE(ReadLine(sim.out, 5s).find('\t'), std::string::npos);
    PeerLine peer(folder.path + "/COM3");
    auto pv = [&peer] {
        peer.Send({0xAA, 0x04, 0x0D, 0xAA});
        const Bytes reply = peer.Receive();
        // The value is a float at byte 3 of an 8-byte reply. Any other length gives -1, which
        // matches neither temperature expected below.
        return reply.size() == 8 ? sim::ReadFloat(reply, 3) : -1.0f;
    };
    EXPECT_FLOAT_EQ(pv(), 20.0f);
    // The second line is no command. Its "input: type" answer comes after the temperature has been
    // dealt with, so the loop below can stop there without waiting out the timeout.
    const std::string typed = "temp 60.5\nwarm it\n";
    ASSERT_EQ(write(sim.in, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::vector<std::string> said;
    for (std::string line = ReadLine(sim.out, 3s); !line.empty(); line = ReadLine(sim.out, 3s)) {
        said.push_back(line);
        if (line.find("input: type") != std::string::npos) {
            break;
        }
    }
    EXPECT_NE(std::find_if(said.begin(), said.end(),
                           [](const std::string& l) { return l.find("sensor is now 60.5 C") != std::string::npos; }),
              said.end());
    EXPECT_FLOAT_EQ(pv(), 60.5f);
    close(sim.in);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitExit(sim.pid, 3s), 0);
    close(sim.out);
    close(sim.err);
}

TEST(Program, RefusesABadOptionWithExitCodeTwo) {
    Child sim = Spawn({TRANSMITTER_SIM, "--zero", "hot"});
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(WaitExit(sim.pid, 3s), 2);
    EXPECT_NE(ReadAll(sim.err).find("--zero expects"), std::string::npos);
    close(sim.out);
    close(sim.err);
}

TEST(Program, PrintsItsVersion) {
    Child sim = Spawn({TRANSMITTER_SIM, "--version"});
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(WaitExit(sim.pid, 3s), 0);
    // Compares the whole output, so any extra line would fail too.
    EXPECT_EQ(ReadAll(sim.out), "transmitter-sim " VELDRIN_VERSION "\n");
    close(sim.out);
    close(sim.err);
}

// The shell takes the two arguments after the script as $0, the simulator, and $1, the folder. Its
// sleep of 1 s keeps the parent alive long enough for the link to be seen.
TEST(Program, EndsWithItsParent) {
    Folder folder;
    std::string link = folder.path + "/COM4";
    // The shell starts the simulator in the background and leaves; the simulator must follow it.
    Child shell =
        Spawn({"/bin/sh", "-c", "\"$0\" --com-dir \"$1\" --com 4 --quiet & sleep 1", TRANSMITTER_SIM, folder.path});
    ASSERT_GT(shell.pid, 0);
    bool appeared = false;
    // Up to 100 looks 10 ms apart, about the second for which the shell lives.
    for (int i = 0; i < 100 && !appeared; ++i) {
        appeared = Exists(link);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(appeared);
    EXPECT_EQ(WaitExit(shell.pid, 5s), 0);
    bool gone = false;
    // The simulator is the shell's child and cannot be waited for here, so the vanishing link,
    // looked for during about 3 s, is the sign that it ended.
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = !Exists(link);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    close(shell.out);
    close(shell.err);
}

}  // namespace
}  // namespace simtest
