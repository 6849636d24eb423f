// A SQLite connection and its statements, as the store uses them (private to records/): values are
// only ever bound, in the order of the statement's '?' placeholders; every failure becomes a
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

#include "records/store.h"

namespace records::sqlite {

class Connection {
public:
    // Opens or makes the file (its folder must exist).
    Connection(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* Handle() const { return db_; }

    // A statement without values (the store's fixed statements only).
    void Execute(const std::string& sql);

    // The same for a statement that SQLite runs without its busy handler (the switch of the journal
    // mode, which needs the file to itself): tried again until the busy time-out has passed.
    void ExecuteWaiting(const std::string& sql);

    // Ends an open transaction without its changes; never throws.
    void RollbackQuietly() noexcept;

    // The StoreError for a SQLite result code, with the connection's last message.
    [[noreturn]] void Fail(int code) const;

private:
    sqlite3* db_ = nullptr;
    std::chrono::milliseconds busyTimeout_;
};

class Statement {
public:
    Statement(Connection& db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Each Bind takes the next placeholder.
    Statement& Bind(std::string_view text);
    // Without it a string literal would be bound as a bool.
    Statement& Bind(const char* text) { return Bind(std::string_view(text)); }
    Statement& Bind(std::int64_t value);
    Statement& Bind(int value) { return Bind(static_cast<std::int64_t>(value)); }
    Statement& Bind(bool value) { return Bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& Bind(double value);
    Statement& BindBytes(std::span<const std::uint8_t> bytes);
    Statement& BindNull();
    template <typename T>
    Statement& Bind(const std::optional<T>& value) {
        return value ? Bind(*value) : BindNull();
    }

    // True with a row to read, false when the statement is done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    // Ready to run again with new values.
    void Reset();

    bool IsNull(int column) const;
    std::string Text(int column) const;
    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::vector<std::uint8_t> Bytes(int column) const;

private:
    Connection& db_;
    sqlite3_stmt* statement_ = nullptr;
    int next_ = 1;
};

}  // namespace records::sqlite
