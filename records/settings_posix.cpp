// The settings file on Linux: $XDG_CONFIG_HOME/veldrin/records.json, written whole with open(O_EXCL)
// of a fresh name, fsync, rename and fsync of the folder.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "records/settings.h"
#include "records/settings_detail.h"
#include "records/store.h"

namespace records {

namespace {

std::filesystem::path Environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once, nobody sets it
    return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

std::filesystem::path HomeFolder() {
    std::filesystem::path home = Environment("HOME");
    if (home.is_absolute()) {
        return home;
    }
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home.is_absolute() ? home : std::filesystem::path();
}

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::error_code WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            return LastError();
        }
        bytes.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return {};
}

}  // namespace

std::filesystem::path SettingsPath() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the desktop's folders are always absolute.
    std::filesystem::path config = Environment("XDG_CONFIG_HOME");
    if (!config.is_absolute()) {
        const std::filesystem::path home = HomeFolder();
        if (home.empty()) {
            throw StoreError(ErrorKind::Io,
                             "The settings have no place: neither XDG_CONFIG_HOME nor HOME is set, and the system "
                             "names no home folder for this user.");
        }
        config = home / ".config";
    }
    return config / "veldrin" / "records.json";
}

namespace detail {

std::error_code WriteWhole(const std::filesystem::path& file, std::string_view bytes) {
    std::random_device entropy;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = file;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(entropy());
        // 0600: the file says where the user's records are, nothing anyone else needs.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return LastError();
        }
    }
    if (fd < 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::error_code error = WriteAll(fd, bytes);
    if (!error && ::fsync(fd) != 0) {
        error = LastError();
    }
    // On some file systems a failed write is reported only by the close.
    if (::close(fd) != 0 && !error) {
        error = LastError();
    }
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = LastError();
    }
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The folder's entry for the new name is on the disk only once the folder itself is synced.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string SystemText(const std::error_code& error) {
    return error.message();
}

}  // namespace detail

}  // namespace records
