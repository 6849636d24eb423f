// The PV trend of the Windows program, under Wine: the main dialog records from the start (as
// VELDRIN --record does, after an old record in the file) while monitoring transmitter-sim on COM3,
// and the trend window opened from the system menu shows the same values as the device sent
// (tests/wine/wine-run --sim "3 ...").
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

// The PVs the device sent, as the window writes them, from the simulator's frame log.
std::vector<std::string> SentPvs() {
    std::vector<std::string> values;
    const char* path = std::getenv("VELDRIN_SIM3_LOG");
    if (path == nullptr) {
        return values;
    }
    std::string windowsPath = std::string("Z:") + path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    std::ifstream file(windowsPath);
    for (std::string line; std::getline(file, line);) {
        if (const auto at = line.rfind(" pv "); at != std::string::npos && line.find(" sent ") != std::string::npos) {
            values.push_back(line.substr(at + 4));
        }
    }
    return values;
}

std::vector<std::string> CsvValues(const std::string& path, bool* headerOk) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> values;
    std::string line;
    const auto next = [&] {
        if (!std::getline(file, line)) {
            return false;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return true;
    };
    *headerOk = next() && line == "time,pv_c";
    while (next()) {
        values.push_back(line.substr(line.find(',') + 1));
    }
    return values;
}

}  // namespace

TEST(TrendWindows, RecordFromTheStartAndTheTrendWindowShowTheDevicesValues) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    ASSERT_NE(std::getenv("VELDRIN_SIM3_LOG"), nullptr) << "run under tests/wine/wine-run with --sim \"3 ...\"";
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string csv = std::string(folder) + "veldrin-trend-" + std::to_string(GetCurrentProcessId()) + ".csv";
    // Yesterday's record, its lines ended as an editor on Windows ends them: the session goes on after it.
    std::ofstream(csv, std::ios::binary) << "time,pv_c\r\n2026-12-16T17:00:00.000+01:00,19.50\r\n";
    const CommandLine commandLine = ParseCommandLine({"--record", csv});
    ASSERT_TRUE(commandLine.ok);

    auto dlg = std::make_unique<CVELDRINDlg>();
    dlg->m_recordAtStart = commandLine.recordPath;
    std::thread modal([&] { dlg->DoModal(); });
    const HWND window = WaitForDialog(L"Temperature Transmitter");
    ASSERT_NE(window, nullptr);
    const auto item = [&](int id) { return GetDlgItem(window, id); };

    SendMessageW(item(IDC_PORT), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(item(IDC_PORT), CB_SHOWDROPDOWN, FALSE, 0);
    PostMessageW(item(IDC_OPEN), BM_CLICK, 0, 0);
    const HWND opened = WaitForDialog(L"Smart Transmitter");
    ASSERT_NE(opened, nullptr);
    PressOk(opened);
    WaitUntil([&] { return IsWindow(opened) == FALSE; }, 5000ms);

    SendMessageW(item(IDC_START), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return SentPvs().size() >= 2; }, 8000ms));
    // The item of the system menu opens the trend window; a second time it only brings it up.
    PostMessageW(window, WM_SYSCOMMAND, IDM_TREND, 0);
    const HWND trend = WaitForDialog(L"PV trend");
    ASSERT_NE(trend, nullptr) << "the trend window did not open";
    PostMessageW(window, WM_SYSCOMMAND, IDM_TREND, 0);
    Sleep(300);
    EXPECT_EQ(FindDialog(L"PV trend"), trend);

    EXPECT_TRUE(WaitUntil([&] { return dlg->m_Readings.Count() >= 4; }, 10000ms));
    SendMessageW(item(IDC_STOP), BM_CLICK, 0, 0);
    Sleep(1500);
    const auto count = static_cast<std::size_t>(dlg->m_Readings.Count());
    const std::vector<std::string> all = SentPvs();
    ASSERT_TRUE(count == all.size() || count + 1 == all.size()) << count << " readings of " << all.size();
    const std::vector<std::string> sent(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));

    const std::wstring current = Text(GetDlgItem(trend, IDC_TREND_CURRENT));
    EXPECT_EQ(current, L"Current: " + std::wstring(sent.back().begin(), sent.back().end()) + L" \u00B0C");
    EXPECT_EQ(Text(GetDlgItem(trend, IDC_TREND_RECORD)), L"Stop recording");

    std::vector<std::string> expected{"19.50"};
    expected.insert(expected.end(), sent.begin(), sent.end());
    bool headerOk = false;
    EXPECT_TRUE(WaitUntil([&] { return CsvValues(csv, &headerOk).size() == expected.size(); }, 3000ms));
    EXPECT_TRUE(headerOk);
    EXPECT_EQ(CsvValues(csv, &headerOk), expected);

    // The trend window has its keyboard while the main dialog's modal loop runs: Tab moves the focus
    // to the next control, Escape ends the window.
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto focus = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        return GetGUIThreadInfo(thread, &info) != FALSE ? info.hwndFocus : nullptr;
    };
    const HWND save = GetDlgItem(trend, IDC_TREND_SAVE);
    SendMessageW(trend, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(save), TRUE);
    ASSERT_EQ(focus(), save);
    const HWND next = GetNextDlgTabItem(trend, save, FALSE);
    ASSERT_NE(next, save);
    PostMessageW(save, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(WaitUntil([&] { return focus() == next; }, 3000ms)) << "Tab did not move the focus";
    PostMessageW(next, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitUntil([&] { return IsWindow(trend) == FALSE; }, 3000ms)) << "Escape did not end the window";
    EXPECT_NE(IsWindow(window), FALSE);

    // Opened again, the close box ends it; the dialog goes on.
    PostMessageW(window, WM_SYSCOMMAND, IDM_TREND, 0);
    const HWND again = WaitForDialog(L"PV trend");
    ASSERT_NE(again, nullptr) << "the trend window did not open again";
    SendMessageW(again, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(WaitUntil([&] { return IsWindow(again) == FALSE; }, 3000ms));
    EXPECT_NE(IsWindow(window), FALSE);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    modal.join();
    EXPECT_FALSE(dlg->m_Recorder.Recording());
    dlg.reset();
    DeleteFileA(csv.c_str());
}

// The main dialog ends while the trend window is open, by its close box or because the session ends.
// The system destroys the trend window before its owner; both are forgotten by the window layer, so
// no handle leads to their objects any more, and the dialog's object can go.
TEST(TrendWindows, TheDialogEndsWithTheTrendWindowOpen) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    for (const bool sessionEnds : {false, true}) {
        SCOPED_TRACE(sessionEnds ? "the session ends" : "the close box");
        auto dlg = std::make_unique<CVELDRINDlg>();
        INT_PTR result = 0;
        std::thread modal([&] { result = dlg->DoModal(); });
        const HWND window = WaitForDialog(L"Temperature Transmitter");
        PostMessageW(window, WM_SYSCOMMAND, IDM_TREND, 0);
        const HWND trend = WaitForDialog(L"PV trend");
        const HWND span = GetDlgItem(trend, IDC_TREND_SPAN);
        EXPECT_NE(trend, nullptr);
        EXPECT_EQ(CWnd::FromHandle(trend), dlg->TrendWnd());
        if (sessionEnds) {
            EXPECT_TRUE(EndSession(GetWindowThreadProcessId(window, nullptr)));
            // The process may be ended once WM_ENDSESSION has returned: the dialog has ended by then.
            EXPECT_EQ(IsWindow(window), FALSE);
        } else {
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        if (!WaitUntil([&] { return IsWindow(window) == FALSE; }, 5000ms)) {
            ADD_FAILURE() << "the dialog did not end";
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
        modal.join();
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(IsWindow(trend), FALSE);
        EXPECT_EQ(CWnd::FromHandle(trend), nullptr);
        EXPECT_EQ(CWnd::FromHandle(span), nullptr);
        EXPECT_FALSE(dlg->TrendWnd() != nullptr && dlg->TrendWnd()->IsOpen());
        EXPECT_EQ(dlg->m_hTrendWnd.load(), nullptr);
        dlg.reset();
    }
}
