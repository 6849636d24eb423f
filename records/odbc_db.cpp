/*
 * Runs SQL on a PostgreSQL server through ODBC and turns each reported driver failure into a
 * StoreError whose kind tells the store what to do next. A Connection owns the environment and
 * connection handles and works with autocommit off, so work stays open until Commit or a rollback.
 * A Cursor prepares one statement, keeps the bound values itself, runs the statement on the first
 * Step and copies each fetched row into row_, from which the getters read and convert. Failed
 * calls go through Connection::Fail, which reads the diagnostic, remembers its SQLSTATE and throws
 * what ErrorFor chooses. Cursors refer to their Connection and must go before it.
 */
#include "records/odbc_db.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "records/validation.h"

namespace records::odbc {

namespace {

// The advisory lock of the records' writers (a key of their own: "VELD").
constexpr std::string_view kWriteLock = "SELECT pg_advisory_xact_lock(1447382084)";

// psqlODBC switches the process's locale while it connects (setlocale, which no other thread may call
// meanwhile), and unixODBC fills static buffers while it sets up and ends a connection: this
// program's connections are made and ended one at a time.
std::mutex& ConnectLock() {
    // Made on the first call; the language lets only one thread initialise it, so the first two
    // connections cannot race for it.
    static std::mutex lock;
    return lock;
}

// SQL_NO_DATA does not count as success here, so callers for whom it is a normal answer test for
// it before they call Check or Fail.
bool Ok(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

SQLWCHAR* Wide(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The driver's message without the bracketed names of the driver manager and the driver in front.
std::string Plain(std::string message) {
    // Takes off one bracketed name per turn: "[unixODBC][Driver Manager]Can't open lib" becomes
    // "Can't open lib". A bracket that never closes is kept, since it may be part of the message
    // itself.
    while (!message.empty() && message.front() == '[') {
        const std::size_t close = message.find(']');
        if (close == std::string::npos) {
            break;
        }
        message.erase(0, close + 1);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ' || message.back() == ';')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

// The loop has no step of its own: NextCodePoint moves i past the character it decodes. The
// reserve is enough, as UTF-16 never needs more units than UTF-8 needs bytes.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> code = NextCodePoint(utf8, i);
        if (!code) {
            throw StoreError(ErrorKind::Refused, "a text is not UTF-8 (at byte " + std::to_string(i) + ")");
        }
        // Characters above U+FFFF take two units. U+1F600 less 0x10000 is 0xF600; its upper ten
        // bits (0x3D) give D83D and its lower ten (0x200) give DE00.
        if (*code >= 0x10000) {
            *code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (*code >> 10));
            out += static_cast<char16_t>(0xDC00 + (*code & 0x3FF));
        } else {
            out += static_cast<char16_t>(*code);
        }
    }
    return out;
}

std::string Utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600, and the extra ++i skips the second half. Any other surrogate,
        // including a high one at the end of the text, falls to the branch that throws.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            throw StoreError(ErrorKind::Damaged, "the server sent text with a lone surrogate");
        }
        // The first byte tells the length and each later byte carries six bits: U+00E9 becomes C3
        // A9, U+20AC becomes E2 82 AC, and U+1F600 becomes F0 9F 98 80.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The tests run from the top and the first match wins, so their order is part of the result. A
// message such as "connection to server failed: password authentication failed" fits both of the
// first two groups, and only because the login test comes first does the user get asked for a
// password instead of being told that the server is away.
StoreError ErrorFor(std::string_view sqlState, const std::string& message) {
    const std::string state(sqlState);
    const std::string detail = Plain(message);
    const auto starts = [&](std::string_view prefix) { return state.rfind(prefix, 0) == 0; };
    // The driver reports a refused login as a failed connection (08001); the server's words tell.
    if (starts("28") || Contains(detail, "password authentication failed") ||
        Contains(detail, "no password supplied")) {
        return {ErrorKind::NeedsPassword, "the server wants a password, or refused the one given (" + detail + ")"};
    }
    // Class 08 is connection trouble, the 57P0x states are a server shutting down or not yet
    // ready, and HYT00 and HYT01 are the driver's time-outs. The texts catch lost connections that
    // arrive under some other state; they are matched exactly, capitals included.
    if (starts("08") || state == "57P01" || state == "57P02" || state == "57P03" || state == "HYT00" ||
        state == "HYT01" || Contains(detail, "server closed the connection") || Contains(detail, "could not connect") ||
        Contains(detail, "connection to server") || Contains(detail, "no connection to the server") ||
        Contains(detail, "Could not send Query") || Contains(detail, "communication")) {
        return {ErrorKind::Unreachable,
                "the server cannot be reached or the connection was lost; nothing was changed (" + detail + ")"};
    }
    if (state == "IM002" || (state == "01000" && Contains(detail, "file not found"))) {
        return {ErrorKind::Unreachable, "the ODBC driver or DSN is not installed on this computer (" + detail +
                                            "); the plant's IT installs the PostgreSQL ODBC driver"};
    }
    if (state == "42501") {
        return {ErrorKind::Refused,
                "the server does not allow this to the role connected (" + detail +
                    "); the technicians' role may add records and read them, never change or delete one"};
    }
    // A broken constraint (class 23) is the fault of the data, so trying again would not help; the
    // server's own words name the constraint.
    if (starts("23")) {
        return {ErrorKind::Refused, detail};
    }
    // Serialization failure, deadlock, lock time-out and cancelled statement: the same work may
    // succeed later, hence Busy and not Refused.
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014") {
        return {ErrorKind::Busy,
                "another program kept the records busy; nothing was changed, try again (" + detail + ")"};
    }
    if (starts("22")) {
        return {ErrorKind::Refused, detail};
    }
    // With neither a known state nor a message, the SQLSTATE is the only clue left, so it goes
    // into the text.
    return {ErrorKind::Io, detail.empty() ? "the ODBC driver failed (SQLSTATE " + state + ")" : detail};
}

// --- Connection -------------------------------------------------------------------------------------------

Connection::Connection(const std::string& connectionString, std::chrono::milliseconds busyTimeout) {
    std::unique_lock connecting(ConnectLock());
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        throw StoreError(ErrorKind::Io, "the ODBC driver manager cannot be used (out of memory?)");
    }
    // The version must be set before a connection handle is allocated, or the driver manager
    // refuses the allocation. It also selects the ODBC 3 SQLSTATEs that ErrorFor compares with.
    // The number travels in the pointer argument itself.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // A constructor that throws gets no destructor call, so from here on each way out by exception
    // has to free the handles itself.
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        throw StoreError(ErrorKind::Io, "the ODBC driver manager cannot be used (out of memory?)");
    }
    try {
        // A server that does not answer is given up after this long, not after TCP's minutes.
        SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(std::intptr_t{15}), 0);
        std::u16string text = Utf16(connectionString);
        SQLSMALLINT written = 0;
        const SQLRETURN result = SQLDriverConnectW(dbc_, nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()),
                                                   nullptr, 0, &written, SQL_DRIVER_NOPROMPT);
        // The copy with the password goes before anything else can fail.
        std::fill(text.begin(), text.end(), u'\0');
        // Only connecting and ending need the lock; the statements below may wait on the server
        // without holding up other connections. Wiping the text made no ODBC call, so the
        // diagnostic of a failed connect is still there for Fail.
        connecting.unlock();
        if (!Ok(result)) {
            Fail(SQL_HANDLE_DBC, dbc_, result);
        }
        // Set before the next call that can throw, so that the catch block knows it has a
        // connection to end.
        connected_ = true;
        Check(SQL_HANDLE_DBC, dbc_,
              SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
        // A writer waits for another this long; then Busy (55P03).
        Execute("SET lock_timeout = " + std::to_string(busyTimeout.count()));
        // In PostgreSQL a SET is undone if its transaction rolls back. Committing it here makes
        // the time-out last for the session, and leaves the next statement to open a fresh
        // transaction.
        Commit();
    } catch (...) {
        // The failure may have come before or after the unlock above; locking a unique_lock that
        // already owns its mutex would throw out of this handler.
        if (!connecting.owns_lock()) {
            connecting.lock();
        }
        if (connected_) {
            SQLDisconnect(dbc_);
        }
        // The connection handle goes before the environment it was allocated from; ODBC does not
        // free an environment that still has connections.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        throw;
    }
}

// Every Cursor must be gone by now: it keeps a reference to this object, and disconnecting also
// frees the statement handles that the cursors would free themselves.
Connection::~Connection() {
    const std::lock_guard ending(ConnectLock());
    if (connected_) {
        // An open transaction ends without its changes.
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        SQLDisconnect(dbc_);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Must be called before the handle is used again or freed, because the next ODBC call on a handle
// discards its diagnostics. It reads the first record only, stores its SQLSTATE (empty when there
// is none) for LastSqlState, and always throws.
void Connection::Fail(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result) {
    // Five characters and the terminator.
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::u16string message(1024, u'\0');
    SQLSMALLINT length = 0;
    std::string sqlState;
    std::string text;
    // An invalid handle cannot be asked for a diagnostic; the state stays empty and ErrorFor ends
    // at Io.
    if (result == SQL_INVALID_HANDLE) {
        text = "invalid ODBC handle";
    } else if (Ok(SQLGetDiagRecW(handleType, handle, 1, state, &native, Wide(message),
                                 static_cast<SQLSMALLINT>(message.size()), &length))) {
        for (const SQLWCHAR c : state) {
            if (c != 0) {
                sqlState += static_cast<char>(c);
            }
        }
        // The driver reports the full length of its message even when it had to cut it: 1500 with
        // this buffer of 1024 means 1023 characters and a terminator, so the length is held to
        // 1023. A negative length counts as 0.
        message.resize(
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1));
        // A cut may fall between two surrogates, and Utf8 would then throw Damaged and hide the
        // real failure; the SQLSTATE is enough to go on with.
        try {
            text = Utf8(message);
        } catch (const StoreError&) {
            text = "(a message that is not text)";
        }
    } else {
        text = "the ODBC driver failed without saying why";
    }
    *lastSqlState_ = sqlState;
    const StoreError error = ErrorFor(sqlState, text);
    // unixODBC says so as a warning that it cannot open the driver's library by that name.
    if (sqlState == "IM002" || (sqlState == "01000" && Contains(text, "file not found"))) {
        // Same kind and words as the plain error, but a type of its own, so that a caller can tell
        // a driver that is not installed from a server that does not answer.
        throw DriverMissing(error.Kind(), error.what());
    }
    throw error;
}

void Connection::Check(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result) {
    if (!Ok(result)) {
        Fail(handleType, handle, result);
    }
}

std::unique_ptr<sql::Cursor> Connection::Prepare(std::string_view sql) {
    return std::make_unique<Cursor>(*this, sql);
}

// For statements whose rows nobody needs: a result, such as the one row of the lock query, is
// dropped with the handle.
void Connection::Execute(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Check(SQL_HANDLE_DBC, dbc_, SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt));
    std::u16string text = Utf16(sql);
    const SQLRETURN result = SQLExecDirectW(stmt, Wide(text), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA is how ODBC 3 reports an UPDATE or DELETE that touched no row, which is no
    // failure.
    if (!Ok(result) && result != SQL_NO_DATA) {
        // Fail has to read the diagnostic while the statement handle still exists, so the handle
        // is freed on the way out and not before.
        try {
            Fail(SQL_HANDLE_STMT, stmt, result);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            throw;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// There is no matching unlock: the server releases the lock when the transaction ends, by Commit
// or by rollback. Waiting longer than lock_timeout fails with 55P03, which ErrorFor makes Busy.
void Connection::BeginWrite() {
    Execute(std::string(kWriteLock));
}

// Call it straight after a Commit or rollback. PostgreSQL refuses to change the isolation level
// once a query has run in the transaction.
void Connection::BeginRead() {
    // The first statement of the transaction the driver opens: it may still choose its isolation.
    Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
}

void Connection::Commit() {
    Check(SQL_HANDLE_DBC, dbc_, SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT));
}

// The result is ignored and Fail is not called, so an error already on its way is not replaced and
// LastSqlState keeps the state of the first failure.
void Connection::RollbackQuietly() noexcept {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
}

bool Connection::HasTable(std::string_view name) {
    // From the catalog's tables with this statement's snapshot: a name look-up (to_regclass) may
    // answer from the session's cache, which has not yet heard of a table that another writer
    // committed while this one waited for the write lock.
    Cursor table(*this,
                 "SELECT COUNT(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                 "WHERE n.nspname = current_schema() AND c.relname = ? AND c.relkind IN ('r', 'p')");
    // The name is compared as it stands, capitals included, and only ordinary ('r') and
    // partitioned ('p') tables count, so a view of that name does not. COUNT gives one row even
    // when nothing matches, so the result of Step needs no test.
    table.BindText(1, name);
    table.Step();
    return table.Int(0) != 0;
}

void Connection::MarkAsOurs() {
    Cursor tables(*this,
                  "SELECT COUNT(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                  "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')");
    // Counts every table of the schema without looking at names, the records' own included, so it
    // can only be asked before the first of them is made. It changes nothing.
    tables.Step();
    if (tables.Int(0) != 0) {
        throw StoreError(ErrorKind::NotOurDatabase,
                         "the database has tables of another program, not VELDRIN's records; it was left as it is");
    }
}

// --- Cursor -----------------------------------------------------------------------------------------------

Cursor::Cursor(Connection& db, std::string_view sql) : db_(db), sql_(Utf16(sql)) {
    // sql_ is already converted at this point, so a statement that is not UTF-8 throws before
    // there is a handle to free.
    db_.Check(SQL_HANDLE_DBC, db_.Handle(), SQLAllocHandle(SQL_HANDLE_STMT, db_.Handle(), &stmt_));
    const SQLRETURN result = SQLPrepareW(stmt_, Wide(sql_), static_cast<SQLINTEGER>(sql_.size()));
    if (!Ok(result)) {
        // The destructor does not run for a constructor that throws, so the statement is freed
        // here, after Fail has read its diagnostic.
        try {
            db_.Fail(SQL_HANDLE_STMT, stmt_, result);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            throw;
        }
    }
}

Cursor::~Cursor() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

// Positions count from 1, as in ODBC. Binding position 3 first makes room for three values, and 1
// and 2 stay NULL until they are set, since Null is the variant's first alternative. Nothing
// reaches the driver before BindAll.
void Cursor::Set(int position, Value value) {
    if (position < 1) {
        throw StoreError(ErrorKind::Io, "a value bound at position " + std::to_string(position));
    }
    if (parameters_.size() < static_cast<std::size_t>(position)) {
        parameters_.resize(static_cast<std::size_t>(position));
    }
    parameters_[static_cast<std::size_t>(position) - 1] = std::move(value);
}

void Cursor::BindText(int position, std::string_view text) {
    Set(position, Utf16(text));
}

void Cursor::BindInt(int position, std::int64_t value) {
    Set(position, value);
}

void Cursor::BindReal(int position, double value) {
    Set(position, value);
}

// Copies the bytes, so the caller's buffer may go before Step runs.
void Cursor::BindBytes(int position, std::span<const std::uint8_t> bytes) {
    Set(position, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void Cursor::BindNull(int position) {
    Set(position, Null{});
}

void Cursor::BindAll() {
    // The values stay where they are until the statement has run: bound only now, when no more move.
    lengths_.assign(parameters_.size(), 0);
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const auto position = static_cast<SQLUSMALLINT>(i + 1);
        // The driver keeps this address and reads it during SQLExecute; that is why lengths_ got
        // its full size before the loop and must not grow in it.
        SQLLEN& length = lengths_[i];
        Value& value = parameters_[i];
        SQLRETURN result = SQL_SUCCESS;
        if (auto* text = std::get_if<std::u16string>(&value)) {
            // The length is in bytes, the column size below in characters: a text of 5 units has
            // length 10 and size 5. An empty text is declared with size 1, because drivers may
            // reject a size of 0, but its length of 0 keeps it an empty text and not NULL.
            length = static_cast<SQLLEN>(text->size() * sizeof(char16_t));
            result = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      std::max<SQLULEN>(text->size(), 1), 0, Wide(*text), length, &length);
        } else if (auto* integer = std::get_if<std::int64_t>(&value)) {
            // Numbers have a fixed size, so they need no length; a null indicator pointer means
            // that the value is not NULL.
            result = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, integer, 0,
                                      nullptr);
        } else if (auto* real = std::get_if<double>(&value)) {
            result =
                SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, real, 0, nullptr);
        } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            // SQL_VARBINARY is BYTEA to the driver (its LONGVARBINARY may mean a large object).
            static std::uint8_t none = 0;
            // An empty vector may have a null data pointer. The address of `none` stands in for
            // it, and with length 0 nothing is read from there, so the value arrives as empty
            // bytes and not as NULL.
            length = static_cast<SQLLEN>(bytes->size());
            result = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                      std::max<SQLULEN>(bytes->size(), 1), 0, bytes->empty() ? &none : bytes->data(),
                                      length, &length);
        } else {
            // NULL with the type the server expects there, so that it needs no cast.
            SQLSMALLINT type = SQL_VARCHAR;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            // Not every driver or statement can describe its parameters; then the NULL goes as
            // text. The failure is not reported, since the binding can still work.
            if (!Ok(SQLDescribeParam(stmt_, position, &type, &size, &digits, &nullable))) {
                type = SQL_VARCHAR;
            }
            length = SQL_NULL_DATA;
            result = SQLBindParameter(stmt_, position, SQL_PARAM_INPUT, SQL_C_CHAR, type, std::max<SQLULEN>(size, 1),
                                      digits, nullptr, 0, &length);
        }
        db_.Check(SQL_HANDLE_STMT, stmt_, result);
    }
}

// The first call runs the statement and learns its columns; every call then fetches one row. False
// means there is no row, either because the rows are used up or because the statement returns
// none. A new run with other values needs Reset first, as values bound after the first Step are
// not sent.
bool Cursor::Step() {
    if (!executed_) {
        BindAll();
        const SQLRETURN result = SQLExecute(stmt_);
        if (!Ok(result) && result != SQL_NO_DATA) {
            db_.Fail(SQL_HANDLE_STMT, stmt_, result);
        }
        // Set only after the statement has run, so a Step that failed to run it does not make the
        // next one fetch from a result that is not there.
        executed_ = true;
        SQLSMALLINT columns = 0;
        db_.Check(SQL_HANDLE_STMT, stmt_, SQLNumResultCols(stmt_, &columns));
        columnTypes_.assign(static_cast<std::size_t>(columns), SQL_VARCHAR);
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            SQLSMALLINT nameLength = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            db_.Check(SQL_HANDLE_STMT, stmt_,
                      SQLDescribeColW(stmt_, static_cast<SQLUSMALLINT>(c + 1), nullptr, 0, &nameLength,
                                      &columnTypes_[static_cast<std::size_t>(c)], &size, &digits, &nullable));
        }
    }
    // Cleared before the fetch, so that after the last row the getters throw instead of returning
    // the old row.
    row_.clear();
    // A statement without a result set has no columns, and SQLFetch on it would be an error.
    if (columnTypes_.empty()) {
        return false;
    }
    const SQLRETURN fetched = SQLFetch(stmt_);
    if (fetched == SQL_NO_DATA) {
        return false;
    }
    db_.Check(SQL_HANDLE_STMT, stmt_, fetched);
    ReadRow();
    return true;
}

// Reads the whole row at once, each column once and from left to right, the order that every ODBC
// driver supports for SQLGetData. The getters can then be called in any order and repeatedly.
void Cursor::ReadRow() {
    row_.resize(columnTypes_.size());
    for (std::size_t c = 0; c < columnTypes_.size(); ++c) {
        const auto column = static_cast<SQLUSMALLINT>(c + 1);
        SQLLEN indicator = 0;
        switch (columnTypes_[c]) {
            case SQL_BIGINT:
            case SQL_INTEGER:
            case SQL_SMALLINT:
            case SQL_TINYINT:
            case SQL_BIT: {
                std::int64_t value = 0;
                db_.Check(SQL_HANDLE_STMT, stmt_,
                          SQLGetData(stmt_, column, SQL_C_SBIGINT, &value, sizeof value, &indicator));
                row_[c] = indicator == SQL_NULL_DATA ? Value(Null{}) : Value(value);
                break;
            }
            case SQL_DOUBLE:
            case SQL_FLOAT:
            case SQL_REAL: {
                double value = 0;
                db_.Check(SQL_HANDLE_STMT, stmt_,
                          SQLGetData(stmt_, column, SQL_C_DOUBLE, &value, sizeof value, &indicator));
                row_[c] = indicator == SQL_NULL_DATA ? Value(Null{}) : Value(value);
                break;
            }
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY: {
                std::vector<std::uint8_t> bytes;
                std::uint8_t chunk[16384];
                // Each call continues where the last one stopped, and the indicator tells what was
                // left before it. For 40000 bytes it says 40000, 23616 and 7232, so 16384, 16384
                // and 7232 bytes are taken. SQL_SUCCESS marks the last piece;
                // SQL_SUCCESS_WITH_INFO means more follows.
                for (;;) {
                    const SQLRETURN result = SQLGetData(stmt_, column, SQL_C_BINARY, chunk, sizeof chunk, &indicator);
                    if (result == SQL_NO_DATA) {
                        break;
                    }
                    db_.Check(SQL_HANDLE_STMT, stmt_, result);
                    // Tested before the size is worked out: SQL_NULL_DATA is negative and would
                    // turn into a huge count.
                    if (indicator == SQL_NULL_DATA) {
                        break;
                    }
                    const std::size_t got = indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(sizeof chunk)
                                                ? sizeof chunk
                                                : static_cast<std::size_t>(indicator);
                    bytes.insert(bytes.end(), chunk, chunk + got);
                    if (result == SQL_SUCCESS) {
                        break;
                    }
                }
                row_[c] = indicator == SQL_NULL_DATA ? Value(Null{}) : Value(std::move(bytes));
                break;
            }
            default: {
                // Text, and whatever else the server sends (a count, a boolean) as its text.
                std::u16string text;
                // One unit more than a piece, for the terminator, so the buffer has 8194 bytes. A
                // text of 10000 characters reports 20000, 11808 and 3616 bytes left and comes as
                // 4096, 4096 and 1808 characters. 8194 bytes left already do not fit beside the
                // terminator, hence >= below, where the binary case has >.
                constexpr std::size_t kChunk = 4096;
                char16_t chunk[kChunk + 1];
                for (;;) {
                    const SQLRETURN result = SQLGetData(stmt_, column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
                    if (result == SQL_NO_DATA) {
                        break;
                    }
                    db_.Check(SQL_HANDLE_STMT, stmt_, result);
                    if (indicator == SQL_NULL_DATA) {
                        break;
                    }
                    // Each piece ends with a terminator the driver adds; a whole one holds kChunk characters.
                    const std::size_t got = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk)
                                                ? kChunk
                                                : static_cast<std::size_t>(indicator) / sizeof(char16_t);
                    text.append(chunk, got);
                    if (result == SQL_SUCCESS) {
                        break;
                    }
                }
                row_[c] = indicator == SQL_NULL_DATA ? Value(Null{}) : Value(std::move(text));
                break;
            }
        }
    }
}

// Keeps the prepared statement, so the next Step runs it again without preparing it. The driver
// lets go of the parameter addresses before the vectors they point into are cleared. All values
// have to be bound anew.
void Cursor::Reset() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    parameters_.clear();
    lengths_.clear();
    row_.clear();
    executed_ = false;
}

// Columns count from 0, unlike the parameters. The row is empty before the first Step and after
// one that returned false, so reading then throws too. The reference holds until the next Step or
// Reset.
const Cursor::Value& Cursor::Column(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= row_.size()) {
        throw StoreError(ErrorKind::Io, "column " + std::to_string(column) + " read where there is no such column");
    }
    return row_[static_cast<std::size_t>(column)];
}

bool Cursor::IsNull(int column) const {
    return std::holds_alternative<Null>(Column(column));
}

// NULL gives an empty string, the same as an empty text; IsNull tells them apart. Bytes are passed
// on unchanged, without any check that they are UTF-8.
std::string Cursor::Text(int column) const {
    const Value& value = Column(column);
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        return Utf8(*text);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // to_chars writes the shortest digits that read back as the same double (0.1 gives "0.1"),
        // with a point whatever the locale; 32 characters hold any double in that form.
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, *real).ptr;
        return std::string(buffer, end);
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
        return std::string(bytes->begin(), bytes->end());
    }
    return {};
}

std::int64_t Cursor::Int(int column) const {
    const Value& value = Column(column);
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        const std::string digits = Utf8(*text);
        std::int64_t number = 0;
        // A boolean may arrive as text. "f" and "false" need no case: they hold no digits, so
        // number stays 0.
        if (digits == "t" || digits == "true") {
            return 1;
        }
        // Stops at the first character that is not part of a whole number, so "12.7" gives 12.
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return number;
    }
    return 0;
}

double Cursor::Real(int column) const {
    const Value& value = Column(column);
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        const std::string digits = Utf8(*text);
        double number = 0;
        // from_chars ignores the locale, which the driver may switch while another connection is
        // made, so the decimal point is read the same at any time.
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return number;
    }
    return 0;
}

std::vector<std::uint8_t> Cursor::Bytes(int column) const {
    const Value& value = Column(column);
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
        return *bytes;
    }
    // Other values give the bytes of their text form: the number 42 becomes 0x34 0x32, and NULL
    // becomes no bytes at all.
    const std::string text = Text(column);
    return {text.begin(), text.end()};
}

}  // namespace records::odbc
