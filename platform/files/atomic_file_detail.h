// What the two systems' atomic writes share (private to this folder).
#pragma once

#include <filesystem>
#include <system_error>

namespace files::detail {

// The file a chain of symbolic links leads to (which need not exist yet); the path itself when it
// is no link. On a loop or an unreadable link, empty and `error` set.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error);

// A name for a temporary file beside `file`: "folder/.name.<tag>.tmp".
std::filesystem::path TemporaryBeside(const std::filesystem::path& file, unsigned long long tag);

}  // namespace files::detail
