#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "records/sha256.h"

namespace records {

namespace {

// The provider is opened once and kept for the life of the program: opening it costs far more than a
// hash. BCryptHash and the ready-made algorithm handles would spare it, but only from Windows 10 on.
BCRYPT_ALG_HANDLE Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return status >= 0 ? handle : nullptr;
    }();
    return provider;
}

struct HashHandle {
    BCRYPT_HASH_HANDLE handle = nullptr;
    HashHandle() = default;
    HashHandle(const HashHandle&) = delete;
    HashHandle& operator=(const HashHandle&) = delete;
    ~HashHandle() {
        if (handle != nullptr) {
            BCryptDestroyHash(handle);
        }
    }
};

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    const BCRYPT_ALG_HANDLE provider = Provider();
    HashHandle hash;
    if (provider == nullptr || BCryptCreateHash(provider, &hash.handle, nullptr, 0, nullptr, 0, 0) < 0) {
        throw std::runtime_error("SHA-256: the system's cryptography (CNG) is not available");
    }
    // BCryptHashData takes at most 4 GiB at a time.
    constexpr std::size_t kChunk = std::numeric_limits<ULONG>::max();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t size = std::min(kChunk, bytes.size() - at);
        // CNG does not change the input; its parameter is not const.
        auto* data = const_cast<PUCHAR>(bytes.data() + at);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        if (BCryptHashData(hash.handle, data, static_cast<ULONG>(size), 0) < 0) {
            throw std::runtime_error("SHA-256: CNG could not hash");
        }
    }
    Sha256Digest digest{};
    if (BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
        throw std::runtime_error("SHA-256: CNG could not hash");
    }
    return digest;
}

}  // namespace records
