// What the settings file asks of each system (private to records/): where the user's configuration
// folder is (in SettingsPath), and a file written whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "records/settings.h"

namespace records {

// Why the address may not be kept (it holds a password: user:password@, password=, PWD=); nullopt
// when it holds none.
std::optional<std::string> PasswordInAddress(std::string_view address);

// The file's text: two-space indent, a line end at the end.
std::string FormatRecordsSettings(const RecordsSettings& settings);

namespace detail {

// The bytes go to a uniquely named temporary file beside `file`, are flushed to the disk, and the
// temporary file takes `file`'s place in one step; on a failure the old file stays and the temporary
// one is removed.
std::error_code WriteWhole(const std::filesystem::path& file, std::string_view bytes);

// The system's words for an error, in UTF-8.
std::string SystemText(const std::error_code& error);

}  // namespace detail

}  // namespace records
