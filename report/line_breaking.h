// Lines of drawn text: where a text breaks to fit a width, and how a text too long for its place is
// cut with a visible mark. Works on glyphs already matched to fonts and measured, so it needs no
// PDF library and is the same for every font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace report {

struct Glyph {
    char32_t codePoint = 0;     // as drawn: U+FFFD where no font has the character
    std::uint8_t font = 0;      // which of the document's fonts draws it
    std::uint16_t advance = 0;  // in thousandths of the font size

    bool operator==(const Glyph&) const = default;
};

using GlyphLine = std::vector<Glyph>;

// The width of glyphs in thousandths of the font size.
std::uint64_t Advance(std::span<const Glyph> glyphs);

// The glyphs broken into lines of at most maxUnits (thousandths of the font size). A '\n' ends a
// line. A line breaks after spaces (which it drops at its end; but not between a number and its unit
// "°C" or "%"), after a '-' or '/' inside a word,
// and before or after a Chinese, Japanese or Korean character (but not before closing punctuation
// nor after opening punctuation); a word longer than a whole line breaks where it must. Spaces
// never push a line over the width.
//
// At most maxLines lines are kept (at least one). When there was more, or when `cut` says the text
// had been cut before, the last line ends with `mark` (dropping what does not fit beside it), so
// the reader sees that something is missing.
std::vector<GlyphLine> WrapGlyphs(std::span<const Glyph> text, std::uint64_t maxUnits, std::size_t maxLines, bool cut,
                                  std::span<const Glyph> mark);

}  // namespace report
