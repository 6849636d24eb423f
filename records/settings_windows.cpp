// The settings file on Windows: %APPDATA%\VELDRIN\records.json, written whole with a new file of a
// fresh name, flushed, and moved over the old one with write-through.
//
// The folder comes from APPDATA, which Windows sets to the roaming application data's known folder at
// log-on, not from the shell: veldrin-cli, a console program, must not load the shell (see
// cli/records_path_windows.cpp).
#include <windows.h>

#include <cstdlib>
#include <random>

#include "records/settings.h"
#include "records/settings_detail.h"
#include "records/store.h"

namespace records {

namespace {

std::error_code LastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace

std::filesystem::path SettingsPath() {
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    if (roaming == nullptr || *roaming == L'\0') {
        throw StoreError(ErrorKind::Io, "The settings have no place: APPDATA is not set.");
    }
    return std::filesystem::path(roaming) / L"VELDRIN" / L"records.json";
}

namespace detail {

std::error_code WriteWhole(const std::filesystem::path& file, std::string_view bytes) {
    std::random_device entropy;
    std::filesystem::path temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = file;
        temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(entropy());
        out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return LastError();
        }
    }
    if (out == INVALID_HANDLE_VALUE) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::error_code error;
    DWORD written = 0;
    if (WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
        written != bytes.size()) {
        error = LastError();
    }
    if (!error && FlushFileBuffers(out) == 0) {
        error = LastError();
    }
    CloseHandle(out);
    if (!error &&
        MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = LastError();
    }
    if (error) {
        DeleteFileW(temporary.c_str());
    }
    return error;
}

std::string SystemText(const std::error_code& error) {
    if (error.category() != std::system_category()) {
        return error.message();
    }
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(error.value());
    }
    std::wstring wide(text, length);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace detail

}  // namespace records
