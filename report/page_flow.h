// Text and tables flowing down A4 pages: wrapped to their width, cut with a mark where they are
// absurdly long, continued on a new page where the page is full (a table repeats its header row
// there). The certificate's content is written through this; the pages' footers are drawn once
// their count is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/pdf_document.h"

namespace report {

// Page margins and the text area, in points.
inline constexpr double MARGIN_LEFT = 56.7;  // 20 mm
inline constexpr double MARGIN_RIGHT = 56.7;
inline constexpr double MARGIN_TOP = 56.7;
inline constexpr double MARGIN_BOTTOM = 62.0;  // the footer sits below it
inline constexpr double TEXT_WIDTH = PAGE_WIDTH - MARGIN_LEFT - MARGIN_RIGHT;

struct TextStyle {
    double size = 9.5;
    Weight weight = Weight::Regular;
};

// How much of a text is shown at most: code points read, and lines drawn; and whether its own line
// ends start new lines (notes, descriptions) or are spaces (a tag, a name, a table cell).
struct TextLimits {
    std::size_t codePoints = 2000;
    std::size_t lines = 8;
    bool lineEnds = false;
};

enum class Align { Left, Right };

struct Column {
    std::string title;
    double width = 0;
    Align align = Align::Left;
};

class PageFlow {
public:
    explicit PageFlow(PdfDocument& doc);

    // The lines a UTF-8 text takes at this width: wrapped, cut with a visible mark beyond the limits.
    // `mark` is what ends a cut text.
    std::vector<GlyphLine> Lines(std::string_view utf8, const TextStyle& style, double width, const TextLimits& limits,
                                 std::u32string_view mark = U" … [cut]");

    // Line by line down the page, onto the next page where it is full; from `indent`, after an
    // optional bullet hanging in front of the first line.
    void Paragraph(std::string_view utf8, const TextStyle& style, const TextLimits& limits, double indent = 0,
                   std::u32string_view bullet = {});
    void DrawLines(const std::vector<GlyphLine>& lines, const TextStyle& style, double x);

    // A section's title, never left alone at the foot of a page.
    void Heading(std::string_view utf8);

    // A label and its value beside it.
    void Field(std::string_view label, std::string_view value, const TextLimits& limits);

    // A table of single-line cells (a cell too long wraps, then is cut with "…") under an optional
    // caption; a row that does not fit goes onto a new page, under `continued` and the header row.
    void Table(std::string_view caption, std::string_view continued, const std::vector<Column>& columns,
               const std::vector<std::vector<std::string>>& rows);

    void Space(double points);
    // A new page unless `height` still fits on this one.
    void KeepTogether(double height);

    [[nodiscard]] double Y() const { return y_; }
    void MoveDown(double points) { y_ -= points; }
    [[nodiscard]] HPDF_Page Page() const { return pages_.empty() ? nullptr : pages_.back(); }
    [[nodiscard]] const std::vector<HPDF_Page>& Pages() const { return pages_; }
    PdfDocument& Doc() { return doc_; }

    static double LineHeight(const TextStyle& style) { return style.size * 1.3; }
    // The baseline of a line whose box starts at `top`.
    static double Baseline(double top, const TextStyle& style) { return top - style.size * 0.98; }
    static std::uint64_t Units(double width, const TextStyle& style);
    static double Width(const GlyphLine& line, const TextStyle& style);

private:
    void NewPage();
    [[nodiscard]] bool Fits(double height) const { return y_ - height >= MARGIN_BOTTOM; }
    void DrawTableHeader(const std::vector<Column>& columns, const std::vector<std::vector<GlyphLine>>& titles,
                         double height);

    PdfDocument& doc_;
    std::vector<HPDF_Page> pages_;
    double y_ = 0;  // the top of the next line, from the page's foot
};

}  // namespace report
