// veldrin-cli as a script runs it: the built program against the simulated transmitter on a
// pseudo-terminal published as COM3 in a folder of its own (VELDRIN_COM_DIR). Each case checks the
// frames the device received, what the program printed, and its exit code.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/winapi/winapi.h"
#include "tests/support/child_process.h"
#include "tools/transmitter-sim/simulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The device as the tests start it: Pt100, zero -50, span 1300, alarm 3.9 mA.
class Device {
public:
    explicit Device(sim::FaultMode fault = sim::FaultMode::kNone) {
        char folder[] = "/tmp/veldrin-cli-test-XXXXXX";
        folder_ = mkdtemp(folder);
        sim::SimConfig config;
        config.start.sensor = 8;
        config.start.zero = -50;
        config.start.span = 1300;
        config.pacing = false;
        config.reply_delay = 5ms;
        config.fault.mode = fault;
        config.com_dir = folder_;
        config.com_number = 3;
        config.log = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.emplace_back(line);
        };
        device_ = std::make_unique<sim::Simulator>(config);
        started_ = device_->Start();
        setenv("VELDRIN_COM_DIR", folder_.c_str(), 1);
    }
    ~Device() {
        device_.reset();
        std::filesystem::remove_all(folder_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Started() const { return started_; }
    sim::Simulator& Sim() { return *device_; }
    const std::string& Folder() const { return folder_; }
    // The frames the device received, in order ("AA 04 08 AA").
    std::vector<std::string> Received() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> frames;
        static const std::regex kRecv(R"(recv ((?:[0-9A-F]{2} ?)+[0-9A-F]{2}))");
        for (const std::string& line : log_) {
            std::smatch m;
            if (std::regex_search(line, m, kRecv)) {
                frames.push_back(m[1]);
            }
        }
        return frames;
    }

private:
    std::string folder_;
    std::unique_ptr<sim::Simulator> device_;
    bool started_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

using test_support::Child;
using test_support::ReadLine;

Child Start(const std::vector<std::string>& args, bool asNobody = false) {
    std::vector<std::string> all;
    if (asNobody) {
        all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    all.emplace_back(VELDRIN_CLI);
    all.insert(all.end(), args.begin(), args.end());
    return test_support::Spawn(std::move(all));
}

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
    Clock::duration took{};
};

// Reads everything the child writes until it ends (killed after 20 s).
Result Finish(Child child, Clock::time_point started = Clock::now()) {
    Result result;
    const auto limit = Clock::now() + 20s;
    int open = 2;
    while (open > 0 && Clock::now() < limit) {
        pollfd p[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if ((p[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                p[i].fd == child.out ? child.out = -1 : child.err = -1;
                close(p[i].fd);
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (open > 0) {
        kill(child.pid, SIGKILL);
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.took = Clock::now() - started;
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result;
}

Result RunCli(const std::vector<std::string>& args, bool asNobody = false) {
    const auto started = Clock::now();
    return Finish(Start(args, asNobody), started);
}

// The port is free again: this process can open it.
bool PortFree() {
    HANDLE port = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(port);
    return true;
}

std::vector<std::string> Args(const std::vector<std::string>& command, bool json) {
    std::vector<std::string> args = {"--port", "COM3"};
    if (json) {
        args.emplace_back("--json");
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// ---- every command: its frames, its output in both forms -----------------------------------------

const char* const kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";

std::string PvLines(bool json) {
    const std::string line = json ? std::string(R"(\{"time":")") + kTime + R"(","pv":6\d\d\.\d\d\}\n)"
                                  : std::string(kTime) + R"( 6\d\d\.\d\d\n)";
    return line + line;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> frames;  // what the device receives
    std::string plain;                // regular expression for the whole standard output
    std::string json;
};

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, SendsItsFramesAndPrintsItsResult) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "plain");
        Device device;
        ASSERT_TRUE(device.Started());
        const Result result = RunCli(Args(GetParam().command, json));
        EXPECT_EQ(result.exit, 0) << result.err;
        EXPECT_TRUE(std::regex_match(result.out, std::regex(json ? GetParam().json : GetParam().plain))) << result.out;
        EXPECT_EQ(device.Received(), GetParam().frames);
    }
}

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Every, Command,
    testing::Values(
        CommandCase{"ReadConfig",
                    {"read-config"},
                    {"AA 04 08 AA"},
                    "sensor=\"Pt100\" code=8 zero=-50 span=1300\n",
                    R"(\{"sensor":"Pt100","code":8,"zero":-50,"span":1300\}\n)"},
        CommandCase{"WriteConfig",
                    {"write-config", "--sensor", "tc k", "--zero", "-50", "--span", "12.7"},
                    {"AA 09 01 00 CE FF 0C 00 AA"},
                    "wrote sensor=\"TC K\" code=0 zero=-50 span=12\n",
                    R"(\{"wrote":\{"sensor":"TC K","code":0,"zero":-50,"span":12\}\}\n)"},
        CommandCase{"WriteConfigByCodeWithAMarkerByte",
                    {"write-config", "--sensor", "8", "--zero", "170", "--span", "1300"},
                    {"AA 09 01 08 AA 00 14 05 AA"},
                    "wrote sensor=\"Pt100\" code=8 zero=170 span=1300\n",
                    R"(\{"wrote":\{"sensor":"Pt100","code":8,"zero":170,"span":1300\}\}\n)"},
        CommandCase{"ReadPv",
                    {"read-pv", "--count", "2", "--interval", "10"},
                    {"AA 04 0D AA", "AA 04 0D AA"},
                    PvLines(false),
                    PvLines(true)},
        CommandCase{"Correct",
                    {"correct", "-0.1"},
                    {"AA 06 0C FF FF AA"},
                    "correction_C=-0.1\n",
                    R"(\{"correction_C":-0.1\}\n)"},
        CommandCase{"LoopTest",
                    {"loop-test", "4", "20.8", "--hold", "0"},
                    {"AA 05 02 28 AA", "AA 05 02 D0 AA", "AA 05 02 FF AA"},
                    "step 1/2: 4.0 mA for 0 s\nstep 2/2: 20.8 mA for 0 s\nloop test ended\n",
                    R"(\{"step":1,"of":2,"mA":4.0,"hold_s":0.0\}\n\{"step":2,"of":2,"mA":20.8,"hold_s":0.0\}\n)"
                    R"(\{"loop_test":"exit","interrupted":false\}\n)"},
        CommandCase{"LoopTestStay",
                    {"loop-test", "12.5", "--stay"},
                    {"AA 05 02 7D AA"},
                    "step 1/1: 12.5 mA for 5 s\nloop current stays at 12.5 mA\n",
                    R"(\{"step":1,"of":1,"mA":12.5,"hold_s":5.0\}\n\{"loop_test":"stay","mA":12.5\}\n)"},
        CommandCase{"LoopExit", {"loop-exit"}, {"AA 05 02 FF AA"}, "loop test ended\n", R"(\{"loop_test":"exit"\}\n)"},
        CommandCase{"AlarmRead", {"alarm"}, {"AA 04 0F AA"}, "alarm_mA=3.9\n", R"(\{"alarm_mA":3.9\}\n)"},
        CommandCase{"AlarmSet",
                    {"alarm", "20.8"},
                    {"AA 05 0E 01 AA"},
                    "alarm_mA=20.8 set\n",
                    R"(\{"alarm_mA":20.8,"set":true\}\n)"},
        CommandCase{"Ports",
                    {"ports"},
                    {},
                    "COM3 /tmp/veldrin-cli-test-\\w+/COM3\n",
                    R"(\{"port":"COM3","device":"/tmp/veldrin-cli-test-\w+/COM3"\}\n)"}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

// ---- verify ----------------------------------------------------------------------------------------

TEST(Verify, AWrittenConfigurationThatReadsBackIsVerified) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result =
        RunCli(Args({"write-config", "--sensor", "Pt1000", "--zero", "0", "--span", "500", "--verify"}, false));
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "wrote sensor=\"Pt1000\" code=11 zero=0 span=500\nverified\n");
    EXPECT_EQ(device.Received(), (std::vector<std::string>{"AA 09 01 0B 00 00 F4 01 AA", "AA 04 08 AA"}));
}

TEST(Verify, ADeviceThatKeepsItsSettingsIsAMismatchNamingTheField) {
    Device device(sim::FaultMode::kReadOnly);
    ASSERT_TRUE(device.Started());
    const Result result = RunCli(
        Args({"write-config", "--sensor", "Pt100", "--zero", "0", "--span", "1300", "--verify", "--json"}, false));
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("verify: zero is -50 in the transmitter, 0 was written"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("span"), std::string::npos) << "only the field that differs";
    EXPECT_NE(result.out.find(R"({"verified":false,"differences":[{"field":"zero","written":"0","read":"-50"}])"),
              std::string::npos)
        << result.out;
}

// ---- a device that does not answer, or answers something else --------------------------------------

TEST(Answer, ASilentDeviceEndsWithExit1WithinTheTimeout) {
    Device device(sim::FaultMode::kSilent);
    ASSERT_TRUE(device.Started());
    const Result result = RunCli({"--port", "COM3", "--timeout", "300", "read-config"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("did not answer within 300 ms"), std::string::npos) << result.err;
    EXPECT_GE(result.took, 300ms);
    EXPECT_LT(result.took, 5s);
    EXPECT_TRUE(result.out.empty());
}

TEST(Answer, AnotherAnswerEndsWithExit1AndShowsTheBytes) {
    Device device(sim::FaultMode::kCorruptEnd);
    ASSERT_TRUE(device.Started());
    const Result result = RunCli({"--port", "COM3", "alarm"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("answered something else: AA 05 0F 00 55"), std::string::npos) << result.err;
}

// ---- the port --------------------------------------------------------------------------------------

TEST(Port, AMissingPortIsExit3WithCode2) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result = RunCli({"--port", "COM9", "read-config"});
    EXPECT_EQ(result.exit, 3);
    EXPECT_NE(result.err.find("COM9 (" + device.Folder() + "/COM9): no such port (error 2)"), std::string::npos)
        << result.err;
}

TEST(Port, ABusyPortIsExit3WithCode5) {
    Device device;
    ASSERT_TRUE(device.Started());
    HANDLE held = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result result = RunCli({"--port", "COM3", "read-config"});
    CloseHandle(held);
    EXPECT_EQ(result.exit, 3);
    EXPECT_NE(result.err.find("the port is busy: another program holds it (error 5)"), std::string::npos) << result.err;
    EXPECT_TRUE(device.Received().empty());
}

// Root is not stopped by file permissions, so as root the program runs as the user nobody.
TEST(Port, APortWithoutPermissionIsExit3AndTellsHowToJoinDialout) {
    Device device;
    ASSERT_TRUE(device.Started());
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without setpriv: permissions cannot be tried";
    }
    const std::string slave = device.Sim().SlavePath();
    if (!root) {
        ASSERT_EQ(chmod(slave.c_str(), 0), 0);
    }
    const Result result = RunCli({"--port", "COM3", "read-config"}, root);
    if (!root) {
        chmod(slave.c_str(), 0620);
    }
    EXPECT_EQ(result.exit, 3);
    EXPECT_NE(result.err.find("no permission to open the port (error 5)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usermod -aG dialout"), std::string::npos) << result.err;
}

// ---- refused values: exit 2, nothing sent -----------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
};

class Refused : public testing::TestWithParam<Refusal> {};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

TEST_P(Refused, IsExit2WithTheReasonAndNothingIsSent) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result = RunCli(GetParam().args);
    EXPECT_EQ(result.exit, 2);
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_TRUE(device.Received().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    testing::Values(Refusal{"ZeroBeyond16Bits",
                            {"--port", "COM3", "write-config", "--sensor", "Pt100", "--zero", "40000", "--span", "100"},
                            "Zero must be a number of \xE2\x84\x83 from -32768 to 32767"},
                    Refusal{"SpanNotANumber",
                            {"--port", "COM3", "write-config", "--sensor", "Pt100", "--zero", "0", "--span", "abc"},
                            "Span must be a number"},
                    Refusal{"SensorCode12",
                            {"--port", "COM3", "write-config", "--sensor", "12", "--zero", "0", "--span", "100"},
                            "Please choose the sensor type"},
                    Refusal{"CorrectionTooLarge", {"--port", "COM3", "correct", "5000"}, "correction must be a number"},
                    Refusal{"OneLoopCurrentTooHigh", {"--port", "COM3", "loop-test", "4", "25.5"}, "from 0 to 25.4 mA"},
                    Refusal{"AlarmNotOffered", {"--port", "COM3", "alarm", "12"}, "3.9 mA or 20.8 mA"},
                    Refusal{"NoSuchPortName", {"--port", "COMX", "read-config"}, "is no port name"},
                    Refusal{"NoPort", {"read-config"}, "needs the port"},
                    Refusal{"NoCommand", {"--port", "COM3"}, "subcommand"},
                    Refusal{"BadFile", {"--port", "COM3", "load-config", "/nonexistent/file.json"}, "cannot be read"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(ConfigFiles, ABadFileNamesItsLineAndNothingIsSent) {
    Device device;
    ASSERT_TRUE(device.Started());
    const std::string file = device.Folder() + "/bad.json";
    std::ofstream(file) << "{\n  \"format\": \"veldrin-config\",\n  \"version\": 2\n}\n";
    const Result result = RunCli({"--port", "COM3", "load-config", file});
    EXPECT_EQ(result.exit, 2);
    EXPECT_NE(result.err.find(file + ":3: version 2 is not known here"), std::string::npos) << result.err;
    EXPECT_TRUE(device.Received().empty());
}

TEST(ConfigFiles, SaveReadsTheDeviceAndLoadWritesItBackVerified) {
    Device device;
    ASSERT_TRUE(device.Started());
    const std::string file = device.Folder() + "/as-left.json";
    const Result saved = RunCli({"--port", "COM3", "save-config", file, "--tag", "SN 4711"});
    EXPECT_EQ(saved.exit, 0) << saved.err;
    const ConfigRead read = LoadConfigFile(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.config->sensor, 8);
    EXPECT_EQ(read.config->zero, -50);
    EXPECT_EQ(read.config->span, 1300);
    EXPECT_EQ(read.config->alarm, 0);
    EXPECT_EQ(read.config->tag, "SN 4711");
    EXPECT_TRUE(IsIsoTimeWithOffset(read.config->time));

    TransmitterConfig other = *read.config;
    other.sensor = 3;
    other.zero = 100;
    other.span = 1600;
    other.alarm = 1;
    std::wstring error;
    ASSERT_TRUE(SaveConfigFile(file, other, error));
    const Result loaded = RunCli({"--port", "COM3", "load-config", file, "--verify"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "wrote sensor=\"TC B\" code=3 zero=100 span=1600 alarm_mA=20.8\nverified\n");
    EXPECT_EQ(device.Sim().State().sensor, 3);
    EXPECT_EQ(device.Sim().State().zero, 100);
    EXPECT_EQ(device.Sim().State().span, 1600);
    EXPECT_EQ(device.Sim().State().alarm, 1);
}

// ---- Ctrl+C -----------------------------------------------------------------------------------------

TEST(Interrupt, CtrlCEndsAnEndlessReadPvCleanlyAndReleasesThePort) {
    Device device;
    ASSERT_TRUE(device.Started());
    Child child = Start({"--port", "COM3", "read-pv", "--count", "0", "--interval", "50"});
    EXPECT_FALSE(ReadLine(child.out, 5s).empty());
    EXPECT_FALSE(ReadLine(child.out, 5s).empty());
    const auto sent = Clock::now();
    kill(child.pid, SIGINT);
    const Result result = Finish(child, sent);
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_LT(result.took, 2s);
    EXPECT_TRUE(PortFree());
}

TEST(Interrupt, CtrlCDuringALoopTestStepStillSendsTheExitFrame) {
    Device device;
    ASSERT_TRUE(device.Started());
    Child child = Start({"--port", "COM3", "loop-test", "4", "12", "--hold", "30"});
    EXPECT_EQ(ReadLine(child.out, 5s), "step 1/2: 4.0 mA for 30 s");
    kill(child.pid, SIGINT);
    const Result result = Finish(child);
    EXPECT_EQ(result.exit, 130);
    EXPECT_EQ(result.out, "interrupted: loop test ended\n");
    EXPECT_TRUE(device.Sim().WaitForFrames(2, 2s));
    EXPECT_EQ(device.Received(), (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 FF AA"}));
    EXPECT_FALSE(device.Sim().State().loop_test);
    EXPECT_TRUE(PortFree());
}

}  // namespace
