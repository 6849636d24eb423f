// The store on an embedded SQLite file: what the file is, its journal and the settings of each
// connection; the records themselves are the shared store's (sql_store.cpp).
#include <filesystem>
#include <system_error>

#include "records/names.h"
#include "records/schema.h"
#include "records/sql_store.h"
#include "records/sqlite_db.h"
#include "records/station.h"
#include "records/store.h"

namespace records {

namespace {

std::string PathText(const std::filesystem::path& path) {
    return Utf8Path(path).value_or("(a file whose name is not Unicode)");
}

// Ours, new (empty), or refused before anything is written to it.
void Identify(sqlite::Connection& db) {
    sql::Statement id(db, "PRAGMA application_id");
    id.Step();
    if (id.Int(0) == SQLITE_APPLICATION_ID) {
        return;
    }
    sql::Statement objects(db, "SELECT COUNT(*) FROM sqlite_master");
    objects.Step();
    if (id.Int(0) != 0 || objects.Int(0) != 0) {
        throw StoreError(ErrorKind::NotOurDatabase,
                         "the file is a database of another program, not VELDRIN's records; it was left as it is");
    }
}

void Prepare(sqlite::Connection& db) {
    if (sqlite3_db_readonly(db.Handle(), "main") == 1) {
        throw StoreError(ErrorKind::Io, "the file cannot be written (read-only, or no permission)");
    }
    // Off by default in Debian's SQLite, and a setting of the connection: on for each one. A SQLite
    // built without them would ignore the pragma; the store does not run without them.
    db.Execute("PRAGMA foreign_keys = ON");
    if (sql::Statement foreignKeys(db, "PRAGMA foreign_keys"); !foreignKeys.Step() || foreignKeys.Int(0) != 1) {
        throw StoreError(ErrorKind::Io, "this SQLite does not check foreign keys");
    }
    // So that REPLACE's implicit deletes meet the append-only triggers too.
    db.Execute("PRAGMA recursive_triggers = ON");
    Identify(db);
    // A second program may read while one writes, and a commit is one append to the log. Where WAL
    // cannot be had (a network drive) SQLite keeps its rollback journal: slower, still safe.
    db.ExecuteWaiting("PRAGMA journal_mode = WAL");
    // A stored job survives a power cut once StoreJob has returned.
    db.Execute("PRAGMA synchronous = FULL");
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::filesystem::path& file, const StoreOptions& options) {
    const std::string name = PathText(file);
    std::error_code error;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
    }
    if (error) {
        throw StoreError(ErrorKind::Io, name + ": the folder cannot be made: " + error.message());
    }
    try {
        auto db = std::make_unique<sqlite::Connection>(file, options.busyTimeout);
        Prepare(*db);
        return MakeSqlStore(std::move(db), name);
    } catch (const StoreError& e) {
        // The connection's own failures (the file cannot be opened) come without the file's name.
        const std::string text = e.what();
        throw StoreError(e.Kind(), text.rfind(name, 0) == 0 ? text : name + ": opening the records: " + text);
    }
}

}  // namespace records
