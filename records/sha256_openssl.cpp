/*
 * Hashes the whole input in one libcrypto call and throws unless that call succeeds and reports a
 * digest of 32 bytes.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "records/sha256.h"

namespace records {

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        throw std::runtime_error("SHA-256: libcrypto could not hash");
    }
    return digest;
}

}  // namespace records
