// The records window of the Windows program, under Wine: opened from the main dialog's system menu
// and driven with window messages, against a plant the test puts in the user's record store
// (tests/support/plant_records.h). Then the check window's standards from the same register.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "records/sha256.h"
#include "records/store.h"
#include "res/resources.h"
#include "tests/support/plant_records.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

// Drives the records window and the check window with window messages from the test's own thread,
// while the main dialog runs its modal loop on a second one. Each test first rebuilds the store
// with NewPlant, then starts the dialog and opens the window under test by a posted system menu
// command. Because posted work is done on the other thread, the tests wait for a visible effect,
// such as a status text or a row count, before they read cells. A test finishes by cancelling the
// main dialog, joining its thread and only then destroying the dialog object.
CWinApp g_app(L"VELDRIN");

// The list view copies the cell's text into the buffer and returns the number of characters, so an
// empty cell gives an empty string. Column 0 is the item's own label. Text longer than 511
// characters comes back cut, as one place of the 512 goes to the terminator.
std::wstring Cell(HWND list, int row, int column) {
    std::vector<wchar_t> buffer(512);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return {buffer.data(), static_cast<std::size_t>(length)};
}

int Rows(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// stateMask names the bits to change and state gives their new values; a bit missing from the mask
// would be left as it was. The message is sent, so the row is already selected when this returns.
void ChooseRow(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// For failure messages only. Each character outside ASCII becomes '?', so "50 °C" would print as
// "50 ?C"; comparisons are therefore made on the wide text.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

// A message box of this process with this caption, other than the window `except` of the same caption.
HWND FindBox(const std::wstring& caption, HWND except) {
    struct Search {
        const std::wstring* caption;
        HWND except;
        HWND found;
    } search{&caption, except, nullptr};
    // EnumWindows takes a plain function pointer, so the lambda can capture nothing and gets its
    // state through the LPARAM. The call returns only when the enumeration is over, so the pointer
    // to the local struct stays valid throughout.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // The process test stands before the class and caption tests, so those are made on
            // this process's windows only. Leaving out `except` matters because a message box can
            // carry the same caption as the dialog that shows it, and both have the class #32770.
            if (window != s->except && process == GetCurrentProcessId() && IsWindowVisible(window) &&
                ClassName(window) == L"#32770" && Text(window) == *s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A new store for each run: the prefix's store is the user's, and the plant must be the only one in it.
plant_records::Plant NewPlant() {
    const std::filesystem::path file = records::DefaultStorePath();
    // SQLite keeps its write-ahead log and shared memory in files beside the database, so they go
    // together with it. The error_code overload keeps a failed removal from throwing, and a file
    // that does not exist is no error at all.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(file.string() + suffix, ignored);
    }
    return plant_records::Fill(*records::OpenSqliteStore(file));
}

}  // namespace

TEST(RecordsWindows, TheDueListFilterHistoryAndCertificateShowWhatTheStoreHolds) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    const plant_records::Plant plant = NewPlant();
    auto dlg = std::make_unique<CVELDRINDlg>();
    // A window's messages are handled on the thread that created it, so the modal loop needs a
    // thread of its own for this one to go on and watch. The lambda uses dlg by reference: the
    // object must outlive the thread.
    std::thread modal([&] { dlg->DoModal(); });
    const HWND window = WaitForDialog(L"Temperature Transmitter");
    ASSERT_NE(window, nullptr);

    // Posted, because a sent message would hold this thread until the handler had returned, and
    // the wait for the new window could not start before that.
    PostMessageW(window, WM_SYSCOMMAND, IDM_RECORDS, 0);
    const HWND records = WaitForDialog(L"Records");
    ASSERT_NE(records, nullptr) << "the records window did not open";
    const HWND list = GetDlgItem(records, IDC_RECORDS_LIST);
    const HWND history = GetDlgItem(records, IDC_RECORDS_HISTORY);
    const auto status = [&] { return Text(GetDlgItem(records, IDC_RECORDS_STATUS)); };
    const auto click = [&](int id) { PostMessageW(GetDlgItem(records, id), BM_CLICK, 0, 0); };

    // The due list: every instrument of the register, the overdue ones marked in words.
    ASSERT_TRUE(WaitUntil([&] { return status() == L"3 instruments, 2 overdue."; }, 10000ms)) << Narrow(status());
    std::vector<std::wstring> overdue;
    for (int row = 0; row < Rows(list); ++row) {
        if (Cell(list, row, 6) == L"OVERDUE") {
            overdue.push_back(Cell(list, row, 0));
        }
    }
    // Sorted so that the order of the two overdue rows between themselves does not matter. That
    // they come ahead of the third is checked next: TT-102 has to be in row 2, the last of three.
    std::sort(overdue.begin(), overdue.end());
    EXPECT_EQ(overdue, (std::vector<std::wstring>{L"PT-7", L"TT-101"}));
    EXPECT_EQ(Cell(list, 2, 0), L"TT-102");
    EXPECT_EQ(Cell(list, 2, 3), std::wstring(plant.today.begin(), plant.today.end()));
    EXPECT_EQ(Cell(list, 2, 4), L"PASS");

    // The filter by a part of the text.
    SendMessageW(GetDlgItem(records, IDC_RECORDS_FILTER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"reactor"));
    click(IDC_RECORDS_SHOW);
    ASSERT_TRUE(WaitUntil([&] { return status() == L"1 instrument, 1 overdue."; }, 10000ms)) << Narrow(status());
    EXPECT_EQ(Cell(list, 0, 0), L"TT-101");
    EXPECT_EQ(Cell(list, 0, 5), L"2021-03-02");

    // TT-101's history: three certificates, the revised job's newest revision first.
    ChooseRow(list, 0);
    click(IDC_RECORDS_SHOW_HISTORY);
    // The click is only posted, so the history's row count is the sign that it has been filled;
    // reading cells earlier could find the list still empty.
    ASSERT_TRUE(WaitUntil([&] { return Rows(history) == 3; }, 10000ms)) << Narrow(status());
    const std::wstring revised(plant.revisedJob.begin(), plant.revisedJob.end());
    EXPECT_EQ(Cell(history, 0, 0), revised);
    EXPECT_EQ(Cell(history, 0, 1), L"2 (current)");
    EXPECT_EQ(Cell(history, 0, 6), L"The ambient was missing.");
    EXPECT_EQ(Cell(history, 1, 1), L"1");
    EXPECT_EQ(Cell(history, 2, 2), L"2020-03-02 09:00");

    // Open certificate: the revision's bytes in a file for the viewer; no viewer under Wine says where.
    click(IDC_RECORDS_OPEN);
    ASSERT_TRUE(WaitUntil([&] { return status().rfind(L"Certificate: ", 0) == 0; }, 10000ms)) << Narrow(status());
    // 13 is the length of "Certificate: ", which the wait above has found at the start of the
    // status; the rest is the path.
    const std::filesystem::path written = status().substr(13);
    HWND box = nullptr;
    // The box is optional: where a viewer opens the file none appears, and the wait running out is
    // no failure. The records window itself has the caption "Records", so it is passed as the one
    // to leave out.
    if (WaitUntil([&] { return (box = FindBox(L"Records", records)) != nullptr; }, 2000ms)) {
        EXPECT_NE(MessageText(box).find(written.wstring()), std::wstring::npos) << Narrow(MessageText(box));
        PressOk(box);
    }
    std::ifstream file(written, std::ios::binary);
    // The parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, plant.secondPdf);
    const auto job = records::OpenSqliteStore(records::DefaultStorePath())->FindJob(plant.revisedJob);
    ASSERT_TRUE(job.has_value());
    // The store's revisions count from 0, oldest first, so index 1 is revision 2, the one the
    // history shows in row 0.
    EXPECT_EQ(records::Sha256Hex(bytes), job->revisions[1].pdfSha256);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    modal.join();
    dlg.reset();
}

TEST(RecordsWindows, TheCheckWindowOffersTheRegistersStandardsAndRefusesAnExpiredOneWithoutAReason) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    NewPlant();
    auto dlg = std::make_unique<CVELDRINDlg>();
    std::thread modal([&] { dlg->DoModal(); });
    const HWND window = WaitForDialog(L"Temperature Transmitter");
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_SYSCOMMAND, IDM_CHECK, 0);
    const HWND check = WaitForDialog(L"Calibration check");
    ASSERT_NE(check, nullptr);
    const HWND standards = GetDlgItem(check, IDC_CHECK_STD_ID);
    ASSERT_EQ(SendMessageW(standards, CB_GETCOUNT, 0, 0), 2);

    // Chosen as a click in the list chooses it: the serial number and due date follow.
    SendMessageW(standards, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE that a
    // user's click would cause is sent by hand, with the combo box's handle as lParam.
    SendMessageW(check, WM_COMMAND, MAKEWPARAM(IDC_CHECK_STD_ID, CBN_SELCHANGE), reinterpret_cast<LPARAM>(standards));
    EXPECT_EQ(Text(standards), L"DB-OLD");
    EXPECT_EQ(Text(GetDlgItem(check, IDC_CHECK_STD_SERIAL)), L"SN 12");
    EXPECT_EQ(Text(GetDlgItem(check, IDC_CHECK_STD_DUE)), L"2020-01-31");

    // Tag and technician are filled in, but no reason for using a standard past its due date is
    // typed; that is the case the box has to report.
    SendMessageW(GetDlgItem(check, IDC_CHECK_TAG), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"TT-101"));
    SendMessageW(GetDlgItem(check, IDC_CHECK_TECHNICIAN), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Grace Hopper"));
    // Posted, because a sent click returns only after its handler, and a box shown inside that
    // handler would wait for an answer this thread could no longer give.
    PostMessageW(GetDlgItem(check, IDC_CHECK_START), BM_CLICK, 0, 0);
    HWND refusal = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (refusal = FindBox(L"Calibration check", check)) != nullptr; }, 5000ms));
    EXPECT_NE(MessageText(refusal).find(L"was due on 2020-01-31"), std::wstring::npos) << Narrow(MessageText(refusal));
    PressOk(refusal);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    modal.join();
    dlg.reset();
}
