#include "platform/ui/win_app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/ui/back_end.h"

namespace veldrin_ui::detail {

std::wstring ExecutableName() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace veldrin_ui::detail

namespace {

// The arguments after the program's name, in UTF-8, split as the system splits a command line.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? static_cast<std::size_t>(bytes) : 1U, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text.data(), bytes, nullptr, nullptr);
        text.resize(text.size() - 1);  // the terminating zero
        arguments.push_back(std::move(text));
    }
    ::LocalFree(words);
    return arguments;
}

std::wstring WideFromUtf8(const std::string& text) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

namespace veldrin_ui {

void ShowStartupText(const std::string& text, bool error) {
    const HANDLE handle = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = handle != nullptr && handle != INVALID_HANDLE_VALUE ? ::GetFileType(handle) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        // A file or a pipe the caller reads: the text as a console program writes it, in lines
        // ending with CR LF.
        std::string lines;
        for (const char c : text) {
            lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        DWORD written = 0;
        ::WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        return;
    }
    // Started from a shortcut, Explorer or a console (which does not wait for a program with windows
    // and has shown its prompt again by now): a box is where the text is seen.
    const std::wstring wide = WideFromUtf8(text);
    ::MessageBoxW(nullptr, wide.c_str(), AfxGetAppName(), MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace veldrin_ui

// The icon of the executable's resources, shared by the system for the life of the process.
HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nIDResource));
}

int AfxWinMain(int /*argc*/, char** /*argv*/, const veldrin_ui::ResourceModule* resources) {
    CWinApp* app = CWinApp::Prepare(resources);
    if (app == nullptr) {
        return 1;
    }
    app->arguments_ = CommandLineArguments();
    if (app->InitApplication() == FALSE) {
        return app->ExitInstance();
    }
    // The standard controls of the dialogs: with the application's manifest, their current look.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    if (app->InitInstance() == FALSE) {
        return app->ExitInstance();
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
