// The few things the store asks of a database connection (private to records/): statements with
// '?' placeholders whose values are only ever bound, transactions, and what differs between the
// embedded SQLite file and the plant's server. Each database implements Connection and Cursor; the
// store's SQL and its transactions are written once, against these.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/schema.h"

namespace records::sql {

// A prepared statement of one database. Positions of values count from 1, columns from 0. Every
// failure throws StoreError with the database's reason in plain words.
class Cursor {
public:
    virtual ~Cursor() = default;

    virtual void BindText(int position, std::string_view text) = 0;
    virtual void BindInt(int position, std::int64_t value) = 0;
    virtual void BindReal(int position, double value) = 0;
    virtual void BindBytes(int position, std::span<const std::uint8_t> bytes) = 0;
    virtual void BindNull(int position) = 0;

    // True with a row to read, false when the statement is done. The columns of the row may be read
    // in any order, and more than once.
    virtual bool Step() = 0;
    // Ready to run again with new values.
    virtual void Reset() = 0;

    virtual bool IsNull(int column) const = 0;
    // Empty for a NULL.
    virtual std::string Text(int column) const = 0;
    virtual std::int64_t Int(int column) const = 0;
    virtual double Real(int column) const = 0;
    virtual std::vector<std::uint8_t> Bytes(int column) const = 0;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual Dialect SqlDialect() const = 0;

    virtual std::unique_ptr<Cursor> Prepare(std::string_view sql) = 0;

    // A statement without values (the store's fixed statements only).
    virtual void Execute(const std::string& sql) = 0;

    // A transaction that will write: it takes the database's write lock at its start, so that two
    // writers queue for it rather than meet half way.
    virtual void BeginWrite() = 0;
    // A transaction that only reads one state of the database, whatever others commit meanwhile.
    virtual void BeginRead() = 0;
    virtual void Commit() = 0;
    // Ends an open transaction without its changes; never throws.
    virtual void RollbackQuietly() noexcept = 0;

    virtual bool HasTable(std::string_view name) = 0;

    // Called in the transaction that lays out a new, empty database, before its first migration:
    // marks it as ours where the database has a place for that.
    virtual void MarkAsOurs() = 0;
};

// A statement as the store writes it: each Bind takes the next placeholder.
class Statement {
public:
    Statement(Connection& db, std::string_view sql) : cursor_(db.Prepare(sql)) {}

    Statement& Bind(std::string_view text) {
        cursor_->BindText(next_++, text);
        return *this;
    }
    // Without it a string literal would be bound as a bool.
    Statement& Bind(const char* text) { return Bind(std::string_view(text)); }
    Statement& Bind(const std::string& text) { return Bind(std::string_view(text)); }
    Statement& Bind(std::int64_t value) {
        cursor_->BindInt(next_++, value);
        return *this;
    }
    Statement& Bind(int value) { return Bind(static_cast<std::int64_t>(value)); }
    Statement& Bind(bool value) { return Bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& Bind(double value) {
        cursor_->BindReal(next_++, value);
        return *this;
    }
    Statement& BindBytes(std::span<const std::uint8_t> bytes) {
        cursor_->BindBytes(next_++, bytes);
        return *this;
    }
    Statement& BindNull() {
        cursor_->BindNull(next_++);
        return *this;
    }
    // An optional reference (a UUID): NULL when there is none, so that a foreign key holds.
    Statement& BindTextOrNull(std::string_view text) { return text.empty() ? BindNull() : Bind(text); }
    template <typename T>
    Statement& Bind(const std::optional<T>& value) {
        return value ? Bind(*value) : BindNull();
    }

    bool Step() { return cursor_->Step(); }
    // Runs a statement that returns no rows.
    void Run() {
        while (Step()) {
        }
    }
    void Reset() {
        cursor_->Reset();
        next_ = 1;
    }

    bool IsNull(int column) const { return cursor_->IsNull(column); }
    std::string Text(int column) const { return cursor_->Text(column); }
    std::int64_t Int(int column) const { return cursor_->Int(column); }
    double Real(int column) const { return cursor_->Real(column); }
    std::vector<std::uint8_t> Bytes(int column) const { return cursor_->Bytes(column); }

private:
    std::unique_ptr<Cursor> cursor_;
    int next_ = 1;
};

namespace detail {

// The rest of a transaction that has begun: committed when `body` returns, rolled back when it throws.
template <typename F>
auto Finish(Connection& db, F&& body) {
    try {
        auto result = body();
        db.Commit();
        return result;
    } catch (...) {
        db.RollbackQuietly();
        throw;
    }
}

}  // namespace detail

// Runs `body` in a write transaction: committed when it returns, rolled back when it throws.
template <typename F>
auto InWriteTransaction(Connection& db, F&& body) {
    db.BeginWrite();
    return detail::Finish(db, std::forward<F>(body));
}

// The same in a read transaction: one consistent view of the store.
template <typename F>
auto InReadTransaction(Connection& db, F&& body) {
    db.BeginRead();
    return detail::Finish(db, std::forward<F>(body));
}

}  // namespace records::sql
