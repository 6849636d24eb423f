// A modal file chooser for opening or saving a file, over the parent's dialog:
//
//   CFileDialog dlg(FALSE, L"json", L"transmitter.json", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
//                   L"Configuration files (*.json)|*.json|All files (*.*)|*.*||", this);
//   if (dlg.DoModal() == IDOK) { ... dlg.GetPathName() ... }
//
// The filter lists pairs of a description and its patterns (separated by ';'), each part ended by
// '|', the list by a second '|'. The default extension is added to a typed name that has none.
//
// A save chooser always asks before replacing a file that exists, whatever `dwFlags` say: it adds
// OFN_OVERWRITEPROMPT itself, in both back ends. Nothing in this program replaces a user's file
// unasked, and a caller cannot forget the flag.
#pragma once

#include <string>

#include "platform/ui/cstring.h"
#include "platform/ui/ui_types.h"

#ifdef _WIN32
#include <commdlg.h>
#else
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;  // ask before replacing a file (saving)
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;     // no "open as read-only" choice
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;  // opening: only a file that exists
#endif

class CWnd;

class CFileDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user chose a file, IDCANCEL otherwise.
    virtual INT_PTR DoModal();
    // The whole path of the chosen file; empty before DoModal returned IDOK.
    CString GetPathName() const;

private:
    BOOL open_;
    std::wstring defExt_;
    std::wstring fileName_;
    DWORD flags_;
    std::wstring filter_;
    CWnd* parent_;
    std::wstring path_;
};
