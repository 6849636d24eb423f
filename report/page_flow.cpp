/*
 * Places text, fields and tables at a cursor, y_, that starts below the top margin and falls
 * toward the foot of the page. Text passes through Lines (decode, normalize, shape, wrap), and the
 * number of lines gives the height that decides whether a new page is needed before drawing.
 * Drawing goes to the newest page, so a block that must stay whole reserves its height first. Once
 * the document has failed, no page is added.
 */
#include "report/page_flow.h"

#include <algorithm>
#include <cmath>

#include "report/certificate.h"
#include "report/utf8.h"

namespace report {

namespace {

constexpr TextStyle kHeading{11.0, Weight::Bold};
constexpr TextStyle kLabel{9.0, Weight::Bold};
constexpr TextStyle kValue{9.5, Weight::Regular};
constexpr TextStyle kCaption{9.5, Weight::Bold};
constexpr TextStyle kHeader{8.0, Weight::Bold};
constexpr TextStyle kCell{8.5, Weight::Regular};
constexpr double kLabelWidth = 150.0;
constexpr double kCellPadding = 3.0;
constexpr double kHeaderGray = 0.88;
constexpr double kRuleGray = 0.6;
constexpr double kRuleWidth = 0.4;
constexpr TextLimits kHeaderLimits{200, 3};
// Four lines at most keep a row low: 4 * 11.05 + 2 * 3 = 50.2 points.
constexpr TextLimits kCellLimits{2000, 4};
constexpr TextLimits kLabelLimits{200, 3};
// Room for what follows a heading: a table's caption, header row and first row.
constexpr int kLinesKeptWithHeading = 6;

}  // namespace

// Opens the first page at once, so that drawing can start without a check for one.
PageFlow::PageFlow(PdfDocument& doc) : doc_(doc) {
    NewPage();
}

// Rounded down, so a wrapped line does not exceed the width: 150 points at size 9 give 16666
// units. A negative width becomes 0 first, since converting a negative double to an unsigned type
// is undefined.
std::uint64_t PageFlow::Units(double width, const TextStyle& style) {
    return static_cast<std::uint64_t>(std::max(0.0, std::floor(width * 1000.0 / style.size)));
}

double PageFlow::Width(const GlyphLine& line, const TextStyle& style) {
    return static_cast<double>(Advance(line)) * style.size / 1000.0;
}

void PageFlow::NewPage() {
    if (doc_.Failed()) {
        return;
    }
    // The limit fails the whole document instead of leaving out the remaining content.
    if (pages_.size() >= static_cast<std::size_t>(MAX_CERTIFICATE_PAGES)) {
        doc_.Fail("The certificate would run to more than " + std::to_string(MAX_CERTIFICATE_PAGES) +
                  " pages: the job holds too much to print.");
        return;
    }
    HPDF_Page page = doc_.AddPage();
    if (page != nullptr) {
        pages_.push_back(page);
    }
    y_ = PAGE_HEIGHT - MARGIN_TOP;
}

void PageFlow::Space(double points) {
    y_ -= points;
}

// A height larger than a page still takes just one new page.
void PageFlow::KeepTogether(double height) {
    if (!Fits(height)) {
        NewPage();
    }
}

std::vector<GlyphLine> PageFlow::Lines(std::string_view utf8, const TextStyle& style, double width,
                                       const TextLimits& limits, std::u32string_view mark) {
    // The code point limit applies before shaping and wrapping, so an enormous text costs little.
    // decoded.cut then brings the mark in even when the part that was kept fits its lines.
    const DecodedText decoded = DecodeUtf8(utf8, limits.codePoints);
    const GlyphLine glyphs = doc_.Shape(NormalizeForDrawing(decoded.text, !limits.lineEnds), style.weight);
    const GlyphLine markGlyphs = doc_.Shape(mark, style.weight);
    return WrapGlyphs(glyphs, Units(width, style), limits.lines, decoded.cut, markGlyphs);
}

void PageFlow::DrawLines(const std::vector<GlyphLine>& lines, const TextStyle& style, double x) {
    const double height = LineHeight(style);
    for (const GlyphLine& line : lines) {
        if (doc_.Failed()) {
            return;
        }
        // Checked for each line, so a long paragraph may be split between pages.
        if (!Fits(height)) {
            NewPage();
        }
        doc_.DrawGlyphs(Page(), x, Baseline(y_, style), style.size, line);
        y_ -= height;
    }
}

void PageFlow::Paragraph(std::string_view utf8, const TextStyle& style, const TextLimits& limits, double indent,
                         std::u32string_view bullet) {
    double bulletWidth = 0;
    GlyphLine bulletGlyphs;
    if (!bullet.empty()) {
        bulletGlyphs = doc_.Shape(bullet, style.weight);
        // The gap after the bullet grows with the font: 3.8 points at size 9.5.
        bulletWidth = Width(bulletGlyphs, style) + style.size * 0.4;
    }
    const double x = MARGIN_LEFT + indent + bulletWidth;
    // The width shrinks by as much as x moves right, so the right edge stays at the margin.
    const std::vector<GlyphLine> lines = Lines(utf8, style, TEXT_WIDTH - indent - bulletWidth, limits);
    if (!bulletGlyphs.empty() && !lines.empty()) {
        // Reserves the first line before the bullet is drawn. Drawing the bullet leaves y_ alone,
        // so DrawLines finds the same room and puts its first line beside it.
        KeepTogether(LineHeight(style));
        doc_.DrawGlyphs(Page(), MARGIN_LEFT + indent, Baseline(y_, style), style.size, bulletGlyphs);
    }
    DrawLines(lines, style, x);
}

void PageFlow::Heading(std::string_view utf8) {
    const std::vector<GlyphLine> lines = Lines(utf8, kHeading, TEXT_WIDTH, kLabelLimits);
    Space(kHeading.size * 0.9);
    // A one-line heading asks for 14.3 + 6 * 12.35 = 88.4 points. If that forces a new page, the
    // space added above is lost, as the cursor restarts at the top.
    KeepTogether(LineHeight(kHeading) * static_cast<double>(lines.size()) + kLinesKeptWithHeading * LineHeight(kValue));
    DrawLines(lines, kHeading, MARGIN_LEFT);
    Space(kHeading.size * 0.2);
}

void PageFlow::Field(std::string_view label, std::string_view value, const TextLimits& limits) {
    const double gap = 6.0;
    const std::vector<GlyphLine> labelLines = Lines(label, kLabel, kLabelWidth - gap, kLabelLimits);
    const std::vector<GlyphLine> valueLines = Lines(value, kValue, TEXT_WIDTH - kLabelWidth, limits);
    // Both columns step by the value's line height, so label and value lines share baselines
    // although the label's font is smaller.
    const double lineHeight = LineHeight(kValue);
    // The taller column sets the height, and a field with no text still takes one line.
    const double height =
        lineHeight * static_cast<double>(std::max<std::size_t>(std::max(labelLines.size(), valueLines.size()), 1));
    // The two loops below draw without looking at the page's foot, so the room for the whole field
    // is reserved here.
    KeepTogether(height);
    double top = y_;
    for (const GlyphLine& line : labelLines) {
        doc_.DrawGlyphs(Page(), MARGIN_LEFT, Baseline(top, kValue), kLabel.size, line);
        top -= lineHeight;
    }
    top = y_;
    for (const GlyphLine& line : valueLines) {
        doc_.DrawGlyphs(Page(), MARGIN_LEFT + kLabelWidth, Baseline(top, kValue), kValue.size, line);
        top -= lineHeight;
    }
    y_ -= height;
}

// Needs the room to be there already: Table reserves it with the caption at the start, and on
// later pages calls this near the top.
void PageFlow::DrawTableHeader(const std::vector<Column>& columns, const std::vector<std::vector<GlyphLine>>& titles,
                               double height) {
    double x = MARGIN_LEFT;
    double total = 0;
    for (const Column& column : columns) {
        total += column.width;
    }
    // The rectangle is given by its lower left corner, and is filled first so that the titles lie
    // on top of it.
    doc_.FillRectangle(Page(), x, y_ - height, total, height, kHeaderGray);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double top = y_ - kCellPadding;
        for (const GlyphLine& line : titles[c]) {
            const double left = columns[c].align == Align::Right
                                    ? x + columns[c].width - kCellPadding - Width(line, kHeader)
                                    : x + kCellPadding;
            doc_.DrawGlyphs(Page(), left, Baseline(top, kHeader), kHeader.size, line);
            top -= LineHeight(kHeader);
        }
        x += columns[c].width;
    }
    y_ -= height;
}

void PageFlow::Table(std::string_view caption, std::string_view continued, const std::vector<Column>& columns,
                     const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<GlyphLine>> titles;
    // Starts at one so that a header with empty titles keeps its height.
    std::size_t titleLines = 1;
    double total = 0;
    for (const Column& column : columns) {
        // Titles are wrapped once and reused on each page the table reaches. The padding is taken
        // off both sides of the column.
        titles.push_back(Lines(column.title, kHeader, column.width - 2 * kCellPadding, kHeaderLimits, U"…"));
        titleLines = std::max(titleLines, titles.back().size());
        total += column.width;
    }
    const double headerHeight = static_cast<double>(titleLines) * LineHeight(kHeader) + 2 * kCellPadding;
    const std::vector<GlyphLine> captionLines = Lines(caption, kCaption, TEXT_WIDTH, kLabelLimits);
    const std::vector<GlyphLine> continuedLines = Lines(continued, kCaption, TEXT_WIDTH, kLabelLimits);
    const double captionHeight = static_cast<double>(captionLines.size()) * LineHeight(kCaption);

    // A row shorter than the columns is filled up with empty cells; cells beyond the last column
    // are not drawn.
    const auto rowCells = [&](const std::vector<std::string>& row) {
        std::vector<std::vector<GlyphLine>> cells;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            cells.push_back(Lines(c < row.size() ? row[c] : std::string(), kCell, columns[c].width - 2 * kCellPadding,
                                  kCellLimits, U"…"));
        }
        return cells;
    };
    const auto rowHeight = [&](const std::vector<std::vector<GlyphLine>>& cells) {
        std::size_t lines = 1;
        for (const auto& cell : cells) {
            lines = std::max(lines, cell.size());
        }
        return static_cast<double>(lines) * LineHeight(kCell) + 2 * kCellPadding;
    };

    // The first row is wrapped ahead because its height counts in the room reserved next: caption,
    // header and first row stay on one page.
    std::vector<std::vector<GlyphLine>> cells =
        rows.empty() ? std::vector<std::vector<GlyphLine>>() : rowCells(rows[0]);
    KeepTogether(captionHeight + headerHeight + (rows.empty() ? 0.0 : rowHeight(cells)));
    DrawLines(captionLines, kCaption, MARGIN_LEFT);
    DrawTableHeader(columns, titles, headerHeight);
    for (std::size_t r = 0; r < rows.size() && !doc_.Failed(); ++r) {
        if (r > 0) {
            cells = rowCells(rows[r]);
        }
        const double height = rowHeight(cells);
        // A row moves to the next page whole. y_ changes only after all its cells are drawn, so
        // each cell starts from the same top.
        if (!Fits(height)) {
            NewPage();
            DrawLines(continuedLines, kCaption, MARGIN_LEFT);
            DrawTableHeader(columns, titles, headerHeight);
        }
        double x = MARGIN_LEFT;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            double top = y_ - kCellPadding;
            for (const GlyphLine& line : cells[c]) {
                const double left = columns[c].align == Align::Right
                                        ? x + columns[c].width - kCellPadding - Width(line, kCell)
                                        : x + kCellPadding;
                doc_.DrawGlyphs(Page(), left, Baseline(top, kCell), kCell.size, line);
                top -= LineHeight(kCell);
            }
            x += columns[c].width;
        }
        y_ -= height;
        doc_.DrawLine(Page(), MARGIN_LEFT, y_, MARGIN_LEFT + total, y_, kRuleWidth, kRuleGray);
    }
}

}  // namespace report
