/*
 * Marks the parts of used composite glyphs, so that libharu embeds them along with the glyphs
 * themselves. The overload for a libharu font checks that it is an embedded TrueType font, views
 * the library's own tables as a GlyphTable without copying them, and hands them to the other
 * overload. That one follows a list of pending glyphs to their parts until none is left. The flags
 * it sets are libharu's own, which is how the marks reach the saved file.
 */
#include "report/composite_glyphs.h"

// The layout of a loaded font (libharu installs these headers with hpdf.h).
#include <hpdf_font.h>
#include <hpdf_fontdef.h>

#include <algorithm>
#include <vector>

namespace report {

namespace {

// The flags of a component of a composite glyph that say how long its entry is.
constexpr unsigned kArgsAreWords = 0x0001;
constexpr unsigned kScale = 0x0008;
constexpr unsigned kMoreComponents = 0x0020;
constexpr unsigned kXyScale = 0x0040;
constexpr unsigned kTwoByTwo = 0x0080;
constexpr std::size_t kGlyphHeader = 10;  // contour count and bounding box

}  // namespace

void MarkCompositeParts(const GlyphTable& table, std::span<unsigned char> used) {
    const std::span<const unsigned char> font = table.font;
    const auto u16 = [font](std::size_t at) -> unsigned {
        return at + 2 <= font.size() ? (static_cast<unsigned>(font[at]) << 8U) | font[at + 1] : 0U;
    };
    // The entry after a glyph's own marks its end, so there is one glyph fewer than entries. An
    // empty table is caught first, as size() - 1 would wrap round.
    const std::size_t glyphs = std::min(used.size(), table.locations.empty() ? 0 : table.locations.size() - 1);
    std::vector<std::size_t> pending;
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
        if (used[glyph] != 0) {
            pending.push_back(glyph);
        }
    }
    while (!pending.empty()) {
        const std::size_t glyph = pending.back();
        pending.pop_back();
        const std::size_t start = table.glyfOffset + std::size_t{table.locations[glyph]} * table.locationUnit;
        const std::size_t end =
            std::min(font.size(), table.glyfOffset + std::size_t{table.locations[glyph + 1]} * table.locationUnit);
        if (end <= start + kGlyphHeader || u16(start) != 0xFFFFU) {
            continue;  // empty, simple (a contour count of -1 marks a composite) or cut short
        }
        for (std::size_t at = start + kGlyphHeader; at + 4 <= end;) {
            const unsigned flags = u16(at);
            const unsigned part = u16(at + 2);
            // Marked before it is queued, so a glyph enters the list at most once and parts that
            // refer to each other in a circle still come to an end.
            if (part < glyphs && used[part] == 0) {
                used[part] = 1;
                pending.push_back(part);
            }
            // An entry is flags and index, then arguments, then an optional scale: word arguments
            // with a two-by-two matrix take 4 + 4 + 8 = 16 bytes.
            at += 4 + ((flags & kArgsAreWords) != 0 ? 4 : 2);
            at += (flags & kScale) != 0 ? 2 : (flags & kXyScale) != 0 ? 4 : (flags & kTwoByTwo) != 0 ? 8 : 0;
            if ((flags & kMoreComponents) == 0) {
                break;
            }
        }
    }
}

bool MarkCompositeParts(HPDF_Font font, std::span<const unsigned char> fontBytes) {
    if (font == nullptr || font->attr == nullptr) {
        return false;
    }
    const HPDF_FontDef def = static_cast<const HPDF_FontAttr_Rec*>(font->attr)->fontdef;
    if (def == nullptr || def->type != HPDF_FONTDEF_TYPE_TRUETYPE || def->attr == nullptr) {
        return false;
    }
    auto* tt = static_cast<HPDF_TTFontDefAttr_Rec*>(def->attr);
    if (tt->embedding == 0 || tt->glyph_tbl.offsets == nullptr || tt->glyph_tbl.flgs == nullptr) {
        return false;
    }
    const GlyphTable table{fontBytes, tt->glyph_tbl.base_offset,
                           std::span<const std::uint32_t>(tt->glyph_tbl.offsets, std::size_t{tt->num_glyphs} + 1),
                           tt->header.index_to_loc_format == 0 ? 2U : 1U};
    MarkCompositeParts(table, std::span<unsigned char>(tt->glyph_tbl.flgs, tt->num_glyphs));
    return true;
}

}  // namespace report
