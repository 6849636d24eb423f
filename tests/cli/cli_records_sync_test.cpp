// veldrin-cli records sync against the tests' PostgreSQL server (tests/support/pg_server.h): two
// laptops' files pushed into one database and the due list read from it; the password from the
// driver's password file, refused, or typed at a terminal without echo; a server that is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "records/store.h"
#include "tests/cli/at_terminal.h"
#include "tests/cli/cli_device.h"
#include "tests/records/records_fixture.h"
#include "tests/support/pg_server.h"

namespace {

using cli_test::AtTerminal;
using cli_test::Child;
using cli_test::Contains;
using cli_test::Result;
using cli_test::RunCli;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the CLI's sync command against a PostgreSQL database and checks its exit codes, its output
// and what ends up stored. The fixture asks for a database per test, points the environment at a
// temporary folder and names both ends of a sync: Laptop() is a local SQLite file, Server() the
// connection string. Tests that push jobs first fill the local file through the store, close it,
// then run the command and read its JSON output back through JsonLines. Where the password comes
// from is left to the test, so WritePassFile must come before a command meant to connect without a
// prompt.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Json::parse throws on empty text, so blank lines are passed over; any other line that is
        // not JSON still throws and fails the test.
        if (!line.empty()) {
            objects.push_back(Json::parse(line));
        }
    }
    return objects;
}

class RecordsSync : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a body can use
    // server_ without a null check.
    void SetUp() override {
        std::string why;
        server_ = test_support::PgServer::Get(&why);
        if (server_ == nullptr) {
            GTEST_SKIP() << why;
        }
        // The tests count jobs exactly (1 pushed, then 2, then 0), which holds only on a database
        // that starts empty.
        database_ = server_->NewDatabase("cli_sync");
        setenv("XDG_CONFIG_HOME", (folder_.Path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_.Path() / "data").c_str(), 1);
        // In seconds: a server that does not answer ends the attempt instead of hanging the test.
        setenv("PGCONNECT_TIMEOUT", "10", 1);
        // Never this user's own password file: only the one the test writes counts.
        setenv("PGPASSFILE", PassFile().c_str(), 1);
        // libpq prefers PGPASSWORD to the password file, so a value left in the caller's
        // environment would let the tests of a missing or wrong password connect.
        unsetenv("PGPASSWORD");
    }

    fs::path PassFile() const { return folder_.Path() / "pgpass"; }
    // The driver's password file (libpq's, read by the PostgreSQL ODBC driver), mode 0600 as it demands.
    void WritePassFile(const std::string& password) const {
        // The fields are host, port, database, user and password, with * matching any database.
        // The temporary stream is closed at the end of this statement, so the whole line is on
        // disk before the mode is changed.
        std::ofstream(PassFile()) << "127.0.0.1:" << server_->Port() << ":*:" << server_->Admin() << ":" << password
                                  << "\n";
        chmod(PassFile().c_str(), 0600);
    }
    // Only the database and the user are passed in, not the password, which has to come from the
    // password file or the terminal.
    std::string Server() const { return server_->ConnectionString(database_, server_->Admin()); }
    // The same name gives the same path, so a store filled as Laptop("a") is the one a later
    // --local Laptop("a") opens.
    std::string Laptop(const std::string& name) const { return (folder_.Path() / (name + ".sqlite3")).string(); }

    test_support::PgServer* server_ = nullptr;
    std::string database_;
    records_test::TempFolder folder_;
};

TEST_F(RecordsSync, TwoLaptopsSyncIntoTheServerAndItsDueListShowsBoth) {
    WritePassFile(server_->AdminPassword());
    const check::CheckJob a = records_test::FullJob("TT-101", "2026-12-17T10:42:07+01:00");
    const check::CheckJob b = records_test::CancelledJob();
    const check::CheckJob c = records_test::FullJob("TT-102", "2026-12-16T08:00:00+01:00");
    {
        // The inner block destroys both stores before the CLI opens their files from another
        // process.
        auto laptopA = records::OpenSqliteStore(Laptop("a"));
        laptopA->StoreJob(a, records_test::Pdf("a"), {});
        laptopA->SetInstrument(
            {"TT-101", "Reactor inlet", "Hall 3", 12, {0.25, check::ToleranceUnit::DegreesC}, {}, {}},
            {"", "New in the register"});
        auto laptopB = records::OpenSqliteStore(Laptop("b"));
        laptopB->StoreJob(b, records_test::Pdf("b"), {});
        laptopB->StoreJob(c, records_test::Pdf("c"), {});
    }
    // ASSERT macros return void and cannot be used in a lambda that returns a value. The checks
    // are EXPECTs, and a run without output gives a null Json instead of calling back() on an
    // empty vector.
    const auto sync = [&](const std::string& laptop) {
        const Result result = RunCli({"--json", "records", "sync", "--local", Laptop(laptop), "--server", Server()});
        EXPECT_EQ(result.exit, 0) << result.err;
        const std::vector<Json> lines = JsonLines(result.out);
        EXPECT_EQ(lines.size(), 1U) << result.out;
        EXPECT_FALSE(Contains(result.out + result.err, server_->AdminPassword())) << "never printed";
        return lines.empty() ? Json() : lines.back();
    };
    const Json first = sync("a");
    EXPECT_EQ(first["jobs_pushed"], 1);
    EXPECT_EQ(first["register_pushed"], 1);
    EXPECT_EQ(sync("b")["jobs_pushed"], 2);
    const Json again = sync("a");
    EXPECT_EQ(again["jobs_pushed"], 0) << "by UUID: nothing twice";
    EXPECT_EQ(again["revisions_pushed"], 0);

    const Result listed = RunCli({"--json", "records", "list", "--server", Server()});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    // A set, because this test asks which jobs arrived and not in what order.
    std::set<std::string> uuids;
    for (const Json& job : JsonLines(listed.out)) {
        uuids.insert(job["uuid"]);
    }
    EXPECT_EQ(uuids, (std::set<std::string>{a.uuid, b.uuid, c.uuid}));

    // The register went to the server, and laptop B has it now too.
    const Result due = RunCli({"--json", "records", "due", "--all", "--server", Server()});
    ASSERT_EQ(due.exit, 0) << due.err;
    const std::vector<Json> statuses = JsonLines(due.out);
    // TT-102 has a job on the server too, but only TT-101 was put in the register, and the due
    // list has one line per registered instrument.
    ASSERT_EQ(statuses.size(), 1U) << due.out;
    EXPECT_EQ(statuses[0]["tag"], "TT-101");
    EXPECT_EQ(statuses[0]["last_certificate"], a.certificateNumber);
    // This reads laptop B's own file, not the server. B was given no instrument here, so "Hall 3"
    // can only have come down in its sync, which ran after A had pushed the register.
    const Result onB = RunCli({"--json", "instruments", "list", "--local", Laptop("b")});
    ASSERT_EQ(onB.exit, 0) << onB.err;
    EXPECT_EQ(JsonLines(onB.out).at(0)["location"], "Hall 3");
}

TEST_F(RecordsSync, APasswordMissingOrRefusedWithoutATerminalEndsWithItsOwnCode) {
    { records::OpenSqliteStore(Laptop("a"))->StoreJob(records_test::FullJob(), records_test::Pdf("a"), {}); }
    struct Case {
        const char* name;
        bool passFile;
        std::string password;
    };
    // Prefixing the real password makes one that is certain to differ from it, whatever the
    // server's password is.
    const Case cases[] = {{"no password anywhere", false, ""},
                          {"a wrong one in the password file", true, "wrong-" + server_->AdminPassword()}};
    for (const Case& c : cases) {
        // Each case starts without a password file, so the first one really has none; the
        // error_code overload keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove(PassFile(), ignored);
        if (c.passFile) {
            WritePassFile(c.password);
        }
        const Result result = RunCli({"--json", "records", "sync", "--local", Laptop("a"), "--server", Server()});
        EXPECT_EQ(result.exit, 10) << c.name << ": " << result.err;
        const std::vector<Json> errors = JsonLines(result.err);
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(errors.back()["exit"], 10);
        EXPECT_TRUE(Contains(errors.back()["error"], "password file")) << errors.back().dump();
        // An empty string is found in any text, so the case without a password has nothing to look
        // for.
        if (!c.password.empty()) {
            EXPECT_FALSE(Contains(result.err, c.password)) << c.name;
        }
        EXPECT_TRUE(result.out.empty()) << c.name;
    }
}

// No password file is written here, so both runs have to ask. The first run is refused and must
// leave the job unsent for the second.
TEST_F(RecordsSync, APasswordTypedAtTheTerminalIsNotEchoedAndARefusedOneIsSaid) {
    { records::OpenSqliteStore(Laptop("a"))->StoreJob(records_test::FullJob(), records_test::Pdf("a"), {}); }
    const std::vector<std::string> args = {"records", "sync", "--local", Laptop("a"), "--server", Server()};
    {
        AtTerminal terminal(args);
        ASSERT_TRUE(terminal.WaitFor("Password for ")) << terminal.Screen();
        // The wrong password ends with the right one, so the search for the right one below would
        // also find an echo of what was typed. The carriage return is the Enter key.
        terminal.Type("not-" + server_->AdminPassword() + "\r");
        const Result refused = terminal.Finish();
        EXPECT_EQ(refused.exit, 10) << terminal.Screen();
        EXPECT_TRUE(Contains(terminal.Screen(), "refused the password")) << terminal.Screen();
        EXPECT_FALSE(Contains(terminal.Screen(), server_->AdminPassword())) << "no echo: " << terminal.Screen();
    }
    AtTerminal terminal(args);
    ASSERT_TRUE(terminal.WaitFor("Password for ")) << terminal.Screen();
    // A typing error taken back with Backspace.
    terminal.Type(server_->AdminPassword() + "x\x7f\r");
    // The x typed by mistake was followed by 0x7f, the Backspace key's byte. Had it stayed in the
    // password, the server would have refused it and the exit code would not be 0.
    const Result done = terminal.Finish();
    EXPECT_EQ(done.exit, 0) << terminal.Screen();
    EXPECT_TRUE(Contains(done.out, "1 jobs pushed")) << done.out;
    EXPECT_FALSE(Contains(terminal.Screen() + done.out, server_->AdminPassword())) << terminal.Screen();
}

TEST_F(RecordsSync, CtrlCStopsAfterTheJobInHandAndTheNextSyncPushesTheRest) {
    WritePassFile(server_->AdminPassword());
    // Enough jobs that the signal should arrive while some are still waiting; if the sync finished
    // first, the check against kJobs below would fail.
    constexpr int kJobs = 150;
    {
        auto laptop = records::OpenSqliteStore(Laptop("a"));
        for (int i = 0; i < kJobs; ++i) {
            laptop->StoreJob(records_test::FullJob("TT-" + std::to_string(i)), records_test::Pdf(std::to_string(i)),
                             {});
        }
    }
    // Spawn is called directly here, so the list starts with the program itself, which the
    // argument lists given to RunCli leave out.
    const std::vector<std::string> args = {VELDRIN_CLI, "--json",    "records",  "sync",
                                           "--local",   Laptop("a"), "--server", Server()};
    const auto jobsOnServer = [&] {
        const Result listed = RunCli({"--json", "records", "list", "--server", Server()});
        EXPECT_EQ(listed.exit, 0) << listed.err;
        return JsonLines(listed.out).size();
    };
    int pushed = 0;
    {
        // Must be in place before Spawn, because a child process inherits an ignored SIGINT and
        // would then not see the Ctrl+C.
        const cli_test::DefaultDisposition interrupt(SIGINT);
        Child child = test_support::Spawn(args);
        // kill() with a pid of 0 or -1 signals a whole group of processes, the test's own among
        // them, so the test must not go on without a real child.
        ASSERT_GT(child.pid, 0);
        // The first job is pushed: Ctrl+C now.
        const std::string first = test_support::ReadLine(child.err, 60s);
        ASSERT_TRUE(Contains(first, "\"progress\"")) << first;
        kill(child.pid, SIGINT);
        const Result stopped = cli_test::Finish(child);
        // 130 is the shell's convention for a process ended by SIGINT: 128 + 2.
        EXPECT_EQ(stopped.exit, 130) << stopped.err;
        const std::vector<Json> lines = JsonLines(stopped.out);
        // An interrupted sync still prints its summary, and its count is what the rest of the test
        // relies on.
        ASSERT_EQ(lines.size(), 1U) << stopped.out;
        EXPECT_TRUE(lines[0]["stopped"]);
        pushed = lines[0]["jobs_pushed"];
        EXPECT_GE(pushed, 1);
        EXPECT_LT(pushed, kJobs) << "stopped before the end";
    }
    EXPECT_EQ(jobsOnServer(), static_cast<std::size_t>(pushed)) << "whole jobs only, each one there";

    const Result rest = RunCli({"--json", "records", "sync", "--local", Laptop("a"), "--server", Server()});
    ASSERT_EQ(rest.exit, 0) << rest.err;
    const Json summary = JsonLines(rest.out).at(0);
    EXPECT_FALSE(summary["stopped"]);
    // What was pushed before the interrupt is not pushed again: after 4 jobs, for example, this
    // run pushes 150 - 4 = 146.
    EXPECT_EQ(summary["jobs_pushed"], kJobs - pushed);
    EXPECT_EQ(jobsOnServer(), static_cast<std::size_t>(kJobs));
}

TEST_F(RecordsSync, AServerThatIsNotThereEndsWithItsOwnCodeAndTheLaptopKeepsItsJobs) {
    const check::CheckJob job = records_test::FullJob();
    { records::OpenSqliteStore(Laptop("a"))->StoreJob(job, records_test::Pdf("a"), {}); }
    // Port 1 on the loopback, where no server listens.
    const std::string nowhere =
        "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=veldrin;Uid=nobody;SSLmode=disable";
    const Result result = RunCli({"--json", "records", "sync", "--local", Laptop("a"), "--server", nowhere});
    // 9 means the server could not be reached, as distinct from 10 for a password missing or
    // refused.
    EXPECT_EQ(result.exit, 9) << result.err;
    EXPECT_EQ(JsonLines(result.err).at(0)["exit"], 9);
    // Opened afresh after the failed sync, to see what is really in the file.
    EXPECT_EQ(records::OpenSqliteStore(Laptop("a"))->ListJobs({}).size(), 1U);
}

TEST_F(RecordsSync, SyncWithoutAServerIsAUsageError) {
    // The configuration folder is the test's own and holds no settings, so no server can be found
    // there either; the message has to name the command that sets one.
    const Result result = RunCli({"records", "sync", "--local", Laptop("a")});
    EXPECT_EQ(result.exit, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "records settings set --server")) << result.err;
}

}  // namespace
