// CSV for a spreadsheet (RFC 4180): cells separated by commas, lines ended by CR LF, a cell that holds
// a comma, a quote or a line end quoted with its quotes doubled, UTF-8. A cell that starts with = + -
// or @ (or a tab or CR) would be taken for a formula by a spreadsheet and run when the file is opened:
// such a cell gets a leading apostrophe, which the spreadsheet shows as text, as OWASP's advice on
// CSV injection recommends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string CsvCell(std::string_view text);
// The cells as one line, with its CR LF.
std::string CsvLine(const std::vector<std::string>& cells);

}  // namespace cli
