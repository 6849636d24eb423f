// The database a store test runs on: the laptop's SQLite file, or a database of its own on the
// tests' PostgreSQL server (tests/support/pg_server.h; Linux builds). Plain SQL from outside the
// program goes to it as a person with the database's own client would send it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/store.h"
#include "tests/records/records_fixture.h"

#ifndef _WIN32
#include "tests/support/pg_server.h"
#endif

namespace records_test {

enum class Backend { Sqlite, PostgreSql };

inline std::vector<Backend> Backends() {
#ifdef _WIN32
    return {Backend::Sqlite};
#else
    return {Backend::Sqlite, Backend::PostgreSql};
#endif
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "PostgreSql";
}

class TestDatabase {
public:
    // Unavailable() says why when the server is missing (PostgreSQL not installed): the test skips.
    // `file`: where the SQLite file is (its folder need not exist yet).
    TestDatabase(Backend backend, std::filesystem::path file) : backend_(backend), file_(std::move(file)) {
#ifndef _WIN32
        if (backend_ == Backend::PostgreSql) {
            server_ = test_support::PgServer::Get(&unavailable_);
            if (server_ == nullptr) {
                return;
            }
            database_ = server_->NewDatabase("store");
        }
#endif
    }

    const std::string& Unavailable() const {
        return unavailable_;
    }

    std::unique_ptr<records::Store> Open(records::StoreOptions options = {}) const {
#ifndef _WIN32
        if (backend_ == Backend::PostgreSql) {
            return records::OpenPlantStore(
                {server_->ConnectionString(database_, server_->Admin()), server_->AdminPassword()}, options);
        }
#endif
        return records::OpenSqliteStore(file_, options);
    }

    // The first column of the first row, as text.
    std::string Value(const std::string& sql) {
#ifndef _WIN32
        if (backend_ == Backend::PostgreSql) {
            const test_support::Ran ran = server_->AdminSql(sql, database_);
            EXPECT_EQ(ran.status, 0) << sql << ": " << ran.output;
            std::string value = ran.output;
            if (!value.empty() && value.back() == '\n') {
                value.pop_back();
            }
            return value;
        }
#endif
        RawDb raw(file_);
        return raw.Value(sql);
    }

    void Exec(const std::string& sql) {
#ifndef _WIN32
        if (backend_ == Backend::PostgreSql) {
            const test_support::Ran ran = server_->AdminSql(sql, database_);
            ASSERT_EQ(ran.status, 0) << sql << ": " << ran.output;
            return;
        }
#endif
        RawDb raw(file_);
        std::string error;
        ASSERT_EQ(raw.Exec(sql, &error), SQLITE_OK) << sql << ": " << error;
    }

    // Every insert into `table` fails with `message` until StopFailingInserts.
    void FailInsertsInto(const std::string& table, const std::string& message) {
        if (backend_ == Backend::PostgreSql) {
            Exec("CREATE FUNCTION fail_" + table + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '" +
                 message + "'; END $$");
            Exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
                 " FOR EACH ROW EXECUTE FUNCTION fail_" + table + "()");
        } else {
            Exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, '" +
                 message + "'); END");
        }
    }
    void StopFailingInserts(const std::string& table) {
        Exec("DROP TRIGGER fail_" + table + (backend_ == Backend::PostgreSql ? " ON " + table : std::string()));
    }

    // A change the program never makes, by someone with the owner's rights: SQLite's guard of the
    // certificates dropped first; the server's owner has no guard but its grants.
    void Forge(const std::string& sql) {
        if (backend_ == Backend::Sqlite) {
            Exec("DROP TRIGGER certificates_append_only_update");
        }
        Exec(sql);
    }

private:
    Backend backend_;
    std::filesystem::path file_;
    std::string unavailable_;
#ifndef _WIN32
    test_support::PgServer* server_ = nullptr;
    std::string database_;
#endif
};

}  // namespace records_test
