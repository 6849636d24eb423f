// The save chooser of the Windows program is the system's Save As dialog. Driven as a user drives it
// (a name typed into it, then Save), a file that exists brings the system's own question whether to
// replace it, whatever flags the caller passed: No keeps the dialog open, Yes returns the file.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the dialog's control ids come from the system's headers.
#include <dlgs.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ui/file_dialog.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

// A visible dialog window of this process other than `except`, owned by `owner` when one is given.
HWND FindOwnedDialog(HWND owner, HWND except) {
    struct Search {
        HWND owner;
        HWND except;
        HWND found;
    } search{owner, except, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && window != s->except && IsWindowVisible(window) &&
                ClassName(window) == L"#32770" && (s->owner == nullptr || GetWindow(window, GW_OWNER) == s->owner)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The edit the file's name is typed into: inside the name's combo box in the Explorer-style
// dialog, or the dialog's own edit.
HWND FileNameEdit(HWND chooser) {
    HWND field = GetDlgItem(chooser, cmb13);
    if (field == nullptr) {
        return GetDlgItem(chooser, edt1);
    }
    HWND edit = nullptr;
    EnumChildWindows(
        field,
        [](HWND window, LPARAM param) -> BOOL {
            if (ClassName(window) != L"Edit") {
                return TRUE;
            }
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    return edit;
}

// Presses Save in the chooser and answers the question that follows; its text, or empty when none came.
std::wstring SaveAndAnswer(HWND chooser, int answer) {
    PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindOwnedDialog(chooser, chooser)) != nullptr || IsWindow(chooser) == FALSE; },
              5000ms);
    if (box == nullptr) {
        return {};
    }
    const std::wstring text = MessageText(box);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
    WaitUntil([&] { return IsWindow(box) == FALSE; }, 5000ms);
    return text;
}

}  // namespace

TEST(FileDialogWindows, ASaveChooserAsksBeforeReplacingAFileWhateverTheFlags) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring existing =
        std::wstring(folder) + L"veldrin-chooser-" + std::to_wstring(GetCurrentProcessId()) + L".csv";
    std::ofstream(existing.c_str()) << "time,pv_c\n";

    // Flags without OFN_OVERWRITEPROMPT: the chooser asks all the same.
    for (const DWORD flags : {DWORD{0}, DWORD{OFN_HIDEREADONLY}}) {
        SCOPED_TRACE(flags);
        std::wstring afterNo;
        std::wstring afterYes;
        std::atomic<bool> openAfterNo{false};
        std::thread user([&] {
            HWND chooser = nullptr;
            if (!WaitUntil([&] { return (chooser = FindOwnedDialog(nullptr, nullptr)) != nullptr; }, 10000ms)) {
                return;
            }
            SendMessageW(FileNameEdit(chooser), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(existing.c_str()));
            afterNo = SaveAndAnswer(chooser, IDNO);
            openAfterNo = IsWindow(chooser) != FALSE && IsWindowVisible(chooser) != FALSE;
            if (openAfterNo) {
                afterYes = SaveAndAnswer(chooser, IDYES);
            }
            if (!WaitUntil([&] { return IsWindow(chooser) == FALSE; }, 3000ms)) {
                PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);  // never leave the test waiting
            }
        });
        CFileDialog dialog(FALSE, L"csv", L"pv-record.csv", flags, L"CSV files (*.csv)|*.csv||", nullptr);
        const INT_PTR result = dialog.DoModal();
        user.join();

        // "pv-record.csv already exists. Do you want to replace it?" (Wine leaves the name out).
        EXPECT_NE(afterNo.find(L"replace it?"), std::wstring::npos) << "no question about replacing the file";
        EXPECT_TRUE(openAfterNo.load()) << "No must keep the chooser open";
        EXPECT_EQ(afterYes, afterNo);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(_wcsicmp(dialog.GetPathName().GetString(), existing.c_str()), 0) << dialog.GetPathName().GetString();
    }
    DeleteFileW(existing.c_str());
}
