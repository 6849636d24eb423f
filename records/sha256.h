// SHA-256 from the system's own cryptography: OpenSSL's libcrypto on Linux, CNG (bcrypt.dll) on
// Windows. Both come with the system and its security updates; neither adds a library to build.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace records {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Throws std::runtime_error when the system cannot hash (it always can on a working system).
Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// The digest in lower-case hex, 64 characters.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace records
