// The store's connection to the plant's server through ODBC (private to records/): the system's
// driver manager (odbc32.dll on Windows, unixODBC elsewhere) with the PostgreSQL ODBC driver, so that
// both builds run this same code. Text crosses the API as UTF-16 (the "W" functions and SQL_C_WCHAR)
// on both systems: the driver's Unicode flavour converts it to the server's UTF-8 whatever the
// system's code page, where the narrow functions would pass through the code page on Windows.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // the types sql.h uses
#endif
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/sql.h"
#include "records/store.h"

namespace records::odbc {

// UTF-8 and the UTF-16 of SQLWCHAR; text that is not UTF-8 (or UTF-16) is refused, never mangled.
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

// What a failure of the driver is for the store, from its SQLSTATE and message.
StoreError ErrorFor(std::string_view sqlState, const std::string& message);

// The driver manager knows no driver (or DSN) by the name given.
class DriverMissing : public StoreError {
public:
    using StoreError::StoreError;
};

class Connection final : public sql::Connection {
public:
    // Connects without any dialogue. `display` stands for the connection string in errors.
    Connection(const std::string& connectionString, std::chrono::milliseconds busyTimeout);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() override;

    SQLHDBC Handle() const { return dbc_; }

    Dialect SqlDialect() const override { return Dialect::PostgreSql; }
    std::unique_ptr<sql::Cursor> Prepare(std::string_view sql) override;
    void Execute(const std::string& sql) override;
    // A transaction-scoped advisory lock that every writer of the records takes first: writers
    // queue for it (up to the busy time-out), whether the tables exist yet or not, and it needs no
    // right beyond connecting, so the technicians' role takes it too.
    void BeginWrite() override;
    // REPEATABLE READ, READ ONLY: one snapshot for every statement of the transaction.
    void BeginRead() override;
    void Commit() override;
    void RollbackQuietly() noexcept override;
    // In the schema the connection works in (the catalog, not information_schema, which shows only
    // the tables the role has rights on).
    bool HasTable(std::string_view name) override;
    // The set-up makes the database for the records, so there is nothing to mark; but a database
    // that already has tables of another program is refused before the first table is made in it.
    void MarkAsOurs() override;

    // The SQLSTATE of the last failure ("" when none failed yet); shared, so that it can be read
    // after the connection has gone with the store that failed to open.
    std::shared_ptr<const std::string> LastSqlState() const { return lastSqlState_; }

    // The StoreError for a failed call on `handle`, with the driver's first diagnostic.
    [[noreturn]] void Fail(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result);
    void Check(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result);

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::shared_ptr<std::string> lastSqlState_ = std::make_shared<std::string>();
};

class Cursor final : public sql::Cursor {
public:
    Cursor(Connection& db, std::string_view sql);
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() override;

    void BindText(int position, std::string_view text) override;
    void BindInt(int position, std::int64_t value) override;
    void BindReal(int position, double value) override;
    void BindBytes(int position, std::span<const std::uint8_t> bytes) override;
    void BindNull(int position) override;
    bool Step() override;
    void Reset() override;
    bool IsNull(int column) const override;
    std::string Text(int column) const override;
    std::int64_t Int(int column) const override;
    double Real(int column) const override;
    std::vector<std::uint8_t> Bytes(int column) const override;

private:
    struct Null {};
    using Value = std::variant<Null, std::u16string, std::int64_t, double, std::vector<std::uint8_t>>;

    void Set(int position, Value value);
    void BindAll();
    void ReadRow();
    const Value& Column(int column) const;

    Connection& db_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::u16string sql_;
    std::vector<Value> parameters_;  // by position - 1
    std::vector<SQLLEN> lengths_;    // the indicator of each bound parameter
    bool executed_ = false;
    std::vector<SQLSMALLINT> columnTypes_;
    std::vector<Value> row_;
};

}  // namespace records::odbc
