// The check window of the Windows program, under Wine: opened from the main dialog's system menu and
// driven with window messages against transmitter-sim on COM3, whose sensor holds 50 °C and reads
// 0.8 °C high (tests/wine/wine-run --sim "3 --temperature 50 --sensor-error 0.8 --noise 0"). One
// point at 50 °C with a tolerance of 0.5 °C: the as-found reading fails, the correction of -0.8 °C
// goes out, the as-left reading passes; then one loop point and the alarm step. The record and the
// certificate are read back from the user's store, the frames from the simulator's log.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "records/store.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

CWinApp g_app(L"VELDRIN");

// The frames the simulator received, in order ("AA 05 02 FF AA").
std::vector<std::string> Received() {
    return LoggedAfter(SimulatorLog(3), " recv ");
}

std::size_t Count(const std::vector<std::string>& frames, const std::string& frame) {
    return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), frame));
}

std::string Narrow(const std::wstring& text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(CheckWindows, AFailingPointIsCorrectedAndTheCheckIsRecorded) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    ASSERT_NE(std::getenv("VELDRIN_SIM3_LOG"), nullptr) << "run under tests/wine/wine-run with --sim \"3 ...\"";
    auto dlg = std::make_unique<CVELDRINDlg>();
    std::thread modal([&] { dlg->DoModal(); });
    const HWND window = WaitForDialog(L"Temperature Transmitter");
    ASSERT_NE(window, nullptr);

    SendMessageW(GetDlgItem(window, IDC_PORT), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(GetDlgItem(window, IDC_PORT), CB_SHOWDROPDOWN, FALSE, 0);
    PostMessageW(GetDlgItem(window, IDC_OPEN), BM_CLICK, 0, 0);
    const HWND opened = WaitForDialog(L"Smart Transmitter");
    ASSERT_NE(opened, nullptr);
    PressOk(opened);
    WaitUntil([&] { return IsWindow(opened) == FALSE; }, 5000ms);

    PostMessageW(window, WM_SYSCOMMAND, IDM_CHECK, 0);
    const HWND check = WaitForDialog(L"Calibration check");
    ASSERT_NE(check, nullptr) << "the check window did not open";
    const auto item = [&](int id) { return GetDlgItem(check, id); };
    const auto set = [&](int id, const wchar_t* text) {
        SendMessageW(item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    };
    const auto click = [&](int id) { PostMessageW(item(id), BM_CLICK, 0, 0); };
    const auto shown = [&](int id, std::chrono::milliseconds limit = 8000ms) {
        return WaitUntil([&] { return IsWindowVisible(item(id)) != FALSE; }, limit);
    };
    const auto checkBox = [&](int id, bool on) {
        if ((SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED) != on) {
            SendMessageW(item(id), BM_CLICK, 0, 0);
        }
    };
    const auto settled = [&] {
        return WaitUntil([&] { return SendMessageW(item(IDC_CHECK_PROGRESS), PBM_GETPOS, 0, 0) == 1000; }, 15000ms);
    };

    set(IDC_CHECK_TAG, L"TT-W32");
    set(IDC_CHECK_TECHNICIAN, L"Grace Hopper");
    set(IDC_CHECK_STD_ID, L"DB-9");
    set(IDC_CHECK_STD_DUE, L"2099-01-31");
    click(IDC_CHECK_START);
    ASSERT_TRUE(shown(IDC_CHECK_CONFIRM)) << "no plan";
    EXPECT_EQ(Text(item(IDC_CHECK_CONFIG_TEXT)), L"Transmitter: Pt100, 0 to 100 \u00B0C, alarm 3.9 mA");
    set(IDC_CHECK_POINTS_UP, L"50");
    set(IDC_CHECK_TOLERANCE, L"0.5");
    SendMessageW(item(IDC_CHECK_TOL_C), BM_CLICK, 0, 0);
    set(IDC_CHECK_SETTLE, L"1");
    checkBox(IDC_CHECK_LOOP, true);
    set(IDC_CHECK_LOOP_POINTS, L"12");
    checkBox(IDC_CHECK_ALARM, true);
    click(IDC_CHECK_CONFIRM);

    // As found: 50.80 °C against 50 °C fails.
    ASSERT_TRUE(shown(IDC_CHECK_TAKE_READING)) << "no point";
    EXPECT_EQ(Text(item(IDC_CHECK_INSTRUCTION)), L"Set the reference to 50.00 \u00B0C");
    ASSERT_TRUE(settled()) << "the as-found PV did not settle";
    EXPECT_EQ(Text(item(IDC_CHECK_PV)), L"50.80 \u00B0C");
    click(IDC_CHECK_TAKE_READING);
    ASSERT_TRUE(shown(IDC_CHECK_SEND)) << "no correction";
    EXPECT_EQ(Text(item(IDC_CHECK_PROPOSAL)).rfind(L"Proposed correction: -0.8 \u00B0C", 0), 0U)
        << Narrow(Text(item(IDC_CHECK_PROPOSAL)));
    click(IDC_CHECK_SEND);

    // As left, after the correction: 50.00 °C passes.
    ASSERT_TRUE(WaitUntil([&] { return Count(Received(), "AA 06 0C F8 FF AA") == 1; }, 5000ms));
    ASSERT_TRUE(shown(IDC_CHECK_TAKE_READING)) << "no as-left point";
    ASSERT_TRUE(settled()) << "the as-left PV did not settle";
    click(IDC_CHECK_TAKE_READING);

    // One loop point, then the alarm step.
    ASSERT_TRUE(shown(IDC_CHECK_ENTER)) << "no loop point";
    set(IDC_CHECK_SHOWN, L"12.004");
    click(IDC_CHECK_ENTER);
    ASSERT_TRUE(shown(IDC_CHECK_ALARM_YES)) << "no alarm step";
    click(IDC_CHECK_ALARM_YES);

    ASSERT_TRUE(shown(IDC_CHECK_VERDICT)) << "no result";
    EXPECT_EQ(Text(item(IDC_CHECK_VERDICT)), L"PASS after adjustment");
    EXPECT_TRUE(WaitUntil([&] { return Text(item(IDC_CHECK_RECORD_TEXT)).find(L"Recorded in") != std::wstring::npos; },
                          30000ms))
        << Narrow(Text(item(IDC_CHECK_RECORD_TEXT)));
    EXPECT_EQ(SendMessageW(item(IDC_CHECK_TABLE), LVM_GETITEMCOUNT, 0, 0), 3);

    // The forced currents went out as Test sends Other, and the exit frame came last.
    EXPECT_TRUE(WaitUntil([&] { return Count(Received(), "AA 05 02 FF AA") == 1; }, 5000ms)) << "no exit frame";
    std::vector<std::string> loop;
    for (const std::string& frame : Received()) {
        if (frame.rfind("AA 05 02 ", 0) == 0) {
            loop.push_back(frame);
        }
    }
    EXPECT_EQ(loop, (std::vector<std::string>{"AA 05 02 78 AA", "AA 05 02 27 AA", "AA 05 02 FF AA"}));

    // The certificate number is the job's in the store, whose PDF is the certificate's file.
    const std::wstring instruction = Text(item(IDC_CHECK_INSTRUCTION));
    const std::string number = Narrow(instruction.substr(12, instruction.find(L" for ") - 12));
    const auto store = records::OpenSqliteStore(records::DefaultStorePath());
    const auto record = store->FindJob(number);
    ASSERT_TRUE(record.has_value()) << number;
    EXPECT_EQ(record->job.tag, "TT-W32");
    EXPECT_EQ(record->job.technician, "Grace Hopper");
    EXPECT_EQ(record->job.results.verdict.verdict, check::Verdict::PassAfterAdjustment);
    EXPECT_EQ(record->job.results.correctionSentTenths, std::optional<int>(-8));
    ASSERT_EQ(record->job.results.asFound.size(), 1U);
    EXPECT_EQ(record->job.results.asFound[0].readingC, 50.80);
    EXPECT_EQ(record->job.results.asFound[0].status, check::PointStatus::Fail);
    ASSERT_EQ(record->job.results.asLeft.size(), 1U);
    EXPECT_EQ(record->job.results.asLeft[0].errorC, 0.0);
    EXPECT_EQ(record->job.results.asLeft[0].status, check::PointStatus::Pass);
    ASSERT_EQ(record->revisions.size(), 1U);
    const std::filesystem::path pdfPath =
        records::DefaultStorePath().parent_path() / "certificates" / (number + ".pdf");
    std::ifstream file(pdfPath, std::ios::binary);
    const std::vector<std::uint8_t> pdf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(store->ReadPdf(record->revisions[0].uuid), std::optional<std::vector<std::uint8_t>>(pdf));
    EXPECT_TRUE(store->VerifyPdf(pdf).current);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    modal.join();
    dlg.reset();
}
