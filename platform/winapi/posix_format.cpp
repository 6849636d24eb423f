// wsprintfW over the C library's vswprintf: the Windows conversions are rewritten to the C ones.
#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/winapi/posix_serial.h"

namespace {

constexpr std::size_t MAX_OUTPUT = 1024;  // characters, the terminating zero included

// Windows: %s and %c take wide arguments, %S and %C narrow ones, %hs/%hc narrow, %ls/%lc wide,
// %ld is 32 bits, %I64d is 64 bits. The C library reads %s/%c as narrow and %ld as a long.
std::wstring ToCFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        out += *p;
        if (*p != L'%') {
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        while (*p != L'\0' && std::wcschr(L"-+ 0#123456789.*", *p) != nullptr) {
            out += *p++;
        }
        enum { NONE, SHORT, LONG, WIDE64 } size = NONE;
        if (*p == L'h') {
            size = SHORT;
            ++p;
        } else if (*p == L'l') {
            size = LONG;
            ++p;
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            size = WIDE64;
            p += 3;
        }
        switch (*p) {
            case L's':
            case L'c':
                out += size == SHORT ? L"" : L"l";
                out += *p;
                break;
            case L'S':
            case L'C':
                out += size == LONG ? L"l" : L"";
                out += static_cast<wchar_t>(*p == L'S' ? L's' : L'c');
                break;
            case L'\0':
                return out;
            default:
                out += size == WIDE64 ? L"ll" : size == SHORT ? L"h" : L"";
                out += *p;
                break;
        }
    }
    return out;
}

}  // namespace

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    const std::wstring cFormat = ToCFormat(format);
    std::vector<wchar_t> text(MAX_OUTPUT);
    int length = -1;
    // vswprintf reports a cut output only as a failure, so the text is made in a growing buffer.
    while (true) {
        va_list args;
        va_start(args, format);
        length = std::vswprintf(text.data(), text.size(), cFormat.c_str(), args);
        va_end(args);
        if (length >= 0 || text.size() >= 64 * MAX_OUTPUT) {
            break;
        }
        text.resize(text.size() * 2);
    }
    if (length < 0) {
        buffer[0] = L'\0';
        return 0;
    }
    const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(length), MAX_OUTPUT - 1);
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = L'\0';
    return static_cast<int>(kept);
}
