#include <array>
#include <string_view>
#include <system_error>

#include "report/font_folders.h"
#include "report/fonts.h"
#include "report/path_text.h"

namespace report {

namespace {

constexpr std::string_view kRegular = "DejaVuSans.ttf";
constexpr std::string_view kBold = "DejaVuSans-Bold.ttf";

struct FallbackFont {
    std::string_view file;
    unsigned face;
};

// Simplified Chinese first (the program's users and its own Chinese texts), then Traditional
// Chinese, Japanese and Korean: each has the common Han characters. WenQuanYi comes with Debian and
// is installed on Windows by some, too. Every one of them has TrueType outlines.
constexpr std::array kFallbacks = {
    FallbackFont{"msyh.ttc", 0},                                          // Microsoft YaHei, Windows 8 and later
    FallbackFont{"msyh.ttf", 0},                                          // Microsoft YaHei, Windows 7
    FallbackFont{"simhei.ttf", 0},                                        // SimHei
    FallbackFont{"simsun.ttc", 0},                                        // SimSun
    FallbackFont{"msjh.ttc", 0},                                          // Microsoft JhengHei
    FallbackFont{"msjh.ttf", 0},         FallbackFont{"mingliu.ttc", 0},  // MingLiU
    FallbackFont{"meiryo.ttc", 0},                                        // Meiryo
    FallbackFont{"msgothic.ttc", 0},                                      // MS Gothic
    FallbackFont{"malgun.ttf", 0},                                        // Malgun Gothic
    FallbackFont{"gulim.ttc", 0},                                         // Gulim
    FallbackFont{"wqy-microhei.ttc", 0}, FallbackFont{"wqy-zenhei.ttc", 0},
};

bool IsFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path Find(const std::vector<std::filesystem::path>& folders, std::string_view file) {
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path candidate = folder / file;
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

FoundFonts FindFonts(const std::vector<std::filesystem::path>& folders) {
    FoundFonts found;
    found.fonts.regular = Find(folders, kRegular);
    found.fonts.bold = Find(folders, kBold);
    // The fallback from the first folder that has one: a font put into the program's own folder wins.
    for (const std::filesystem::path& folder : folders) {
        for (const FallbackFont& font : kFallbacks) {
            std::filesystem::path candidate = folder / font.file;
            if (found.fonts.fallback.empty() && IsFile(candidate)) {
                found.fonts.fallback = std::move(candidate);
                found.fonts.fallbackFace = font.face;
            }
        }
    }
    if (found.fonts.regular.empty() || found.fonts.bold.empty()) {
        std::string missing = found.fonts.regular.empty() ? std::string(kRegular) : "";
        if (found.fonts.bold.empty()) {
            missing += (missing.empty() ? "" : " and ") + std::string(kBold);
        }
        std::string where;
        for (const std::filesystem::path& folder : folders) {
            where += (where.empty() ? "" : ", ") + PathText(folder);
        }
        found.error = "The certificate's font DejaVu Sans (" + missing + ") was not found in " +
                      (where.empty() ? std::string("any folder") : where) + ". " + std::string(MissingFontAdvice());
    }
    return found;
}

}  // namespace report
