// CFileDialog on Win32: the system's common Open and Save As dialogs.
#include "platform/ui/file_dialog.h"

#include <algorithm>
#include <vector>

#include "platform/ui/wnd.h"

namespace {

// Room for the longest path the system takes.
constexpr std::size_t kPathChars = 32768;

}  // namespace

INT_PTR CFileDialog::DoModal() {
    std::vector<wchar_t> file(kPathChars, L'\0');
    std::copy_n(fileName_.begin(), std::min(fileName_.size(), kPathChars - 1), file.begin());
    // The system reads the filter as strings ended by a NUL each, the list by a second NUL.
    std::wstring filter = filter_;
    std::replace(filter.begin(), filter.end(), L'|', L'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent_ != nullptr ? parent_->GetSafeHwnd() : nullptr;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defExt_.empty() ? nullptr : defExt_.c_str();
    // A save chooser asks before replacing a file, whatever the flags say (see the header).
    ofn.Flags = flags_ | OFN_EXPLORER | OFN_NOCHANGEDIR |
                (open_ != FALSE ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : OFN_OVERWRITEPROMPT);
    const BOOL chosen = open_ ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (chosen == FALSE) {
        return IDCANCEL;
    }
    path_ = file.data();
    return IDOK;
}
