// The store over a connection to either database; its class is in sql_store_impl.h.
#include "records/sql_store.h"

#include "records/sql_store_impl.h"

namespace records {

std::unique_ptr<Store> MakeSqlStore(std::unique_ptr<sql::Connection> db, std::string name) {
    return std::make_unique<detail::SqlStore>(std::move(db), std::move(name));
}

}  // namespace records
