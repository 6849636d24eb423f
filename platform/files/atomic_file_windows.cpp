// Windows: CreateFileW(CREATE_NEW, write-through) of a fresh name beside the file, FlushFileBuffers,
// then ReplaceFileW over an existing file (it keeps the file's security; the attributes the new file
// was given already) or MoveFileExW(write-through) onto a new name.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/atomic_file_detail.h"

namespace files {

namespace {

std::error_code LastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        Close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
        return *this;
    }
    [[nodiscard]] HANDLE Get() const { return handle_; }
    BOOL Close() {
        const BOOL result = handle_ != INVALID_HANDLE_VALUE ? CloseHandle(handle_) : TRUE;
        handle_ = INVALID_HANDLE_VALUE;
        return result;
    }

private:
    HANDLE handle_;
};

}  // namespace

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    const std::filesystem::path file = detail::FollowLinks(path, error);
    if (error) {
        return error;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A folder cannot be replaced by a file: the system says "access denied" for it too.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {static_cast<int>(ERROR_ACCESS_DENIED), std::system_category()};
    }

    // The new file carries the old one's attributes from the start: ReplaceFileW's own merge of them
    // is not to be relied on (it may drop them without failing, as REPLACEFILE_IGNORE_MERGE_ERRORS
    // allows). The archive bit is set, as on any file that changed.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD created = exists ? FILE_ATTRIBUTE_ARCHIVE | (attributes & kKept) : FILE_ATTRIBUTE_NORMAL;

    std::mt19937_64 random(detail::RandomSeed(static_cast<std::uint64_t>(GetCurrentProcessId())));
    std::filesystem::path temporary;
    Handle out;
    for (int attempt = 0; attempt < 100 && out.Get() == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = detail::TemporaryBeside(file, random());
        out = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 created | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (out.Get() == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return LastError();
        }
    }
    if (out.Get() == INVALID_HANDLE_VALUE) {
        return {static_cast<int>(ERROR_FILE_EXISTS), std::system_category()};
    }
    auto fail = [&](std::error_code reason) {
        out.Close();
        DeleteFileW(temporary.c_str());
        return reason;
    };
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
        DWORD written = 0;
        if (WriteFile(out.Get(), bytes.data(), chunk, &written, nullptr) == FALSE) {
            return fail(LastError());
        }
        bytes.remove_prefix(written);
    }
    if (FlushFileBuffers(out.Get()) == FALSE) {
        return fail(LastError());
    }
    if (out.Close() == FALSE) {
        return fail(LastError());
    }
    const BOOL placed = exists ? ReplaceFileW(file.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                              nullptr, nullptr)
                               : MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH);
    if (placed == FALSE) {
        const std::error_code reason = LastError();
        DeleteFileW(temporary.c_str());
        return reason;
    }
    return {};
}

std::string ErrorText(const std::error_code& error) {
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

}  // namespace files
