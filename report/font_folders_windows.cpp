#include <windows.h>

#include <cstdlib>
#include <string>

#include "report/font_folders.h"
#include "report/fonts.h"

namespace report {

namespace {

constexpr std::size_t kLongestPath = 32768;  // what the wide path functions take

// The folder of the running program: the installer and the zip put the fonts beside it.
std::filesystem::path ProgramFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        if (name.size() >= kLongestPath) {
            return {};
        }
        name.resize(name.size() * 2);  // a long path: ask again with room for it
    }
}

std::filesystem::path WindowsFolder() {
    std::wstring name(MAX_PATH, L'\0');
    const UINT length = GetWindowsDirectoryW(name.data(), static_cast<UINT>(name.size()));
    if (length == 0 || length >= name.size()) {
        return {};
    }
    name.resize(length);
    return name;
}

}  // namespace

std::vector<std::filesystem::path> DefaultFontFolders() {
    std::vector<std::filesystem::path> folders;
    if (const std::filesystem::path program = ProgramFolder(); !program.empty()) {
        folders.push_back(program / L"fonts");
    }
    if (const std::filesystem::path windows = WindowsFolder(); !windows.empty()) {
        folders.push_back(windows / L"Fonts");
    }
    // Fonts a user installed for themselves only (Windows 10 1809 and later).
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
        folders.push_back(std::filesystem::path(local) / L"Microsoft" / L"Windows" / L"Fonts");
    }
    return folders;
}

std::string_view MissingFontAdvice() {
    return "The folder \"fonts\" belongs beside VELDRIN.exe: install VELDRIN again, or unpack the whole zip.";
}

}  // namespace report
