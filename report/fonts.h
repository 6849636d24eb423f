// The fonts of the certificate and where they are found.
//
// Latin text is DejaVu Sans, regular and bold. Text DejaVu lacks (Chinese above all) is drawn in a
// fallback font with Chinese, Japanese and Korean characters, embedded only when a certificate
// needs it. Both are TrueType fonts (glyph outlines, not CFF): what libharu can embed.
//
// - Linux: Debian's folders of fonts-dejavu-core and fonts-wqy-microhei (WenQuanYi Micro Hei).
// - Windows: DejaVu Sans ships with the program, in the folder "fonts" beside VELDRIN.exe and
//   veldrin-cli.exe; the fallback is the first of the system's CJK fonts that is there (Microsoft
//   YaHei, SimHei, SimSun, then the Traditional Chinese, Japanese and Korean ones), looked for in the
//   program's "fonts" folder first, then in the Windows and the user's Fonts folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace report {

struct Fonts {
    std::filesystem::path regular;   // DejaVu Sans
    std::filesystem::path bold;      // DejaVu Sans Bold
    std::filesystem::path fallback;  // empty when there is none: such characters are drawn as U+FFFD
    unsigned fallbackFace = 0;       // the face within a font collection (.ttc)
};

struct FoundFonts {
    Fonts fonts;
    std::string error;  // why no certificate can be made (a font of the Latin text is missing); else empty

    explicit operator bool() const { return error.empty(); }
};

// The folders looked in, in order.
std::vector<std::filesystem::path> DefaultFontFolders();

// The first of each font's known files in the folders, in their order.
FoundFonts FindFonts(const std::vector<std::filesystem::path>& folders = DefaultFontFolders());

}  // namespace report
