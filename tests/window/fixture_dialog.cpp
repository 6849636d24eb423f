/*
 * Defines a small dialog from constant tables and records what the framework sends it, for tests
 * to compare. UseFixtureResources must run before a dialog is opened, since it hands over the
 * module that holds the template. The message map then leads to handlers that append to `events`
 * or store the ping's values, while DoDataExchange moves values between controls and members.
 */
#include "tests/window/fixture_dialog.h"

#include <array>

namespace fixture {
namespace {

using veldrin_ui::ControlKind;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Order matters: a radio group runs from one WS_GROUP to the next, and Tab visits the WS_TABSTOP
// controls in this order.
constexpr std::array<veldrin_ui::ControlTemplate, 10> kControls = {{
    {ControlKind::Button, IDC_A1, L"A1", 10, 10, 40, 10, kChild | BS_AUTORADIOBUTTON | WS_GROUP},
    {ControlKind::Static, IDC_NOTE, L"note", 60, 10, 40, 8, kChild | SS_LEFT},
    {ControlKind::Button, IDC_A2, L"A2", 10, 24, 40, 10, kChild | BS_AUTORADIOBUTTON},
    {ControlKind::Button, IDC_A3, L"A3", 10, 38, 40, 10, kChild | BS_AUTORADIOBUTTON},
    {ControlKind::Edit, IDC_EDIT, L"", 10, 52, 60, 14, kChild | WS_BORDER | WS_GROUP | WS_TABSTOP},
    {ControlKind::Button, IDC_B1, L"B1", 10, 70, 40, 10, kChild | BS_AUTORADIOBUTTON | WS_GROUP},
    {ControlKind::Button, IDC_B2, L"B2", 60, 70, 40, 10, kChild | BS_AUTORADIOBUTTON},
    {ControlKind::ComboBox, IDC_COMBO, L"", 10, 84, 60, 40, kChild | CBS_DROPDOWN | CBS_SORT | WS_GROUP | WS_TABSTOP},
    {ControlKind::Button, IDC_GO, L"Go", 80, 84, 40, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {ControlKind::Button, IDC_OFF, L"Off", 80, 100, 40, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED},
}};

const std::array<veldrin_ui::DialogTemplate, 1> kDialogs = {{
    {IDD_FIXTURE, L"Fixture", 0, 0, 140, 120, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 9, L"MS Shell Dlg",
     kControls},
}};

const veldrin_ui::ResourceModule kModule{kDialogs, {}, {}, {}};

}  // namespace

void UseFixtureResources() { veldrin_ui::SetResourceModule(&kModule); }

BEGIN_MESSAGE_MAP(FixtureDlg, CDialogEx)
    ON_BN_CLICKED(IDC_GO, &FixtureDlg::OnGo)
    ON_CBN_DROPDOWN(IDC_COMBO, &FixtureDlg::OnDropDown)
    ON_EN_SETFOCUS(IDC_EDIT, &FixtureDlg::OnEditFocus)
    ON_MESSAGE(WM_PING, &FixtureDlg::OnPing)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void FixtureDlg::DoDataExchange(CDataExchange* pDX) {
    // Takes the group's first radio; the member is the index of the checked one, -1 for none.
    DDX_Radio(pDX, IDC_A1, m_nA);
    DDX_Text(pDX, IDC_EDIT, m_strEdit);
    DDX_Radio(pDX, IDC_B1, m_nB);
    DDX_Control(pDX, IDC_COMBO, m_combo);
}

void FixtureDlg::OnDropDown() {
    events.emplace_back("drop down");
    if (onDropDown) {
        onDropDown();
    }
}

LRESULT FixtureDlg::OnPing(WPARAM wParam, LPARAM lParam) {
    if (std::this_thread::get_id() != windowThread_) {
        pingOnOtherThread = true;
    }
    lastPingW = wParam;
    lastPingL = lParam;
    ++pings;
    // The reply depends on the argument, so a sender can tell that this handler answered: 41 gives
    // 42.
    return static_cast<LRESULT>(wParam + 1);
}

void FixtureDlg::OnDestroy() {
    events.emplace_back("destroy");
    // The hook runs before the base class handles the destruction.
    if (onDestroy) {
        onDestroy();
    }
    CDialogEx::OnDestroy();
}

}  // namespace fixture
