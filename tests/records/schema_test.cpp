// The file and its layout: an older layout is migrated with its data; a file that is not ours, or of
// a newer layout, is refused and left as it was; the shared statements keep to the portable types.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "records/schema.h"
#include "records/sha256.h"
#include "records/store.h"
#include "tests/records/records_fixture.h"

namespace {

using namespace records;
using namespace records_test;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file as the first version of the store wrote it, made with plain SQL: layout 1 and one job.
void MakeVersion1File(const fs::path& file, const std::vector<std::uint8_t>& pdf) {
    RawDb raw(file);
    const Migration& first = Migrations()[0];
    ASSERT_EQ(first.version, 1);
    ASSERT_EQ(raw.Exec("PRAGMA application_id = " + std::to_string(SQLITE_APPLICATION_ID)), SQLITE_OK);
    ASSERT_EQ(raw.Exec("BEGIN"), SQLITE_OK);
    for (const std::string& statement : first.statements) {
        ASSERT_EQ(raw.Exec(InDialect(statement, Dialect::Sqlite)), SQLITE_OK) << statement;
    }
    for (const std::string& guard : first.sqliteGuards) {
        ASSERT_EQ(raw.Exec(guard), SQLITE_OK) << guard;
    }
    const std::string sql = R"(
        INSERT INTO schema_versions VALUES (1, '2026-01-05T08:59:00+01:00');
        INSERT INTO jobs VALUES ('3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b', '20260105-3F9A-C21B-7D04', 'TT-OLD',
            'Old line', 'Hall 1', 'K. Old', 'DB-01', 'SN 1', '2026-06-30', '', NULL, '',
            '2026-01-05T09:00:00+01:00', '2026-01-05T08:00:00.000+00:00', '2026-01-05T09:20:00+01:00', '2.0.1.1',
            '{"adjust_limit":null,"alarm_step":true,"down_points_c":[],"loop_points_ma":[12.0],"loop_tolerance_percent":0.5,"loop_unit":"milliampere","stability":{"band_c":0.2,"max_gap_s":5.0,"settle_s":30.0},"tolerance":{"amount":0.5,"unit":"percent-of-span"},"up_points_c":[50.0]}',
            8, 0, 100, 20.8, 8, 0, 100, 20.8, 'on-request', -1, 1, NULL, 20.8, 'raised', 0, '', 'pass', 1, '[]');
        INSERT INTO points VALUES ('3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b', 'as-found', 0, 50.0, 'up', 'pass',
            50.0, 50.12, 0.12, 0.12, 0, 30, 29.5);
        INSERT INTO loop_points VALUES ('3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b', 0, 12.0, 'milliampere', 12.0,
            12.004, 0.025, 'pass');
        INSERT INTO certificates VALUES ('c0ffee00-1111-4222-8333-444455556666',
            '3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b', 1, NULL, ')" +
                            Sha256Hex(pdf) + "', " + std::to_string(pdf.size()) + ", X'" + Hex(pdf) + R"(');
        INSERT INTO audit VALUES ('a0000000-1111-4222-8333-444455556666', '2026-01-05T09:21:00+01:00',
            '2026-01-05T08:21:00.000+00:00', 'K. Old', 'kold', 'LAPTOP-7', 'add-job',
            '3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b', 'c0ffee00-1111-4222-8333-444455556666', '', '2.0.1.1');
        COMMIT;)";
    std::string error;
    ASSERT_EQ(raw.Exec(sql, &error), SQLITE_OK) << error;
}

TEST(Schema, AVersion1FileIsMigratedAndKeepsItsData) {
    TempFolder folder;
    const fs::path file = folder.Path() / "old.sqlite3";
    const std::vector<std::uint8_t> pdf = Pdf("issued by layout 1");
    MakeVersion1File(file, pdf);
    ASSERT_FALSE(HasFailure());

    auto store = OpenSqliteStore(file);
    check::CheckJob expected;
    expected.uuid = "3f9ac21b-7d04-4e2a-9b11-0c5d6e7f8a9b";
    expected.certificateNumber = "20260105-3F9A-C21B-7D04";
    expected.tag = "TT-OLD";
    expected.description = "Old line";
    expected.location = "Hall 1";
    expected.technician = "K. Old";
    expected.standard = {"DB-01", "SN 1", "2026-06-30"};
    expected.startTime = "2026-01-05T09:00:00+01:00";
    expected.endTime = "2026-01-05T09:20:00+01:00";
    expected.programVersion = "2.0.1.1";
    check::CheckResults& r = expected.results;
    r.plan.upPointsC = {50.0};
    r.plan.loopPointsMa = {12.0};
    r.configAtStart = r.configAtEnd = check::DeviceConfig{8, 0, 100, check::AlarmCurrent::High};
    r.asFound = {{{50.0, check::Direction::Up}, check::PointStatus::Pass, 50.0, 50.12, 0.12, 0.12, false, 30, 29.5}};
    r.proposal = check::CorrectionProposal{check::CorrectionAdvice::OnRequest, -1, true};
    r.loop = {{12.0, check::LoopUnit::Milliampere, 12.0, 12.004, 0.025, check::PointStatus::Pass}};
    r.alarm = {check::AlarmCurrent::High, check::AlarmOutcome::Raised};
    r.verdict = {check::Verdict::Pass, true, {}};

    const std::optional<JobRecord> record = store->FindJob("20260105-3F9A-C21B-7D04");
    ASSERT_TRUE(record);
    ExpectSameJob(record->job, expected);
    ASSERT_EQ(record->revisions.size(), 1U);
    EXPECT_EQ(record->revisions[0].issuedAt, "2026-01-05T09:21:00+01:00");
    EXPECT_EQ(record->revisions[0].issuedBy, "K. Old");
    EXPECT_EQ(store->ReadPdf("c0ffee00-1111-4222-8333-444455556666"), pdf);
    EXPECT_EQ(store->AuditTrail(expected.uuid).at(0).station, "LAPTOP-7");

    // The latest layout is in place, and the file takes new jobs and revisions.
    store->StoreRevision("c0ffee00-1111-4222-8333-444455556666", Pdf("revision 2"), {"", "after the migration"});
    store->StoreJob(FullJob("TT-OLD", "2026-12-17T10:42:07+01:00"), Pdf("new"), {});
    EXPECT_EQ(store->ListJobs({"TT-OLD", "", 0, 0}).size(), 2U);
    RawDb raw(file);
    std::string versions;
    for (const Migration& migration : Migrations()) {
        versions += (versions.empty() ? "" : ",") + std::to_string(migration.version);
    }
    EXPECT_EQ(
        raw.Value("SELECT GROUP_CONCAT(version, ',') FROM (SELECT version FROM schema_versions ORDER BY version)"),
        versions);
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'jobs_by_tag'"), "1");
}

TEST(Schema, AFileThatIsNotOursIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        std::optional<ErrorKind> kind;  // nullopt: it becomes a store
    };
    const Case cases[] = {
        {"a text file",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary) << std::string(3000, 'x') << "\nnotes\n"; },
         ErrorKind::NotOurDatabase},
        {"a PDF",
         [](const fs::path& f) {
             const std::vector<std::uint8_t> pdf = Pdf("x");
             std::ofstream(f, std::ios::binary)
                 .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
         },
         ErrorKind::NotOurDatabase},
        {"another program's database", [](const fs::path& f) { RawDb(f).Exec("CREATE TABLE contacts (name TEXT)"); },
         ErrorKind::NotOurDatabase},
        {"another program's, with a table named as ours",
         [](const fs::path& f) { RawDb(f).Exec("PRAGMA application_id = 1234; CREATE TABLE jobs (x)"); },
         ErrorKind::NotOurDatabase},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, ErrorKind::Io},
        {"an empty file", [](const fs::path& f) { std::ofstream{f}; }, std::nullopt},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const fs::path file = folder.Path() / "records.sqlite3";
        c.make(file);
        const std::string before = fs::is_regular_file(file) ? ReadFile(file) : "";
        std::optional<ErrorKind> kind;
        std::string message;
        try {
            OpenSqliteStore(file)->ListJobs({});
        } catch (const StoreError& e) {
            kind = e.Kind();
            message = e.what();
        }
        EXPECT_EQ(kind, c.kind) << c.name << ": " << message;
        if (c.kind) {
            EXPECT_NE(message.find("records.sqlite3: opening the records: "), std::string::npos) << c.name << message;
            EXPECT_EQ(fs::is_regular_file(file) ? ReadFile(file) : "", before) << c.name;
        }
    }
}

TEST(Schema, ANewerLayoutIsRefusedAndLeftAsItIs) {
    TempFolder folder;
    const fs::path file = folder.Path() / "records.sqlite3";
    OpenSqliteStore(file)->StoreJob(FullJob(), Pdf("x"), {});
    const std::string newer = std::to_string(LatestSchemaVersion() + 1);
    RawDb(file).Exec("INSERT INTO schema_versions VALUES (" + newer + ", '2031-01-01T00:00:00+00:00')");
    std::string message;
    try {
        OpenSqliteStore(file);
        ADD_FAILURE() << "opened a file of a newer layout";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::NewerSchema);
        message = e.what();
    }
    EXPECT_NE(message.find("written by a newer VELDRIN (layout " + newer), std::string::npos) << message;
    RawDb raw(file);
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM jobs"), "1");
    EXPECT_EQ(raw.Value("SELECT MAX(version) FROM schema_versions"), newer);
}

TEST(Schema, TheSharedStatementsKeepToThePortableTypes) {
    TempFolder folder;
    const fs::path file = folder.Path() / "records.sqlite3";
    OpenSqliteStore(file);
    RawDb raw(file);
    const std::set<std::string> portable = {"TEXT", "INTEGER", "REAL", "BLOB"};
    for (const std::string_view table : AppendOnlyTables()) {
        sqlite3_stmt* columns = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.Handle(), ("PRAGMA table_info(" + std::string(table) + ")").c_str(), -1,
                                     &columns, nullptr),
                  SQLITE_OK);
        int count = 0;
        while (sqlite3_step(columns) == SQLITE_ROW) {
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(columns, 2));
            EXPECT_TRUE(portable.count(type)) << table << "." << sqlite3_column_text(columns, 1) << " is " << type;
            ++count;
        }
        sqlite3_finalize(columns);
        EXPECT_GT(count, 0) << table;
    }
    // What PostgreSQL would be given: its own words for 64-bit integers, doubles and bytes, and nothing
    // that only SQLite knows.
    const std::regex sqliteOnly(
        R"(\{|\bBLOB\b|\bREAL\b|\bINTEGER\b|AUTOINCREMENT|WITHOUT ROWID|\bOR REPLACE\b|PRAGMA|TRIGGER)",
        std::regex::icase);
    std::string all;
    for (const Migration& migration : Migrations()) {
        for (const std::string& statement : migration.statements) {
            const std::string server = InDialect(statement, Dialect::PostgreSql);
            EXPECT_FALSE(std::regex_search(server, sqliteOnly)) << server;
            all += server;
        }
    }
    for (const char* word : {"BIGINT", "DOUBLE PRECISION", "BYTEA", "TEXT"}) {
        EXPECT_NE(all.find(word), std::string::npos) << word;
    }
}

}  // namespace
