#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/files/atomic_file_detail.h"

namespace files::detail {

std::filesystem::path FollowLinks(const std::filesystem::path& path, std::error_code& error) {
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        const auto status = std::filesystem::symlink_status(current, error);
        if (error) {
            // A name that does not exist yet is no link: it is the file to create.
            if (error == std::errc::no_such_file_or_directory) {
                error.clear();
                return current;
            }
            return {};
        }
        if (!std::filesystem::is_symlink(status)) {
            return current;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

std::filesystem::path TemporaryBeside(const std::filesystem::path& file, unsigned long long tag) {
    std::filesystem::path name = file.filename();
    std::filesystem::path temporary = file.parent_path() / std::filesystem::path(".");
    temporary += name;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "." + std::to_string(...).
    temporary += ".";
    temporary += std::to_string(tag);
    temporary += ".tmp";
    return temporary;
}

std::uint64_t RandomSeed(std::uint64_t processId) {
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= processId << 32U;
    try {
        std::random_device entropy;
        seed ^= static_cast<std::uint64_t>(entropy()) << 16U;
    } catch (const std::exception&) {
        // No randomness from the system: the clock and the process still make names unlikely to meet,
        // and a name that exists is skipped anyway.
    }
    return seed;
}

}  // namespace files::detail
