// A fix-up of libharu 2.3.0's font embedding.
//
// libharu embeds of a TrueType font only the glyphs the text used, with the parts of those that are
// composites, but it reads a part's glyph index as a signed 16-bit number: in a font of more than
// 32767 glyphs (any full Chinese font, WenQuanYi Micro Hei has 49,531) the parts above that are left
// out, and most Chinese characters are drawn with strokes missing although their text still
// extracts. MarkCompositeParts marks every part, at any depth, of the glyphs used so far; call it
// after the last text drawn in the font and before saving.
#pragma once

#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace report {

// The glyph table of a TrueType font as it lies in the font's bytes.
struct GlyphTable {
    std::span<const unsigned char> font;       // the whole file (a collection's offsets count from its start)
    std::size_t glyfOffset = 0;                // where the 'glyf' table starts in `font`
    std::span<const std::uint32_t> locations;  // 'loca': one entry a glyph and one more
    unsigned locationUnit = 1;                 // bytes a 'loca' entry counts: 2 in the short form
};

// Marks in `used` (one flag a glyph, non-zero when used) every part of every used composite glyph,
// and the parts of those parts. Glyph data that runs outside the font is read as absent.
void MarkCompositeParts(const GlyphTable& table, std::span<unsigned char> used);

// The same for a font libharu loaded with embedding; `fontBytes` are the bytes it was loaded from.
// False for a font that is not an embedded TrueType font.
bool MarkCompositeParts(HPDF_Font font, std::span<const unsigned char> fontBytes);

}  // namespace report
