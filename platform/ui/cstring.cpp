#include "platform/ui/cstring.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/ui/resources.h"

namespace veldrin_ui {
namespace {

// Rewrites a Windows-convention format for the C library's wide printf, where a bare "%s" would
// take a narrow string.
std::wstring ToLibcFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        out += *p;
        if (*p != L'%') {
            continue;
        }
        if (p[1] == L'%') {
            out += *++p;
            continue;
        }
        ++p;
        while (*p != L'\0' && std::wcschr(L"-+ #0123456789.*", *p) != nullptr) {
            out += *p++;
        }
        bool narrow = false;
        bool sized = false;
        if (*p == L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
            narrow = true;
            ++p;
        } else {
            while (*p != L'\0' && std::wcschr(L"hlLqjzt", *p) != nullptr) {
                sized = true;
                out += *p++;
            }
        }
        if (*p == L'\0') {
            break;
        }
        const wchar_t conversion = *p;
        if (conversion == L's' || conversion == L'c') {
            if (!narrow && !sized) {
                out += L'l';
            }
            out += conversion;
        } else if (conversion == L'S' || conversion == L'C') {
            // Upper case is the opposite width: narrow in a wide format.
            out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(conversion)));
        } else {
            out += conversion;
        }
    }
    return out;
}

}  // namespace

std::wstring FormatWide(const wchar_t* format, va_list args) {
    if (format == nullptr) {
        return {};
    }
    const std::wstring libcFormat = ToLibcFormat(format);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), libcFormat.c_str(), copy);
        va_end(copy);
        if (n >= 0) {
            return std::wstring(buffer.data(), static_cast<std::size_t>(n));
        }
        if (buffer.size() >= (1u << 20)) {
            return {};  // an invalid format, not a short buffer
        }
        buffer.resize(buffer.size() * 4);
    }
}

}  // namespace veldrin_ui

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const wchar_t* format, va_list args) { text_ = veldrin_ui::FormatWide(format, args); }

BOOL CString::LoadString(UINT id) {
    const wchar_t* text = veldrin_ui::FindString(id);
    text_ = text != nullptr ? text : L"";
    return text != nullptr && !text_.empty() ? TRUE : FALSE;
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = veldrin_ui::FormatWide(format, args);
    va_end(args);
    constexpr std::size_t kMax = 1024;
    if (text.size() >= kMax) {
        text.resize(kMax - 1);
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
