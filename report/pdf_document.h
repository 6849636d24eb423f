// A PDF being made with libharu: its fonts, its pages and the few drawing calls the certificate
// makes, with every libharu detail (UTF-8 text, fonts read from memory, the composite glyph fix-up,
// saving to memory, its error codes) kept in here.
#pragma once

#include <hpdf.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/fonts.h"
#include "report/line_breaking.h"

namespace report {

enum class Weight { Regular, Bold };

struct LoadedFont;

// Points from the bottom left corner of an A4 page, portrait.
inline constexpr double PAGE_WIDTH = 595.276;
inline constexpr double PAGE_HEIGHT = 841.89;

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Reads DejaVu Sans regular and bold now; the fallback only when a text needs it. False, with
    // Error() set, when one of the two cannot be used.
    bool LoadFonts(const Fonts& fonts);

    // The glyphs that draw the text (code points as NormalizeForDrawing leaves them; '\n' stays, as
    // a glyph of no width): each in the first font that has it, the weight's own, then the regular,
    // then the fallback; else U+FFFD, and the character is noted as missing.
    GlyphLine Shape(std::u32string_view text, Weight weight);

    // The first failure, in words; empty while there is none.
    [[nodiscard]] std::string Error() const;
    [[nodiscard]] bool Failed() const { return !Error().empty(); }
    void Fail(std::string reason);

    [[nodiscard]] const std::set<char32_t>& Missing() const { return missing_; }

    void SetInfo(HPDF_InfoType type, std::u32string_view text);

    HPDF_Page AddPage();

    // Glyphs from their baseline's left end.
    void DrawGlyphs(HPDF_Page page, double x, double baseline, double size, std::span<const Glyph> glyphs);
    // A line or a rectangle's border in a grey (0 black, 1 white); a rectangle filled in a grey.
    void DrawLine(HPDF_Page page, double x1, double y1, double x2, double y2, double width, double gray);
    void StrokeRectangle(HPDF_Page page, double x, double y, double w, double h, double width, double gray);
    void FillRectangle(HPDF_Page page, double x, double y, double w, double h, double gray);

    // The bytes of the PDF; empty, with Error() set, on a failure.
    std::string Save();

private:
    bool Load(std::size_t index, const std::filesystem::path& path, unsigned face);
    bool Covers(std::size_t index, char32_t codePoint) const;
    std::optional<Glyph> GlyphIn(std::size_t index, char32_t codePoint) const;
    Glyph Choose(char32_t codePoint, Weight weight);
    HPDF_Font UseFont(std::size_t index);
    void TakeLibraryError(std::string_view doing);

    static constexpr std::size_t kRegular = 0;
    static constexpr std::size_t kBold = 1;
    static constexpr std::size_t kFallback = 2;

    HPDF_Doc pdf_ = nullptr;
    std::pair<HPDF_STATUS, HPDF_STATUS> firstError_{HPDF_OK, 0};  // as libharu reported it
    // libharu reads the fonts' bytes through these until the document is freed.
    std::array<std::unique_ptr<LoadedFont>, 3> fonts_;
    std::string error_;
    std::filesystem::path fallbackPath_;
    unsigned fallbackFace_ = 0;
    bool fallbackTried_ = false;
    std::set<char32_t> missing_;
    std::array<std::map<char32_t, Glyph>, 2> chosen_;  // by weight: what Shape chose before
};

}  // namespace report
