/*
 * Turns a digest into text by writing each byte as two hex digits, high half first: 0xA5 becomes
 * "a5".
 */
#include "records/sha256.h"

namespace records {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    const Sha256Digest digest = Sha256(bytes);
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

}  // namespace records
