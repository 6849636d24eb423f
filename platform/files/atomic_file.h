// Writing a file so that it is never seen half written: the bytes go to a uniquely named temporary
// file in the same folder, are flushed to the disk (on POSIX the file and then its folder; on Windows
// with write-through), and the temporary file then takes the file's place in one step.
//
// - A file that exists keeps its permissions (on POSIX its mode and, where allowed, its owner; on
//   Windows its attributes, hidden, system and not indexed, and the system's replace keeps its
//   security).
// - A symbolic link is written through: the file it leads to is replaced, the link stays.
// - When anything fails the old file stays as it was, the temporary file is removed, and the
//   system's reason comes back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace files {

// Empty on success; otherwise the system's error (see ErrorText).
std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The system's own words for an error, in UTF-8 ("Permission denied", "Access is denied.").
std::string ErrorText(const std::error_code& error);

}  // namespace files
