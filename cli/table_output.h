// Tables on standard output for a person at a terminal: a header, then one line per row, each column
// as wide as its widest cell as a terminal shows it (a CJK character takes two columns, a combining
// mark none), so that the columns line up in Chinese as in English. A script takes --json instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// How many columns a terminal gives the code point: 2 for East Asian wide and full-width characters,
// 0 for combining marks and characters that draw nothing (zero-width joiners, variation selectors),
// 1 for the rest.
int CharacterWidth(char32_t codePoint);

// The width of UTF-8 text on a terminal; a byte that is not UTF-8 counts as the U+FFFD shown for it.
std::size_t DisplayWidth(std::string_view utf8);

// The text as one cell: line ends, tabs and other control characters become spaces, and a text wider
// than `maxWidth` is cut and ends with "…".
std::string CellText(std::string_view utf8, std::size_t maxWidth);

class Table {
public:
    explicit Table(std::vector<std::string> headers);
    void Add(std::vector<std::string> cells);
    [[nodiscard]] bool Empty() const { return rows_.empty(); }
    // The lines, each without its line end and without spaces after its last cell.
    [[nodiscard]] std::vector<std::string> Lines() const;

private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace cli
