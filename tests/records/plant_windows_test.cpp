// The Windows build's store on the plant's server under Wine: the system's odbc32 (Wine's, which
// hands over to this machine's unixODBC and PostgreSQL driver) reaches the tests' PostgreSQL server
// (the ctest fixture pg_server; its state file in VELDRIN_TEST_PG_STATE, a path of this machine). A
// job goes into the laptop's SQLite file, is synced onto the server, and comes back from both as it
// went in.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: sql.h uses its types.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "records/store.h"
#include "records/sync.h"
#include "tests/records/records_fixture.h"
#include "tests/windows/host_path.h"

namespace {

using namespace records;
using namespace records_test;

std::map<std::string, std::string> ServerState() {
    std::map<std::string, std::string> values;
    const char* state = std::getenv("VELDRIN_TEST_PG_STATE");
    if (state == nullptr) {
        return values;
    }
    std::ifstream in(fs::path(HostPath(state)));
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

std::wstring Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// A database of the test's own, made through the same driver manager with its own calls (a
// statement that cannot run in a transaction: the store's connection is always in one).
bool MakeDatabase(const std::string& connectionString, const std::string& name, std::string* error) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool made = false;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) &&
        SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
        SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        std::wstring in = Wide(connectionString);
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(
                SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, &length, SQL_DRIVER_NOPROMPT)) &&
            SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            std::wstring sql = Wide("CREATE DATABASE " + name);
            made = SQL_SUCCEEDED(SQLExecDirectW(stmt, sql.data(), SQL_NTS));
        }
        if (!made) {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT size = 0;
            const SQLSMALLINT type = stmt != SQL_NULL_HSTMT ? SQL_HANDLE_STMT : SQL_HANDLE_DBC;
            const SQLHANDLE handle = stmt != SQL_NULL_HSTMT ? static_cast<SQLHANDLE>(stmt) : dbc;
            SQLGetDiagRecW(type, handle, 1, state, &native, message, 512, &size);
            for (const SQLWCHAR* c = message; *c != 0; ++c) {
                *error += static_cast<char>(*c < 128 ? *c : '?');
            }
        }
    }
    if (stmt != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    if (dbc != SQL_NULL_HDBC) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    return made;
}

TEST(PlantUnderWine, AJobInTheFileIsSyncedToTheServerThroughOdbc) {
    const std::map<std::string, std::string> server = ServerState();
    ASSERT_TRUE(server.count("PGTEST_PORT")) << "no test server (VELDRIN_TEST_PG_STATE; the ctest fixture pg_server)";
    const std::string port = server.at("PGTEST_PORT");
    const std::string admin = server.at("PGTEST_ADMIN");
    const std::string password = server.at("PGTEST_ADMIN_PASSWORD");
    const std::string database = "wine_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    std::string error;
    ASSERT_TRUE(MakeDatabase("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port +
                                 ";Database=postgres;Uid=" + admin + ";Pwd={" + password + "};SSLmode=disable",
                             database, &error))
        << error;

    check::CheckJob job = FullJob("TT-WINE");
    job.location = "Kessel 温度 😀 '; DROP TABLE jobs; --";
    const std::vector<std::uint8_t> pdf = Pdf("wine", 64 * 1024);

    TempFolder folder;
    auto laptop = OpenSqliteStore(folder.Path() / "records.sqlite3");
    laptop->StoreJob(job, pdf, {"", "check finished"});

    const ServerAddress address{"postgresql://" + admin + "@127.0.0.1:" + port + "/" + database + "?sslmode=disable",
                                password};
    auto plant = OpenPlantStore(address);
    const SyncReport report = SyncStores(*laptop, *plant, {{"", "end of shift"}, {}, nullptr});
    EXPECT_EQ(report.jobsPushed, 1);
    EXPECT_EQ(SyncStores(*laptop, *plant, {}).jobsPushed, 0) << "the second sync finds nothing new";
    const Revision stored = laptop->FindJob(job.uuid)->revisions.at(0);

    for (Store* store : {laptop.get(), OpenPlantStore(address).release()}) {
        const std::unique_ptr<Store> owned(store == laptop.get() ? nullptr : store);
        const std::optional<JobRecord> record = store->FindJob(job.certificateNumber);
        ASSERT_TRUE(record);
        ExpectSameJob(record->job, job);
        ASSERT_EQ(record->revisions.size(), 1U);
        EXPECT_EQ(store->ReadPdf(record->revisions[0].uuid), pdf);
        EXPECT_EQ(store->ListJobs({"", "kessel 温度 😀", 0, 0}).size(), 1U);
    }
    EXPECT_EQ(OpenPlantStore(address)->FindJob(job.uuid)->revisions[0], stored);

    // A wrong password is the server's answer, not a crash of the driver manager.
    try {
        OpenPlantStore({address.address, password + "x"});
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::NeedsPassword) << e.what();
    }
}

}  // namespace
