// The store's connection to an embedded SQLite file (private to records/): every failure becomes a
// StoreError with SQLite's reason in plain words.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/sql.h"
#include "records/store.h"

namespace records::sqlite {

class Connection final : public sql::Connection {
public:
    // Opens or makes the file (its folder must exist).
    Connection(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() override;

    sqlite3* Handle() const { return db_; }

    Dialect SqlDialect() const override { return Dialect::Sqlite; }
    std::unique_ptr<sql::Cursor> Prepare(std::string_view sql) override;
    void Execute(const std::string& sql) override;
    // BEGIN IMMEDIATE: a deferred transaction could find the other writer ahead of it half way and
    // have to give up.
    void BeginWrite() override { Execute("BEGIN IMMEDIATE"); }
    void BeginRead() override { Execute("BEGIN"); }
    void Commit() override { Execute("COMMIT"); }
    void RollbackQuietly() noexcept override;
    bool HasTable(std::string_view name) override;
    // SQLite's application id in the file's header.
    void MarkAsOurs() override;

    // The same as Execute for a statement that SQLite runs without its busy handler (the switch of
    // the journal mode, which needs the file to itself): tried again until the busy time-out has passed.
    void ExecuteWaiting(const std::string& sql);

    // The StoreError for a SQLite result code, with the connection's last message.
    [[noreturn]] void Fail(int code) const;

private:
    sqlite3* db_ = nullptr;
    std::chrono::milliseconds busyTimeout_;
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
    void Check(int result) const;

    Connection& db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace records::sqlite
