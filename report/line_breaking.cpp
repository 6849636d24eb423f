/*
 * Splits measured glyphs into lines in one greedy pass. WrapGlyphs adds up advances, remembers the
 * latest place where BreakBefore allows a break, and cuts there once a visible glyph overruns the
 * width. Widths stay whole numbers of thousandths of the font size, so no rounding builds up. If
 * lines run out, or the caller had already cut the text, the last line is shortened until the mark
 * fits beside it.
 */
#include "report/line_breaking.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace report {

namespace {

// Characters of scripts written without spaces, where a line may break between any two.
bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

bool Closing(char32_t c) {
    constexpr std::u32string_view kClosing = U".,;:!?)]}%，。、：；！？）」』】〉》〕］｝”’";
    return kClosing.find(c) != std::u32string_view::npos;
}

bool Opening(char32_t c) {
    constexpr std::u32string_view kOpening = U"([{（「『【〈《〔［｛“‘";
    return kOpening.find(c) != std::u32string_view::npos;
}

// May a line end before text[k] (k > 0)?
bool BreakBefore(std::span<const Glyph> text, std::size_t k) {
    const char32_t previous = text[k - 1].codePoint;
    const char32_t current = text[k].codePoint;
    // Spaces stay with the line before them, where emit drops them, so no new line starts with the
    // space that separated two words.
    if (current == U' ') {
        return false;
    }
    if (previous == U' ') {
        // A unit stays with its number: "0.50 °C", "0.500 %".
        const bool unit = current == U'°' || current == U'%';
        // In "0.50 °C" the '°' follows a space and a '0', so this gives false; in "in °C" the 'n'
        // before the space lets the line break.
        return !(unit && k >= 2 && text[k - 2].codePoint >= U'0' && text[k - 2].codePoint <= U'9');
    }
    // "TT-101-A" and "a/b" may break after the mark, but "-0.5" keeps its sign.
    if ((previous == U'-' || previous == U'/') && k >= 2 && text[k - 2].codePoint != U' ') {
        return true;
    }
    if (Closing(current) || Opening(previous)) {
        return false;
    }
    return Wide(current) || Wide(previous);
}

}  // namespace

std::uint64_t Advance(std::span<const Glyph> glyphs) {
    return std::accumulate(glyphs.begin(), glyphs.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const Glyph& g) { return sum + g.advance; });
}

std::vector<GlyphLine> WrapGlyphs(std::span<const Glyph> text, std::uint64_t maxUnits, std::size_t maxLines, bool cut,
                                  std::span<const Glyph> mark) {
    // At least one line is needed to carry the mark.
    maxLines = std::max<std::size_t>(maxLines, 1);
    // Trailing blank lines and spaces would only count against the lines allowed.
    while (!text.empty() && (text.back().codePoint == U' ' || text.back().codePoint == U'\n')) {
        text = text.first(text.size() - 1);
    }
    std::vector<GlyphLine> lines;
    bool more = false;
    std::size_t start = 0;
    const auto emit = [&](std::size_t end) {
        // A refused line sets `more`, which ends the scan and later brings in the mark.
        if (lines.size() == maxLines) {
            more = true;
            return false;
        }
        while (end > start && text[end - 1].codePoint == U' ') {
            --end;
        }
        lines.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(start),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    };

    std::uint64_t width = 0;
    std::size_t lastBreak = 0;  // 0: none on this line (a line never breaks before its first glyph)
    for (std::size_t k = 0; k < text.size() && !more; ++k) {
        if (text[k].codePoint == U'\n') {
            if (emit(k)) {
                start = k + 1;
                width = 0;
                lastBreak = 0;
            }
            continue;
        }
        // Noted before the width test, so a break right in front of the overrunning glyph can be
        // used for it.
        if (k > start && BreakBefore(text, k)) {
            lastBreak = k;
        }
        width += text[k].advance;
        if (text[k].codePoint == U' ') {
            continue;
        }
        // Repeats because what moves down may itself be too wide. With 1000 units and two glyphs
        // of 600, the second makes 1200: the first is emitted alone and the width becomes 600. A
        // single glyph wider than the line is kept, as k > start fails.
        while (width > maxUnits && k > start) {
            const std::size_t end = lastBreak > start ? lastBreak : k;
            if (!emit(end)) {
                break;
            }
            start = end;
            lastBreak = 0;
            width = Advance(text.subspan(start, k + 1 - start));
        }
    }
    if (!more && start < text.size()) {
        emit(text.size());
    }

    if (more || cut) {
        if (lines.empty()) {
            lines.emplace_back();
        }
        GlyphLine& last = lines.back();
        const std::uint64_t markWidth = Advance(mark);
        // A mark wider than the line empties it and then stands alone.
        while (!last.empty() && (Advance(last) + markWidth > maxUnits || last.back().codePoint == U' ')) {
            last.pop_back();
        }
        last.insert(last.end(), mark.begin(), mark.end());
    }
    return lines;
}

}  // namespace report
