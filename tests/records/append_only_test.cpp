// Records are only ever added to. The store has no call that changes or deletes one; the SQLite file
// refuses plain SQL that tries; and the product's sources hold no statement that would.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "records/schema.h"
#include "records/store.h"
#include "tests/records/records_fixture.h"

namespace {

using namespace records;
using namespace records_test;

// The job and its second revision put rows in the file first: SQLite's triggers fire per row, so
// an UPDATE or DELETE that matches none would succeed without meeting one. The inner scope closes
// the store before the raw connection opens the file.
TEST(AppendOnly, TheFileRefusesChangesAndDeletionsMadeWithPlainSql) {
    TempFolder folder;
    const fs::path file = folder.Path() / "records.sqlite3";
    {
        auto store = OpenSqliteStore(file);
        const Revision first = store->StoreJob(FullJob(), Pdf("one"), {});
        store->StoreRevision(first.uuid, Pdf("two"), {"", "corrected"});
    }
    RawDb raw(file);
    // Every table of the file is guarded, against both.
    std::set<std::string> tables;
    for (const std::string_view table : AppendOnlyTables()) {
        tables.emplace(table);
        for (const char* what : {"update", "delete"}) {
            const std::string trigger = std::string(table) + "_append_only_" + what;
            EXPECT_EQ(
                raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = '" + trigger + "'"),
                "1")
                << trigger;
        }
    }
    // The count ties the file to AppendOnlyTables(): a table created without being listed there
    // would have escaped the loop above, and makes this fail.
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), std::to_string(tables.size()));

    const char* attempts[] = {
        "UPDATE jobs SET tag = 'TT-999'",
        "DELETE FROM jobs",
        "UPDATE points SET reading_c = reading_c + 1",
        "DELETE FROM points WHERE phase = 'as-left'",
        "UPDATE loop_points SET status = 'pass'",
        "DELETE FROM loop_points",
        "UPDATE certificates SET pdf_sha256 = ''",
        "DELETE FROM certificates WHERE revision = 2",
        "UPDATE audit SET who = 'someone else'",
        "DELETE FROM audit",
        "UPDATE schema_versions SET version = 0",
        "DELETE FROM schema_versions",
        // An upsert updates; a REPLACE deletes the row it replaces (the store's connections have
        // recursive triggers on, so that its delete meets the trigger too).
        "INSERT INTO schema_versions VALUES (1, 'x') ON CONFLICT (version) DO UPDATE SET applied_at = 'x'",
        "PRAGMA recursive_triggers = ON; INSERT OR REPLACE INTO schema_versions VALUES (1, 'x')",
    };
    // One string stands for the state: the row counts show a deletion or an insertion, the tag and
    // the applied_at values show two of the updates. The file holds one job, so the tag subquery
    // has a single row to give.
    const std::string before = raw.Value(
        "SELECT (SELECT COUNT(*) FROM jobs) || (SELECT COUNT(*) FROM points) || (SELECT COUNT(*) FROM loop_points) || "
        "(SELECT COUNT(*) FROM certificates) || (SELECT COUNT(*) FROM audit) || (SELECT tag FROM jobs) || "
        "(SELECT GROUP_CONCAT(applied_at) FROM schema_versions)");
    for (const char* sql : attempts) {
        std::string error;
        // The text is checked besides the code because a duplicate key gives SQLITE_CONSTRAINT
        // too; only the message shows that the append-only rule refused.
        EXPECT_EQ(raw.Exec(sql, &error), SQLITE_CONSTRAINT) << sql;
        EXPECT_NE(error.find("records are append-only"), std::string::npos) << sql << ": " << error;
    }
    EXPECT_EQ(
        raw.Value("SELECT (SELECT COUNT(*) FROM jobs) || (SELECT COUNT(*) FROM points) || (SELECT COUNT(*) FROM "
                  "loop_points) || (SELECT COUNT(*) FROM certificates) || (SELECT COUNT(*) FROM audit) || (SELECT tag "
                  "FROM jobs) || (SELECT GROUP_CONCAT(applied_at) FROM schema_versions)"),
        before);
}

#ifdef VELDRIN_SOURCE_DIR
// A statement in C++ source text that would change or delete a row of a record table. Adjacent
// string literals are joined first ("UPDATE " "jobs"); a table may be quoted or named with its schema.
class ChangeFinder {
public:
    ChangeFinder() {
        std::string tables;
        for (const std::string_view table : AppendOnlyTables()) {
            // Makes an alternation such as jobs|points|audit, with the bar before every name but
            // the first.
            tables += (tables.empty() ? "" : "|") + std::string(table);
        }
        // What may stand between the keyword and the table: spaces, quotes, backslashes of escaped
        // quotes, and a schema. In main.\"points\" the schema part takes main. and the second
        // class takes \" before points. The closing \b keeps a longer name such as jobs_by_tag
        // from counting as jobs.
        const std::string name = R"([\s\\"'`\[]*(?:\w+\.)?[\\"'`\[]*(?:)" + tables + R"()\b)";
        // UPDATE and DELETE count only with a record table after them; the other forms count for
        // any table. [^;]* keeps ON CONFLICT and DO UPDATE within one statement, so two
        // neighbouring ones are not read as an upsert.
        pattern_ =
            std::regex(R"(\bUPDATE\s+(?:OR\s+\w+\s+)?)" + name + R"(|\bDELETE\s+FROM)" + name +
                           R"(|\bREPLACE\s+INTO\b|\bINSERT\s+OR\s+REPLACE\b|\bON\s+CONFLICT\b[^;]*\bDO\s+UPDATE\b)"
                           R"(|\bTRUNCATE\b|\bDROP\s+TABLE\b)",
                       std::regex::icase);
    }

    bool Finds(std::string text) const {
        static const std::regex adjacentLiterals(R"xx("\s*\n?\s*")xx");
        // The closing quote, line break, indent and opening quote between two literals go, so
        // "UPDATE " and "jobs SET" on the next line become UPDATE jobs SET.
        text = std::regex_replace(text, adjacentLiterals, "");
        return std::regex_search(text, pattern_);
    }

private:
    std::regex pattern_;
};

TEST(AppendOnly, TheProductsSourcesHoldNoStatementThatChangesOrDeletesARecord) {
    const ChangeFinder finder;
    struct Case {
        const char* text;
        bool found;
    };
    // The finder is tried on known text first, since one that matched nothing would pass every
    // source file. In the trigger case UPDATE is followed by ON, not by a table; in the window
    // comment Updates has no space after UPDATE; settings is not a record table.
    const Case cases[] = {
        {R"c(db.Execute("UPDATE jobs SET tag = ?");)c", true},
        {R"c(db.Execute("update certificates set pdf = ?");)c", true},
        {R"c(db.Execute("DELETE FROM audit WHERE uuid = ?");)c", true},
        {R"c(db.Execute("DELETE FROM main.\"points\"");)c", true},
        {R"c(db.Execute("UPDATE OR IGNORE loop_points SET x = 1");)c", true},
        {"db.Execute(\"UPDATE \"\n    \"jobs SET tag = ?\");", true},
        {R"c(db.Execute("INSERT OR REPLACE INTO jobs VALUES (?)");)c", true},
        {R"c(db.Execute("REPLACE INTO audit VALUES (?)");)c", true},
        {R"c(db.Execute("INSERT INTO jobs VALUES (?) ON CONFLICT (uuid) DO UPDATE SET tag = ?");)c", true},
        {R"c(db.Execute("DROP TABLE jobs");)c", true},
        {R"c("CREATE TRIGGER jobs_append_only_update BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT, 'x'); END")c",
         false},
        {R"c(db.Execute("INSERT INTO jobs VALUES (?)"); db.Execute("SELECT uuid FROM jobs");)c", false},
        {R"c(// Updates the jobs list in the window)c", false},
        {R"c(db.Execute("UPDATE settings SET value = ?");)c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finder.Finds(c.text), c.found) << c.text;
    }

    // The product's folders that reach the records: the store itself, the window and the tool.
    const fs::path root = VELDRIN_SOURCE_DIR;
    int files = 0;
    // The tests' folder is not among these, so the statements in the cases above are not found as
    // violations.
    for (const char* folder : {"records", "app", "cli"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_FALSE(finder.Finds(text)) << entry.path() << " changes or deletes a record";
            ++files;
        }
    }
    // Without a minimum, a scan that read no files would pass.
    EXPECT_GT(files, 10) << "the sources were not found under " << root;
}
#endif

}  // namespace
