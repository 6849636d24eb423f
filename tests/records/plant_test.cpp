// The plant's server as only a server can fail: a password wanted or wrong, a server that is not
// there, a connection lost in the middle of a job, two writers at once, text in every script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "records/odbc_db.h"
#include "records/schema.h"
#include "records/store.h"
#include "records/sync.h"
#include "tests/records/records_fixture.h"
#include "tests/support/pg_server.h"

namespace {

using namespace records;
using namespace records_test;

class PlantTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server_ = test_support::PgServer::Get(&why);
        if (server_ == nullptr) {
            GTEST_SKIP() << why;
        }
        database_ = server_->NewDatabase("plant");
    }

    std::string Address(const std::string& user) const { return server_->ConnectionString(database_, user); }
    std::unique_ptr<Store> OpenAsAdmin(StoreOptions options = {}) const {
        return OpenPlantStore({Address(server_->Admin()), server_->AdminPassword()}, options);
    }

    test_support::PgServer* server_ = nullptr;
    std::string database_;
};

std::string Lines(const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

TEST_F(PlantTest, AJobRoundTrips) {
    const check::CheckJob job = FullJob();
    const Revision r = OpenAsAdmin()->StoreJob(job, Pdf("x"), {});
    const auto record = OpenAsAdmin()->FindJob(job.uuid);
    ASSERT_TRUE(record);
    ExpectSameJob(record->job, job);
    EXPECT_EQ(record->revisions.at(0), r);
}

TEST_F(PlantTest, APasswordThatIsMissingOrWrongIsAskedForAndNeverShown) {
    const std::string address = Address(server_->Admin());
    struct Case {
        const char* name;
        std::string password;
    };
    const Case cases[] = {{"none", ""},
                          {"wrong", "Wr0ng;Pwd={x}}"},
                          {"the right one with a letter more", server_->AdminPassword() + "x"}};
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorOf(
                      [&] {
                          OpenPlantStore({address, c.password});
                      },
                      &message),
                  ErrorKind::NeedsPassword)
            << c.name << ": " << message;
        EXPECT_NE(message.find("password"), std::string::npos) << message;
        EXPECT_EQ(message.find("Pwd"), std::string::npos) << message;
        if (!c.password.empty()) {
            EXPECT_EQ(message.find(c.password), std::string::npos) << message;
        }
    }
    EXPECT_NO_THROW(OpenPlantStore({address, server_->AdminPassword()}));
}

TEST_F(PlantTest, AServerThatIsNotThereIsUnreachable) {
    struct Case {
        const char* name;
        std::string address;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"nothing listens", "postgresql://x@127.0.0.1:1/veldrin", ErrorKind::Unreachable},
        {"no such driver", "Driver={No Such Driver};Server=127.0.0.1", ErrorKind::Unreachable},
        {"no such DSN", "DSN=veldrin-no-such-dsn", ErrorKind::Unreachable},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorOf(
                      [&] {
                          OpenPlantStore({c.address, "secret"});
                      },
                      &message),
                  c.kind)
            << c.name << ": " << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

// A laptop whose driver is registered under the Windows installer's name (a driver manager of its
// own, set up with that name only): a postgresql:// address still finds it.
TEST_F(PlantTest, APostgresqlAddressFindsTheDriverByItsWindowsNameToo) {
    TempFolder folder;
    {
        std::ofstream ini(folder.Path() / "odbcinst.ini");
        ini << "[PostgreSQL Unicode(x64)]\nDriver=psqlodbcw.so\n";
    }
    const std::string address = "postgresql://" + server_->Admin() + "@127.0.0.1:" + std::to_string(server_->Port()) +
                                "/" + database_ + "?sslmode=disable";
    setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    std::string message;
    std::optional<ErrorKind> kind;
    try {
        OpenPlantStore({address, server_->AdminPassword()})->StoreJob(FullJob(), Pdf("x64"), {});
    } catch (const StoreError& e) {
        kind = e.Kind();
        message = e.what();
    }
    unsetenv("ODBCSYSINI");
    EXPECT_FALSE(kind) << message;
}

// The connection dies in the middle of a job (the server ends it while the audit entry goes in): no
// part of the job is on the server, the error says the server was lost, and the job goes in later.
TEST_F(PlantTest, AConnectionLostInTheMiddleOfAJobLeavesNoPartOfIt) {
    auto store = OpenAsAdmin();
    const auto admin = [&](const std::string& sql) {
        const test_support::Ran ran = server_->AdminSql(sql, database_);
        ASSERT_EQ(ran.status, 0) << sql << ": " << ran.output;
    };
    admin(
        "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$");
    admin("CREATE TRIGGER cut BEFORE INSERT ON audit FOR EACH ROW EXECUTE FUNCTION cut()");
    const check::CheckJob job = FullJob();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { store->StoreJob(job, Pdf("cut"), {}); }, &message), ErrorKind::Unreachable) << message;
    for (const char* table : {"jobs", "points", "loop_points", "certificates", "audit"}) {
        EXPECT_EQ(Lines(server_->AdminSql(std::string("SELECT COUNT(*) FROM ") + table, database_).output), "0")
            << table;
    }
    EXPECT_TRUE(ErrorOf([&] { store->ListJobs({}); })) << "the lost connection stays lost, and says so";
    admin("DROP TRIGGER cut ON audit");
    OpenAsAdmin()->StoreJob(job, Pdf("cut"), {});
    EXPECT_TRUE(OpenAsAdmin()->FindJob(job.uuid));
}

// Another writer holds the records' write lock: a job waits for it up to the busy time-out, then is
// refused as Busy with nothing stored; reading goes on meanwhile.
TEST_F(PlantTest, AWriterWaitsForAnotherThenReportsBusy) {
    OpenAsAdmin()->StoreJob(FullJob(), Pdf("before"), {});
    auto store = OpenAsAdmin({std::chrono::milliseconds(300)});
    odbc::Connection other(Address(server_->Admin()) + ";Pwd={" + server_->AdminPassword() + "}",
                           std::chrono::milliseconds(10'000));
    other.BeginWrite();
    const check::CheckJob job = FullJob();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { store->StoreJob(job, Pdf("during"), {}); }, &message), ErrorKind::Busy) << message;
    EXPECT_EQ(store->ListJobs({}).size(), 1U);
    other.RollbackQuietly();
    store->StoreJob(job, Pdf("during"), {});
    EXPECT_EQ(store->ListJobs({}).size(), 2U);
}

// The layout on the server moves on as the file's does: an older one is migrated with its data by
// the owner, a newer one is refused and left as it is.
TEST_F(PlantTest, TheLayoutIsMigratedOrANewerOneRefused) {
    const auto admin = [&](const std::string& sql) {
        const test_support::Ran ran = server_->AdminSql(sql, database_);
        EXPECT_EQ(ran.status, 0) << sql << ": " << ran.output;
        return Lines(ran.output);
    };
    for (const std::string& statement : Migrations()[0].statements) {
        admin(InDialect(statement, Dialect::PostgreSql));
    }
    admin("INSERT INTO schema_versions VALUES (1, '2026-01-05T08:59:00+01:00')");
    const check::CheckJob job = FullJob();
    // Opened, it is migrated to the latest layout and takes a job.
    {
        auto store = OpenAsAdmin();
        store->StoreJob(job, Pdf("layout 1"), {});
    }
    std::string versions;
    for (const Migration& migration : Migrations()) {
        versions += (versions.empty() ? "" : ",") + std::to_string(migration.version);
    }
    EXPECT_EQ(admin("SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_versions"), versions);
    EXPECT_EQ(admin("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'jobs_by_tag'"), "1");
    ASSERT_TRUE(OpenAsAdmin()->FindJob(job.uuid));

    admin("INSERT INTO schema_versions VALUES (" + std::to_string(LatestSchemaVersion() + 1) +
          ", '2031-01-01T00:00:00+00:00')");
    std::string message;
    EXPECT_EQ(ErrorOf([&] { OpenAsAdmin(); }, &message), ErrorKind::NewerSchema) << message;
    EXPECT_EQ(admin("SELECT COUNT(*) FROM jobs"), "1");
}

// A reading transaction sees one state of the records however many statements it takes, whatever
// another station commits meanwhile; it writes nothing.
TEST_F(PlantTest, AReadSeesOneStateOfTheRecords) {
    auto store = OpenAsAdmin();
    store->StoreJob(FullJob(), Pdf("first"), {});
    odbc::Connection reader(Address(server_->Admin()) + ";Pwd={" + server_->AdminPassword() + "}",
                            std::chrono::milliseconds(1000));
    const auto count = [&] {
        odbc::Cursor jobs(reader, "SELECT COUNT(*) FROM jobs");
        jobs.Step();
        return jobs.Int(0);
    };
    reader.BeginRead();
    EXPECT_EQ(count(), 1);
    store->StoreJob(FullJob(), Pdf("second"), {});
    EXPECT_EQ(count(), 1) << "the same state within one read";
    EXPECT_TRUE(ErrorOf([&] { reader.Execute("CREATE TABLE nothing (a INTEGER)"); })) << "a read writes nothing";
    reader.RollbackQuietly();
    reader.BeginRead();
    EXPECT_EQ(count(), 2);
    reader.Commit();
}

TEST_F(PlantTest, ADatabaseOfAnotherProgramIsLeftAsItIs) {
    ASSERT_EQ(server_->AdminSql("CREATE TABLE customers (id INTEGER)", database_).status, 0);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { OpenAsAdmin(); }, &message), ErrorKind::NotOurDatabase) << message;
    EXPECT_EQ(Lines(server_->AdminSql("SELECT to_regclass('jobs') IS NULL", database_).output), "t");
}

// The set-up script on the server, then each role as its users meet it: the technicians add and
// read, and the server refuses them every change and deletion (with psql, as anyone could try); the
// auditors only read; a technician meeting a layout older than the program's is told to call IT.
TEST_F(PlantTest, TheSetUpGivesEachRoleOnlyWhatItNeeds) {
    const std::map<std::string, std::string> passwords = {
        {"VELDRIN_OWNER_PASSWORD", "owner 0wn}"},
        {"VELDRIN_TECHNICIAN_PASSWORD", "tech'nician;{1}"},
        {"VELDRIN_AUDITOR_PASSWORD", "audit\\or"},
    };
    std::map<std::string, std::string> env = passwords;
    env["PGPASSWORD"] = server_->AdminPassword();
    env["VELDRIN_PLANT_SETUP"] = VELDRIN_PLANT_SETUP;
    const std::string database = "setup_" + std::to_string(getpid());
    const std::vector<std::string> setUp = {std::string(VELDRIN_SOURCE_DIR) + "/scripts/plant-db.sh",
                                            "-h",
                                            "127.0.0.1",
                                            "-p",
                                            std::to_string(server_->Port()),
                                            "-U",
                                            server_->Admin(),
                                            "-d",
                                            database};
    for (int run = 1; run <= 2; ++run) {  // a second run changes nothing and fails at nothing
        const test_support::Ran ran = test_support::RunProgram(setUp, env);
        ASSERT_EQ(ran.status, 0) << "run " << run << ": " << ran.output;
        for (const auto& [name, password] : passwords) {
            EXPECT_EQ(ran.output.find(password), std::string::npos) << ran.output;
        }
    }

    const std::string technicianPassword = passwords.at("VELDRIN_TECHNICIAN_PASSWORD");
    const std::string technician = server_->ConnectionString(database, "veldrin_technician");
    auto store = OpenPlantStore({technician, technicianPassword});
    const check::CheckJob job = FullJob();
    const Revision first = store->StoreJob(job, Pdf("technician"), {});
    store->StoreRevision(first.uuid, Pdf("technician 2"), {"", "corrected"});
    ASSERT_TRUE(store->FindJob(job.uuid));
    // A laptop syncs as a technician: what sync adds on the server is all INSERT.
    TempFolder laptopFolder;
    auto laptop = OpenSqliteStore(laptopFolder.Path() / "records.sqlite3");
    const check::CheckJob offline = FullJob("TT-OFFLINE");
    laptop->StoreJob(offline, Pdf("offline"), {});
    const SyncReport report = SyncStores(*laptop, *store, {{"", "end of shift"}, {}, nullptr});
    EXPECT_EQ(report.jobsPushed, 1);
    ASSERT_TRUE(store->FindJob(offline.uuid));
    EXPECT_EQ(SyncStores(*laptop, *store, {}).jobsPushed, 0) << "the second sync finds nothing new";

    const auto psql = [&](const std::string& user, const std::string& password, const std::string& sql) {
        return server_->UserSql(user, password, database, sql);
    };
    for (const std::string_view name : AppendOnlyTables()) {
        const std::string table(name);
        const test_support::Ran count = psql("veldrin_technician", technicianPassword, "SELECT COUNT(*) FROM " + table);
        EXPECT_EQ(count.status, 0) << table << ": " << count.output;
        const std::string column =
            Lines(server_
                      ->AdminSql("SELECT column_name FROM information_schema.columns WHERE table_name = '" + table +
                                     "' AND ordinal_position = 1",
                                 database)
                      .output);
        ASSERT_FALSE(column.empty()) << table;
        for (const std::string& change :
             {"UPDATE " + table + " SET " + column + " = " + column, "DELETE FROM " + table, "TRUNCATE " + table}) {
            const test_support::Ran ran = psql("veldrin_technician", technicianPassword, change);
            EXPECT_NE(ran.status, 0) << change;
            EXPECT_NE(ran.output.find("permission denied"), std::string::npos) << change << ": " << ran.output;
        }
    }
    EXPECT_EQ(Lines(psql("veldrin_technician", technicianPassword, "SELECT COUNT(*) FROM certificates").output), "3");
    EXPECT_NE(psql("veldrin_technician", technicianPassword, "INSERT INTO schema_versions VALUES (99, 'x')").status, 0);
    EXPECT_NE(psql("veldrin_technician", technicianPassword, "CREATE TABLE mine (a INTEGER)").status, 0);

    // The auditors read and add nothing.
    const std::string auditorPassword = passwords.at("VELDRIN_AUDITOR_PASSWORD");
    auto audit = OpenPlantStore({server_->ConnectionString(database, "veldrin_auditor"), auditorPassword});
    EXPECT_TRUE(audit->FindJob(job.uuid));
    std::string message;
    EXPECT_EQ(ErrorOf([&] { audit->StoreJob(FullJob(), Pdf("auditor"), {}); }, &message), ErrorKind::Refused);
    EXPECT_NE(message.find("may add records and read them"), std::string::npos) << message;
    EXPECT_NE(psql("veldrin_auditor", auditorPassword, "DELETE FROM audit").status, 0);

    // A database the set-up has not laid out yet (VELDRIN was updated, the set-up not run again).
    const std::string older = "older_" + std::to_string(getpid());
    ASSERT_EQ(server_->AdminSql("CREATE DATABASE " + older + " OWNER veldrin_owner").status, 0);
    EXPECT_EQ(ErrorOf(
                  [&] {
                      OpenPlantStore({server_->ConnectionString(older, "veldrin_technician"), technicianPassword});
                  },
                  &message),
              ErrorKind::Refused);
    EXPECT_NE(message.find("the plant's IT must run the set-up"), std::string::npos) << message;
    EXPECT_EQ(Lines(server_->AdminSql("SELECT to_regclass('jobs') IS NULL", older).output), "t");
}

}  // namespace
