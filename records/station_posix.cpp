#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "records/station.h"
#include "records/store.h"

namespace records {

namespace {

// The user's entry in the password database (reentrant: any thread may ask).
std::optional<passwd> UserEntry(std::vector<char>& buffer) {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return entry;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once, nobody sets it
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string StationName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "unknown";
    }
    return name;
}

std::string OsUserName() {
    std::vector<char> buffer;
    if (const auto entry = UserEntry(buffer); entry && entry->pw_name != nullptr && entry->pw_name[0] != '\0') {
        return entry->pw_name;
    }
    const std::string user = Environment("USER");
    return user.empty() ? "unknown" : user;
}

std::optional<std::string> Utf8Path(const std::filesystem::path& path) {
    return path.native();  // file names are bytes here, passed on as they are
}

std::filesystem::path DefaultStorePath() {
    // A relative XDG_DATA_HOME is invalid and is ignored, as the desktop's data folders are always absolute.
    std::filesystem::path data = Environment("XDG_DATA_HOME");
    if (data.empty() || !data.is_absolute()) {
        std::filesystem::path home = Environment("HOME");
        if (home.empty() || !home.is_absolute()) {
            std::vector<char> buffer;
            const auto entry = UserEntry(buffer);
            home = entry && entry->pw_dir != nullptr ? entry->pw_dir : "";
        }
        if (home.empty() || !home.is_absolute()) {
            throw StoreError(ErrorKind::Io,
                             "The records have no place: neither XDG_DATA_HOME nor HOME is set, and "
                             "the system names no home folder for this user.");
        }
        data = home / ".local" / "share";
    }
    return data / "veldrin" / "records.sqlite3";
}

}  // namespace records
