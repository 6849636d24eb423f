// Where the store lives on Windows: the user's local application data, which the shell names. Kept
// apart from the station's names, so that a program that stores jobs but finds the file another way
// (veldrin-cli: the shell loads user32, which a console program must not) does not import the shell.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "records/store.h"

namespace records {

namespace {

std::string HexCode(HRESULT code) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

}  // namespace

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
