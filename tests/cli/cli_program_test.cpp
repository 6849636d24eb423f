// veldrin-cli as a script runs it: the built program against the simulated transmitter on a
// pseudo-terminal published as COM3 in a folder of its own (VELDRIN_COM_DIR). Each case checks the
// frames the device received, what the program printed, and its exit code.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "diag/trace.h"
#include "tests/cli/cli_device.h"

namespace {

using namespace cli_test;

// ---- every command: its frames, its output in both forms -----------------------------------------

const char* const kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";

// Regular expression for exactly two readings, because the ReadPv row asks for --count 2: a change
// of that count needs a change here. Each line carries its own time stamp, so the stamps may
// differ, and any value from 600.00 to 699.99 passes.
std::string PvLines(bool json) {
    const std::string line = json ? std::string(R"(\{"time":")") + kTime + R"(","pv":6\d\d\.\d\d\}\n)"
                                  : std::string(kTime) + R"( 6\d\d\.\d\d\n)";
    return line + line;
}

// One row of the table. The rows fill it by position, so the order of the fields must stay as the
// rows write them.
struct CommandCase {
    const char* name;
    std::vector<std::string> command;
    // The second byte counts the whole frame and 16-bit values go low byte first: zero -50 is
    // FFCE, sent as CE FF, and span 1300 is 0514, sent as 14 05. Currents and the correction go in
    // tenths: 20.8 mA is 208, D0, and -0.1 is -1, FF FF.
    std::vector<std::string> frames;  // what the device receives
    // Special characters need care: an unescaped dot, as in "4.0 mA", matches any character, while
    // the braces of the JSON form have to be escaped.
    std::string plain;                // regular expression for the whole standard output
    std::string json;
};

class Command : public testing::TestWithParam<CommandCase> {};

// Runs each row twice, plain and with --json. The frames must be the same both times: only the
// printed form may depend on --json.
TEST_P(Command, SendsItsFramesAndPrintsItsResult) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "plain");
        // A new device for each form, so that the second run starts from the same state and its
        // frames are not counted together with those of the first.
        Device device;
        ASSERT_TRUE(device.Started());
        const Result result = RunCli(Args(GetParam().command, json));
        EXPECT_EQ(result.exit, 0) << result.err;
        // regex_match wants the whole output to fit, not a part of it, so a stray line before or
        // after the result fails the row.
        EXPECT_TRUE(std::regex_match(result.out, std::regex(json ? GetParam().json : GetParam().plain))) << result.out;
        // The whole lists are compared, so order counts as well as content. For ports the list is
        // empty: listing the ports must not send anything.
        EXPECT_EQ(device.Received(GetParam().frames.size()), GetParam().frames);
    }
}

// GoogleTest finds this overload through the namespace of the type and shows the row's name in its
// messages; without it a failing row would be shown as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

// The last argument turns the row's name into the test's name, so names must be unique and hold
// only letters, digits and underscores. Rows to keep in mind: a zero of 170 is the byte AA, the
// same as the frame's own ends, and goes out unchanged inside the frame; --stay must leave out the
// final FF frame that the plain loop test sends.
INSTANTIATE_TEST_SUITE_P(
    Every, Command,
    testing::Values(
        CommandCase{"ReadConfig",
                    {"read-config"},
                    {"AA 04 08 AA"},
                    "sensor=\"Pt100\" code=8 zero=-50 span=1300\n",
                    R"(\{"sensor":"Pt100","code":8,"zero":-50,"span":1300\}\n)"},
        CommandCase{"WriteConfig",
                    {"write-config", "--sensor", "tc k", "--zero", "-50", "--span", "12"},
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
                    {"alarm", "20.80"},
                    {"AA 05 0E 01 AA"},
                    "alarm_mA=20.8 set\n",
                    R"(\{"alarm_mA":20.8,"set":true\}\n)"},
        CommandCase{"Ports",
                    {"ports"},
                    {},
                    "COM3 /tmp/veldrin-cli-test-\\w+/COM3\n",
                    R"(\{"port":"COM3","device":"/tmp/veldrin-cli-test-\w+/COM3"\}\n)"}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

// ---- values the window cuts: sent as the window sends them, and said -------------------------------

struct CutCase {
    // Becomes part of the test's name: letters, digits and underscores only, and no name twice.
    const char* name;
    std::vector<std::string> command;
    std::string frame;
    std::string note;     // on standard error, plain
    // Compared as text right after "cut":, so the order of the keys and the form of the number (1,
    // not 1.0) matter.
    std::string jsonCut;  // the "cut" list of the JSON result
};

class Cut : public testing::TestWithParam<CutCase> {};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

// A value finer than the device can take is no error: it is cut, sent, and reported with exit code
// 0. Plain runs report it on standard error; with --json the report is part of the result and
// standard error stays empty.
TEST_P(Cut, IsSentAsTheWindowSendsItAndSaid) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "plain");
        Device device;
        ASSERT_TRUE(device.Started());
        const Result result = RunCli(Args(GetParam().command, json));
        EXPECT_EQ(result.exit, 0) << result.err;
        // An assertion that ends the test, because front() on an empty vector is undefined.
        ASSERT_FALSE(device.Received(1).empty());
        // Only the first frame is compared: the loop test sends its exit frame as well, and that
        // has nothing to do with the cut.
        EXPECT_EQ(device.Received(1).front(), GetParam().frame);
        if (json) {
            EXPECT_TRUE(Contains(result.out, "\"cut\":" + GetParam().jsonCut)) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            // Compared in full, so the note must be the only thing on standard error.
            EXPECT_EQ(result.err, "veldrin-cli: note: " + GetParam().note + "\n");
        }
    }
}

// Each value is cut towards zero, not rounded: 1.7 becomes 1, 1.27e1 is 12.7 and becomes 12 (0C),
// 0.15 is 1.5 tenths and becomes 1, 12.55 mA is 125.5 tenths and becomes 125 (7D). Rounding would
// give 2, 13 and so on. The bytes E2 84 83 are the sign ℃ in UTF-8; a hex escape runs on over
// following hex digits, so the character after it must not be one.
INSTANTIATE_TEST_SUITE_P(
    Table, Cut,
    testing::Values(
        CutCase{"ZeroToWholeDegrees",
                {"write-config", "--sensor", "Pt100", "--zero", "1.7", "--span", "1300"},
                "AA 09 01 08 01 00 14 05 AA",
                "--zero 1.7 is sent as 1: zero and span are whole \xE2\x84\x83, a fraction is cut as in the window",
                R"([{"argument":"--zero","given":"1.7","sent":1}])"},
        CutCase{"SpanWithAnExponent",
                {"write-config", "--sensor", "Pt100", "--zero", "0", "--span", "1.27e1"},
                "AA 09 01 08 00 00 0C 00 AA",
                "--span 1.27e1 is sent as 12: zero and span are whole \xE2\x84\x83, a fraction is cut as in the window",
                R"([{"argument":"--span","given":"1.27e1","sent":12}])"},
        CutCase{"CorrectionToTenths",
                {"correct", "0.15"},
                "AA 06 0C 01 00 AA",
                "DELTA 0.15 is sent as 0.1: the correction goes in tenths of a \xE2\x84\x83, the rest is cut as in the "
                "window",
                R"([{"argument":"DELTA","given":"0.15","sent":0.1}])"},
        CutCase{"LoopCurrentToTenths",
                {"loop-test", "12.55", "--hold", "0"},
                "AA 05 02 7D AA",
                "MA 12.55 is sent as 12.5: test currents go in tenths of a mA, the rest is cut as in the window",
                R"([{"argument":"MA","given":"12.55","sent":12.5}])"}),
    [](const testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

// ---- verify ----------------------------------------------------------------------------------------

TEST(Verify, AWrittenConfigurationThatReadsBackIsVerified) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result =
        RunCli(Args({"write-config", "--sensor", "Pt1000", "--zero", "0", "--span", "500", "--verify"}, false));
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "wrote sensor=\"Pt1000\" code=11 zero=0 span=500\nverified\n");
    // The write comes first, then the read that --verify compares with it. Code 11 is 0B and span
    // 500 is 01F4, sent as F4 01.
    EXPECT_EQ(device.Received(2), (std::vector<std::string>{"AA 09 01 0B 00 00 F4 01 AA", "AA 04 08 AA"}));
}

// One row writes a configuration that differs from the device's in a single field and names the
// texts expected for that field.
struct Mismatch {
    const char* name;
    std::vector<std::string> config;  // sensor, zero, span as written
    std::string field;
    // What the device still holds, as the message prints it: the sensor by its name, not by its
    // code.
    std::string read;
    std::string written;
};

class VerifyMismatch : public testing::TestWithParam<Mismatch> {};

void PrintTo(const Mismatch& m, std::ostream* out) {
    *out << m.name;
}

// The device keeps Pt100, -50, 1300 whatever is written: the one field written otherwise is named.
TEST_P(VerifyMismatch, IsExit1NamingTheFieldThatDiffers) {
    Device device({.fault = sim::FaultMode::kReadOnly});
    ASSERT_TRUE(device.Started());
    const Mismatch& m = GetParam();
    // --json stands among the arguments here and the flag of Args is false, so the option is given
    // once.
    const Result result = RunCli(Args(
        {"write-config", "--sensor", m.config[0], "--zero", m.config[1], "--span", m.config[2], "--verify", "--json"},
        false));
    EXPECT_EQ(result.exit, 1);
    // Rebuilt with the JSON library so that quoting and key order come out as in a compact dump;
    // nlohmann::json sorts the keys, which puts "error" before "exit". The full comparison also
    // shows that nothing else is on standard error.
    EXPECT_EQ(result.err, nlohmann::json({{"error", "verify: " + m.field + " is " + m.read + " in the transmitter, " +
                                                        m.written + " was written"},
                                          {"exit", 1}})
                                  .dump() +
                              "\n");
    // The closing bracket directly after the first entry is part of the searched text: a second
    // difference in the list would fail the test.
    EXPECT_TRUE(Contains(result.out, R"({"verified":false,"differences":[{"field":")" + m.field + R"(","written":")" +
                                         m.written + R"(","read":")" + m.read + R"("}])"))
        << result.out;
}

// Each row changes just one of Pt100, -50 and 1300, the values the device keeps. A row that
// changed two would report two differences and fail.
INSTANTIATE_TEST_SUITE_P(Table, VerifyMismatch,
                         testing::Values(Mismatch{"Sensor", {"TC K", "-50", "1300"}, "sensor", "Pt100", "TC K"},
                                         Mismatch{"Zero", {"Pt100", "0", "1300"}, "zero", "-50", "0"},
                                         Mismatch{"Span", {"Pt100", "-50", "100"}, "span", "1300", "100"}),
                         [](const testing::TestParamInfo<Mismatch>& param) { return std::string(param.param.name); });

// ---- a device that does not answer, or answers something else --------------------------------------

class Silent : public testing::TestWithParam<std::vector<std::string>> {};

// Every command that needs an answer ends the same way when none comes: exit 1, the time-out in
// the message, and no half result on standard output.
TEST_P(Silent, DeviceIsExit1AndSaysSo) {
    Device device({.fault = sim::FaultMode::kSilent});
    ASSERT_TRUE(device.Started());
    // The short time-out keeps the runs quick, and the message must repeat it. The options stand
    // before the command here, while other tests put them after it.
    std::vector<std::string> args = {"--port", "COM3", "--timeout", "200"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    const Result result = RunCli(args);
    EXPECT_EQ(result.exit, 1) << result.out;
    EXPECT_TRUE(Contains(result.err, "did not answer within 200 ms")) << result.err;
    EXPECT_EQ(result.out, "");
}

// With --count 0 read-pv would go on without end, so that row shows that a missing answer stops
// it. The save-config row names a folder that does not exist, yet the silent device must decide
// the result: exit 1, not the 4 of a file that cannot be written.
INSTANTIATE_TEST_SUITE_P(EveryReading, Silent,
                         testing::Values(std::vector<std::string>{"read-config"}, std::vector<std::string>{"read-pv"},
                                         std::vector<std::string>{"read-pv", "--count", "0"},
                                         std::vector<std::string>{"alarm"},
                                         std::vector<std::string>{"save-config", "/nonexistent/never.json"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& param) {
                             // Test names may hold only letters, digits and underscores, so the
                             // words are joined without the rest: {"read-pv", "--count", "0"}
                             // becomes readpvcount0. Rows that differ only in dropped characters
                             // would get the same name, which GoogleTest refuses.
                             std::string name;
                             for (const std::string& word : param.param) {
                                 for (const char c : word) {
                                     // The cast is needed because isalnum is undefined for
                                     // negative values, which a plain char can have.
                                     if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                                         name += c;
                                     }
                                 }
                             }
                             return name;
                         });

// The time-out is the one given (01500 is decimal): no shorter, and not much longer once the request
// reached the device.
TEST(Answer, ASilentDeviceEndsAfterAboutTheTimeout) {
    Device device({.fault = sim::FaultMode::kSilent});
    ASSERT_TRUE(device.Started());
    // Read as octal, 01500 would be 832 ms; both the message and the lower bound below would show
    // it.
    const Result result = RunCli({"--port", "COM3", "--timeout", "01500", "read-config"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_TRUE(Contains(result.err, "did not answer within 1500 ms")) << result.err;
    EXPECT_GE(result.took, 1500ms);
    // Makes sure there is an arrival time before front() is used below.
    ASSERT_EQ(device.Received(1).size(), 1u);
    // Measured from the arrival of the request, not from the start of the program, so a slow start
    // on a loaded machine does not count. The bound leaves one second above the time-out.
    EXPECT_LT(result.ended - device.ArrivalTimes().front(), 2500ms);
}

TEST(Answer, AnotherAnswerEndsWithExit1AndShowsTheBytes) {
    Device device({.fault = sim::FaultMode::kCorruptEnd});
    ASSERT_TRUE(device.Started());
    const Result result = RunCli({"--port", "COM3", "alarm"});
    EXPECT_EQ(result.exit, 1);
    // The reply has its proper length of 05 but ends in 55 instead of AA. It must be shown byte by
    // byte and not be taken as the alarm value 00.
    EXPECT_TRUE(Contains(result.err, "answered something else: AA 05 0F 00 55")) << result.err;
}

// ---- the port --------------------------------------------------------------------------------------

TEST(Port, AMissingPortIsExit3WithCode2) {
    Device device;
    ASSERT_TRUE(device.Started());
    // Only COM3 is published in the device's folder, so COM9 is a well-formed name with nothing
    // behind it. The message gives both the name and the path that was tried.
    const Result result = RunCli({"--port", "COM9", "read-config"});
    EXPECT_EQ(result.exit, 3);
    EXPECT_TRUE(Contains(result.err, "COM9 (" + device.Folder() + "/COM9): no such port (error 2)")) << result.err;
}

TEST(Port, ABusyPortIsExit3WithCode5) {
    Device device;
    ASSERT_TRUE(device.Started());
    // The share mode 0 asks for the port exclusively. The handle has to stay open until the
    // program has ended, or the program would find the port free.
    HANDLE held = CreateFileW(L"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result result = RunCli({"--port", "COM3", "read-config"});
    CloseHandle(held);
    EXPECT_EQ(result.exit, 3);
    EXPECT_TRUE(Contains(result.err, "the port is busy: another program holds it (error 5)")) << result.err;
    // The program must fail at opening the port, before any byte goes out to a device that someone
    // else is using.
    EXPECT_TRUE(device.Received(0).empty());
}

// Root is not stopped by file permissions, so as root the program runs as the user nobody.
TEST(Port, APortWithoutPermissionIsExit3AndTellsHowToJoinDialout) {
    Device device;
    ASSERT_TRUE(device.Started());
    const bool root = geteuid() == 0;
    // Without setpriv there is no way to give up root for the run, and root would open the port
    // whatever its mode, so the test is skipped instead of failing.
    if (root && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without setpriv: permissions cannot be tried";
    }
    const std::string slave = device.Sim().SlavePath();
    if (!root) {
        // Takes all permissions from the device file itself. As root this step is left out,
        // because changing to another user does the work.
        ASSERT_EQ(chmod(slave.c_str(), 0), 0);
    }
    const Result result = RunCli({"--port", "COM3", "read-config"}, root);
    if (!root) {
        // Gives the owner read and write and the group write again, straight after the run and
        // before the checks.
        chmod(slave.c_str(), 0620);
    }
    EXPECT_EQ(result.exit, 3);
    EXPECT_TRUE(Contains(result.err, "no permission to open the port (error 5)")) << result.err;
    EXPECT_TRUE(Contains(result.err, "usermod -aG dialout")) << result.err;
}

TEST(Port, NoFreePortIsSaidOnStandardErrorAndIsNoFailure) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the six
    // X.
    char folder[] = "/tmp/veldrin-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Points the program at an empty folder instead of a device's, so no port can be found. It has
    // to be set before RunCli, since a child gets its environment when it starts.
    setenv("VELDRIN_COM_DIR", folder, 1);
    const Result result = RunCli({"ports"});
    rmdir(folder);
    // An empty list is a valid answer: a script gets exit 0 and no lines to read, and the
    // explanation stays out of its way on standard error.
    EXPECT_EQ(result.exit, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Contains(result.err, "no COM port can be opened now (COM1 to COM20 were tried)")) << result.err;
}

// ---- refused arguments: exit 2, the reason, nothing sent --------------------------------------------

struct Refusal {
    // Becomes part of the test's name, so it must be unique and without spaces or dashes.
    const char* name;
    // The complete command line, passed on without Args, so that rows can leave out the port or
    // the command.
    std::vector<std::string> args;
    // Only a part of the message has to match, so a row can give just the words that tell its
    // reason from others.
    const char* reason;
};

class Refused : public testing::TestWithParam<Refusal> {};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

// The device is there and would answer, so an empty list of frames shows that the arguments were
// refused before anything was sent.
TEST_P(Refused, IsExit2WithTheReasonAndNothingIsSent) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result = RunCli(GetParam().args);
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, GetParam().reason)) << result.err;
    EXPECT_TRUE(device.Received(0).empty());
}

// Limits follow from the frames: 25.4 mA is 254 tenths, but 25.5 would be 255, FF, the byte that
// ends the loop test. That row gives a good current first, so all currents must be checked before
// the first one is sent. A correction of 5000 is 50000 tenths, beyond 16 signed bits. The alarm
// has two fixed values and is not cut: 20.85 is refused instead of becoming 20.8.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    testing::Values(
        Refusal{"ZeroBeyond16Bits",
                {"--port", "COM3", "write-config", "--sensor", "Pt100", "--zero", "40000", "--span", "100"},
                "Zero must be a number of \xE2\x84\x83 from -32768 to 32767"},
        Refusal{"SpanNotANumber",
                {"--port", "COM3", "write-config", "--sensor", "Pt100", "--zero", "0", "--span", "abc"},
                "Span must be a number"},
        Refusal{"SensorCode12",
                {"--port", "COM3", "write-config", "--sensor", "12", "--zero", "0", "--span", "100"},
                "Please choose the sensor type"},
        Refusal{"CorrectionTooLarge", {"--port", "COM3", "correct", "5000"}, "correction must be a number"},
        Refusal{"OneLoopCurrentTooHigh",
                {"--port", "COM3", "loop-test", "4", "25.5"},
                "\"25.5\" is no test current: MA must be a current from 0 to 25.4 mA"},
        Refusal{"AlarmNotOffered", {"--port", "COM3", "alarm", "12"}, "3.9 mA or 20.8 mA"},
        Refusal{"AlarmThatTheTenthsWouldCut", {"--port", "COM3", "alarm", "20.85"}, "3.9 mA or 20.8 mA"},
        Refusal{"HoldNotANumber", {"--port", "COM3", "loop-test", "4", "--hold", "nan"}, "--hold must be a number"},
        Refusal{"HoldInfinite", {"--port", "COM3", "loop-test", "4", "--hold", "inf"}, "--hold must be a number"},
        Refusal{"HoldNegative", {"--port", "COM3", "loop-test", "4", "--hold", "-1"}, "--hold must be a number"},
        Refusal{"CountNegative",
                {"--port", "COM3", "read-pv", "--count", "-1"},
                "--count must be a whole number of 0 or more"},
        Refusal{"CountHex", {"--port", "COM3", "read-pv", "--count", "0x10"}, "--count must be a whole number"},
        Refusal{"TimeoutZero", {"--port", "COM3", "--timeout", "0", "read-config"}, "--timeout must be a whole number"},
        Refusal{"TimeoutFraction",
                {"--port", "COM3", "--timeout", "2.5", "read-config"},
                "--timeout must be a whole number"},
        Refusal{"NoSuchPortName", {"--port", "COMX", "read-config"}, "is no port name"},
        Refusal{"NoPort", {"read-config"}, "needs the port"},
        Refusal{"NoCommand", {"--port", "COM3"}, "a command is needed. The commands: ports, read-config, "},
        Refusal{"UnknownCommand",
                {"--port", "COM3", "frobnicate"},
                "\"frobnicate\" is no command of veldrin-cli. The commands: ports, read-config, write-config, "
                "read-pv, correct, loop-test, loop-exit, alarm, save-config, load-config, check, records, standards, "
                "instruments."},
        Refusal{"UnknownOption", {"--port", "COM3", "read-config", "--frob"}, "--frob is no option of read-config"},
        Refusal{"MissingOption",
                {"--port", "COM3", "write-config", "--sensor", "Pt100", "--zero", "0"},
                "write-config needs --span"},
        Refusal{"BadFile", {"--port", "COM3", "load-config", "/nonexistent/file.json"}, "cannot be read"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// Numbers are decimal: a leading zero is no octal.
TEST(Numbers, ALeadingZeroIsDecimal) {
    Device device;
    ASSERT_TRUE(device.Started());
    const Result result = RunCli({"--port", "COM3", "read-pv", "--count", "010", "--interval", "0"});
    EXPECT_EQ(result.exit, 0) << result.err;
    // Each reading is one line. Read as octal, 010 would give 8 lines and 8 frames instead of 10.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 10) << result.out;
    EXPECT_EQ(device.Received(10).size(), 10u);
}

// ---- messages: --version, JSON errors ---------------------------------------------------------------

TEST(Messages, VersionIsTheProjectsAndExit0) {
    // No device is started and no port is given: --version must work without either.
    for (const bool json : {false, true}) {
        // Both branches spell out the vector type because a conditional expression cannot choose
        // between two bare brace lists.
        const Result result =
            RunCli(json ? std::vector<std::string>{"--json", "--version"} : std::vector<std::string>{"--version"});
        EXPECT_EQ(result.exit, 0);
        EXPECT_EQ(result.out, json ? R"({"program":"veldrin-cli","version":")" + std::string(VELDRIN_VERSION) + "\"}\n"
                                   : "veldrin-cli " + std::string(VELDRIN_VERSION) + "\n");
    }
}

// With --json every error is one JSON object on its own line of standard error, with the exit code.
TEST(Messages, WithJsonEachErrorIsAnObjectWithItsExitCode) {
    // The device is silent so that the read-config case runs into its time-out; the other cases
    // fail earlier, on an argument or on the port.
    Device device({.fault = sim::FaultMode::kSilent});
    ASSERT_TRUE(device.Started());
    // The cases cover usage errors, a missing answer and a missing port, with --json both before
    // and after the command: the error must be JSON wherever the option stands.
    const std::vector<std::vector<std::string>> cases = {
        {"--json", "frobnicate"},
        {"--json", "--port", "COM3", "read-pv", "--count", "-1"},
        {"--port", "COM3", "loop-test", "30", "--json"},
        {"--json", "--port", "COM3", "--timeout", "100", "read-config"},
        {"--json", "--port", "COM9", "read-config"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const Result result = RunCli(args);
        EXPECT_NE(result.exit, 0);
        std::istringstream lines(result.err);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            // With exceptions switched off, text that is not JSON gives a discarded value, which
            // is no object, so the check below fails with the line shown.
            const auto object = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(object.is_object()) << line;
            EXPECT_TRUE(object["error"].is_string()) << line;
            EXPECT_EQ(object["exit"], result.exit) << line;
        }
        // Also catches an empty standard error, for which the loop above would check nothing.
        EXPECT_EQ(count, 1) << result.err;
    }
}

// ---- configuration files -----------------------------------------------------------------------------

TEST(ConfigFiles, ABadFileNamesItsLineAndNothingIsSent) {
    Device device;
    ASSERT_TRUE(device.Started());
    const std::string file = device.Folder() + "/bad.json";
    // The version stands on the third line, which is the line number expected in the message. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it.
    std::ofstream(file) << "{\n  \"format\": \"veldrin-config\",\n  \"version\": 2\n}\n";
    const Result result = RunCli({"--port", "COM3", "load-config", file});
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, file + ":3: version 2 is not known here")) << result.err;
    EXPECT_TRUE(device.Received(0).empty());
}

// Saved into a folder that is not there yet; loaded back with the settle time between its two frames.
TEST(ConfigFiles, SaveReadsTheDeviceAndLoadWritesItBackVerified) {
    Device device;
    ASSERT_TRUE(device.Started());
    // Two folder levels are missing, and one name has a space in it.
    const std::string file = device.Folder() + "/as-left/line 2/as-left.json";
    const Result saved = RunCli({"--port", "COM3", "save-config", file, "--tag", "SN 4711"});
    EXPECT_EQ(saved.exit, 0) << saved.err;
    // Read back with the program's own loader, which checks that the saved file is one load-config
    // can accept. The values expected below are those the simulated device starts with.
    const ConfigRead read = LoadConfigFile(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.config->sensor, 8);
    EXPECT_EQ(read.config->zero, -50);
    EXPECT_EQ(read.config->span, 1300);
    EXPECT_EQ(read.config->alarm, 0);
    EXPECT_EQ(read.config->tag, "SN 4711");
    EXPECT_TRUE(IsIsoTimeWithOffset(read.config->time));
    // One frame for the configuration and one for the alarm. They stay in the device's list, so
    // the frames of load-config start at index 2.
    ASSERT_EQ(device.Received(2).size(), 2u);

    // A copy with sensor, zero, span and alarm all changed: if load-config left one of them
    // unwritten, the device would still hold the old value. Time and tag are kept.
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
    // The simulator's state is checked directly as well, so the test does not rest on the
    // program's own word "verified".
    EXPECT_EQ(device.Sim().State().sensor, 3);
    EXPECT_EQ(device.Sim().State().zero, 100);
    EXPECT_EQ(device.Sim().State().span, 1600);
    EXPECT_EQ(device.Sim().State().alarm, 1);
    // Two frames from the save, two that write the configuration and the alarm, and two more for
    // --verify.
    const std::vector<std::string> frames = device.Received(6);
    ASSERT_EQ(frames.size(), 6u);
    // Code 3, zero 100 as 64 00, span 1600 as 40 06.
    EXPECT_EQ(frames[2], "AA 09 01 03 64 00 40 06 AA");
    EXPECT_EQ(frames[3], "AA 05 0E 01 AA");
    // The device stores the configuration before the alarm frame comes (100 ms; the bound leaves room
    // for a late read of the first frame).
    const auto times = device.ArrivalTimes();
    EXPECT_GE(times[3] - times[2], 60ms);
}

// Sensor code 0 is a sensor like any other: read, saved, loaded.
TEST(ConfigFiles, SensorCodeZeroIsReadSavedAndLoaded) {
    // Guards against code that takes 0 for "no sensor".
    Device device({.sensor = 0});
    ASSERT_TRUE(device.Started());
    const Result shown = RunCli({"--port", "COM3", "read-config"});
    EXPECT_EQ(shown.exit, 0) << shown.err;
    EXPECT_EQ(shown.out, "sensor=\"TC K\" code=0 zero=-50 span=1300\n");
    const std::string file = device.Folder() + "/tc-k.json";
    const Result saved = RunCli({"--port", "COM3", "save-config", file});
    EXPECT_EQ(saved.exit, 0) << saved.err;
    const ConfigRead read = LoadConfigFile(file);
    ASSERT_TRUE(read.ok()) << diag::Utf8(read.reason);
    EXPECT_EQ(read.config->sensor, 0);
    const Result loaded = RunCli({"--port", "COM3", "load-config", file, "--verify"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    // read-config sends one frame and save-config two, so the first write of load-config has index
    // 3. The total of seven adds the alarm frame and the two reads of --verify. at() throws if
    // fewer frames came, which fails the test.
    EXPECT_EQ(device.Received(7).at(3), "AA 09 01 00 CE FF 14 05 AA");
}

// A file that load-config would refuse is no backup: refused before anything is written.
TEST(ConfigFiles, ASensorCodeOutsideTheTableIsNotSaved) {
    Device device({.sensor = 200});
    ASSERT_TRUE(device.Started());
    const std::string file = device.Folder() + "/odd.json";
    const Result result = RunCli({"--port", "COM3", "save-config", file});
    // Exit 1 and not 2: the command line was right, and it is the device's answer that cannot be
    // used.
    EXPECT_EQ(result.exit, 1);
    EXPECT_TRUE(Contains(result.err, "sensor code 200")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(result.out, "");
}

// A tag the file could not hold is a usage error, found before the device is asked anything.
TEST(ConfigFiles, ATagThatIsNotUtf8IsRefusedBeforeTheDeviceIsRead) {
    Device device;
    ASSERT_TRUE(device.Started());
    const std::string file = device.Folder() + "/tagged.json";
    // The string is split after \xB0 because the C that follows is a hex digit and would be read
    // as part of the escape. The byte B0 on its own is not valid UTF-8: it can only continue a
    // character.
    const Result result = RunCli({"--port", "COM3", "save-config", file, "--tag", std::string("Kessel \xB0") + "C"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, "--tag must be UTF-8 text")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(device.Received(0).empty());
}

TEST(ConfigFiles, AFileThatCannotBeWrittenIsExit4WithTheSystemsReason) {
    Device device;
    ASSERT_TRUE(device.Started());
    // An ordinary file where the path needs a folder. The system refuses that for root too, so the
    // test works under any user, unlike one that takes away permissions.
    const std::string blocker = device.Folder() + "/a-file";
    std::ofstream(blocker) << "not a folder\n";
    const Result result = RunCli({"--port", "COM3", "save-config", blocker + "/as-left.json"});
    // Exit 4 is told apart from 1 and 2: the arguments were right and the device answered, only
    // the file could not be written.
    EXPECT_EQ(result.exit, 4);
    EXPECT_TRUE(Contains(result.err, blocker + "/as-left.json: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Not a directory")) << result.err;
    EXPECT_EQ(result.out, "");
}

// ---- asked to end ------------------------------------------------------------------------------------

struct EndingSignal {
    const char* name;
    int signal;
    // 128 plus the signal number, as a shell reports a program ended by a signal: SIGINT is 2 and
    // gives 130.
    int exit;
};

class Ending : public testing::TestWithParam<EndingSignal> {};

void PrintTo(const EndingSignal& s, std::ostream* out) {
    *out << s.name;
}

// However it is asked to end, a loop test leaves the forced current first.
TEST_P(Ending, DuringALoopTestStepSendsTheExitFrameFirst) {
    Device device;
    ASSERT_TRUE(device.Started());
    // Has to stand before Start: a signal that is ignored stays ignored in a program started from
    // here, as SIGHUP is under nohup, and the result would then depend on how the tests were run.
    const DefaultDisposition disposition(GetParam().signal);
    // The hold of 30 s is far longer than the bound below, so the signal falls into the first step
    // and the program cannot pass by simply finishing it.
    Child child = Start({"--port", "COM3", "loop-test", "4", "12", "--hold", "30"});
    // Waiting for this line makes sure that the step has begun before the signal is sent. The line
    // is used up here, so the output checked below starts after it.
    EXPECT_EQ(ReadLine(child.out, 5s), "step 1/2: 4.0 mA for 30 s");
    const auto sent = Clock::now();
    kill(child.pid, GetParam().signal);
    // The time is taken from the signal on, so the start of the program is not counted.
    const Result result = Finish(child, sent);
    EXPECT_EQ(result.exit, GetParam().exit) << result.err;
    EXPECT_EQ(result.out, "interrupted: loop test ended\n");
    EXPECT_LT(result.took, 3s);
    // After 4 mA (28) comes the exit frame at once; the frame of the second current, 12 mA, must
    // not appear.
    EXPECT_EQ(device.Received(2), (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 FF AA"}));
    EXPECT_FALSE(device.Sim().State().loop_test);
    EXPECT_TRUE(PortFree());
}

// The number of SIGUSR1 differs between systems, so its exit code is calculated; the other four
// have the same numbers on the usual ones.
INSTANTIATE_TEST_SUITE_P(EverySignal, Ending,
                         testing::Values(EndingSignal{"Interrupt", SIGINT, 130}, EndingSignal{"HangUp", SIGHUP, 129},
                                         EndingSignal{"Quit", SIGQUIT, 131}, EndingSignal{"Terminate", SIGTERM, 143},
                                         EndingSignal{"User1", SIGUSR1, 128 + SIGUSR1}),
                         [](const testing::TestParamInfo<EndingSignal>& param) {
                             return std::string(param.param.name);
                         });

// `veldrin-cli loop-test 4 12 20 | head -1`: the reader of the output goes away after the first line.
TEST(Interrupt, AReaderThatWentAwayEndsALoopTestWithTheExitFrame) {
    Device device;
    ASSERT_TRUE(device.Started());
    Child child = Start({"--port", "COM3", "loop-test", "4", "12", "20", "--hold", "1"});
    EXPECT_EQ(ReadLine(child.out, 5s), "step 1/3: 4.0 mA for 1 s");
    // Closes the only reader of the pipe. The program can notice that only at its next write, when
    // it prints the line of step 2.
    close(child.out);
    // Marks the descriptor as closed, so that it is not used or closed again under a number that
    // may by then belong to something else.
    child.out = -1;
    const Result result = Finish(child);
    // 128 plus 13, the number of SIGPIPE, as a shell reports a program ended by a broken pipe.
    EXPECT_EQ(result.exit, 141) << result.err;
    // The current of step 2 (12 mA, 78) is still sent before its line fails to print. Step 3 (20
    // mA, C8) must not be, and the exit frame has to follow although nobody reads the output any
    // more.
    EXPECT_EQ(device.Received(3), (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 78 AA", "AA 05 02 FF AA"}));
    EXPECT_FALSE(device.Sim().State().loop_test);
}

TEST(Interrupt, CtrlCEndsAnEndlessReadPvWith130AndReleasesThePort) {
    Device device;
    ASSERT_TRUE(device.Started());
    Child child = Start({"--port", "COM3", "read-pv", "--count", "0", "--interval", "50"});
    // Two lines are awaited, not one, to show that the readings really repeat before the signal is
    // sent.
    EXPECT_FALSE(ReadLine(child.out, 5s).empty());
    EXPECT_FALSE(ReadLine(child.out, 5s).empty());
    const auto sent = Clock::now();
    kill(child.pid, SIGINT);
    const Result result = Finish(child, sent);
    EXPECT_EQ(result.exit, 130) << result.err;
    EXPECT_LT(result.took, 2s);
    // A port left locked or open would stop the next program that wants it.
    EXPECT_TRUE(PortFree());
}

// Ctrl+C ends the wait for a reply at once, not when the time-out has run out.
TEST(Interrupt, CtrlCWhileWaitingForAReplyEndsAtOnce) {
    Device device({.fault = sim::FaultMode::kSilent});
    ASSERT_TRUE(device.Started());
    Child child = Start({"--port", "COM3", "--timeout", "5000", "read-config"});
    // The signal is sent only after the request has reached the device. Sent earlier, it could hit
    // the program before it waits for the reply, and the test would show nothing about that wait.
    ASSERT_TRUE(device.WaitFor("AA 04 08 AA"));
    const auto sent = Clock::now();
    kill(child.pid, SIGINT);
    const Result result = Finish(child, sent);
    EXPECT_EQ(result.exit, 130) << result.err;
    // Well below the 5000 ms time-out, so a program that waits it out before ending fails here.
    EXPECT_LT(result.took, 2s);
    // An interrupted wait must not be reported as a device that did not answer.
    EXPECT_EQ(result.err, "");
}

// ---- the README's examples ----------------------------------------------------------------------------

// The shell blocks of the README's section "From a script", run as written against the simulator
// on COM3, with veldrin-cli on the PATH, in an empty folder: the first argument is the serial number,
// the second the port.
TEST(Readme, TheScriptExamplesRunAsWritten) {
    const std::vector<std::string> blocks = ReadmeShellBlocks("From a script");
    // Without this check a renamed section would give an empty list, and the loop would pass
    // without running anything.
    ASSERT_FALSE(blocks.empty()) << "no ```sh block in the section \"From a script\"";
    const std::string cliFolder = std::filesystem::path(VELDRIN_CLI).parent_path();
    for (const std::string& block : blocks) {
        SCOPED_TRACE(block);
        // Each block gets its own device and work folder, so no example can rely on files or
        // settings left by the one before.
        Device device;
        ASSERT_TRUE(device.Started());
        const std::string work = device.Folder() + "/work";
        std::filesystem::create_directory(work);
        std::ofstream(work + "/example.sh") << block;
        // The folders are passed as arguments and quoted in the command, so spaces in them do no
        // harm: "sh" becomes $0, the work folder $1 and the program's folder $2. The latter goes
        // first in PATH, so the program just built is used and not an installed one. exec makes
        // the exit code that of the example itself.
        const Result result = Finish(
            test_support::Spawn({"/bin/sh", "-c", "cd \"$1\" && PATH=\"$2:$PATH\" exec /bin/sh example.sh 4711 COM3",
                                 "sh", work, cliFolder}));
        EXPECT_EQ(result.exit, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(Contains(result.out, "4711: done")) << result.out;
        // The example writes to a relative path, so the file must turn up below the work folder.
        const ConfigRead kept = LoadConfigFile(work + "/as-left/4711.json");
        ASSERT_TRUE(kept.ok()) << diag::Utf8(kept.reason);
        EXPECT_EQ(kept.config->tag, "4711");
        // The examples must end their loop test; the state is looked at only after the exit frame
        // has arrived.
        EXPECT_TRUE(device.WaitFor("AA 05 02 FF AA"));
        EXPECT_FALSE(device.Sim().State().loop_test);
    }
}

}  // namespace
