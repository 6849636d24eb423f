// Where the settings file lives on Linux: $XDG_CONFIG_HOME/veldrin/records.json.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "records/settings.h"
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

}  // namespace records
