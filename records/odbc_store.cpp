// The store on the plant's PostgreSQL server: the address turned into a connection, the password
// added in memory only, and the records' own migrations; the records themselves are the shared
// store's (sql_store.cpp).
#include <memory>
#include <string>

#include "records/odbc_db.h"
#include "records/server_address.h"
#include "records/sql_store.h"
#include "records/store.h"

namespace records {

std::unique_ptr<Store> OpenPlantStore(const ServerAddress& server, const StoreOptions& options) {
    const OdbcAddress address = ParseServerAddress(server.address);
    std::unique_ptr<odbc::Connection> db;
    const auto connect = [&](const std::string& connectionString) {
        return std::make_unique<odbc::Connection>(WithPassword(connectionString, server.password), options.busyTimeout);
    };
    try {
        try {
            db = connect(address.connectionString);
        } catch (const odbc::DriverMissing&) {
            if (address.otherDriver.empty()) {
                throw;
            }
            db = connect(address.otherDriver);
        }
    } catch (const StoreError& e) {
        throw StoreError(e.Kind(), address.display + ": connecting: " + e.what());
    }
    const std::shared_ptr<const std::string> lastSqlState = db->LastSqlState();
    try {
        return MakeSqlStore(std::move(db), address.display);
    } catch (const StoreError& e) {
        // A role that may not make tables (the technicians') met a layout older than this program's.
        if (e.Kind() == ErrorKind::Refused && *lastSqlState == "42501") {
            throw StoreError(ErrorKind::Refused,
                             address.display +
                                 ": the records' layout on the server is older than this VELDRIN's, and this role "
                                 "may not bring it up to date: the plant's IT must run the set-up "
                                 "(scripts/plant-db.sh) once, then connect again. (" +
                                 e.what() + ")");
        }
        throw;
    }
}

}  // namespace records
