/*
 * Implements slicing, formatting and resource loading over the one std::wstring member. Formatting
 * on Windows measures first and writes second; elsewhere a helper does both.
 */
#include "platform/ui/cstring.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/ui/resources.h"

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    // The start is clamped first, so the upper bound here cannot be negative. For "abcde", Mid(3,
    // 10) becomes start 3, count 2 and gives "de".
    count = std::clamp(count, 0, GetLength() - first);
    return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const wchar_t* format, va_list args) {
#ifdef _WIN32
    // The C library's own wide printf ("%s" a wide string); its count first, then the text.
    if (format == nullptr) {
        text_.clear();
        return;
    }
    // Measuring consumes an argument list, so it works on a copy and leaves args intact for the
    // second pass.
    va_list counting;
    va_copy(counting, args);
    const int length = _vscwprintf(format, counting);
    va_end(counting);
    if (length < 0) {
        text_.clear();
        return;
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    _vsnwprintf(buffer.data(), buffer.size(), format, args);
    // The text changes only now, so an argument may point into this string's old text.
    text_.assign(buffer.data(), static_cast<std::size_t>(length));
#else
    text_ = winapi_posix::FormatWindows(format, args);
#endif
}

BOOL CString::LoadString(UINT id) {
    const wchar_t* text = veldrin_ui::FindString(id);
    text_ = text != nullptr ? text : L"";
    // A resource that exists but is empty also returns FALSE.
    return text != nullptr && !text_.empty() ? TRUE : FALSE;
}
