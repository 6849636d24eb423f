// A path as UTF-8 text, for messages: on Windows path::string() would go through the ANSI code page
// and lose (or throw on) what it cannot hold.
#pragma once

#include <filesystem>
#include <string>

namespace report {

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace report
