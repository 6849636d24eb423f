// The store written once over a connection to either database (private to records/).
#pragma once

#include <memory>
#include <string>

#include "records/sql.h"
#include "records/store.h"

namespace records {

// Brings the records' layout up to date (refusing one of a newer VELDRIN) and returns the store.
// `name` stands in front of every error: a file's name, or a server's address without any secret.
std::unique_ptr<Store> MakeSqlStore(std::unique_ptr<sql::Connection> db, std::string name);

}  // namespace records
