#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <lmcons.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "records/station.h"
#include "records/store.h"

namespace records {

namespace {

std::optional<std::string> ToUtf8(std::wstring_view wide) {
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

std::string HexCode(HRESULT code) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

}  // namespace

std::string StationName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
        return "unknown";
    }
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

std::filesystem::path DefaultStorePath() {
    // The folder the system knows as the user's local application data (it may have been moved), not
    // one guessed from the environment.
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(result) || folder == nullptr) {
        CoTaskMemFree(folder);
        throw StoreError(ErrorKind::Io,
                         "The records have no place: Windows names no local application data "
                         "folder for this user (error " +
                             HexCode(result) + ").");
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    return path / L"VELDRIN" / L"records.sqlite3";
}

}  // namespace records
