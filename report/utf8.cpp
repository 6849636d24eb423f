/*
 * Turns UTF-8 bytes into code points and back, and tidies code points before they are drawn.
 * Decoding takes the sequence length and the allowed second bytes from the lead byte and puts
 * U+FFFD where the bytes break those rules, so bad input never fails the call. Controls and
 * noncharacters that are well-formed UTF-8 pass through it, hence the separate test for them. The
 * functions share no state.
 */
#include "report/utf8.h"

#include <array>
#include <cstdint>

namespace report {

namespace {

// The defaults are the full range of a continuation byte, so Lead names a range only for E0, ED,
// F0 and F4.
struct LeadByte {
    int length = 0;                  // 0: not a lead byte
    unsigned char secondLow = 0x80;  // the range the second byte must lie in
    unsigned char secondHigh = 0xBF;
};

// Which second bytes are allowed rules out overlong forms, surrogates and values above U+10FFFF.
LeadByte Lead(unsigned char byte) {
    if (byte < 0x80) {
        return {1};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {};
}

bool Ignorable(char32_t c) {
    return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

DecodedText DecodeUtf8(std::string_view utf8, std::size_t maxCodePoints) {
    DecodedText decoded;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Tested only while bytes remain, so text of exactly maxCodePoints is not marked as cut.
        if (decoded.text.size() == maxCodePoints) {
            decoded.cut = true;
            break;
        }
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const LeadByte shape = Lead(lead);
        if (shape.length == 0) {
            decoded.text += REPLACEMENT_CHARACTER;
            ++at;
            continue;
        }
        if (shape.length == 1) {
            decoded.text += static_cast<char32_t>(lead);
            ++at;
            continue;
        }
        // Keeps the lead byte's payload bits: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
        // for 4.
        auto value = static_cast<char32_t>(lead & (0x7F >> shape.length));
        std::size_t next = at + 1;
        bool whole = true;
        for (int k = 1; k < shape.length; ++k, ++next) {
            const unsigned char low = k == 1 ? shape.secondLow : 0x80;
            const unsigned char high = k == 1 ? shape.secondHigh : 0xBF;
            if (next >= utf8.size() || static_cast<unsigned char>(utf8[next]) < low ||
                static_cast<unsigned char>(utf8[next]) > high) {
                whole = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            value = (value << 6) | (static_cast<unsigned char>(utf8[next]) & 0x3FU);
        }
        // A broken sequence stands for one U+FFFD; the byte that broke it starts the next one.
        decoded.text += whole ? value : REPLACEMENT_CHARACTER;
        // After a break, next is still on the offending byte: E2 82 41 gives U+FFFD, then "A". It
        // is at least at + 1, so the loop ends.
        at = next;
    }
    return decoded;
}

// Picks the shortest form, so U+00B0 becomes C2 B0. The value is not checked; a valid code point
// is the caller's part.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        AppendUtf8(out, c);
    }
    return out;
}

std::u32string NormalizeForDrawing(std::u32string_view text, bool singleLine) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r') {
            if (i + 1 < text.size() && text[i + 1] == U'\n') {
                ++i;
            }
            c = U'\n';
        }
        // Runs after the line ends are unified, so "\r\n" gives one space, not two. A tab becomes
        // a space in either mode.
        if (c == U'\t' || (singleLine && c == U'\n')) {
            c = U' ';
        }
        if (!Ignorable(c)) {
            out += c;
        }
    }
    return out;
}

// The mask test catches the last two code points of every plane, such as U+FFFE and U+1FFFF.
bool IsControlOrInvalid(char32_t c) {
    return (c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF;
}

std::string CodePointName(char32_t codePoint) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string digits;
    // Takes the lowest four bits first and inserts at the front; the size test pads to four
    // digits, so 0 gives "U+0000".
    for (auto value = static_cast<std::uint32_t>(codePoint); value != 0 || digits.size() < 4; value >>= 4) {
        digits.insert(digits.begin(), kHex[value & 0xF]);
    }
    return "U+" + digits;
}

}  // namespace report
