// What the store asks of the system: the station's and the user's names for the audit, and file
// names in the form SQLite takes them (private to records/, but for OsUserName, which the check in
// the window and in veldrin-cli also takes as the technician when none is named).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace records {

// The host name; "unknown" when the system gives none.
std::string StationName();

// The name of the user the program runs as; "unknown" when the system gives none.
std::string OsUserName();

// The path as UTF-8 (SQLite's file names on both systems); nullopt when it cannot be written so
// (a Windows name with a lone surrogate).
std::optional<std::string> Utf8Path(const std::filesystem::path& path);

}  // namespace records
