/*
 * Wraps SQLite's C interface in two owners: a Connection holds the database handle, a Cursor one
 * prepared statement on it. A Cursor keeps a reference to its Connection, which must therefore
 * outlive it. Failing result codes from opening, executing, preparing, binding and stepping end in
 * ErrorFor, which turns the code and SQLite's message into a StoreError whose kind callers can act
 * on. A Cursor is bound, stepped while Step returns true, read column by column, and reset before
 * it is bound again.
 */
#include "records/sqlite_db.h"

#include <limits>
#include <thread>

#include "records/station.h"

namespace records::sqlite {

namespace {

// Whole seconds are shown as seconds, anything else in milliseconds: 5000 gives "5 s", 1500 gives
// "1500 ms".
std::string Duration(std::chrono::milliseconds time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s" : std::to_string(time.count()) + " ms";
}

// SQLite's reason in words a technician can act on; the kind says what the caller may do about it.
StoreError ErrorFor(int code, std::string_view message, std::chrono::milliseconds busyTimeout) {
    const std::string detail(message);
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xFF is 5, SQLITE_BUSY. Without the mask such codes would fall through to the default.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {ErrorKind::Busy, "another program kept the records busy for longer than " + Duration(busyTimeout) +
                                         "; nothing was changed, try again"};
        case SQLITE_NOTADB:
            return {ErrorKind::NotOurDatabase, "the file is not a database"};
        case SQLITE_CORRUPT:
            return {ErrorKind::Damaged, "the database is damaged (" + detail + ")"};
        case SQLITE_FULL:
            return {ErrorKind::Io, "the disk is full; nothing was changed"};
        case SQLITE_READONLY:
            return {ErrorKind::Io, "the file cannot be written (read-only, or no permission)"};
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {ErrorKind::Io, "no permission (" + detail + ")"};
        case SQLITE_CANTOPEN:
            return {ErrorKind::Io, "the file cannot be opened (" + detail + ")"};
        // The statement or its values were at fault, not the file, so SQLite's own message is
        // passed on; for a trigger that raises an error, that is the trigger's text.
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return {ErrorKind::Refused, detail};
        default:
            return {ErrorKind::Io, detail};
    }
}

}  // namespace

Connection::Connection(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
    : busyTimeout_(busyTimeout) {
    const std::optional<std::string> name = Utf8Path(file);
    if (!name) {
        throw StoreError(ErrorKind::Io, "the file's name cannot be passed to the database");
    }
    const int result = sqlite3_open_v2(name->c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // The error is built before the close because the message belongs to the handle. A failed
        // open usually still leaves a handle, null only when memory ran out, and the destructor
        // does not run for a constructor that throws, so it has to be closed here.
        const StoreError error = ErrorFor(result, db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory", busyTimeout);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    // SQLite takes the time-out as an int of milliseconds. Thirty days, 2592000000 ms, would
    // overflow it and is cut to 2147483647; busyTimeout_ keeps the full value for messages and for
    // ExecuteWaiting.
    const auto timeout = std::min<std::chrono::milliseconds::rep>(busyTimeout.count(), std::numeric_limits<int>::max());
    sqlite3_busy_timeout(db_, static_cast<int>(timeout));
}

Connection::~Connection() {
    // Statements are finalized by their owners before this; close_v2 would otherwise wait for them.
    sqlite3_close_v2(db_);
}

void Connection::Execute(const std::string& sql) {
    const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        Fail(result);
    }
}

void Connection::ExecuteWaiting(const std::string& sql) {
    constexpr auto kPause = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout_;
    for (;;) {
        const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) {
            return;
        }
        // The deadline is looked at only after a try, so even a time-out of zero gets one attempt.
        // With 50 ms and tries that fail at once, they come at about 0, 20, 40 and 60 ms, and the
        // last one throws. SQLITE_LOCKED is not waited for.
        if ((result & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            Fail(result);
        }
        std::this_thread::sleep_for(kPause);
    }
}

void Connection::RollbackQuietly() noexcept {
    // Autocommit is off only inside a transaction. SQLite may already have rolled back by itself
    // after some errors, such as a full disk, and a second ROLLBACK would fail. The result is
    // ignored so that the error that led here stays the one reported.
    if (sqlite3_get_autocommit(db_) == 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

std::unique_ptr<sql::Cursor> Connection::Prepare(std::string_view sql) {
    return std::make_unique<Cursor>(*this, sql);
}

bool Connection::HasTable(std::string_view name) {
    Cursor table(*this, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.BindText(1, name);
    // COUNT(*) gives a row even when nothing matches, so the result of Step needs no check.
    table.Step();
    return table.Int(0) != 0;
}

void Connection::MarkAsOurs() {
    Execute("PRAGMA application_id = " + std::to_string(SQLITE_APPLICATION_ID));
}

void Connection::Fail(int code) const {
    // sqlite3_errmsg describes the connection's most recent call, so Fail must come straight after
    // the one that failed, before anything else uses the handle.
    throw ErrorFor(code, sqlite3_errmsg(db_), busyTimeout_);
}

Cursor::Cursor(Connection& db, std::string_view sql) : db_(db) {
    // The length is passed, so the text need not end in a null character. On failure SQLite sets
    // statement_ to null, which leaves nothing to finalize when the constructor throws.
    const int result = sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (result != SQLITE_OK) {
        db.Fail(result);
    }
}

Cursor::~Cursor() {
    sqlite3_finalize(statement_);
}

void Cursor::Check(int result) const {
    if (result != SQLITE_OK) {
        db_.Fail(result);
    }
}

// Positions of parameters count from 1, while the columns read back below count from 0.
void Cursor::BindText(int position, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the text, so a temporary may be bound.
    Check(sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Cursor::BindInt(int position, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, position, value));
}

void Cursor::BindReal(int position, double value) {
    Check(sqlite3_bind_double(statement_, position, value));
}

void Cursor::BindBytes(int position, std::span<const std::uint8_t> bytes) {
    // An empty span may have no data pointer; a zero-length blob is still a blob, not NULL.
    static constexpr std::uint8_t kNone = 0;
    const void* data = bytes.empty() ? &kNone : bytes.data();
    Check(sqlite3_bind_blob64(statement_, position, data, bytes.size(), SQLITE_TRANSIENT));
}

void Cursor::BindNull(int position) {
    Check(sqlite3_bind_null(statement_, position));
}

bool Cursor::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Fail does not return, so no path leaves this function without a value.
    db_.Fail(result);
}

void Cursor::Reset() {
    // sqlite3_reset repeats the error of the last step, which Step has already thrown, so its
    // result is dropped. Clearing the bindings makes a parameter that is not bound again NULL
    // instead of keeping the previous row's value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Cursor::IsNull(int column) const {
    // Ask this before reading the column with another getter: once SQLite has converted a value,
    // its reported type is undefined.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string Cursor::Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    // The size is asked for after the text, because fetching the text may convert the value and
    // change its length. NULL comes back as an empty string; only IsNull tells the two apart.
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t Cursor::Int(int column) const {
    // NULL reads as 0, here and in Real, so a column that may be NULL needs IsNull first.
    return sqlite3_column_int64(statement_, column);
}

double Cursor::Real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::vector<std::uint8_t> Cursor::Bytes(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
    // empty vector. The bytes are copied because SQLite's pointer lasts only until the next step
    // or reset.
    return data == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + size);
}

}  // namespace records::sqlite
