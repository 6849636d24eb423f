// A folder of COM links of the test's own, where the SCPI client finds its ports (VELDRIN_COM_DIR).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "reference/instrument.h"
#include "reference/profile.h"

namespace reference_test {

class ComFolder {
public:
    ComFolder() {
        char pattern[] = "/tmp/veldrin-reference-test-XXXXXX";
        path_ = mkdtemp(pattern);
        setenv("VELDRIN_COM_DIR", path_.c_str(), 1);
    }
    ~ComFolder() {
        unsetenv("VELDRIN_COM_DIR");
        std::filesystem::remove_all(path_);
    }
    ComFolder(const ComFolder&) = delete;
    ComFolder& operator=(const ComFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A built-in profile, with another time-out when given.
inline reference::Profile BuiltIn(std::string_view name, std::optional<int> timeoutMs = std::nullopt) {
    const std::vector<reference::Profile> profiles = reference::BuiltInProfiles();
    const reference::Profile* profile = reference::FindProfile(profiles, name);
    reference::Profile copy = profile != nullptr ? *profile : reference::Profile{};
    if (timeoutMs) {
        copy.timeoutMs = *timeoutMs;
    }
    return copy;
}

// The error a call ends with; nothing when it ended without one.
inline std::optional<reference::ReferenceError> ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const reference::ReferenceError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace reference_test
