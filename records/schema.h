// The layout of the records, one for the embedded SQLite store and the plant's PostgreSQL server.
//
// The shared statements use plain standard SQL and four column types written as placeholders, which a
// small type map turns into each database's own: {text} and {int}, {real} (a double: PostgreSQL's
// REAL is only a float) and {bytes} (the certificate's PDF as bytes: SQLite's BLOB, PostgreSQL's
// BYTEA, both bound as binary through either API, with no third larger copy as base64 would make).
// Times are ISO 8601 text with their offset, UUIDs text, enumerations their names as text.
//
// Each migration is a list of statements applied in one transaction, and recorded in
// schema_versions. The append-only guards of SQLite (triggers that refuse UPDATE and DELETE) are kept
// apart from the shared statements: the server gets grants instead.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace records {

enum class Dialect { Sqlite, PostgreSql };

struct Migration {
    int version = 0;
    std::vector<std::string> statements;    // shared, with type placeholders
    std::vector<std::string> sqliteGuards;  // SQLite only, as they are
};

// In the order they are applied; the versions count up from 1.
std::span<const Migration> Migrations();
int LatestSchemaVersion();

// The tables whose rows are never changed or deleted once written.
std::span<const std::string_view> AppendOnlyTables();

// A shared statement with its type placeholders in the dialect's words.
std::string InDialect(std::string_view statement, Dialect dialect);

// "VELD" in the header of a SQLite file of ours (SQLite's application id), so that another
// program's database is told apart from ours before anything is written to it.
inline constexpr int SQLITE_APPLICATION_ID = 0x56454C44;

}  // namespace records
