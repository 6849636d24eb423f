// The Win32 back end builds the dialogs from the template tables: the system's dialog manager
// creates every control of the table, in its order, with its class, text and place in dialog
// units, and does radio groups and Tab order itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afxwin.h"
#include "res/resources.h"
#include "tests/win32/dialog_driver.h"

using namespace dialog_driver;

namespace {

// A dialog of the resources with no handler of its own, modal on a thread of its own.
class ShownDialog {
public:
    explicit ShownDialog(const veldrin_ui::DialogTemplate& t) : dlg_(t.id) {
        thread_ = std::thread([this] { dlg_.DoModal(); });
        window_ = WaitForDialog(t.caption);
    }
    ~ShownDialog() {
        PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
        thread_.join();
    }
    ShownDialog(const ShownDialog&) = delete;
    ShownDialog& operator=(const ShownDialog&) = delete;
    HWND Window() const { return window_; }

private:
    CDialogEx dlg_;
    std::thread thread_;
    HWND window_ = nullptr;
};

const wchar_t* ClassOf(veldrin_ui::ControlKind kind) {
    switch (kind) {
        case veldrin_ui::ControlKind::Button:
            return L"Button";
        case veldrin_ui::ControlKind::Edit:
            return L"Edit";
        case veldrin_ui::ControlKind::ComboBox:
            return L"ComboBox";
        case veldrin_ui::ControlKind::ListView:
            return L"SysListView32";
        case veldrin_ui::ControlKind::Progress:
            return L"msctls_progress32";
        case veldrin_ui::ControlKind::Static:
            break;
    }
    return L"Static";
}

std::string Narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

class DialogTemplates : public ::testing::TestWithParam<const veldrin_ui::DialogTemplate*> {
protected:
    void SetUp() override { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }
};

TEST_P(DialogTemplates, EveryControlOfTheTableIsMadeInOrderWithItsClassTextAndPlace) {
    const veldrin_ui::DialogTemplate& t = *GetParam();
    ShownDialog shown(t);
    ASSERT_NE(shown.Window(), nullptr) << Narrow(t.caption);
    EXPECT_EQ(Text(shown.Window()), std::wstring(t.caption));

    std::vector<HWND> children;
    for (HWND c = GetWindow(shown.Window(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        children.push_back(c);
    }
    ASSERT_EQ(children.size(), t.controls.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const veldrin_ui::ControlTemplate& c = t.controls[i];
        const HWND w = children[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + Narrow(c.text) + "\"");
        EXPECT_EQ(GetDlgCtrlID(w), c.id);
        EXPECT_EQ(ClassName(w), std::wstring(ClassOf(c.kind)));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & 0xFFFF, c.style & 0xFFFF);
        if (c.image != 0) {
            continue;  // an icon or bitmap static takes the size of its image
        }
        EXPECT_EQ(Text(w), std::wstring(c.text));
        // Place and size each in dialog units, as the dialog manager converts them.
        RECT expected{c.x, c.y, c.cx, c.cy};
        MapDialogRect(shown.Window(), &expected);
        RECT actual;
        GetWindowRect(w, &actual);
        MapWindowPoints(nullptr, shown.Window(), reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right - actual.left, expected.right);
        if (c.kind != veldrin_ui::ControlKind::ComboBox) {  // a drop-down list's height includes its list
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, DialogTemplates,
                         ::testing::Values(&veldrin_res::MainDialogTemplate(), &veldrin_res::AboutDialogTemplate(),
                                           &veldrin_res::CheckDialogTemplate(), &veldrin_res::RecordsDialogTemplate(),
                                           &veldrin_res::PasswordDialogTemplate()),
                         [](const auto& p) {
                             switch (p.param->id) {
                                 case IDD_ABOUTBOX:
                                     return "About";
                                 case IDD_CHECK:
                                     return "Check";
                                 case IDD_RECORDS:
                                     return "Records";
                                 case IDD_RECORDS_PASSWORD:
                                     return "Password";
                                 default:
                                     return "Main";
                             }
                         });

TEST(MainDialogManager, RadioGroupsAndTabOrderFollowTheTemplate) {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    const veldrin_ui::DialogTemplate& t = veldrin_res::MainDialogTemplate();
    ShownDialog shown(t);
    const HWND d = shown.Window();
    ASSERT_NE(d, nullptr);
    auto checked = [&](int id) { return SendMessageW(GetDlgItem(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
    auto click = [&](int id) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); };

    // Tab goes through the tab stops in template order and comes round again. (A checked radio
    // becomes a tab stop of its own: this comes first, while none is checked.)
    std::vector<int> expected;
    for (const auto& c : t.controls) {
        if ((c.style & WS_TABSTOP) != 0) {
            expected.push_back(c.id);
        }
    }
    ASSERT_FALSE(expected.empty());
    std::vector<int> order;
    const HWND first = GetDlgItem(d, expected.front());
    HWND at = first;
    do {
        order.push_back(GetDlgCtrlID(at));
        at = GetNextDlgTabItem(d, at, FALSE);
    } while (at != first && at != nullptr && order.size() <= expected.size());
    EXPECT_EQ(order, expected);

    // The loop-test radios and the alarm radios are two groups.
    click(IDC_TEST_4MA);
    click(IDC_ALARM_20_8MA);
    EXPECT_TRUE(checked(IDC_TEST_4MA));
    click(IDC_TEST_16MA);
    EXPECT_FALSE(checked(IDC_TEST_4MA));
    EXPECT_TRUE(checked(IDC_TEST_16MA));
    EXPECT_TRUE(checked(IDC_ALARM_20_8MA));
    click(IDC_ALARM_3_9MA);
    EXPECT_FALSE(checked(IDC_ALARM_20_8MA));
    EXPECT_TRUE(checked(IDC_TEST_16MA));
}

}  // namespace
