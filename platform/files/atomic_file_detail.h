// What the two systems' atomic writes share (private to this folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace files::detail {

// The file a chain of symbolic links leads to (which need not exist yet); the path itself when it
// is no link. On a loop or an unreadable link, empty and `error` set.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error);

// A name for a temporary file beside `file`: "folder/.name.<tag>.tmp".
std::filesystem::path TemporaryBeside(const std::filesystem::path& file, unsigned long long tag);

// A seed for the temporary names: the system's randomness, the clock and the process, so that two
// processes writing beside the same file do not draw the same names.
std::uint64_t RandomSeed(std::uint64_t processId);

}  // namespace files::detail
