/*
 * Asks Windows for the host name, the user name and paths as UTF-16, and hands them on as UTF-8.
 * All three public functions go through one strict converter, which gives nullopt for text that
 * has no UTF-8 form. The two name functions turn that into "unknown"; Utf8Path passes it on to its
 * caller.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <lmcons.h>

#include <string>

#include "records/station.h"

namespace records {

namespace {

std::optional<std::string> ToUtf8(std::wstring_view wide) {
    // Handled first because WideCharToMultiByte fails on a length of zero, which would make an
    // empty text look like an invalid one.
    if (wide.empty()) {
        return std::string();
    }
    // A lone surrogate has no UTF-8: refused rather than turned into a different name.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

}  // namespace

std::string StationName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
        return "unknown";
    }
    // On success size leaves out the final zero here, unlike in OsUserName.
    return ToUtf8(std::wstring_view(name, size)).value_or("unknown");
}

std::string OsUserName() {
    wchar_t name[UNLEN + 1] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetUserNameW(name, &size) || size <= 1) {
        return "unknown";
    }
    return ToUtf8(std::wstring_view(name, size - 1)).value_or("unknown");  // size counts the final zero
}

std::optional<std::string> Utf8Path(const std::filesystem::path& path) {
    return ToUtf8(path.native());
}

}  // namespace records
