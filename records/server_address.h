// Where the plant's server is, as the ODBC driver manager takes it (private to records/): a
// postgresql:// address turned into a connection string for the PostgreSQL ODBC driver, an ODBC
// connection string or DSN taken as it is, and the form of either that errors may show.
#pragma once

#include <string>
#include <string_view>

namespace records {

// The ODBC driver the plant installs: psqlODBC's UTF-16 one, as Debian registers it; the 64-bit
// Windows installer registers it with "(x64)" after the name.
inline constexpr std::string_view POSTGRESQL_ODBC_DRIVER = "PostgreSQL Unicode";
inline constexpr std::string_view POSTGRESQL_ODBC_DRIVER_X64 = "PostgreSQL Unicode(x64)";

struct OdbcAddress {
    std::string connectionString;  // without a password unless the user's own ODBC string has one
    std::string display;           // the same without any Pwd/Password, for errors and logs
    // For a postgresql:// address: the same with the Windows installer's name of the driver, tried
    // when the driver manager knows no driver by the first name. Empty for an ODBC string.
    std::string otherDriver;
};

// postgresql://user@host:port/database?sslmode=... (or postgres://), percent-decoded, becomes
// Driver={PostgreSQL Unicode};Server=...;Port=...;Database=...;Uid=...;SSLmode=...; anything else
// with a '=' is an ODBC connection string ("DSN=plant", "Driver=...;...") and is kept as it is.
// TLS is required for a host that is not this machine unless sslmode says otherwise. Throws
// StoreError (Refused) for an address that cannot be used, a password in it among them.
OdbcAddress ParseServerAddress(std::string_view address);

// A value as the connection string takes it: in braces (a '}' doubled) when it holds what could end
// it or start another key, so that nothing in a value adds a key.
std::string OdbcValue(std::string_view value);

// The connection string with the password added (in memory only); the string as it is for none.
std::string WithPassword(std::string_view connectionString, std::string_view password);

// The connection string without its Pwd/Password keys.
std::string WithoutPassword(std::string_view connectionString);

}  // namespace records
