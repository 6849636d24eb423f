// The Windows program end to end, under Wine: the real main dialog runs in this process on a window
// thread of its own and is driven with window messages, as a user would drive it, against
// transmitter-sim mapped as COM3 (tests/wine/wine-run --sim "3 ..."). What reached the device is
// read from the simulator's frame log.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>  // after <windows.h>, whose types it uses

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "diag/trace.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"
#include "transmitter/protocol.h"

using namespace dialog_driver;

namespace {

// The application object, as the program has one: its name captions the boxes, its icon is the
// dialog's.
CWinApp g_app(L"VELDRIN");

constexpr wchar_t kCaption[] = L"Temperature Transmitter";
constexpr wchar_t kPortCaption[] = L"Smart Transmitter";

// The simulator's frame log, one line per frame: "HH:MM:SS.mmm recv AA 04 0D AA  read pv".
class FrameLog {
public:
    FrameLog() {
        const char* path = std::getenv("VELDRIN_SIM3_LOG");
        if (path != nullptr) {
            path_ = std::string("Z:") + path;
            std::replace(path_.begin(), path_.end(), '/', '\\');
        }
    }
    bool Found() const { return !path_.empty(); }

    std::vector<std::string> Lines(const std::string& part) const {
        std::ifstream file(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (line.find(part) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::size_t Count(const std::string& part) const { return Lines(part).size(); }

    // Milliseconds of the day at which each matching line was logged.
    std::vector<long> Times(const std::string& part) const {
        std::vector<long> times;
        for (const std::string& line : Lines(part)) {
            int h = 0, m = 0, s = 0, ms = 0;
            if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) == 4) {
                times.push_back(((h * 60L + m) * 60L + s) * 1000L + ms);
            }
        }
        return times;
    }

    // The PV of the device's last reply, as the window writes it ("23.45").
    std::wstring LastPv() const {
        const auto lines = Lines(" pv ");
        if (lines.empty()) {
            return {};
        }
        const std::string& last = lines.back();
        const std::string value = last.substr(last.rfind(" pv ") + 4);
        return std::wstring(value.begin(), value.end());
    }

private:
    std::string path_;
};

std::size_t ThreadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more != FALSE; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

// The main dialog in its modal loop on a thread of its own. Whatever way a test leaves, the dialog
// is ended and its thread joined.
class RunningDialog {
public:
    RunningDialog() : dlg_(std::make_unique<CVELDRINDlg>()) {
        thread_ = std::thread([this] { result_ = dlg_->DoModal(); });
        window_ = WaitForDialog(kCaption);
    }
    ~RunningDialog() {
        if (thread_.joinable()) {
            // A message box left open is closed, then the dialog.
            for (HWND box;
                 (box = FindDialog(AfxGetAppName())) != nullptr || (box = FindDialog(kPortCaption)) != nullptr;) {
                SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
            PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
            thread_.join();
        }
    }
    RunningDialog(const RunningDialog&) = delete;
    RunningDialog& operator=(const RunningDialog&) = delete;

    HWND Window() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    std::wstring Text(int id) const { return dialog_driver::Text(Item(id)); }
    void SetText(int id, const wchar_t* text) const {
        SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    bool Checked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // A click whose handler opens no box: returns when the handler has run.
    void Click(int id) const { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // A click that opens a message box with this caption: its text, once the box is closed with OK.
    std::wstring ClickForBox(int id, const std::wstring& caption) const {
        PostMessageW(Item(id), BM_CLICK, 0, 0);
        const HWND box = WaitForDialog(caption);
        if (box == nullptr) {
            return L"(no box)";
        }
        const std::wstring text = MessageText(box);
        PressOk(box);
        WaitUntil([&] { return IsWindow(box) == FALSE; }, 5000ms);
        return text;
    }
    // The user drops the port list down and lets it go up again.
    void DropDown(int id) const {
        SendMessageW(Item(id), CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageW(Item(id), CB_SHOWDROPDOWN, FALSE, 0);
    }

    // Escape, as the user presses it on the focused control; the dialog's result once it has ended.
    INT_PTR PressEscape() {
        PressKey(VK_ESCAPE);
        thread_.join();
        return result_;
    }
    // A key as the user presses it on the focused control.
    void PressKey(WPARAM key) const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
        const HWND focus = info.hwndFocus != nullptr ? info.hwndFocus : window_;
        PostMessageW(focus, WM_KEYDOWN, key, 0);
        PostMessageW(focus, WM_KEYUP, key, 0);
    }
    // Waits for the dialog to end (a test gives up after a while and ends it); its result.
    INT_PTR Join() {
        if (!WaitUntil([&] { return IsWindow(window_) == FALSE; }, 5000ms)) {
            ADD_FAILURE() << "the dialog did not end";
            PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
        }
        thread_.join();
        return result_;
    }
    DWORD Thread() const { return GetWindowThreadProcessId(window_, nullptr); }
    CVELDRINDlg& Dialog() { return *dlg_; }
    void Destroy() { dlg_.reset(); }

private:
    std::unique_ptr<CVELDRINDlg> dlg_;
    std::thread thread_;
    HWND window_ = nullptr;
    INT_PTR result_ = 0;
};

class DialogSession : public ::testing::Test {
protected:
    void SetUp() override {
        veldrin_ui::SetResourceModule(&veldrin_res::Module());
        ASSERT_TRUE(log_.Found()) << "run under tests/wine/wine-run with --sim \"3 ...\"";
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        tracePath_ = std::string(folder) + "veldrin-dialog-session-" + std::to_string(GetCurrentProcessId()) + ".log";
        ASSERT_TRUE(diag::StartTrace(tracePath_, "VELDRIN"));
    }
    void TearDown() override {
        diag::StopTrace();
        DeleteFileA(tracePath_.c_str());
    }
    // The lines of the program's trace that contain `part` (the trace is stopped first).
    std::size_t TraceCount(const std::string& part) {
        diag::StopTrace();
        std::ifstream file(tracePath_);
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);) {
            count += line.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    FrameLog log_;
    std::string tracePath_;
};

// A loop current the window forced does not outlive it: however the dialog ends, the transmitter
// gets the exit frame before the port closes; after an Exit nothing more is sent.
TEST_F(DialogSession, ALoopTestStillOnEndsWithTheWindow) {
    enum class Ending { CloseBox, Escape, Enter, SessionEnd };
    struct Case {
        const char* name;
        Ending ending;
        bool exitFirst;
    };
    const Case cases[] = {
        {"close box", Ending::CloseBox, false},
        {"Escape", Ending::Escape, false},
        {"Enter", Ending::Enter, false},
        {"the session ends", Ending::SessionEnd, false},
        {"Exit pressed before the close box", Ending::CloseBox, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningDialog d;
        ASSERT_NE(d.Window(), nullptr) << "the main dialog did not appear";
        d.DropDown(IDC_PORT);
        ASSERT_EQ(d.ClickForBox(IDC_OPEN, kPortCaption), L"COM port opened\uFF01");
        const std::size_t tests = log_.Count("loop test: 4 mA");
        d.Click(IDC_TEST_4MA);
        d.Click(IDC_TEST);
        ASSERT_TRUE(WaitUntil([&] { return log_.Count("loop test: 4 mA") == tests + 1; }, 3000ms));
        if (c.exitFirst) {
            const std::size_t before = log_.Count("loop test: exit");
            d.Click(IDC_EXIT);
            ASSERT_TRUE(WaitUntil([&] { return log_.Count("loop test: exit") == before + 1; }, 3000ms));
        }
        const std::size_t exits = log_.Count("loop test: exit");
        switch (c.ending) {
            case Ending::CloseBox:
                PostMessageW(d.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case Ending::Escape:
                d.PressKey(VK_ESCAPE);
                break;
            case Ending::Enter:
                SendMessageW(d.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(d.Item(IDC_ZERO)), TRUE);
                d.PressKey(VK_RETURN);
                break;
            case Ending::SessionEnd:
                EXPECT_TRUE(EndSession(d.Thread()));
                // The process may be ended as soon as WM_ENDSESSION has returned.
                EXPECT_EQ(IsWindow(d.Window()), FALSE);
                break;
        }
        EXPECT_EQ(d.Join(), c.ending == Ending::Enter ? IDOK : IDCANCEL);
        const std::size_t expected = exits + (c.exitFirst ? 0 : 1);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("loop test: exit") == expected; }, 3000ms));
        // The port is still open until the dialog object goes: a frame written now arrives after
        // everything the window sent, so by then a second exit frame would be in the log as well.
        const std::size_t reads = log_.Count("read alarm");
        const Frame sentinel = BuildReadAlarm();
        d.Dialog().m_Comm.Write(sentinel.data(), static_cast<DWORD>(sentinel.size));
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("read alarm") == reads + 1; }, 3000ms));
        EXPECT_EQ(log_.Count("loop test: exit"), expected);
    }
}

namespace {

// The character height of a window's font in pixels (the font's height as made, negative for a
// character height).
LONG FontHeight(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

RECT PlaceIn(HWND dialog, HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

}  // namespace

// The dialog moved to a monitor of another scale (the system sends WM_DPICHANGED with the new DPI
// and the rectangle it suggests): the window takes the rectangle, its controls grow with the scale,
// and its fonts are made anew, the large font of the PV and the correction included. Back on the
// first monitor all is as it was.
TEST_F(DialogSession, AMonitorOfAnotherScale) {
    RunningDialog d;
    ASSERT_NE(d.Window(), nullptr) << "the main dialog did not appear";
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int scaled = dpi * 3 / 2;
    // 24 points: 32 pixels at 96 DPI, 48 at 144.
    ASSERT_EQ(FontHeight(d.Item(IDC_PV)), -MulDiv(24, dpi, 72));
    const LONG dialogFont = FontHeight(d.Window());
    const RECT open = PlaceIn(d.Window(), d.Item(IDC_OPEN));
    RECT units{0, 0, 4, 8};
    d.Dialog().MapDialogRect(&units);
    RECT first{};
    GetWindowRect(d.Window(), &first);

    // Any rectangle the system suggests; this one fits the test's screen.
    RECT suggested{20, 10, 1220, 1000};
    SendMessageW(d.Window(), WM_DPICHANGED, MAKEWPARAM(scaled, scaled), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(d.Window(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested) != FALSE)
        << now.left << "," << now.top << " " << now.right - now.left << "x" << now.bottom - now.top;
    EXPECT_EQ(FontHeight(d.Item(IDC_PV)), -MulDiv(24, scaled, 72));
    EXPECT_EQ(FontHeight(d.Item(IDC_CORRECTION)), -MulDiv(24, scaled, 72));
    EXPECT_EQ(FontHeight(d.Window()), MulDiv(dialogFont, scaled, dpi));
    EXPECT_EQ(FontHeight(d.Item(IDC_OPEN)), MulDiv(dialogFont, scaled, dpi));
    const RECT grown = PlaceIn(d.Window(), d.Item(IDC_OPEN));
    EXPECT_NEAR(grown.left, MulDiv(open.left, scaled, dpi), 1);
    EXPECT_NEAR(grown.right - grown.left, MulDiv(open.right - open.left, scaled, dpi), 1);
    EXPECT_NEAR(grown.bottom - grown.top, MulDiv(open.bottom - open.top, scaled, dpi), 1);
    RECT scaledUnits{0, 0, 4, 8};
    d.Dialog().MapDialogRect(&scaledUnits);
    EXPECT_NEAR(scaledUnits.bottom, MulDiv(units.bottom, scaled, dpi), 1);

    SendMessageW(d.Window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&first));
    GetWindowRect(d.Window(), &now);
    EXPECT_TRUE(EqualRect(&now, &first) != FALSE);
    EXPECT_EQ(FontHeight(d.Item(IDC_PV)), -MulDiv(24, dpi, 72));
    EXPECT_EQ(FontHeight(d.Window()), dialogFont);
    const RECT back = PlaceIn(d.Window(), d.Item(IDC_OPEN));
    EXPECT_NEAR(back.left, open.left, 1);
    EXPECT_NEAR(back.right - back.left, open.right - open.left, 1);
    // The PV box still shows what the parser writes into it.
    d.SetText(IDC_PV, L"21.50");
    EXPECT_EQ(d.Text(IDC_PV), L"21.50");
}

TEST_F(DialogSession, AUserSessionAgainstTheSimulatorOnCom3) {
    RunningDialog d;
    ASSERT_NE(d.Window(), nullptr) << "the main dialog did not appear";
    const std::wstring appName = AfxGetAppName();

    {
        SCOPED_TRACE("the About item of the system menu opens the About box; the icon is the program's");
        const HMENU menu = GetSystemMenu(d.Window(), FALSE);
        ASSERT_NE(menu, nullptr);
        const int last = GetMenuItemCount(menu) - 1;
        EXPECT_EQ(GetMenuItemID(menu, last), IDM_ABOUT);
        wchar_t item[64] = {};
        GetMenuStringW(menu, last, item, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(item), L"\u5173\u4E8E VELDRIN(&A)...");
        PostMessageW(d.Window(), WM_SYSCOMMAND, IDM_ABOUT, 0);
        const HWND about = WaitForDialog(L"\u5173\u4E8E VELDRIN");
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(Text(GetDlgItem(about, IDOK)), L"\u786E\u5B9A");
        PostMessageW(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return IsWindow(about) == FALSE; }, 3000ms));
        EXPECT_NE(SendMessageW(d.Window(), WM_QUERYDRAGICON, 0, 0), 0);
        EXPECT_EQ(SendMessageW(d.Window(), WM_GETICON, ICON_BIG, 0), SendMessageW(d.Window(), WM_QUERYDRAGICON, 0, 0));
    }
    {
        SCOPED_TRACE("the port list offers COM3 only, and Open opens it");
        d.DropDown(IDC_PORT);
        ASSERT_EQ(SendMessageW(d.Item(IDC_PORT), CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(d.Text(IDC_PORT), L"COM3");
        EXPECT_EQ(SendMessageW(d.Item(IDC_PORT), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(d.ClickForBox(IDC_OPEN, kPortCaption), L"COM port opened\uFF01");
    }
    {
        SCOPED_TRACE("Upload shows the simulator's configuration");
        d.Click(IDC_UPLOAD);
        EXPECT_TRUE(WaitUntil([&] { return d.Text(IDC_ZERO) == L"-50"; }, 3000ms)) << d.Text(IDC_ZERO).size();
        EXPECT_EQ(d.Text(IDC_SPAN), L"1300");
        EXPECT_EQ(d.Text(IDC_SENSOR), L"Pt100");
        EXPECT_EQ(log_.Count("read config"), 1U);
    }
    {
        SCOPED_TRACE("a span that is no number is refused and nothing is sent");
        d.SetText(IDC_SPAN, L"13OO");  // letters O
        const std::wstring refusal = d.ClickForBox(IDC_DOWNLOAD, appName);
        EXPECT_EQ(refusal.rfind(L"Span", 0), 0U) << std::string(refusal.begin(), refusal.end());
        Sleep(300);
        EXPECT_EQ(log_.Count("write config"), 0U);
    }
    {
        SCOPED_TRACE("Download changes the device, Clear empties the fields, Upload brings the new values");
        SendMessageW(d.Item(IDC_SENSOR), CB_SETCURSEL, 4, 0);  // TC J
        d.SetText(IDC_ZERO, L"170");
        d.SetText(IDC_SPAN, L"12.7");
        d.Click(IDC_DOWNLOAD);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("write config: TC J, zero 170, span 12") == 1; }, 3000ms));
        d.Click(IDC_CLEAR);
        EXPECT_EQ(d.Text(IDC_ZERO), L"");
        EXPECT_EQ(d.Text(IDC_SENSOR), L"");
        d.Click(IDC_UPLOAD);
        EXPECT_TRUE(WaitUntil([&] { return d.Text(IDC_ZERO) == L"170"; }, 3000ms));
        EXPECT_EQ(d.Text(IDC_SENSOR), L"TC J");
    }
    {
        SCOPED_TRACE("Set AlarmCur sends the checked radio, Get AlarmCur checks the device's");
        d.Click(IDC_ALARM_20_8MA);
        d.Click(IDC_SET_ALARM);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("write alarm: 20.8 mA") == 1; }, 3000ms));
        d.Click(IDC_ALARM_3_9MA);
        d.Click(IDC_GET_ALARM);
        EXPECT_TRUE(WaitUntil([&] { return d.Checked(IDC_ALARM_20_8MA); }, 3000ms));
        EXPECT_FALSE(d.Checked(IDC_ALARM_3_9MA));
    }
    {
        SCOPED_TRACE("Modify sends the correction");
        d.SetText(IDC_CORRECTION, L"-0.1");
        d.Click(IDC_MODIFY);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("correction: -0.1") == 1; }, 3000ms));
    }
    {
        SCOPED_TRACE("the loop test: a radio, the Other value after a click into it, Exit");
        d.Click(IDC_TEST_20_8MA);
        d.Click(IDC_TEST);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("loop test: 20.8 mA") == 1; }, 3000ms));
        SendMessageW(d.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(d.Item(IDC_OTHER)), TRUE);
        EXPECT_TRUE(WaitUntil([&] { return !d.Checked(IDC_TEST_20_8MA); }, 3000ms));
        d.SetText(IDC_OTHER, L"12.5");
        d.Click(IDC_TEST);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("loop test: 12.5 mA") == 1; }, 3000ms));
        d.Click(IDC_EXIT);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("loop test: exit") == 1; }, 3000ms));
    }
    {
        SCOPED_TRACE("Start shows the PV about once a second; the other buttons refuse meanwhile; Stop ends it");
        d.Click(IDC_START);
        EXPECT_TRUE(WaitUntil([&] { return log_.Count("read pv") >= 4; }, 6000ms));
        // Each request follows the reply before it by the 800 ms pause and the read's interval time-out.
        const std::vector<long> times = log_.Times("read pv");
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], 800) << "request " << i;
            EXPECT_LT(times[i] - times[i - 1], 2500) << "request " << i;
        }
        EXPECT_TRUE(WaitUntil([&] { return !d.Text(IDC_PV).empty() && d.Text(IDC_PV) == log_.LastPv(); }, 3000ms))
            << "window " << std::string(d.Text(IDC_PV).begin(), d.Text(IDC_PV).end());

        const std::size_t uploads = log_.Count("read config");
        EXPECT_EQ(d.ClickForBox(IDC_UPLOAD, appName), L"\u6B63\u5728\u76D1\u63A7\u72B6\u6001\uFF01");
        EXPECT_EQ(d.ClickForBox(IDC_START, appName), L"Monitoring!");
        EXPECT_EQ(log_.Count("read config"), uploads);

        d.Click(IDC_STOP);
        const std::size_t requests = log_.Count("read pv");
        Sleep(1500);
        EXPECT_EQ(log_.Count("read pv"), requests) << "a request after Stop";
    }
    {
        SCOPED_TRACE("Open again empties the PV box: the value came from the port before");
        EXPECT_FALSE(d.Text(IDC_PV).empty());
        EXPECT_EQ(d.ClickForBox(IDC_OPEN, kPortCaption), L"COM port opened\uFF01");
        EXPECT_EQ(d.Text(IDC_PV), L"");
        EXPECT_EQ(d.Text(IDC_ZERO), L"170");
    }
    {
        SCOPED_TRACE("Escape ends the dialog; every thread it started is joined");
        // At least the window thread, the parser and the port's watch thread end (the system may end
        // threads of its own with the port).
        const std::size_t threadsBefore = ThreadsOfThisProcess();
        EXPECT_EQ(d.PressEscape(), IDCANCEL);
        EXPECT_TRUE(d.Dialog().m_bRunning) << "only the close box clears it";
        d.Destroy();  // closes the port: its watch thread is joined
        EXPECT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() + 3 <= threadsBefore; }, 2000ms))
            << ThreadsOfThisProcess() << " threads, " << threadsBefore << " before";
        EXPECT_EQ(TraceCount("thread: parser joined"), 1U);
        // Once when the second Open closed the port first, once when the dialog object went.
        EXPECT_EQ(TraceCount("thread: COM3 worker threads joined"), 2U);
    }
}

}  // namespace
