// veldrin-cli's record commands run as a script runs them, against a record file the test makes with
// the store itself (records_fixture.h's jobs, one of them with hostile text), and a settings file in a
// configuration folder of the test's own (XDG_CONFIG_HOME).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "records/job_json.h"
#include "records/store.h"
#include "tests/cli/cli_device.h"
#include "tests/records/records_fixture.h"

namespace {

using cli_test::Contains;
using cli_test::Result;
using cli_test::RunCli;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Runs the record, standards and instruments commands and compares their output with what the
// store was given. The fixture's constructor writes three jobs into a SQLite file in a temporary
// folder, gives one of them a second certificate revision, and points the configuration folder
// there too. Run() adds that file as --local, while tests about settings, usage errors or foreign
// files call RunCli directly. Output is taken apart by Lines, JsonLines or ParseCsv, and files are
// compared byte for byte through ReadFile. Many expectations index into lists, so they depend on
// jobs coming newest first: cancelled, full, hostile.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that is missing or empty inserts nothing and sets only the stream's fail state, so
    // the result is an empty string and not an exception.
    bytes << file.rdbuf();
    return bytes.str();
}

// getline drops the line feed and adds no empty line after the last one: "a\nb\n" gives two lines.
// Blank lines in between are kept, so checks on the number of lines notice them.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Stricter than skipping blanks: an empty line reaches Json::parse, which throws, so output has to
// be exactly one object per line.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> objects;
    for (const std::string& line : Lines(text)) {
        objects.push_back(Json::parse(line));
    }
    return objects;
}

// RFC 4180 read back: quoted cells with doubled quotes and line ends inside, lines ended by CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one open row, so rows.back() is valid from the first character on.
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one, or the first quote of a
            // pair would end the cell. The text "a""b" inside its outer quotes reads back as a"b,
            // and the second quote of the pair is stepped over.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Inside quotes commas and line ends are plain text, which is how the hostile
                // description stays in one cell.
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A moved-from string has an unspecified value, so it is cleared before the next cell
            // is collected.
            rows.back().push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A CR LF outside quotes ends both the cell and the row. A line feed alone does not:
            // it falls through to the last branch and becomes part of the cell, so output with the
            // wrong line ends gives the wrong number of rows.
            rows.back().push_back(std::move(cell));
            cell.clear();
            rows.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    // The CR LF after the last line has opened a row that nothing followed; it is dropped so that
    // a header and three jobs count as 4 rows. Empty text gives no rows.
    if (rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

// A job whose texts a careless CSV or table would break.
check::CheckJob HostileJob() {
    // The tag, location, technician and notes start with =, @, + and -, the characters that make a
    // spreadsheet read a cell as a formula. The start time makes this the oldest of the fixture's
    // three jobs, so it comes last in the lists.
    check::CheckJob job = records_test::FullJob("=cmd()", "2026-12-16T09:00:00+01:00");
    // Quotes, a comma, a line feed and non-ASCII text in one field. It starts with a letter, so
    // the CSV export must quote it but not disarm it.
    job.description = "He said \"stop\", then\nleft; 反应器 inlet";
    job.location = "@SUM(A1:A9)";
    job.technician = "+Zoë, 温度";
    job.notes = "-2+3";
    return job;
}

// A check that passed: one point within its tolerance, no loop check, the configuration unchanged.
check::CheckJob PassingJob(const std::string& tag, const std::string& start) {
    using namespace check;
    CheckJob job = NewJob(start, "2.0.1.1");
    job.tag = tag;
    job.technician = "A. Tester";
    job.standard = {"DB-07", "SN 4711", "2099-01-01"};
    job.endTime = start;
    CheckResults& r = job.results;
    r.configAtStart = DeviceConfig{8, -50, 200, AlarmCurrent::Low};
    // Copied from the start, so the check finds no change in the configuration that could spoil
    // the pass.
    r.configAtEnd = r.configAtStart;
    // The plan is cut down to what the job really holds, one upward point at 50 with no loop
    // points and no alarm step, so that no planned step lacks a result.
    r.plan.upPointsC = {50};
    r.plan.loopPointsMa.clear();
    r.plan.alarmStep = false;
    // The two values are 0.1 apart and are judged by the tolerance the new job's plan came with.
    r.asFound = {EvaluatePoint({50, Direction::Up}, 50.0, 50.1, r.plan.tolerance, 250)};
    // Has to come last, since the verdict is worked out from the results filled in above.
    r.verdict = DecideVerdict(r);
    // The due list counts from the last pass. If the plan's tolerance ever became too tight for
    // this point, the failure would show here and not as a puzzling due date later.
    EXPECT_EQ(r.verdict.verdict, Verdict::Pass);
    return job;
}

class RecordsCommands : public ::testing::Test {
protected:
    // The members are built before this body runs, so folder_ already exists when File() is used.
    // The store is local and is closed before a test starts the CLI on the same file.
    RecordsCommands() {
        setenv("XDG_CONFIG_HOME", (folder_.Path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_.Path() / "data").c_str(), 1);
        auto store = records::OpenSqliteStore(File());
        full_ = records_test::FullJob("TT-101", "2026-12-17T10:42:07+01:00");
        cancelled_ = records_test::CancelledJob();
        hostile_ = HostileJob();
        // The jobs go in as 17, 18 and 16 December. That is neither newest first nor its reverse,
        // so a list in the right order must have been sorted by date.
        store->StoreJob(full_, records_test::Pdf("full"), {"Zoë Müller", ""});
        store->StoreJob(cancelled_, records_test::Pdf("cancelled"), {"J. Doe", "The transmitter stopped answering."});
        store->StoreJob(hostile_, records_test::Pdf("hostile"), {"", ""});
        // The revision's UUID is given by the store when the job goes in, so the job is read back
        // to learn which certificate the new one revises.
        const auto record = store->FindJob(full_.uuid);
        store->StoreRevision(record->revisions.front().uuid, records_test::Pdf("full, revised"),
                             {"Zoë Müller", "Typo in the location"});
    }

    fs::path File() const { return folder_.Path() / "records.sqlite3"; }
    std::string Local() const { return File().string(); }

    // Takes the arguments by value so that it can append to them. A test that passes --server or
    // relies on the settings file must use RunCli, because the --local added here would get in the
    // way.
    Result Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--local", Local()});
        return RunCli(args);
    }

    records_test::TempFolder folder_;
    check::CheckJob full_;
    check::CheckJob cancelled_;
    check::CheckJob hostile_;
};

TEST_F(RecordsCommands, ListIsATableNewestFirstAndJsonLinesOfTheSameJobs) {
    const Result table = Run({"records", "list"});
    ASSERT_EQ(table.exit, 0) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    // A header and three jobs. The line feed in the hostile description would make it five if it
    // were printed as it is.
    ASSERT_EQ(lines.size(), 4U) << table.out;
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
    EXPECT_EQ(lines[0].rfind("CERTIFICATE", 0), 0U) << lines[0];
    // Newest first: the cancelled job (18 Dec), the full one (17 Dec), the hostile one (16 Dec).
    EXPECT_EQ(lines[1].rfind(cancelled_.certificateNumber, 0), 0U);
    EXPECT_EQ(lines[2].rfind(full_.certificateNumber, 0), 0U);
    EXPECT_EQ(lines[3].rfind(hostile_.certificateNumber, 0), 0U);
    EXPECT_TRUE(Contains(lines[1], "CANCELLED"));
    // The hostile description's line end does not break the row; the verdict column lines up.
    const std::size_t verdictColumn = lines[0].find("VERDICT");
    EXPECT_EQ(lines[2].find(std::string(check::VerdictText(full_.results.verdict.verdict))), verdictColumn);

    const Result json = Run({"--json", "records", "list"});
    ASSERT_EQ(json.exit, 0) << json.err;
    const std::vector<Json> jobs = JsonLines(json.out);
    ASSERT_EQ(jobs.size(), 3U);
    // In JSON the text comes back unchanged: its line feed is escaped, so the job still takes a
    // single line.
    EXPECT_EQ(jobs[2]["uuid"], hostile_.uuid);
    EXPECT_EQ(jobs[2]["description"], hostile_.description);
    EXPECT_EQ(jobs[2]["technician"], hostile_.technician);
    EXPECT_EQ(jobs[1]["revisions"], 2);
    EXPECT_EQ(jobs[0]["verdict"], "cancelled");
}

TEST_F(RecordsCommands, ListFiltersByTagTextAndLimit) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> uuids;
    };
    // The expected UUIDs are in list order, newest first. INLET finds "inlet" in either case of
    // letters, and a limit of 1 keeps the newest job.
    const std::vector<Case> cases = {
        {{"--tag", "TT-101"}, {full_.uuid}},
        {{"--text", "INLET"}, {full_.uuid, hostile_.uuid}},
        {{"--limit", "1"}, {cancelled_.uuid}},
        {{"--tag", "no-such-tag"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--json", "records", "list"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = Run(args);
        // A filter that matches nothing is still a success with no lines, unlike showing a job
        // that does not exist, which ends with 8.
        ASSERT_EQ(result.exit, 0) << result.err;
        std::vector<std::string> uuids;
        for (const Json& job : JsonLines(result.out)) {
            uuids.push_back(job["uuid"]);
        }
        EXPECT_EQ(uuids, c.uuids) << c.options.front() << " " << c.options.back();
    }
}

TEST_F(RecordsCommands, ShowGivesTheJobItsCertificatesAndItsAuditTrail) {
    const Result json = Run({"--json", "records", "show", full_.certificateNumber});
    ASSERT_EQ(json.exit, 0) << json.err;
    const Json shown = Json::parse(json.out);
    EXPECT_EQ(shown["uuid"], full_.uuid);
    // The expected values go through the store's own conversion, so the check follows a change in
    // the stored format.
    const Json stored = records::JobToJson(full_);
    for (const char* part : {"as_found", "as_left", "loop", "verdict", "standard", "notes"}) {
        EXPECT_EQ(shown[part], stored[part]) << part << ": as stored";
    }
    ASSERT_EQ(shown["revisions"].size(), 2U);
    EXPECT_EQ(shown["revisions"][1]["reason"], "Typo in the location");
    std::vector<std::string> actions;
    for (const Json& entry : shown["audit"]) {
        actions.push_back(entry["action"]);
    }
    // The trail runs oldest first. Storing the full job left two entries, one of them for its
    // expired standard, and the revision added the third, which back() picks out below.
    EXPECT_EQ(actions, (std::vector<std::string>{"override-expired-standard", "add-job", "add-revision"}));
    EXPECT_EQ(shown["audit"].back()["who"], "Zoë Müller");
    EXPECT_EQ(shown["audit"].back()["reason"], "Typo in the location");

    // Asked for by UUID here and by certificate number above: JOB can be either.
    const Result plain = Run({"records", "show", full_.uuid});
    ASSERT_EQ(plain.exit, 0) << plain.err;
    for (const char* part : {"as found", "as left", "loop check", "certificates", "audit trail", "add-revision",
                             "Typo in the location", "Sensor replaced last year.", "Second line, 温度."}) {
        EXPECT_TRUE(Contains(plain.out, part)) << part << "\n" << plain.out;
    }
}

TEST_F(RecordsCommands, ShowPdfWritesTheRevisionAskedForAndNeverOverAnotherFile) {
    // Nothing in the test makes the folder "out", so the command has to create it before writing.
    const fs::path latest = folder_.Path() / "out" / "latest.pdf";
    const Result written = Run({"records", "show", full_.uuid, "--pdf", latest.string()});
    ASSERT_EQ(written.exit, 0) << written.err;
    // Without --revision the newest certificate is written, here the second.
    const std::vector<std::uint8_t> revised = records_test::Pdf("full, revised");
    EXPECT_EQ(ReadFile(latest), std::string(revised.begin(), revised.end()));

    const fs::path first = folder_.Path() / "first.pdf";
    ASSERT_EQ(Run({"records", "show", full_.uuid, "--pdf", first.string(), "--revision", "1"}).exit, 0);
    const std::vector<std::uint8_t> original = records_test::Pdf("full");
    EXPECT_EQ(ReadFile(first), std::string(original.begin(), original.end()));

    // Revision 2 has other bytes than the revision 1 already in the file, so an overwrite would
    // show in the comparison that follows.
    const Result again = Run({"records", "show", full_.uuid, "--pdf", first.string(), "--revision", "2"});
    EXPECT_EQ(again.exit, 2);
    EXPECT_EQ(ReadFile(first), std::string(original.begin(), original.end())) << "left as it was";
    // The job has two revisions, so asking for a third ends with 8, the code for something not
    // found.
    EXPECT_EQ(
        Run({"records", "show", full_.uuid, "--pdf", (folder_.Path() / "x.pdf").string(), "--revision", "3"}).exit, 8);
}

TEST_F(RecordsCommands, ShowOfAJobThatIsNotThereIsSaidWithItsOwnCode) {
    const Result result = Run({"--json", "records", "show", "20261217-0000-0000-0000"});
    EXPECT_EQ(result.exit, 8);
    // Parsing the whole of stderr as one value also proves that nothing else was written there.
    const Json error = Json::parse(result.err);
    EXPECT_EQ(error["exit"], 8);
    EXPECT_TRUE(Contains(error["error"], "20261217-0000-0000-0000"));
    EXPECT_TRUE(result.out.empty());
}

TEST_F(RecordsCommands, ExportCsvReadsBackInASpreadsheetAsTheTextsWithFormulasDisarmed) {
    // A dash as the file name sends the CSV to stdout.
    const Result result = Run({"records", "export", "--csv", "-"});
    ASSERT_EQ(result.exit, 0) << result.err;
    const auto rows = ParseCsv(result.out);
    ASSERT_EQ(rows.size(), 4U) << result.out;
    for (const auto& row : rows) {
        EXPECT_EQ(row.size(), rows.front().size()) << "every line has every column";
    }
    EXPECT_EQ(rows[0][0], "certificate_number");
    // Row 0 is the header and the jobs follow newest first, which puts the hostile one in row 3
    // and the full one in row 2.
    const auto& hostile = rows[3];
    EXPECT_EQ(hostile[1], hostile_.uuid);
    // An apostrophe in front makes a spreadsheet take the cell as text. The description, which
    // starts with a letter, must come through without one.
    EXPECT_EQ(hostile[2], "'=cmd()");
    EXPECT_EQ(hostile[3], hostile_.description) << "quotes, comma and line end kept";
    EXPECT_EQ(hostile[4], "'@SUM(A1:A9)");
    EXPECT_EQ(hostile[5], "'+Zoë, 温度");
    EXPECT_EQ(rows[2][9], "2") << "revisions";

    // Into a file: the same lines after the byte order mark that tells a spreadsheet it is UTF-8.
    const fs::path file = folder_.Path() / "jobs.csv";
    ASSERT_EQ(Run({"records", "export", "--csv", file.string()}).exit, 0);
    // The mark goes into the file and not to stdout, where a script would find three stray bytes
    // before the first column's name.
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF" + result.out);
}

TEST_F(RecordsCommands, ExportWithoutCsvIsEveryJobWholeAsJsonLines) {
    const Result result = Run({"records", "export"});
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::vector<Json> jobs = JsonLines(result.out);
    ASSERT_EQ(jobs.size(), 3U);
    std::set<std::string> uuids;
    for (const Json& job : jobs) {
        uuids.insert(job["uuid"]);
        EXPECT_TRUE(job.contains("revisions"));
    }
    EXPECT_EQ(uuids, (std::set<std::string>{full_.uuid, cancelled_.uuid, hostile_.uuid}));
    // The apostrophe belongs to the CSV export; a program reading the JSON must get the text as it
    // was entered.
    EXPECT_EQ(jobs[2]["notes"], "-2+3") << "JSON keeps the text as it is";
}

TEST_F(RecordsCommands, SettingsSetThenShowAndTheRecordsAreFoundThroughThem) {
    // RunCli and not Run: here --local is the value to be stored, and the commands after it must
    // do without the option to show that the setting is used.
    const Result set = RunCli({"records", "settings", "set", "--local", Local()});
    ASSERT_EQ(set.exit, 0) << set.err;
    const Result shown = RunCli({"--json", "records", "settings", "show"});
    ASSERT_EQ(shown.exit, 0) << shown.err;
    const Json settings = Json::parse(shown.out);
    EXPECT_EQ(settings["local"], Local());
    // Only --local was set, so this is the value used when nobody has chosen one.
    EXPECT_EQ(settings["read_from"], "local");
    EXPECT_EQ(settings["file"], (folder_.Path() / "config" / "veldrin" / "records.json").string());
    // Without --local the command takes the file from the settings.
    const Result listed = RunCli({"--json", "records", "list", "--tag", "TT-101"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    EXPECT_EQ(JsonLines(listed.out).at(0)["uuid"], full_.uuid);
}

TEST_F(RecordsCommands, SettingsRefuseAPasswordAndABadFileIsSaidWithItsLine) {
    // A valid settings file has to be there first, so that the refused change below has something
    // it could have damaged.
    ASSERT_EQ(RunCli({"records", "settings", "set", "--server", "DSN=plant"}).exit, 0);
    const fs::path file = folder_.Path() / "config" / "veldrin" / "records.json";
    const std::string before = ReadFile(file);
    const Result refused = RunCli({"records", "settings", "set", "--server", "postgresql://anna:secret@db/veldrin"});
    EXPECT_EQ(refused.exit, 2);
    // The message must not repeat the password, since stderr often ends up in logs.
    EXPECT_FALSE(Contains(refused.err, "secret")) << refused.err;
    EXPECT_EQ(ReadFile(file), before);

    std::ofstream(file, std::ios::binary) << "{\n  \"format\": \"veldrin-records-settings\",\n  \"version\": 1,\n"
                                             "  \"read_from\": \"cloud\"\n}\n";
    const Result listed = RunCli({"records", "list"});
    EXPECT_EQ(listed.exit, 6);
    EXPECT_TRUE(Contains(listed.err, "records.json:4:")) << listed.err;
    // The value given here is valid, yet the command must refuse: writing new settings over a file
    // it cannot read would lose what the user had in it.
    const Result set = RunCli({"records", "settings", "set", "--read-from", "local"});
    EXPECT_EQ(set.exit, 6) << "a broken file is not written over";
    EXPECT_TRUE(Contains(ReadFile(file), "cloud"));
}

TEST_F(RecordsCommands, UsageErrorsAreSentencesWithExitTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // Each row has one mistake in otherwise acceptable arguments, so the message shows which check
    // caught it. An interval of 121 is just past the limit, as 120 is accepted in the instruments
    // test, and 2026-13-01 has the form of a date but no such month.
    const std::vector<Case> cases = {
        {{"records"}, "records needs a command: list, show, due, export, sync, settings."},
        {{"records", "show"}, "records show needs JOB"},
        {{"records", "list", "--limit", "0"}, "--limit must be a whole number from 1"},
        {{"records", "due", "--within", "-3"}, "--within must be a whole number of days"},
        {{"records", "list", "--local", "a", "--server", "DSN=x"}, "not both"},
        {{"records", "settings", "set", "--read-from", "cloud"}, "--read-from is local or server"},
        {{"standards", "add", "--id", "DB-1", "--calibrated", "2026-13-01", "--due", "2027-01-01", "--uncertainty",
          "0.1"},
         "--calibrated must be a date"},
        {{"instruments", "set", "TT-1", "--interval", "121"}, "--interval must be a whole number of months"},
        {{"instruments", "set", "TT-1", "--tolerance", "0.5K"}, "--tolerance must be"},
        {{"instruments", "set", "TT-1"}, "needs what to set"},
        {{"records", "list", "--bogus"}, "--bogus is no option of records list"},
    };
    for (const Case& c : cases) {
        // With --json in front the errors come as objects, so the sentence and the exit code can
        // be checked separately.
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = RunCli(args);
        EXPECT_EQ(result.exit, 2) << c.said << "\n" << result.err;
        const std::vector<Json> errors = JsonLines(result.err);
        ASSERT_FALSE(errors.empty()) << c.said;
        EXPECT_TRUE(Contains(errors.front()["error"], c.said)) << errors.front().dump();
        EXPECT_EQ(errors.front()["exit"], 2);
    }
}

TEST_F(RecordsCommands, AFileThatIsNotARecordStoreIsRefusedAndLeftAsItIs) {
    const fs::path other = folder_.Path() / "notes.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // CLI opens the file.
    std::ofstream(other, std::ios::binary) << "not a database, just notes\n";
    const Result result = RunCli({"records", "list", "--local", other.string()});
    EXPECT_EQ(result.exit, 6);
    EXPECT_TRUE(Contains(result.err, "notes.txt")) << result.err;
    EXPECT_EQ(ReadFile(other), "not a database, just notes\n");
}

TEST_F(RecordsCommands, StandardsAddThenListShowsTheNewCalibrationAndMarksAnExpiredOne) {
    ASSERT_EQ(Run({"standards", "add", "--id", "DB-07", "--description", "Dry block 温度", "--serial", "SN 4711",
                   "--calibrated", "2020-01-10", "--due", "2021-01-10", "--uncertainty", "±0.05 °C (k=2)"})
                  .exit,
              0);
    // The same identifier again is a new calibration of DB-07 and not a second standard, so three
    // additions leave two in the list below.
    const Result added =
        Run({"--json", "standards", "add", "--id", "DB-07", "--serial", "SN 4711", "--calibrated", "2026-11-02",
             "--due", "2099-11-02", "--uncertainty", "±0.04 °C (k=2)", "--reason", "Recalibrated by the lab"});
    ASSERT_EQ(added.exit, 0) << added.err;
    EXPECT_EQ(Json::parse(added.out)["due_date"], "2099-11-02");
    ASSERT_EQ(Run({"standards", "add", "--id", "RTD-2", "--calibrated", "2019-05-01", "--due", "2020-05-01",
                   "--uncertainty", "0.1 K"})
                  .exit,
              0);

    const Result listed = Run({"--json", "standards", "list"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    const std::vector<Json> standards = JsonLines(listed.out);
    ASSERT_EQ(standards.size(), 2U) << "the current version of each";
    // The order of the two is not part of this test, so they are told apart by identifier.
    const Json& block = standards[0]["identifier"] == "DB-07" ? standards[0] : standards[1];
    const Json& rtd = standards[0]["identifier"] == "DB-07" ? standards[1] : standards[0];
    EXPECT_EQ(block["calibration_date"], "2026-11-02");
    EXPECT_EQ(block["uncertainty"], "±0.04 °C (k=2)");
    // Whether a standard has expired depends on the day the test runs; due dates in 2099 and 2020
    // keep both answers fixed for a long time.
    EXPECT_FALSE(block["expired"]);
    EXPECT_TRUE(rtd["expired"]);

    const Result table = Run({"standards", "list"});
    ASSERT_EQ(table.exit, 0);
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 3U) << table.out;
    const std::string& rtdLine = Contains(lines[1], "RTD-2") ? lines[1] : lines[2];
    EXPECT_TRUE(Contains(rtdLine, "EXPIRED")) << table.out;
}

TEST_F(RecordsCommands, InstrumentsSetChangesOnlyTheFieldsGivenAndTheDueListFollows) {
    ASSERT_EQ(Run({"instruments", "set", "TT-101", "--description", "Reactor inlet", "--location", "Hall 3",
                   "--interval", "6", "--tolerance", "0.25C"})
                  .exit,
              0);
    // Only the location is given. The description, interval and tolerance must survive from the
    // first command, and the answer shows the whole instrument, so that can be read from it.
    const Result changed = Run({"--json", "instruments", "set", "TT-101", "--location", "Hall 4", "--reason", "Moved"});
    ASSERT_EQ(changed.exit, 0) << changed.err;
    const Json instrument = Json::parse(changed.out);
    EXPECT_EQ(instrument["location"], "Hall 4");
    EXPECT_EQ(instrument["description"], "Reactor inlet") << "kept";
    EXPECT_EQ(instrument["interval_months"], 6) << "kept";
    // The option 0.25C is taken apart into a number and a unit.
    EXPECT_EQ(instrument["tolerance"], 0.25);
    EXPECT_EQ(instrument["tolerance_unit"], "degrees-c");
    ASSERT_EQ(Run({"instruments", "set", "PT-7", "--description", "Boiler feed"}).exit, 0);
    ASSERT_EQ(Run({"instruments", "set", "FT-9", "--description", "Never checked"}).exit, 0);

    const Result listed = Run({"--json", "instruments", "list", "--text", "hall"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    const std::vector<Json> found = JsonLines(listed.out);
    // The search ignores case and looks at the location too: "hall" finds "Hall 4", and neither of
    // the other two instruments has it anywhere.
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0]["tag"], "TT-101");
    // The table says the interval in words.
    ASSERT_EQ(Run({"instruments", "set", "FT-9", "--interval", "1"}).exit, 0);
    const Result instrumentsTable = Run({"instruments", "list"});
    ASSERT_EQ(instrumentsTable.exit, 0) << instrumentsTable.err;
    const std::vector<std::string> rows = Lines(instrumentsTable.out);
    // Returns an empty string when no line has the tag, so the check fails with the table printed
    // instead of dereferencing end().
    const auto row = [&](const std::string& tag) {
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const std::string& l) { return Contains(l, tag); });
        return at != rows.end() ? *at : std::string();
    };
    EXPECT_TRUE(Contains(row("FT-9"), " 1 month ")) << instrumentsTable.out;
    EXPECT_TRUE(Contains(row("TT-101"), " 6 months ")) << instrumentsTable.out;

    // Passing checks start an interval: TT-101's in 2020 (6 months: long overdue), PT-7's in 2026 (120
    // months). Their latest jobs are others (the fixture's), and FT-9 was never checked.
    {
        // The block closes the store again before the next command opens the file.
        auto store = records::OpenSqliteStore(File());
        store->StoreJob(PassingJob("TT-101", "2020-06-01T09:00:00+02:00"), records_test::Pdf("tt"), {});
        store->StoreJob(PassingJob("PT-7", "2026-01-15T09:00:00+01:00"), records_test::Pdf("pt"), {});
    }
    ASSERT_EQ(Run({"instruments", "set", "PT-7", "--interval", "120"}).exit, 0);
    const Result due = Run({"--json", "records", "due", "--all"});
    ASSERT_EQ(due.exit, 0) << due.err;
    // Keyed by tag, so the checks do not depend on the order of the due list.
    std::map<std::string, Json> byTag;
    for (const Json& line : JsonLines(due.out)) {
        byTag[line["tag"]] = line;
    }
    // The three registered instruments and no others: the hostile job's tag was checked but is not
    // in the register.
    ASSERT_EQ(byTag.size(), 3U) << due.out;
    EXPECT_EQ(byTag["TT-101"]["last_pass"], "2020-06-01");
    // The interval counts from the last pass and not from the latest job: 2020-06-01 plus 6 months
    // is 2020-12-01, although TT-101 also has a job from December 2026.
    EXPECT_EQ(byTag["TT-101"]["due"], "2020-12-01");
    EXPECT_EQ(byTag["TT-101"]["last_certificate"], full_.certificateNumber) << "the latest job, whatever its verdict";
    EXPECT_TRUE(byTag["TT-101"]["overdue"]);
    // 120 months after 2026-01-15. The cancelled job is later but did not pass, so it supplies
    // last_verdict and leaves the due date alone.
    EXPECT_EQ(byTag["PT-7"]["due"], "2036-01-15");
    EXPECT_EQ(byTag["PT-7"]["last_verdict"], "cancelled");
    EXPECT_FALSE(byTag["PT-7"]["overdue"]);
    EXPECT_TRUE(byTag["FT-9"]["last_check"].is_null());
    EXPECT_TRUE(byTag["FT-9"]["due"].is_null());
    // An instrument that was never checked has no dates at all, and it still counts as overdue, so
    // it cannot slip out of the list.
    EXPECT_TRUE(byTag["FT-9"]["overdue"]);

    // Without --all: only what is overdue or due soon.
    const Result soon = Run({"--json", "records", "due"});
    ASSERT_EQ(soon.exit, 0) << soon.err;
    std::set<std::string> tags;
    for (const Json& line : JsonLines(soon.out)) {
        tags.insert(line["tag"]);
    }
    // PT-7 drops out because its due date is years away.
    EXPECT_EQ(tags, (std::set<std::string>{"TT-101", "FT-9"}));

    const Result table = Run({"records", "due", "--all"});
    ASSERT_EQ(table.exit, 0);
    // The table has no nulls to show, so for FT-9 it must use words: "never" for the missing check
    // and "OVERDUE" for its state.
    for (const std::string& line : Lines(table.out)) {
        if (Contains(line, "FT-9")) {
            EXPECT_TRUE(Contains(line, "OVERDUE")) << line;
            EXPECT_TRUE(Contains(line, "never")) << line;
        }
    }
}

}  // namespace
