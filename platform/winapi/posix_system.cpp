/*
 * Finds the name of the user the process runs as and hands it out with the buffer-and-size
 * contract of Windows. GetUserNameW takes the bytes from LoginName, widens them with Wide, and
 * then either copies the result or reports the size needed. Nothing is kept between calls, so a
 * caller that first asks for the size causes a second lookup.
 */
#include "platform/winapi/posix_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The user's entry in the password database (reentrant), else the login's environment.
std::string LoginName() {
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // strings in entry point into buffer, and the return copies the name before buffer is freed.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        entry.pw_name != nullptr && entry.pw_name[0] != '\0') {
        return entry.pw_name;
    }
    const char* user = std::getenv("USER");  // NOLINT(concurrency-mt-unsafe): nobody sets it
    return user != nullptr ? user : "";
}

// Names are bytes in UTF-8 here; a byte that starts no character stands for itself.
std::wstring Wide(const std::string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xE  ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        // A sequence cut off by the end of the text counts as a stray byte: a final 0xC3 asks for
        // 2 bytes, finds 1, and becomes U+00C3.
        if (length == 0 || i + length > text.size()) {
            out += static_cast<wchar_t>(byte);
            ++i;
            continue;
        }
        // The mask drops the length bits of the first byte: 0x1F for 2 bytes, 0x0F for 3, 0x07 for
        // 4. So 0xC3 0xA9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        char32_t code = length == 1 ? byte : byte & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        }
        out += static_cast<wchar_t>(code);
        i += length;
    }
    return out;
}

}  // namespace

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    if (pcbBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring name = Wide(LoginName());
    if (name.empty()) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    const auto needed = static_cast<DWORD>(name.size() + 1);
    // The terminating zero counts, so "anna" needs 5; a null buffer is a plain question for the
    // size.
    if (lpBuffer == nullptr || *pcbBuffer < needed) {
        *pcbBuffer = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    name.copy(lpBuffer, name.size());
    lpBuffer[name.size()] = L'\0';
    *pcbBuffer = needed;
    return TRUE;
}
