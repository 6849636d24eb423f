// The settings file's own helpers (private to records/; where the user's configuration folder is, is
// each system's SettingsPath).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/settings.h"

namespace records {

// Why the server's address may not be kept: the address parser refuses it (a postgresql:// address with
// a password among them), or it is a connection string with a password (PWD=); nullopt when it may.
std::optional<std::string> AddressProblem(std::string_view address);

// The file's text: two-space indent, a line end at the end.
std::string FormatRecordsSettings(const RecordsSettings& settings);

}  // namespace records
