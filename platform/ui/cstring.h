// Wide text as the program's code handles it: formatting with the Windows wide printf conventions
// ("%s" is a wide string), sub-strings and comparison.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/ui/ui_types.h"

class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : text_(text != nullptr ? text : L"") {}  // NOLINT: implicit as in the framework
    CString(const wchar_t* text, int length) : text_(text, static_cast<std::size_t>(length)) {}
    CString(std::wstring text) : text_(std::move(text)) {}  // NOLINT

    operator const wchar_t*() const { return text_.c_str(); }  // NOLINT
    const wchar_t* GetString() const { return text_.c_str(); }
    const std::wstring& str() const { return text_; }

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    wchar_t GetAt(int index) const { return text_.at(static_cast<std::size_t>(index)); }

    // The characters from `first` to the end, or `count` of them; out-of-range arguments are clamped.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);
    // Loads a string of the application's resources; false (and empty) when there is none.
    BOOL LoadString(UINT id);

    CString& operator=(const wchar_t* text) {
        text_ = text != nullptr ? text : L"";
        return *this;
    }
    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.text_ == (b != nullptr ? b : L""); }

private:
    std::wstring text_;
};

namespace veldrin_ui {
// printf-style wide formatting with the Windows conventions: "%s" and "%c" take wide arguments,
// "%hs" and "%hc" narrow ones.
std::wstring FormatWide(const wchar_t* format, va_list args);
}  // namespace veldrin_ui

// Formats into a buffer of at most 1024 characters, as the window system's own formatter does.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
