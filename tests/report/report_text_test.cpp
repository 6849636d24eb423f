// The certificate's text handling without a PDF: UTF-8 as typed, line breaking and cutting, and the
// fix-up of libharu's composite glyphs on a glyph table made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/certificate.h"
#include "report/composite_glyphs.h"
#include "report/line_breaking.h"
#include "report/utf8.h"

namespace {

using report::Glyph;
using report::GlyphLine;

TEST(Utf8, DecodesAndMarksWhatIsNotUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string text;
    };
    const std::vector<Case> cases = {
        {"ascii", "TT-101", U"TT-101"},
        {"two, three and four bytes", "\xC2\xB0\x43 \xE6\xB8\xA9 \xF0\x9F\x98\x80", U"°C 温 😀"},
        {"stray continuation byte", "a\x80z", U"a\uFFFDz"},
        {"truncated at the end", "a\xE6\xB8", U"a\uFFFD"},
        {"truncated before a letter", "\xE6\xB8z", U"\uFFFDz"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"NUL kept as a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const Case& c : cases) {
        const report::DecodedText decoded = report::DecodeUtf8(c.bytes, 100);
        EXPECT_EQ(decoded.text, c.text) << c.name;
        EXPECT_FALSE(decoded.cut) << c.name;
    }
    const report::DecodedText cut = report::DecodeUtf8("温度变送器", 2);
    EXPECT_EQ(cut.text, U"温度");
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(report::EncodeUtf8(U"°C 温 😀"), "\xC2\xB0\x43 \xE6\xB8\xA9 \xF0\x9F\x98\x80");
}

TEST(Utf8, NormalizesLineEndsAndDropsInvisibleMarks) {
    EXPECT_EQ(report::NormalizeForDrawing(U"a\r\nb\rc\nd\te", false), U"a\nb\nc\nd e");
    EXPECT_EQ(report::NormalizeForDrawing(U"a\r\nb\tc", true), U"a b c");
    EXPECT_EQ(report::NormalizeForDrawing(U"\uFEFFzero\u200Bwidth\u00AD\u200F❤\uFE0F", true), U"zerowidth❤");
    for (const char32_t c : {U'\0', U'\x07', U'\x7F', U'\x85', char32_t{0xD800}, U'\uFFFF', U'\uFDD0'}) {
        EXPECT_TRUE(report::IsControlOrInvalid(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U'\n', U' ', U'°', U'温', U'\uFFFD', U'😀'}) {
        EXPECT_FALSE(report::IsControlOrInvalid(c)) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(report::CodePointName(U'°'), "U+00B0");
    EXPECT_EQ(report::CodePointName(U'😀'), "U+1F600");
}

// Every glyph 10 units wide: a line of maxUnits 100 holds 10 of them.
GlyphLine Glyphs(std::u32string_view text) {
    GlyphLine glyphs;
    for (const char32_t c : text) {
        glyphs.push_back({c, 0, static_cast<std::uint16_t>(c == U'\n' ? 0 : 10)});
    }
    return glyphs;
}

std::vector<std::u32string> Text(const std::vector<GlyphLine>& lines) {
    std::vector<std::u32string> text;
    for (const GlyphLine& line : lines) {
        text.emplace_back();
        for (const Glyph& g : line) {
            text.back() += g.codePoint;
        }
    }
    return text;
}

TEST(LineBreaking, BreaksWhereAReaderExpects) {
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<std::u32string> lines;
    };
    const std::vector<Case> cases = {
        {"fits", U"short text", {U"short text"}},
        {"at a space, dropped", U"first line second", {U"first line", U"second"}},
        {"spaces never push over", U"ten chars!     next", {U"ten chars!", U"next"}},
        {"after a hyphen inside a word", U"TT-101-ABCDEF", {U"TT-101-", U"ABCDEF"}},
        {"not after a leading minus", U"abcdefgh -12345", {U"abcdefgh", U"-12345"}},
        {"a unit stays with its number", U"limit 0.50 °C", {U"limit", U"0.50 °C"}},
        {"a % too", U"span 0.500 %", {U"span", U"0.500 %"}},
        {"but a lone ° may start a line", U"abcdefghi °C", {U"abcdefghi", U"°C"}},
        {"a word longer than a line", U"ABCDEFGHIJKLMNOPQRSTUVWXY", {U"ABCDEFGHIJ", U"KLMNOPQRST", U"UVWXY"}},
        {"between Chinese characters", U"温度变送器校准证书温度变送器", {U"温度变送器校准证书温", U"度变送器"}},
        {"not before closing punctuation", U"温度变送器校准证书温。度", {U"温度变送器校准证书", U"温。度"}},
        {"Latin word before Chinese", U"Sensor 温度变送器校准", {U"Sensor 温度变", U"送器校准"}},
        {"line ends kept, blank lines too", U"a\n\nb", {U"a", U"", U"b"}},
        {"trailing blank lines dropped", U"a\n\n  \n", {U"a"}},
        {"empty", U"", {}},
    };
    for (const Case& c : cases) {
        const GlyphLine text = Glyphs(c.text);
        EXPECT_EQ(Text(report::WrapGlyphs(text, 100, 10, false, {})), c.lines) << c.name;
    }
}

TEST(LineBreaking, CutTextEndsWithTheMark) {
    const GlyphLine mark = Glyphs(U"…[cut]");  // 60 units
    // More lines than allowed: the last one kept makes room for the mark.
    EXPECT_EQ(Text(report::WrapGlyphs(Glyphs(U"aaaa bbbb cccc dddd eeee ffff"), 100, 2, false, mark)),
              (std::vector<std::u32string>{U"aaaa bbbb", U"cccc…[cut]"}));
    EXPECT_EQ(Text(report::WrapGlyphs(Glyphs(U"abcdefghijklmnopqrstuvwxyz"), 100, 1, false, mark)),
              (std::vector<std::u32string>{U"abcd…[cut]"}));
    // Cut before (too many characters read): marked although it fits.
    EXPECT_EQ(Text(report::WrapGlyphs(Glyphs(U"abc"), 100, 3, true, mark)),
              (std::vector<std::u32string>{U"abc…[cut]"}));
    EXPECT_EQ(Text(report::WrapGlyphs(Glyphs(U""), 100, 3, true, mark)), (std::vector<std::u32string>{U"…[cut]"}));
    // Within the limits: no mark.
    EXPECT_EQ(Text(report::WrapGlyphs(Glyphs(U"aaaa bbbb"), 100, 1, false, mark)),
              (std::vector<std::u32string>{U"aaaa bbbb"}));
    // A long text is not broken into lines beyond the limit (a million glyphs, two lines).
    const GlyphLine huge(1000000, Glyph{U'x', 0, 10});
    const std::vector<GlyphLine> lines = report::WrapGlyphs(huge, 100, 2, false, mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(report::Advance(lines[1]), 100u);
}

// A glyph table of 40,002 glyphs, long 'loca' offsets, 'glyf' after 4 bytes of something else.
// Glyph 2 is a composite of 40,000 (beyond libharu's signed 16 bits), 3 (itself a composite of 5)
// and 1, each part's entry of another length; glyph 40,001 is a composite cut short by the file's end.
struct FontBuilder {
    std::vector<unsigned char> font = {0, 0, 0, 0};
    std::vector<std::uint32_t> locations;

    void U16(unsigned value) {
        font.push_back(static_cast<unsigned char>(value >> 8U));
        font.push_back(static_cast<unsigned char>(value & 0xFFU));
    }
    void Header(unsigned contours) {
        U16(contours);
        for (int i = 0; i < 4; ++i) {
            U16(0);
        }
    }
    // Glyphs before `glyph` that were not written are empty.
    void Start(std::size_t glyph) {
        while (locations.size() <= glyph) {
            locations.push_back(static_cast<std::uint32_t>(font.size() - 4));
        }
    }
    void Simple(std::size_t glyph) {
        Start(glyph);
        Header(1);
        U16(0);
    }
};

TEST(CompositeGlyphs, MarksEveryPartAtAnyDepth) {
    constexpr unsigned kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXyScale = 0x0040, kTwoByTwo = 0x0080;
    FontBuilder b;
    b.Simple(1);
    b.Start(2);
    b.Header(0xFFFF);
    b.U16(kWords | kMore), b.U16(40000), b.U16(0), b.U16(0);   // arguments as words
    b.U16(kScale | kMore), b.U16(3), b.U16(0), b.U16(0x4000);  // bytes, one scale
    b.U16(kTwoByTwo), b.U16(1), b.U16(0);                      // bytes, a 2x2 matrix
    b.U16(0x4000), b.U16(0), b.U16(0), b.U16(0x4000);
    b.Start(3);
    b.Header(0xFFFF);
    b.U16(kXyScale), b.U16(5), b.U16(0), b.U16(0x4000), b.U16(0x4000);
    b.Simple(5);
    b.Simple(40000);
    b.Start(40001);
    b.Header(0xFFFF);
    b.U16(kMore), b.font.push_back(0);  // glyph 40001: its one entry is cut short by the end of the file
    b.Start(40002);
    b.locations.back() += 64;

    std::vector<unsigned char> used(40002, 0);
    used[2] = 1;
    used[40001] = 1;
    report::MarkCompositeParts(report::GlyphTable{b.font, 4, b.locations, 1}, used);
    std::vector<std::size_t> marked;
    for (std::size_t g = 0; g < used.size(); ++g) {
        if (used[g] != 0) {
            marked.push_back(g);
        }
    }
    EXPECT_EQ(marked, (std::vector<std::size_t>{1, 2, 3, 5, 40000, 40001})) << "an entry cut short is not read";
}

TEST(CompositeGlyphs, ShortOffsetsCountTwoBytes) {
    FontBuilder b;
    b.Simple(1);
    b.Start(2);
    b.Header(0xFFFF);
    b.U16(0), b.U16(1), b.U16(0);
    b.Start(3);
    std::vector<std::uint32_t> halves;
    for (const std::uint32_t at : b.locations) {
        halves.push_back(at / 2);  // every glyph above is an even number of bytes long
    }
    std::vector<unsigned char> used = {0, 0, 1};
    report::MarkCompositeParts(report::GlyphTable{b.font, 4, halves, 2}, used);
    EXPECT_EQ(used, (std::vector<unsigned char>{0, 1, 1}));
}

TEST(MissingCharacters, SaysWhichInWords) {
    EXPECT_EQ(report::MissingCharactersText({}), "");
    EXPECT_EQ(report::MissingCharactersText({U'\x07', U'😀'}),
              "2 characters could not be drawn with the fonts at hand and show as \xEF\xBF\xBD: U+0007, U+1F600 😀.");
    const std::vector<char32_t> many(25, U'😀');
    EXPECT_NE(report::MissingCharactersText(many).find("and 5 more."), std::string::npos);
}

}  // namespace
