// Text as the certificate draws it: UTF-8 in, code points out, with everything that cannot be drawn
// as itself made visible rather than lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// U+FFFD, drawn for a byte that is not UTF-8 and for a character no font has.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct DecodedText {
    std::u32string text;
    bool cut = false;  // there was more than the limit
};

// The code points of UTF-8 text, at most maxCodePoints of them. Each maximal malformed sequence
// (a stray continuation byte, a truncated sequence, an overlong form, a surrogate, anything above
// U+10FFFF) becomes one U+FFFD, so nothing the technician typed silently disappears.
DecodedText DecodeUtf8(std::string_view utf8, std::size_t maxCodePoints);

void AppendUtf8(std::string& out, char32_t codePoint);
std::string EncodeUtf8(std::u32string_view text);

// Line ends as typed on either system ("\r\n", "\r") become '\n'; with singleLine they and tabs
// become spaces. Characters that only steer other text and draw nothing (zero-width spaces and
// joiners, direction marks, variation selectors, the byte order mark, the soft hyphen) are left out.
std::u32string NormalizeForDrawing(std::u32string_view text, bool singleLine);

// A code point that stands for no visible character of its own and must be shown as U+FFFD:
// control characters (C0 but '\n', DEL, C1), surrogates and noncharacters.
bool IsControlOrInvalid(char32_t codePoint);

// "U+00B0", "U+1F600".
std::string CodePointName(char32_t codePoint);

}  // namespace report
