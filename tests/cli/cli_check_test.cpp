// veldrin-cli check against the simulated transmitter: a whole check as a script runs it (the answers
// in a readings file) and as a technician runs it at a terminal (a pseudo-terminal here). The test
// plays the dry block: as the program announces each point, it sets the simulator's temperature.
// Each case checks the frames the device received, the exit code, the JSON record, the store (opened
// here) and the certificate's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "check/decimal.h"
#include "records/settings.h"
#include "records/store.h"
#include "tests/cli/at_terminal.h"
#include "tests/cli/cli_device.h"

#include <sqlite3.h>

namespace {

using namespace cli_test;
using Json = nlohmann::json;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What a check printed and how it ended.
struct CheckResult {
    int exit = -1;
    std::vector<Json> events;  // standard output, one JSON object a line
    std::string err;           // the errors and notes, one a line
    Json record;               // the last line: the job's JSON
};

// The frames of one kind the device received, in order.
std::vector<std::string> FramesStartingWith(const std::vector<std::string>& frames, const std::string& start) {
    std::vector<std::string> kind;
    for (const std::string& frame : frames) {
        if (frame.rfind(start, 0) == 0) {
            kind.push_back(frame);
        }
    }
    return kind;
}

class CheckRun {
public:
    explicit CheckRun(Device& device) : device_(device), records_(device.Folder() + "/records.sqlite3") {}

    const std::string& Records() const { return records_; }

    // Runs without --records: the store is where the records' settings say.
    void LeaveTheStoreToTheSettings() { recordsOption_ = false; }

    // The answers, written into a file of the device's folder.
    std::string Readings(const Json& readings) const {
        const std::string file = device_.Folder() + "/readings.json";
        std::ofstream(file) << readings.dump(2);
        return file;
    }

    // A scripted check with --json, standard input no terminal. The test sets the simulator's
    // temperature to each point's set point as the program announces it; `onEvent` sees every event.
    // The job and a short settle time unless `options` give them.
    CheckResult Run(const std::vector<std::string>& options, const std::function<void(const Json&)>& onEvent = {}) {
        std::vector<std::string> args = {VELDRIN_CLI, "--json", "--port", "COM3", "check"};
        const std::vector<std::pair<std::string, std::string>> defaults = {{"--tag", "TT-101"},
                                                                           {"--technician", "Ana Novak"},
                                                                           {"--standard", "DB-07 dry block"},
                                                                           {"--standard-due", "2030-12-31"},
                                                                           {"--settle", "1"},
                                                                           {"--records", records_}};
        for (const auto& [option, value] : defaults) {
            if (std::find(options.begin(), options.end(), option) == options.end() &&
                (option != "--records" || recordsOption_)) {
                args.insert(args.end(), {option, value});
            }
        }
        args.insert(args.end(), options.begin(), options.end());
        Child child = test_support::Spawn(args, true);
        close(child.in);
        CheckResult result;
        std::string pending;
        const auto limit = Clock::now() + 120s;
        while (Clock::now() < limit) {
            pollfd p{child.out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(child.out, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const Json event = Json::parse(line, nullptr, false);
                if (event.is_discarded()) {
                    ADD_FAILURE() << "not JSON: " << line;
                    continue;
                }
                // Against a dry block the block holds the sensor's temperature; else the test plays the block.
                if (event.value("event", "") == "point" && !event.contains("block_setpoint_c")) {
                    device_.Sim().SetProcessTemperature(event["nominal_c"].get<double>());
                }
                if (onEvent) {
                    onEvent(event);
                }
                result.events.push_back(event);
            }
        }
        const Result rest = Finish(child);
        result.exit = rest.exit;
        // The errors' sentences, one a line.
        std::istringstream lines(rest.err);
        for (std::string line; std::getline(lines, line);) {
            const Json error = Json::parse(line, nullptr, false);
            result.err += (error.is_object() ? error.value("error", error.value("note", line)) : line) + "\n";
        }
        if (!result.events.empty() && result.events.back().value("format", "") == "veldrin-job") {
            result.record = result.events.back();
        }
        return result;
    }

    // The jobs the store holds.
    std::vector<records::JobSummary> StoredJobs() const {
        if (!std::filesystem::exists(records_)) {
            return {};
        }
        return records::OpenSqliteStore(records_)->ListJobs({});
    }

private:
    Device& device_;
    std::string records_;
    bool recordsOption_ = true;
};

const Json* Event(const CheckResult& result, const std::string& name) {
    for (const Json& event : result.events) {
        if (event.value("event", "") == name) {
            return &event;
        }
    }
    return nullptr;
}

// The record holds the job as the store gave it back, and the certificate's file beside the store is
// the revision stored with it.
void ExpectStoredWithItsCertificate(const CheckRun& run, const CheckResult& result, check::Verdict verdict) {
    auto store = records::OpenSqliteStore(run.Records());
    const auto record = store->FindJob(result.record.value("uuid", ""));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->job.results.verdict.verdict, verdict);
    EXPECT_EQ(record->job.technician, "Ana Novak");
    ASSERT_EQ(record->revisions.size(), 1u);
    const std::string pdfPath =
        std::filesystem::path(run.Records()).parent_path() / "certificates" / (record->job.certificateNumber + ".pdf");
    const Json* certificate = Event(result, "certificate");
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ((*certificate)["file"], pdfPath);
    const std::string pdf = ReadFile(pdfPath);
    ASSERT_FALSE(pdf.empty());
    const records::PdfVerification verified = store->VerifyPdf(Bytes(pdf));
    EXPECT_TRUE(verified.known && verified.current);
    EXPECT_EQ(verified.revision.uuid, record->revisions.front().uuid);
    const auto trail = store->AuditTrail(record->job.uuid);
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail.front().who, "Ana Novak");
    EXPECT_EQ(trail.front().reason, record->job.results.cancelReason);
}

Json PointAnswers(std::initializer_list<Json> answers) {
    return Json(answers);
}

// ---- a scripted check that finds a sensor error, corrects it and passes ---------------------------------

struct StartCorrection {
    const char* name;
    std::int16_t tenths;    // the correction in force before the check
    std::string sentFrame;  // the one correction frame the check sends
};

class Adjusted : public testing::TestWithParam<StartCorrection> {};

void PrintTo(const StartCorrection& c, std::ostream* out) {
    *out << c.name;
}

// The sensor reads 0.80 °C high. Corrections add up in the device, and the check measures the
// errors with whatever correction is in force, so the one it proposes (and sends) is right whatever
// was corrected before: afterwards the corrections in force sum to -0.8 °C.
TEST_P(Adjusted, TheProposedCorrectionIsSentAndTheAsLeftPasses) {
    Device device({.zero = 0, .span = 100, .sensorError = 0.8, .noise = 0.0, .correctionTenths = GetParam().tenths});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string readings = run.Readings({{"format", "veldrin-readings"},
                                               {"version", 1},
                                               {"as_found", PointAnswers({"setpoint", "setpoint", "setpoint"})},
                                               {"correction", "if-failed"},
                                               {"as_left", PointAnswers({"setpoint", 50.02, "setpoint"})}});
    const CheckResult result = run.Run({"--points", "0,50,100", "--tolerance", "0.5C", "--readings", readings});
    EXPECT_EQ(result.exit, 0) << result.err;

    const double error = 0.8 + GetParam().tenths / 10.0;
    const std::vector<double> points = {0.0, 50.0, 100.0};
    const Json& record = result.record;
    ASSERT_TRUE(record.is_object()) << result.err;
    ASSERT_EQ(record["as_found"].size(), 3u);
    ASSERT_EQ(record["as_left"].size(), 3u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(points[i]);
        const Json& found = record["as_found"][i];
        EXPECT_EQ(found["reference_c"], points[i]);
        EXPECT_NEAR(found["reading_c"].get<double>(), points[i] + error, 1e-9);
        EXPECT_NEAR(found["error_c"].get<double>(), error, 1e-9);
        EXPECT_EQ(found["status"], "fail");
        const Json& left = record["as_left"][i];
        const double reference = i == 1 ? 50.02 : points[i];
        EXPECT_EQ(left["reference_c"], reference);
        EXPECT_NEAR(left["reading_c"].get<double>(), points[i], 1e-9);
        EXPECT_NEAR(left["error_c"].get<double>(), points[i] - reference, 1e-9);
        EXPECT_EQ(left["status"], "pass");
    }
    EXPECT_EQ(record["proposal"]["advice"], "proposed");
    EXPECT_EQ(record["correction_sent_tenths"], -std::lround(error * 10));
    EXPECT_EQ(record["verdict"]["verdict"], "pass-after-adjustment");
    EXPECT_EQ(record["revisions"].size(), 1u);

    EXPECT_EQ(FramesStartingWith(device.Received(1), "AA 06 0C"), std::vector<std::string>{GetParam().sentFrame});
    EXPECT_EQ(device.Sim().State().correction_tenths, -8);
    ExpectStoredWithItsCertificate(run, result, check::Verdict::PassAfterAdjustment);
}

INSTANTIATE_TEST_SUITE_P(Table, Adjusted,
                         testing::Values(StartCorrection{"NoCorrectionBefore", 0, "AA 06 0C F8 FF AA"},
                                         StartCorrection{"PlusTwoPointFiveBefore", 25, "AA 06 0C DF FF AA"}),
                         [](const testing::TestParamInfo<StartCorrection>& param) {
                             return std::string(param.param.name);
                         });

// ---- checks that fail --------------------------------------------------------------------------------

struct FailCase {
    const char* name;
    DeviceSetup device;
    std::vector<std::string> options;
    Json readings;
    std::string verdict;
    std::vector<std::string> correctionFrames;
};

class Failing : public testing::TestWithParam<FailCase> {};

void PrintTo(const FailCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(Failing, EndsWithTheFailExitCode) {
    Device device(GetParam().device);
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    Json readings = GetParam().readings;
    readings["format"] = "veldrin-readings";
    readings["version"] = 1;
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--tolerance", "0.5C", "--readings", run.Readings(readings)});
    const CheckResult result = run.Run(options);
    EXPECT_EQ(result.exit, 5) << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], GetParam().verdict);
    EXPECT_EQ(FramesStartingWith(device.Received(1), "AA 06 0C"), GetParam().correctionFrames);
    ExpectStoredWithItsCertificate(
        run, result, GetParam().verdict == "fail" ? check::Verdict::Fail : check::Verdict::FailAfterAdjustment);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failing,
    testing::Values(
        FailCase{"CorrectionDeclined",
                 {.zero = 0, .span = 100, .temperature = 50.0, .sensorError = 0.8, .noise = 0.0},
                 {"--points", "50"},
                 {{"as_found", {"setpoint"}}, {"correction", "decline"}},
                 "fail",
                 {}},
        FailCase{"BeyondTheAdjustLimit",
                 {.zero = 0, .span = 100, .temperature = 50.0, .sensorError = 0.8, .noise = 0.0},
                 {"--points", "50", "--adjust-limit", "0.6C"},
                 {{"as_found", {"setpoint"}}, {"correction", "send"}, {"as_left", {"setpoint"}}},
                 "fail",
                 {}},
        // A gain error: +0.00 °C at 0 and +1.20 °C at 100; the best offset, -0.6 °C, leaves both 0.6 °C out.
        FailCase{
            "AGainErrorThatNoOffsetMends",
            {.zero = 0, .span = 100, .sensorGain = 1.012, .noise = 0.0},
            {"--points", "0,100"},
            {{"as_found", {"setpoint", "setpoint"}}, {"correction", "send"}, {"as_left", {"setpoint", "setpoint"}}},
            "fail-after-adjustment",
            {"AA 06 0C FA FF AA"}}),
    [](const testing::TestParamInfo<FailCase>& param) { return std::string(param.param.name); });

// ---- the loop check ---------------------------------------------------------------------------------------

// Each loop point forced in turn, then the alarm current, then the exit frame before the configuration
// is read again; nothing but the forced currents while the loop is held (no PV request).
TEST(LoopCheck, ForcesEachCurrentAndTheAlarmAndReleasesTheLoop) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .noise = 0.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string readings = run.Readings({{"format", "veldrin-readings"},
                                               {"version", 1},
                                               {"as_found", {"setpoint"}},
                                               {"correction", "decline"},
                                               {"loop", {4.001, 8.0, "skip", 16.0, 20.003}},
                                               {"alarm", "raised"}});
    const CheckResult result = run.Run({"--points", "50", "--loop", "--readings", readings});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], "pass");
    ASSERT_EQ(result.record["loop"].size(), 5u);
    EXPECT_EQ(result.record["loop"][0]["shown"], 4.001);
    EXPECT_EQ(result.record["loop"][2]["status"], "skipped");
    EXPECT_EQ(result.record["alarm"]["outcome"], "raised");

    const std::vector<std::string> frames = device.Received(1);
    const auto firstForced = std::find(frames.begin(), frames.end(), "AA 05 02 28 AA");
    ASSERT_NE(firstForced, frames.end());
    const std::vector<std::string> fromTheLoop(firstForced, frames.end());
    EXPECT_EQ(fromTheLoop, (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 50 AA", "AA 05 02 78 AA",
                                                     "AA 05 02 A0 AA", "AA 05 02 C8 AA", "AA 05 02 27 AA",
                                                     "AA 05 02 FF AA", "AA 04 08 AA", "AA 04 0F AA"}));
    EXPECT_FALSE(device.Sim().State().loop_test);
}

// ---- a technician at a terminal -----------------------------------------------------------------------------

struct LoopStop {
    const char* name;
    int signal;
    int exit;
    std::string cause;  // in the cancel reason
};

class StoppedInTheLoop : public testing::TestWithParam<LoopStop> {};

void PrintTo(const LoopStop& s, std::ostream* out) {
    *out << s.name;
}

// The technician reads the point, sends the proposed correction, types the as-left reference and the
// first loop reading; the program is asked to end while it waits for the second: the exit frame goes
// out, the job is recorded as cancelled with the cause, and the exit code is the request's.
TEST_P(StoppedInTheLoop, SendsTheExitFrameAndRecordsTheJobAsCancelled) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .sensorError = 0.8, .noise = 0.0});
    ASSERT_TRUE(device.Started());
    const DefaultDisposition disposition(GetParam().signal);
    const std::string records = device.Folder() + "/records.sqlite3";
    AtTerminal terminal({"--port",       "COM3",      "check",      "--tag",       "TT-101",
                         "--technician", "Ana Novak", "--standard", "DB-07",       "--standard-due",
                         "2030-12-31",   "--points",  "50",         "--tolerance", "0.5C",
                         "--settle",     "1",         "--loop",     "--records",   records});
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("(Enter: 50.00; s skip, b back, c cancel): ")) << terminal.Screen();
    terminal.Type("\r");
    ASSERT_TRUE(terminal.WaitFor("send -0.8 °C to the transmitter? [y/N]")) << terminal.Screen();
    terminal.Type("y\r");
    ASSERT_TRUE(terminal.WaitFor("(Enter: 50.00; s skip, b back, c cancel): ")) << terminal.Screen();
    terminal.Type(std::string("50.0x") + '\x7f' + "1\r");  // a typing error taken back
    ASSERT_TRUE(terminal.WaitFor("what does the meter show (mA)?")) << terminal.Screen();
    terminal.Type("4.001\r");
    ASSERT_TRUE(terminal.WaitFor("what does the meter show (mA)?")) << terminal.Screen();
    ASSERT_TRUE(device.WaitFor("AA 05 02 50 AA"));
    terminal.Signal(GetParam().signal);
    const Result result = terminal.Finish();
    EXPECT_EQ(result.exit, GetParam().exit) << result.err;
    EXPECT_TRUE(Contains(result.out, "\nverdict: CANCELLED\n")) << result.out;

    EXPECT_EQ(FramesStartingWith(device.Received(1), "AA 05 02"),
              (std::vector<std::string>{"AA 05 02 28 AA", "AA 05 02 50 AA", "AA 05 02 FF AA"}));
    EXPECT_EQ(device.Received(1).back(), "AA 05 02 FF AA");
    EXPECT_FALSE(device.Sim().State().loop_test);

    auto store = records::OpenSqliteStore(records);
    const auto jobs = store->ListJobs({});
    ASSERT_EQ(jobs.size(), 1u);
    const auto record = store->FindJob(jobs.front().uuid);
    ASSERT_TRUE(record.has_value());
    const check::CheckResults& results = record->job.results;
    EXPECT_TRUE(results.cancelled);
    EXPECT_TRUE(Contains(results.cancelReason, GetParam().cause)) << results.cancelReason;
    EXPECT_EQ(results.correctionSentTenths, -8);
    ASSERT_EQ(results.asLeft.size(), 1u);
    EXPECT_DOUBLE_EQ(results.asLeft.front().referenceC, 50.01);
    ASSERT_EQ(results.loop.size(), 1u);
    EXPECT_DOUBLE_EQ(results.loop.front().shown, 4.001);
    EXPECT_EQ(store->AuditTrail(record->job.uuid).front().reason, results.cancelReason);
}

INSTANTIATE_TEST_SUITE_P(EverySignal, StoppedInTheLoop,
                         testing::Values(LoopStop{"CtrlC", SIGINT, 130, "(Ctrl+C)"},
                                         LoopStop{"Terminate", SIGTERM, 143, "(SIGTERM)"}),
                         [](const testing::TestParamInfo<LoopStop>& param) { return std::string(param.param.name); });

// ---- a port pulled in the middle ------------------------------------------------------------------------------

// The cable is pulled while the PV settles at the first point (and plugged in again at once): the check
// ends as cancelled with the port's failure as its reason, is recorded, and nothing more reaches the
// device.
TEST(PortPulled, EndsTheCheckAsCancelledAndSendsNothingMore) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string readings = run.Readings(
        {{"format", "veldrin-readings"}, {"version", 1}, {"as_found", {"setpoint"}}, {"correction", "decline"}});
    std::size_t framesAtHangUp = 0;
    const CheckResult result =
        run.Run({"--points", "50", "--settle", "60", "--readings", readings}, [&](const Json& event) {
            if (event.value("event", "") == "pv" && framesAtHangUp == 0) {
                ASSERT_TRUE(device.Sim().HangUp());
                framesAtHangUp = device.Received(0).size();
                ASSERT_TRUE(device.Sim().ComeBack());
            }
        });
    EXPECT_EQ(result.exit, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "The port failed")) << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], "cancelled");
    EXPECT_TRUE(Contains(result.record["cancel_reason"].get<std::string>(), "The port failed"))
        << result.record["cancel_reason"];
    EXPECT_EQ(device.Received(framesAtHangUp + 1).size(), framesAtHangUp);
    EXPECT_EQ(run.StoredJobs().size(), 1u);
}

// ---- refused before anything is sent ---------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> options;
    std::optional<Json> readings;  // the file's content, --readings added
    std::string says;
};

class Refused : public testing::TestWithParam<Refusal> {};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

Json ReadingsFor(Json answers) {
    answers["format"] = "veldrin-readings";
    answers["version"] = 1;
    return answers;
}

TEST_P(Refused, IsExit2AndNothingIsSentOrRecorded) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    std::vector<std::string> options = GetParam().options;
    if (GetParam().readings) {
        const std::string file = device.Folder() + "/readings.json";
        std::ofstream(file) << (GetParam().readings->is_string() ? GetParam().readings->get<std::string>()
                                                                 : GetParam().readings->dump(2));
        options.insert(options.end(), {"--readings", file});
    }
    const CheckResult result = run.Run(options);
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, GetParam().says)) << result.err;
    EXPECT_TRUE(device.Received(0).empty());
    EXPECT_TRUE(run.StoredJobs().empty());
}

const Json kOnePoint = ReadingsFor({{"as_found", {"setpoint"}}, {"correction", "decline"}});

INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    testing::Values(
        Refusal{"PointNotANumber", {"--points", "0,fifty"}, kOnePoint, "\"fifty\" is no number"},
        Refusal{"PointsThatDoNotRise", {"--points", "50,25"}, kOnePoint, "The up points must rise"},
        Refusal{"PointWithThreeDecimals", {"--points", "25.125"}, kOnePoint, "0.01 °C"},
        Refusal{"ToleranceWithoutUnit", {"--tolerance", "0.5"}, kOnePoint, "--tolerance must be a number above zero"},
        Refusal{"AdjustLimitNarrowerThanTolerance",
                {"--tolerance", "0.5C", "--adjust-limit", "0.4C"},
                kOnePoint,
                "must be wider than the tolerance"},
        Refusal{"SettleZero", {"--settle", "0"}, kOnePoint, "--settle must be whole seconds"},
        Refusal{"DueDateNoDate", {"--standard-due", "2030-02-30"}, kOnePoint, "--standard-due must be"},
        Refusal{"ExpiredStandardWithoutReason",
                {"--standard-due", "2020-01-31"},
                kOnePoint,
                "give --override-reason TEXT to use it anyway"},
        Refusal{"LoopUnitWithoutLoop", {"--loop-unit", "mA"}, kOnePoint, "give --loop too"},
        Refusal{"NoAnswersAndNoTerminal", {"--points", "50"}, std::nullopt, "standard input is none"},
        Refusal{"ReadingsTooFew",
                {"--points", "0,50"},
                kOnePoint,
                "readings.json:2: as_found holds 1 answer, but the plan has 2 points"},
        Refusal{"ReadingsDefaultPointsWithDown",
                {"--down"},
                ReadingsFor({{"as_found", {"setpoint", "setpoint", "setpoint", "setpoint", "setpoint"}},
                             {"correction", "decline"}}),
                "as_found holds 5 answers, but the plan has 8 points"},
        Refusal{"ReadingsBadNumber",
                {"--points", "50"},
                ReadingsFor({{"as_found", {"25,1"}}, {"correction", "decline"}}),
                "as_found, answer 1: \"25,1\" is neither"},
        Refusal{"ReadingsUnknownKey",
                {"--points", "50"},
                ReadingsFor({{"as_found", {"setpoint"}}, {"correction", "decline"}, {"ambient", 21}}),
                "\"ambient\" is no key of a readings file"},
        Refusal{"ReadingsWithoutTheAlarm",
                {"--points", "50", "--loop"},
                ReadingsFor({{"as_found", {"setpoint"}}, {"correction", "decline"}, {"loop", {4, 8, 12, 16, 20}}}),
                "\"alarm\" must be"},
        Refusal{"ReadingsAsLeftWithoutCorrection",
                {"--points", "50"},
                ReadingsFor({{"as_found", {"setpoint"}}, {"correction", "decline"}, {"as_left", {"setpoint"}}}),
                "as_left is given, but the correction is declined"},
        Refusal{"ReadingsKeyTwice",
                {"--points", "50"},
                Json("{\"format\": \"veldrin-readings\", \"version\": 1,\n\"as_found\": [\"setpoint\"],\n"
                     "\"correction\": \"decline\",\n\"as_found\": [\"skip\"]}"),
                "readings.json:4: \"as_found\" is given twice, on lines 2 and 4"},
        Refusal{"ReadingsNotJson", {"--points", "50"}, Json("{\"as_found\": [setpoint]}"), "not valid JSON"},
        Refusal{"BlankTag", {"--tag", " "}, kOnePoint, "--tag must name the transmitter"},
        Refusal{"BlankStandardWithoutABlock", {"--standard", " "}, kOnePoint, "--standard must name the reference"},
        Refusal{
            "BlockOnTheTransmittersPort", {"--block", "COM3"}, std::nullopt, "--block COM3 is the transmitter's port"},
        Refusal{"BlockProfileUnknown",
                {"--block", "COM6", "--block-profile", "fluke-9999"},
                std::nullopt,
                "no profile is named \"fluke-9999\" (the profiles: scpi-dry-block"},
        Refusal{"BlockSafeBeyondTheProfile",
                {"--block", "COM6", "--block-safe", "700"},
                std::nullopt,
                "--block-safe 700.00 °C lies beyond the set points of the profile scpi-dry-block, -30.00 to 660.00 °C"},
        Refusal{"BlockOptionWithoutABlock", {"--block-safe", "25"}, kOnePoint, "give --block COMn too"},
        Refusal{"ReadingsWithPointsAgainstABlock",
                {"--block", "COM6", "--points", "50"},
                ReadingsFor({{"as_found", {"setpoint"}}}),
                "as_found is given, but the dry block gives every point's reference"},
        Refusal{"TagTwice", {"--tag", "TT-101", "--tag", "TT-102"}, kOnePoint, "--tag is given more than once"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// The plan is checked against the range once it is read: only the two reads of the configuration go
// out, and nothing is recorded.
TEST(RefusedForTheRange, APointOutsideTheRangeEndsAfterTheConfigurationIsRead) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const CheckResult result = run.Run({"--points", "150", "--readings", run.Readings(kOnePoint)});
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, "The test point 150.00 °C lies outside the range 0 to 100 °C")) << result.err;
    EXPECT_EQ(device.Received(2), (std::vector<std::string>{"AA 04 08 AA", "AA 04 0F AA"}));
    EXPECT_TRUE(run.StoredJobs().empty());
}

// A certificate file is never written over.
TEST(RefusedForTheCertificate, AnExistingPdfIsNotWrittenOver) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string pdf = device.Folder() + "/TT-101.pdf";
    std::ofstream(pdf) << "an older certificate";
    const CheckResult result = run.Run({"--points", "50", "--pdf", pdf, "--readings", run.Readings(kOnePoint)});
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, "the file exists")) << result.err;
    EXPECT_EQ(ReadFile(pdf), "an older certificate");
    EXPECT_TRUE(device.Received(0).empty());
}

// ---- a PV that never settles ------------------------------------------------------------------------------------

// Nobody is there to take a reading early: a scripted point whose PV stays outside the band for 20 settle
// times ends the check as cancelled with that reason (exit 1), recorded, and no correction is sent.
TEST(NeverSettled, AScriptedPointIsGivenUpAfterTwentySettleTimesAndRecordedAsCancelled) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .noise = 5.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const CheckResult result = run.Run({"--points", "50", "--band", "0.01", "--readings", run.Readings(kOnePoint)});
    EXPECT_EQ(result.exit, 1) << result.err;
    const std::string reason = "The PV did not settle within 20 s at the as found, point 1 of 1: 50.00 °C";
    EXPECT_TRUE(Contains(result.err, reason)) << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], "cancelled");
    EXPECT_TRUE(Contains(result.record["cancel_reason"].get<std::string>(), reason)) << result.record["cancel_reason"];
    EXPECT_TRUE(FramesStartingWith(device.Received(0), "AA 06 0C").empty());
    EXPECT_EQ(run.StoredJobs().size(), 1u);
}

// ---- the README's example ------------------------------------------------------------------------------------

// The shell blocks of the README's part "A calibration check from the terminal", run as written against
// the simulator on COM3 holding 50 °C with a sensor 0.8 °C high (or, for an example with --block, with
// its sensor in the simulated dry block on COM6, five hundred times faster than a real one), with
// veldrin-cli on the PATH, in an empty folder, the user's data folder a temporary one.
TEST(Readme, TheCheckExampleRunsAsWritten) {
    const std::vector<std::string> blocks = ReadmeShellBlocks("A calibration check from the terminal");
    ASSERT_FALSE(blocks.empty()) << "no ```sh block in the part \"A calibration check from the terminal\"";
    const std::string cliFolder = std::filesystem::path(VELDRIN_CLI).parent_path();
    for (const std::string& block : blocks) {
        SCOPED_TRACE(block);
        const bool withBlock = Contains(block, "--block");
        Device device(withBlock ? DeviceSetup{.sensorError = 0.8, .noise = 0.0, .blockSpeed = 500.0}
                                : DeviceSetup{.temperature = 50.0, .sensorError = 0.8, .noise = 0.0});
        ASSERT_TRUE(device.Started());
        const std::string work = device.Folder() + "/work";
        const std::string data = device.Folder() + "/data";
        std::filesystem::create_directory(work);
        std::ofstream(work + "/example.sh") << block;
        Child child = test_support::Spawn(
            {"/bin/sh", "-c", "cd \"$1\" && PATH=\"$2:$PATH\" XDG_DATA_HOME=\"$3\" exec /bin/sh example.sh", "sh", work,
             cliFolder, data},
            true);
        close(child.in);
        const Result result = Finish(child);
        EXPECT_EQ(result.exit, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(Contains(result.out, "\nverdict: PASS after adjustment\n")) << result.out;
        EXPECT_TRUE(Contains(result.out, "TT-101: exit 0\n")) << result.out;
        EXPECT_EQ(ReadFile(work + "/TT-101.pdf").substr(0, 5), "%PDF-");
        const auto jobs = records::OpenSqliteStore(data + "/veldrin/records.sqlite3")->ListJobs({});
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.front().verdict, check::Verdict::PassAfterAdjustment);
    }
}

// Without --records the job goes to the file the records' settings name, as the records commands read it.
TEST(Keeping, WithoutRecordsTheJobGoesToTheFileOfTheSettings) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .noise = 0.0});
    ASSERT_TRUE(device.Started());
    const std::string config = device.Folder() + "/config";
    records::RecordsSettings settings;
    settings.localFile = device.Folder() + "/chosen/records.sqlite3";
    records::SaveRecordsSettings(config + "/veldrin/records.json", settings);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    CheckRun run(device);
    run.LeaveTheStoreToTheSettings();
    const CheckResult result = run.Run({"--points", "50", "--readings", run.Readings(kOnePoint)});
    if (saved) {
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(run.Records()));
    ASSERT_TRUE(std::filesystem::exists(settings.localFile));
    const auto jobs = records::OpenSqliteStore(settings.localFile)->ListJobs({});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.front().tag, "TT-101");
}

// ---- what cannot be kept at the end ---------------------------------------------------------------------------

// The certificate's folder cannot be made: exit 4 with the system's reason, and the record holds the
// certificate.
TEST(Keeping, ACertificateFileThatCannotBeWrittenIsExit4AndTheRecordHoldsIt) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .noise = 0.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string blocker = device.Folder() + "/a-file";
    std::ofstream(blocker) << "not a folder";
    const CheckResult result =
        run.Run({"--points", "50", "--pdf", blocker + "/TT-101.pdf", "--readings", run.Readings(kOnePoint)});
    EXPECT_EQ(result.exit, 4);
    EXPECT_TRUE(
        Contains(result.err, "the certificate could not be written to " + blocker + "/TT-101.pdf: Not a directory"))
        << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], "pass");
    auto store = records::OpenSqliteStore(run.Records());
    const auto record = store->FindJob(result.record.value("uuid", ""));
    ASSERT_TRUE(record.has_value());
    const auto pdf = store->ReadPdf(record->revisions.front().uuid);
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 5), "%PDF-");
}

// Another program holds the store for longer than the busy time-out while the check ends: exit 6, the
// certificate's file is still written, and the job is printed as JSON.
TEST(Keeping, ARecordThatCannotBeStoredIsExit6AndTheResultsAreStillKept) {
    Device device({.zero = 0, .span = 100, .temperature = 50.0, .noise = 0.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    sqlite3* holder = nullptr;
    const CheckResult result =
        run.Run({"--points", "50", "--readings", run.Readings(kOnePoint)}, [&](const Json& event) {
            if (event.value("event", "") == "start") {
                ASSERT_EQ(sqlite3_open(run.Records().c_str(), &holder), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            }
        });
    sqlite3_close(holder);
    EXPECT_EQ(result.exit, 6);
    EXPECT_TRUE(Contains(result.err, "the check could not be recorded in " + run.Records())) << result.err;
    EXPECT_EQ(result.record["verdict"]["verdict"], "pass");
    EXPECT_FALSE(result.record.contains("revisions"));
    const std::string pdf = ReadFile(std::filesystem::path(run.Records()).parent_path() / "certificates" /
                                     (result.record["certificate_number"].get<std::string>() + ".pdf"));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_TRUE(run.StoredJobs().empty());
}

// ---- against a dry block: the points run alone ------------------------------------------------------------

// The block's temperature replies, grouped by the set point in force: each group from a "SOUR:SPO" to
// the next (replies before the first set point are in no group).
struct SetpointReplies {
    std::string setpoint;
    std::vector<double> temperatures;
};
std::vector<SetpointReplies> TemperaturesBySetpoint(const std::vector<BlockLine>& lines) {
    std::vector<SetpointReplies> groups;
    std::string asked;
    for (const BlockLine& line : lines) {
        if (line.direction == '<') {
            asked = line.text;
            if (asked.starts_with("SOUR:SPO ")) {
                groups.push_back({asked.substr(9), {}});
            }
        } else if (asked == "SOUR:SENS:DATA?" && !groups.empty()) {
            groups.back().temperatures.push_back(std::stod(line.text));
        }
    }
    return groups;
}

std::vector<std::string> BlockCommands(const std::vector<BlockLine>& lines) {
    std::vector<std::string> commands;
    for (const BlockLine& line : lines) {
        if (line.direction == '<') {
            commands.push_back(line.text);
        }
    }
    return commands;
}

// The commands after the last "SOUR:SPO": what the block was sent once the check had given it its last
// set point. Nothing but that set point's own error query may follow.
std::vector<std::string> AfterLastSetpoint(const std::vector<std::string>& commands) {
    const auto last = std::find_if(commands.rbegin(), commands.rend(),
                                   [](const std::string& c) { return c.starts_with("SOUR:SPO "); });
    return {last.base(), commands.end()};
}

// No key pressed, no readings file but the loop check's answers: the block is set to each point, the
// PV and the block settle, the as-found readings fail by the sensor's 0.8 °C, the correction goes out,
// the as-left readings pass, the loop answers come from the file; the references are the block's own
// readings (the mean of the last ones the twin sent at each point), the standard names the block, and
// the block ends at the safe set point with nothing sent to either device afterwards.
TEST(AgainstABlock, TheWholeCheckRunsAloneAndTheReferencesAreTheBlocksReadings) {
    Device device({.zero = 0, .span = 100, .sensorError = 0.8, .noise = 0.0, .blockSpeed = 500.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const std::string readings = run.Readings({{"format", "veldrin-readings"},
                                               {"version", 1},
                                               {"loop", {4.001, 8.0, "skip", 16.0, 20.003}},
                                               {"alarm", "raised"}});
    std::vector<Json> readingEvents;
    const CheckResult result = run.Run({"--points", "30,70", "--tolerance", "0.5C", "--block", "COM6", "--block-safe",
                                        "25", "--loop", "--readings", readings},
                                       [&](const Json& event) {
                                           if (event.value("event", "") == "reading") {
                                               readingEvents.push_back(event);
                                           }
                                       });
    ASSERT_EQ(result.exit, 0) << result.err;
    const Json& record = result.record;
    ASSERT_EQ(record["as_found"].size(), 2U);
    ASSERT_EQ(record["as_left"].size(), 2U);
    EXPECT_EQ(record["correction_sent_tenths"], -8);
    EXPECT_EQ(record["verdict"]["verdict"], "pass-after-adjustment");
    EXPECT_EQ(device.Sim().State().correction_tenths, -8);

    // Each reference is the block's mean over the point's last readings, as the twin sent them.
    const std::vector<SetpointReplies> groups = TemperaturesBySetpoint(device.BlockLines());
    ASSERT_EQ(groups.size(), 5U);  // four points and the safe set point
    ASSERT_EQ(readingEvents.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Json& point = record[i < 2 ? "as_found" : "as_left"][i % 2];
        EXPECT_EQ(groups[i].setpoint, i % 2 == 0 ? "30.00" : "70.00");
        EXPECT_EQ(readingEvents[i]["reference_from"], "block");
        const auto count = readingEvents[i]["block_readings"].get<std::size_t>();
        ASSERT_GE(count, 1U);
        ASSERT_LE(count, groups[i].temperatures.size());
        double sum = 0.0;
        for (std::size_t k = groups[i].temperatures.size() - count; k < groups[i].temperatures.size(); ++k) {
            sum += groups[i].temperatures[k];
        }
        EXPECT_DOUBLE_EQ(point["reference_c"].get<double>(), check::RoundTo(sum / static_cast<double>(count), 2));
        EXPECT_EQ(point["status"], i < 2 ? "fail" : "pass");
        EXPECT_NEAR(point["error_c"].get<double>(), i < 2 ? 0.8 : 0.0, 0.1);
    }
    const Json& standard = record["standard"];
    EXPECT_EQ(standard["identifier"], "DB-07 dry block — reference read from the instrument \"" +
                                          std::string(sim::DryBlock::kIdentity) + "\" (profile scpi-dry-block)");
    EXPECT_EQ(standard["serial_number"], "SIM-0001");

    // The loop check as the file says; the loop released.
    ASSERT_EQ(record["loop"].size(), 5U);
    EXPECT_EQ(record["loop"][0]["shown"], 4.001);
    EXPECT_EQ(record["alarm"]["outcome"], "raised");
    EXPECT_FALSE(device.Sim().State().loop_test);

    // The block at its safe set point; afterwards nothing but that set point's error query, and the
    // transmitter's last frames the configuration read at the end.
    const std::vector<std::string> commands = BlockCommands(device.BlockLines());
    EXPECT_EQ(commands.front(), "*IDN?");
    const std::vector<std::string> after = AfterLastSetpoint(commands);
    EXPECT_TRUE(after.empty() || after == std::vector<std::string>{"SYST:ERR?"}) << commands.back();
    EXPECT_EQ(groups.back().setpoint, "25.00");
    EXPECT_DOUBLE_EQ(device.Sim().Block()->setpoint_c, 25.0);
    const std::vector<std::string> frames = device.Received(1);
    ASSERT_GE(frames.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(frames.end() - 2, frames.end()),
              (std::vector<std::string>{"AA 04 08 AA", "AA 04 0F AA"}));
    ExpectStoredWithItsCertificate(run, result, check::Verdict::PassAfterAdjustment);
}

// A point beyond the block's set points is refused once the range is read: the transmitter got its two
// configuration reads, the block nothing at all.
TEST(AgainstABlock, APointBeyondTheBlocksLimitsIsRefusedBeforeAnythingIsSent) {
    Device device({.zero = -50, .span = 150, .blockSpeed = 100.0});
    ASSERT_TRUE(device.Started());
    CheckRun run(device);
    const CheckResult result = run.Run({"--points", "-40,50", "--block", "COM6"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_TRUE(Contains(result.err, "The test point -40.00 °C lies beyond the instrument's set points")) << result.err;
    EXPECT_EQ(device.Received(2), (std::vector<std::string>{"AA 04 08 AA", "AA 04 0F AA"}));
    EXPECT_TRUE(device.BlockLines().empty());
    EXPECT_TRUE(run.StoredJobs().empty());
}

struct BlockFault {
    const char* name;
    std::function<void(Device&, const Child&)> strike;  // in the middle of the first point
    int exit;
    std::string cause;    // in the cancel reason
    bool blockReachable;  // the safe set point can still be sent
};

class FaultAgainstABlock : public testing::TestWithParam<BlockFault> {};

void PrintTo(const BlockFault& f, std::ostream* out) {
    *out << f.name;
}

// Whatever ends the check in the middle of a point (Ctrl+C, the block's cable pulled, the block falling
// silent, the transmitter's cable pulled), it is recorded as cancelled with the cause; no current was
// forced; the block gets its safe set point where it can still be reached, and after that nothing more
// goes to either device.
TEST_P(FaultAgainstABlock, EndsTheCheckAsCancelledAndLeavesBothDevicesAlone) {
    const DefaultDisposition disposition(SIGINT);
    Device device({.zero = 0, .span = 100, .sensorError = 0.8, .noise = 0.0, .blockSpeed = 2.0});
    ASSERT_TRUE(device.Started());
    const std::string records = device.Folder() + "/records.sqlite3";
    Child child =
        Start({"--json",    "--port",         "COM3",         "check",    "--tag",     "TT-101",   "--technician",
               "Ana Novak", "--standard-due", "2030-12-31",   "--points", "60",        "--settle", "1",
               "--block",   "COM6",           "--block-safe", "25",       "--records", records});
    ASSERT_TRUE(device.WaitForBlock("SOUR:SPO 60.00"));
    ASSERT_TRUE(device.WaitForBlock("SOUR:STAB:TEST?"));  // polled from the set point on
    const std::size_t framesBefore = device.Received(0).size();
    GetParam().strike(device, child);
    // What reached the block up to the strike (for a pulled cable: all that ever will).
    const std::size_t commandsAtStrike = BlockCommands(device.BlockLines()).size();
    const Result result = Finish(child);
    EXPECT_EQ(result.exit, GetParam().exit) << result.err;

    auto store = records::OpenSqliteStore(records);
    const auto jobs = store->ListJobs({});
    ASSERT_EQ(jobs.size(), 1U);
    const auto record = store->FindJob(jobs.front().uuid);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->job.results.cancelled);
    EXPECT_TRUE(Contains(record->job.results.cancelReason, GetParam().cause)) << record->job.results.cancelReason;
    EXPECT_TRUE(record->job.results.asFound.empty());
    EXPECT_TRUE(Contains(record->job.standard.identifier, std::string(sim::DryBlock::kIdentity)));

    // The transmitter: no correction, no current, nothing but what was already on its way (a PV request).
    const std::vector<std::string> frames = device.Received(0);
    for (std::size_t i = framesBefore; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], "AA 04 0D AA") << i;
    }
    EXPECT_FALSE(device.Sim().State().loop_test);
    // The block: its safe set point where the line still reaches it, and then nothing.
    const std::vector<std::string> commands = BlockCommands(device.BlockLines());
    if (!GetParam().blockReachable) {
        EXPECT_EQ(commands.size(), commandsAtStrike) << commands.back();
        EXPECT_DOUBLE_EQ(device.Sim().Block()->setpoint_c, 60.0);
        EXPECT_TRUE(Contains(result.err, "could not be set to its safe set point 25.00 °C")) << result.err;
        return;
    }
    const std::vector<std::string> after = AfterLastSetpoint(commands);
    EXPECT_TRUE(after.empty() || after == std::vector<std::string>{"SYST:ERR?"}) << commands.back();
    ASSERT_GT(commands.size(), after.size());
    EXPECT_EQ(commands[commands.size() - after.size() - 1], "SOUR:SPO 25.00");
    EXPECT_DOUBLE_EQ(device.Sim().Block()->setpoint_c, 25.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultAgainstABlock,
    testing::Values(
        BlockFault{"CtrlC", [](Device&, const Child& child) { kill(child.pid, SIGINT); }, 130, "(Ctrl+C)", true},
        BlockFault{"BlocksCablePulled", [](Device& device, const Child&) { device.Cable().Pull(); }, 1,
                   "The dry block on COM6 failed", false},
        // Its commands still reach it: the safe set point too, though no reply comes back.
        BlockFault{"BlockFallsSilent", [](Device& device, const Child&) { device.Cable().Mute(); }, 1,
                   "The dry block on COM6 failed", true},
        BlockFault{"TransmittersCablePulled", [](Device& device, const Child&) { ASSERT_TRUE(device.Sim().HangUp()); },
                   1, "The port failed", true}),
    [](const testing::TestParamInfo<BlockFault>& param) { return std::string(param.param.name); });

}  // namespace
