/*
 * Lays out UTF-8 text as aligned lines, counting terminal columns instead of bytes or code points.
 * Table::Add cleans and shortens each cell as it arrives, and Table::Lines later measures the
 * header and all rows before it pads them. Cutting and padding both rest on CharacterWidth, which
 * looks a code point up in two range tables, so a change to those tables moves both in step.
 */
#include "cli/table_output.h"

#include <algorithm>
#include <array>
#include <utility>

#include "report/utf8.h"

namespace cli {

namespace {

// The widest cell: a description or a location longer than this is cut, so that a line still fits
// a wide terminal.
constexpr std::size_t kMaxCell = 48;
// Three bytes but counted as one column, the column CellText keeps free when it cuts.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
constexpr std::size_t kGap = 2;

// Both ends belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian wide (W) and full-width (F) characters: the blocks a terminal gives two columns.
constexpr std::array<Range, 19> kWide = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
}};

// Combining marks (nonspacing and enclosing) and the characters that draw nothing: zero columns.
constexpr std::array<Range, 27> kZero = {{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
}};

// Finds the first range that starts after `c`; only the one before it can hold `c`. This works
// only while a table is sorted and its ranges do not overlap. For U+0301 in kZero the search stops
// at 0x0483, and the range before, 0x0300 to 0x036F, holds it.
template <std::size_t N>
bool In(const std::array<Range, N>& ranges, char32_t c) {
    const auto found = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](char32_t value, const Range& range) { return value < range.first; });
    return found != ranges.begin() && c <= std::prev(found)->last;
}

}  // namespace

int CharacterWidth(char32_t codePoint) {
    // Zero width must be tested first: U+3099 and U+302A to U+302F also lie inside ranges of kWide
    // and would otherwise count as two columns.
    if (In(kZero, codePoint)) {
        return 0;
    }
    return In(kWide, codePoint) ? 2 : 1;
}

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (const char32_t c : report::DecodeUtf8(utf8, utf8.size()).text) {
        width += static_cast<std::size_t>(CharacterWidth(c));
    }
    return width;
}

std::string CellText(std::string_view utf8, std::size_t maxWidth) {
    std::u32string text = report::DecodeUtf8(utf8, utf8.size()).text;
    std::u32string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // Only the carriage return is dropped; the line feed after it becomes the space. A lone
        // carriage return becomes a space itself.
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            continue;  // a Windows line end is one space
        }
        // Keeps a cell on one line and stops an escape character in stored text from steering the
        // terminal.
        shown += c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? U' ' : c;
    }
    std::size_t width = 0;
    for (const char32_t c : shown) {
        width += static_cast<std::size_t>(CharacterWidth(c));
    }
    if (width <= maxWidth) {
        return report::EncodeUtf8(shown);
    }
    std::string cell;
    width = 0;
    for (const char32_t c : shown) {
        const auto w = static_cast<std::size_t>(CharacterWidth(c));
        // The 1 is the ellipsis. With maxWidth 5, three two-column characters need 6: two are kept
        // (2 + 2 + 1 = 5) and the third would make 7. With maxWidth 4 only one fits, so a cut cell
        // can end up a column short.
        if (width + w + 1 > maxWidth) {
            break;
        }
        report::AppendUtf8(cell, c);
        width += w;
    }
    return cell + std::string(kEllipsis);
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::Add(std::vector<std::string> cells) {
    // Gives every row as many cells as the header: missing ones become empty, extra ones are
    // dropped. Lines relies on this when it indexes `widths` by cell.
    cells.resize(headers_.size());
    for (std::string& cell : cells) {
        cell = CellText(cell, kMaxCell);
    }
    rows_.push_back(std::move(cells));
}

std::vector<std::string> Table::Lines() const {
    std::vector<std::size_t> widths(headers_.size(), 0);
    const auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
        }
    };
    measure(headers_);
    for (const auto& row : rows_) {
        measure(row);
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += cells[i];
            if (i + 1 < cells.size()) {
                // Cannot go below zero, since the column width is the largest of its cells. A cell
                // of 4 in a column of 6 gets 6 - 4 + 2 = 4 spaces.
                text += std::string(widths[i] - DisplayWidth(cells[i]) + kGap, ' ');
            }
        }
        // The last cell gets no padding, but when it is empty, the padding of the cell before it
        // would be left at the end.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    };
    std::vector<std::string> lines;
    lines.reserve(rows_.size() + 1);
    lines.push_back(line(headers_));
    for (const auto& row : rows_) {
        lines.push_back(line(row));
    }
    return lines;
}

}  // namespace cli
