/*
 * Writes UTF-8 text to standard output or standard error, choosing the way by what the handle is.
 * A real console gets UTF-16 through WriteConsoleW, while a file or pipe gets the bytes unchanged
 * through WriteFile. Both ways loop until the text is out, and Failure turns a Windows error into
 * the result.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "cli/console.h"
#include "platform/files/atomic_file.h"

namespace cli {

namespace {

// Takes the code as an argument because another API call could overwrite it. For a closed pipe,
// reason stays untouched.
WriteResult Failure(DWORD code, std::string& reason) {
    if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) {
        return WriteResult::Closed;
    }
    reason = files::ErrorText(std::error_code(static_cast<int>(code), std::system_category()));
    return WriteResult::Failed;
}

}  // namespace

WriteResult WriteText(Stream stream, std::string_view utf8, std::string& reason) {
    HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // Empty text must leave here too: MultiByteToWideChar fails on a length of zero.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) {
        return WriteResult::Written;
    }
    DWORD mode = 0;
    // Succeeds only for a console, so redirected output falls through to the byte path.
    if (GetConsoleMode(handle, &mode) != FALSE) {
        // The first call only measures: "℃" is three bytes but one UTF-16 unit.
        const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            if (WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ==
                FALSE) {
                return Failure(GetLastError(), reason);
            }
            done += written;
        }
        return WriteResult::Written;
    }
    std::size_t done = 0;
    while (done < utf8.size()) {
        DWORD written = 0;
        if (WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written, nullptr) == FALSE) {
            return Failure(GetLastError(), reason);
        }
        // Without this check, a write that succeeds with zero bytes would loop forever.
        if (written == 0) {
            reason = "nothing was written";
            return WriteResult::Failed;
        }
        done += written;
    }
    return WriteResult::Written;
}

bool IsTerminal(Stream stream) {
    HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

}  // namespace cli
