// The check window of the Windows program against a dry block, under Wine: transmitter-sim on COM3
// (0 to 100 °C, the sensor 0.8 °C high) with its sensor in the well of its simulated dry block on COM6,
// whose time runs 500 times faster (tests/wine/wine-run --sim "3 ... --block COM6 --speed 500"). The
// reference is read from the block: the points 30 and 70 °C run alone, fail as found, the correction
// goes out by itself, pass as left; one loop point and the alarm step are answered as the technician
// answers them; the block ends at its safe set point. The record is read back from the user's store,
// the frames and the block's lines from the simulator's log.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "check/decimal.h"
#include "records/store.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

CWinApp g_app(L"VELDRIN");

// What the simulated dry block answers to *IDN? (sim::DryBlock::kIdentity).
constexpr char kBlockIdentity[] = "VELDRIN,Simulated dry block DB-660,SIM-0001,1.0";

std::string Narrow(const std::wstring& text) {
    return {text.begin(), text.end()};
}

// The block's temperature replies, one list for each set point it was sent, in order.
struct SetpointReplies {
    std::string setpoint;
    std::vector<std::string> temperatures;
};
std::vector<SetpointReplies> TemperaturesBySetpoint(const std::vector<std::string>& log) {
    std::vector<SetpointReplies> groups;
    std::string asked;
    for (const std::string& line : log) {
        const std::vector<std::string> command = LoggedAfter({line}, " block< ");
        const std::vector<std::string> reply = LoggedAfter({line}, " block> ");
        if (!command.empty()) {
            asked = command.front();
            if (asked.rfind("SOUR:SPO ", 0) == 0) {
                groups.push_back({asked.substr(9), {}});
            }
        } else if (!reply.empty() && asked == "SOUR:SENS:DATA?" && !groups.empty()) {
            groups.back().temperatures.push_back(reply.front());
        }
    }
    return groups;
}

}  // namespace

TEST(CheckWindowsBlock, ThePointsRunAloneAgainstTheDryBlock) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    ASSERT_NE(std::getenv("VELDRIN_SIM3_LOG"), nullptr) << "run under tests/wine/wine-run with --sim \"3 ...\"";
    auto dlg = std::make_unique<CVELDRINDlg>();
    std::thread modal([&] { dlg->DoModal(); });
    const HWND window = WaitForDialog(L"Temperature Transmitter");
    ASSERT_NE(window, nullptr);

    SendMessageW(GetDlgItem(window, IDC_PORT), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(GetDlgItem(window, IDC_PORT), CB_SHOWDROPDOWN, FALSE, 0);
    SendMessageW(GetDlgItem(window, IDC_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(L"COM3"));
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

    set(IDC_CHECK_TAG, L"TT-W32B");
    set(IDC_CHECK_TECHNICIAN, L"Grace Hopper");
    set(IDC_CHECK_STD_DUE, L"2099-01-31");
    // The reference from the dry block on COM6 (the transmitter's COM3 is not offered), left at 25 °C.
    SendMessageW(item(IDC_CHECK_REF_BLOCK), BM_CLICK, 0, 0);
    SendMessageW(item(IDC_CHECK_BLOCK_PORT), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(item(IDC_CHECK_BLOCK_PORT), CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(SendMessageW(item(IDC_CHECK_BLOCK_PORT), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(L"COM3")),
              CB_ERR);
    ASSERT_NE(SendMessageW(item(IDC_CHECK_BLOCK_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(L"COM6")),
              CB_ERR);
    EXPECT_EQ(Text(item(IDC_CHECK_BLOCK_PROFILE)), L"scpi-dry-block");
    set(IDC_CHECK_BLOCK_SAFE, L"25");
    click(IDC_CHECK_START);

    ASSERT_TRUE(shown(IDC_CHECK_CONFIRM)) << "no plan";
    EXPECT_TRUE(LoggedAfter(SimulatorLog(3), " block< ").empty()) << "the block was spoken to before the plan";
    set(IDC_CHECK_POINTS_UP, L"30, 70");
    set(IDC_CHECK_TOLERANCE, L"0.5");
    SendMessageW(item(IDC_CHECK_TOL_C), BM_CLICK, 0, 0);
    set(IDC_CHECK_SETTLE, L"1");
    checkBox(IDC_CHECK_LOOP, true);
    set(IDC_CHECK_LOOP_POINTS, L"12");
    checkBox(IDC_CHECK_ALARM, true);
    click(IDC_CHECK_CONFIRM);

    // The points run alone, the block shown beside the PV; no button takes a reading.
    ASSERT_TRUE(shown(IDC_CHECK_BLOCK)) << "no block point";
    EXPECT_FALSE(IsWindowVisible(item(IDC_CHECK_TAKE_READING)));
    EXPECT_TRUE(WaitUntil([&] { return Text(item(IDC_CHECK_BLOCK)).find(L", at ") != std::wstring::npos; }, 5000ms))
        << Narrow(Text(item(IDC_CHECK_BLOCK)));
    ASSERT_TRUE(shown(IDC_CHECK_ENTER, 90000ms))
        << "no loop point: " << Narrow(Text(item(IDC_CHECK_STEP))) << ", " << Narrow(Text(item(IDC_CHECK_BLOCK)));
    set(IDC_CHECK_SHOWN, L"12.004");
    click(IDC_CHECK_ENTER);
    ASSERT_TRUE(shown(IDC_CHECK_ALARM_YES)) << "no alarm step";
    click(IDC_CHECK_ALARM_YES);

    ASSERT_TRUE(shown(IDC_CHECK_VERDICT)) << "no result";
    EXPECT_EQ(Text(item(IDC_CHECK_VERDICT)), L"PASS after adjustment");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::wstring text = Text(item(IDC_CHECK_RECORD_TEXT));
            return text.find(L"Recorded in") != std::wstring::npos &&
                   text.find(L"The dry block was set to its safe set point, 25.00 \u00B0C.") != std::wstring::npos;
        },
        30000ms))
        << Narrow(Text(item(IDC_CHECK_RECORD_TEXT)));

    // The record: each reference the block's mean over the settle time, from the readings the twin sent.
    const std::wstring instruction = Text(item(IDC_CHECK_INSTRUCTION));
    const std::string number = Narrow(instruction.substr(12, instruction.find(L" for ") - 12));
    const auto store = records::OpenSqliteStore(records::DefaultStorePath());
    const auto record = store->FindJob(number);
    ASSERT_TRUE(record.has_value()) << number;
    const check::CheckResults& results = record->job.results;
    EXPECT_EQ(results.verdict.verdict, check::Verdict::PassAfterAdjustment);
    EXPECT_EQ(results.correctionSentTenths, std::optional<int>(-8));
    ASSERT_EQ(results.asFound.size(), 2U);
    ASSERT_EQ(results.asLeft.size(), 2U);
    const std::vector<std::string> log = SimulatorLog(3);
    const std::vector<SetpointReplies> groups = TemperaturesBySetpoint(log);
    ASSERT_EQ(groups.size(), 5U);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const check::PointResult& point = i < 2 ? results.asFound[i] : results.asLeft[i - 2];
        EXPECT_EQ(groups[i].setpoint, i % 2 == 0 ? "30.00" : "70.00");
        // With a settle time of 1 s and a poll a second, the mean holds the last one or two readings.
        const std::vector<std::string>& replies = groups[i].temperatures;
        ASSERT_GE(replies.size(), 2U);
        const double last = std::stod(replies.back());
        const double before = std::stod(replies[replies.size() - 2]);
        EXPECT_TRUE(point.referenceC == check::RoundTo(last, 2) ||
                    point.referenceC == check::RoundTo((before + last) / 2.0, 2))
            << point.referenceC << " from " << before << ", " << last;
        EXPECT_EQ(point.status, i < 2 ? check::PointStatus::Fail : check::PointStatus::Pass);
    }
    EXPECT_EQ(record->job.standard.identifier,
              "Reference read from the instrument \"" + std::string(kBlockIdentity) + "\" (profile scpi-dry-block)");
    EXPECT_EQ(record->job.standard.serialNumber, "SIM-0001");

    // The block at its safe set point, then nothing but its error query; the loop released before the
    // configuration was read at the end.
    EXPECT_EQ(groups.back().setpoint, "25.00");
    const std::vector<std::string> commands = LoggedAfter(log, " block< ");
    const auto last = std::find(commands.rbegin(), commands.rend(), "SOUR:SPO 25.00");
    ASSERT_NE(last, commands.rend());
    EXPECT_LE(std::distance(commands.rbegin(), last), 1);
    const std::vector<std::string> frames = LoggedAfter(log, " recv ");
    ASSERT_GE(frames.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(frames.end() - 3, frames.end()),
              (std::vector<std::string>{"AA 05 02 FF AA", "AA 04 08 AA", "AA 04 0F AA"}));

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    modal.join();
    dlg.reset();
}
