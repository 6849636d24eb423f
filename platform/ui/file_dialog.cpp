/*
 * The constructor copies the caller's strings, a null one as empty because std::wstring cannot be
 * built from null, and keeps the parent without owning it.
 */
#include "platform/ui/file_dialog.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : open_(bOpenFileDialog),
      defExt_(lpszDefExt != nullptr ? lpszDefExt : L""),
      fileName_(lpszFileName != nullptr ? lpszFileName : L""),
      flags_(dwFlags),
      filter_(lpszFilter != nullptr ? lpszFilter : L""),
      parent_(pParentWnd) {}

CString CFileDialog::GetPathName() const {
    return CString(path_);
}
