// The main dialog, the About box and the PV trend window, control by control in template order (also the order of the
// controls among the dialog's child windows and the tab order). Positions in dialog units.
#include <array>

#include "platform/ui/ui_types.h"
#include "res/resources.h"

namespace veldrin_res {
namespace {

using veldrin_ui::ControlKind;
using veldrin_ui::ControlTemplate;
using veldrin_ui::DialogTemplate;
constexpr auto Button = ControlKind::Button;
constexpr auto Edit = ControlKind::Edit;
constexpr auto Static = ControlKind::Static;
constexpr auto Combo = ControlKind::ComboBox;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// A frame takes no focus, hence no tab stop; with no WS_GROUP either, it does not end a radio
// group that runs up to it.
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
// WS_GROUP makes a label close the group before it: the label after IDC_ALARM_20_8MA is what ends
// the group of the two alarm radios.
constexpr DWORD kText = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// CBS_DROPDOWN accepts typed text besides the listed entries, and CBS_SORT orders added strings as
// text, so COM10 stands before COM2. The height in a template includes the dropped list: IDC_PORT
// covers y 168 to 198 in the table, yet its closed field stays clear of IDC_OPEN at 186.
constexpr DWORD kCombo = kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kFirstRadio = kChild | BS_AUTORADIOBUTTON | WS_GROUP;  // no tab stop
// Lacking WS_GROUP, the radio belongs to the group its kFirstRadio opened, where checking one
// clears the others. With WS_GROUP added, two currents could be chosen at once.
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;

// The 50 must match the rows: one row more does not compile, one fewer leaves an empty row at the
// end. Moving a row changes the tab order and can break a radio group: the seven test radios must
// stay together up to IDC_OTHER, whose WS_GROUP ends their group. The boxes must fit the 602 x 375
// dialog: Step2 ends at 163 + 227 = 390, before Step3 at 395, which ends at 597.
constexpr std::array<ControlTemplate, 50> kMainControls = {{
    {Button, IDC_GROUP_CONFIG, L"Step4 - Configuration", 26, 232, 253, 135, kGroupBox},
    {Combo, IDC_SENSOR, L"", 104, 245, 59, 30, kCombo},
    {Static, IDC_STATIC, L"Sensor:", 50, 247, 38, 8, kText},
    {Static, IDC_STATIC, L"Zero:", 50, 267, 40, 8, kText},
    {Static, IDC_STATIC, L"Span:", 50, 288, 42, 8, kText},
    {Edit, IDC_ZERO, L"", 104, 265, 48, 14, kEdit},
    {Edit, IDC_SPAN, L"", 104, 285, 48, 14, kEdit},
    {Static, IDC_STATIC, L"℃", 159, 267, 8, 8, kText},
    {Static, IDC_STATIC, L"℃", 159, 288, 8, 8, kText},
    {Button, IDC_UPLOAD, L"Upload", 51, 336, 50, 22, kPush},
    {Button, IDC_DOWNLOAD, L"Download", 105, 336, 50, 22, kPush},
    {Button, IDC_CLEAR, L"Clear", 77, 308, 50, 22, kPush},
    {Button, IDC_GROUP_LOOP_TEST, L"Step5 - Loop Current Test", 286, 234, 310, 133, kGroupBox},
    {Button, IDC_EXIT, L"Exit", 425, 308, 43, 22, kPush},
    {Button, IDC_TEST_3_9MA, L"3.9 mA", 305, 251, 39, 10, kFirstRadio},
    {Button, IDC_TEST_4MA, L"4 mA", 305, 267, 33, 10, kRadio},
    {Button, IDC_TEST_8MA, L"8 mA", 305, 284, 33, 10, kRadio},
    {Button, IDC_TEST_12MA, L"12 mA", 305, 301, 37, 10, kRadio},
    {Button, IDC_TEST_16MA, L"16 mA", 357, 251, 37, 10, kRadio},
    {Button, IDC_TEST_20MA, L"20 mA", 357, 267, 37, 10, kRadio},
    {Button, IDC_TEST_20_8MA, L"20.8 mA", 357, 284, 43, 10, kRadio},
    {Edit, IDC_OTHER, L"", 331, 316, 48, 14, kEdit | WS_GROUP},
    {Static, IDC_STATIC, L"mA", 387, 319, 11, 8, kText},
    {Button, IDC_TEST, L"Test", 425, 265, 43, 33, kPush},
    {Button, IDC_GROUP_MONITOR, L"Step2 - Real-time Monitoring", 163, 122, 227, 94, kGroupBox},
    {Edit, IDC_PV, L"", 228, 143, 69, 25, kEdit | ES_READONLY},
    {Static, IDC_STATIC, L"℃", 302, 152, 8, 8, kText},
    {Static, IDC_STATIC, L"PV Temperature:", 169, 151, 55, 8, kText},
    {Button, IDC_START, L"Start", 178, 179, 50, 22, kPush},
    {Button, IDC_STOP, L"Stop", 238, 179, 50, 22, kPush},
    {Button, IDC_GROUP_PORT, L"Step1 - Select Serial Port", 26, 121, 133, 95, kGroupBox},
    {Combo, IDC_PORT, L"", 57, 168, 62, 30, kCombo},
    {Button, IDC_OPEN, L"Open", 62, 186, 50, 22, kPush},
    {Static, IDC_STATIC, L"Please select COM as \"Device Manager -  Ports - SiliconLab CP210x\"", 34, 143, 119, 18,
     kText},
    {Static, IDC_STATIC, L"Other", 305, 319, 23, 8, kText},
    {Button, IDC_GROUP_MODIFY, L"Step3 - Temperature Modification", 395, 123, 202, 93, kGroupBox},
    {Edit, IDC_CORRECTION, L"", 417, 144, 69, 25, kEdit},
    {Static, IDC_STATIC, L"℃", 491, 154, 8, 8, kText},
    {Button, IDC_MODIFY, L"Modify", 428, 179, 50, 22, kPush},
    {Static, IDC_STATIC, L"", 292, 336, 198, 1, kChild | SS_BLACKFRAME | SS_SUNKEN},
    {Button, IDC_SET_ALARM, L"Set AlarmCur", 434, 342, 50, 22, kPush},
    {Button, IDC_GET_ALARM, L"Get AlarmCur", 382, 342, 50, 22, kPush},
    {Button, IDC_ALARM_3_9MA, L"3.9 mA", 297, 350, 39, 10, kFirstRadio},
    {Button, IDC_ALARM_20_8MA, L"20.8 mA", 336, 350, 43, 10, kRadio},
    {Static, IDC_STATIC, L"Press Start to begin monitoring temperature. And press Stop to use other funcitons.", 313,
     150, 72, 55, kText},
    {Static, IDC_STATIC,
     L"If there's any error of the PV, for example, real temperature is 20 ℃, and the transmitter gives 20.1℃,  "
     L"enter -0.1 in the edit box, then press Modify.",
     508, 141, 72, 66, kText},
    {Static, IDC_STATIC,
     L"Press Upload to get the configuration from transmitter. Press Download to put the value in the edit box into "
     L"the transmitter. And press Clear to clear the edit box.",
     187, 269, 72, 74, kText},
    {Static, IDC_STATIC, L"The Alarm Current has two options: 3.9mA and 20.8mA.", 510, 339, 72, 26, kText},
    {Static, IDC_STATIC,
     L"Choose one of the radio boxes or enter a target value into Ohter edit box. Then press Test, to fix the "
     L"current. Press Exit to leave the test mode.",
     510, 260, 72, 62, kText},
    {Static, IDC_STATIC, L"", 5, 5, 585, 102, kChild | SS_BITMAP, IDB_BANNER},
}};

// The last field of the first row picks the icon. The button ends at 113 + 50 = 163 across and 41
// + 14 = 55 down, which leaves 7 units to both edges of the 170 x 62 box.
constexpr std::array<ControlTemplate, 3> kAboutControls = {{
    {Static, IDC_STATIC, L"", 14, 14, 21, 20, kChild | SS_ICON, IDR_MAINFRAME},
    {Static, IDC_STATIC, L"VELDRIN，1.0 版", 42, 14, 114, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {Button, IDOK, L"确定", 113, 41, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
}};

// DS_SETFONT makes the font size and face given in the template count. Dialog units derive from
// that font, so another face or size rescales every position in the tables.
constexpr DWORD kDialogFont = DS_SETFONT | DS_FIXEDSYS;

// The trend window's controls sit in two rows at the top; the chart takes the rest of the window,
// whatever its size (TREND_CHART_TOP below them).
constexpr DWORD kValue = kChild | SS_LEFT | SS_NOPREFIX;
// The second row ends at 26 + 8 = 34, 4 units above TREND_CHART_TOP (38); a taller or a third row
// means raising that constant too. The span list takes no typed text and has no CBS_SORT, so its
// entries keep the order they are added in.
constexpr std::array<ControlTemplate, 9> kTrendControls = {{
    {Static, IDC_STATIC, L"Span:", 7, 9, 22, 8, kText},
    {Combo, IDC_TREND_SPAN, L"", 30, 7, 60, 60, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {Button, IDC_TREND_SAVE, L"Save picture...", 100, 6, 70, 14, kPush},
    {Button, IDC_TREND_RECORD, L"Record to CSV...", 176, 6, 80, 14, kPush},
    {Static, IDC_TREND_CURRENT, L"", 7, 26, 80, 8, kValue},
    {Static, IDC_TREND_MIN, L"", 90, 26, 70, 8, kValue},
    {Static, IDC_TREND_MAX, L"", 163, 26, 70, 8, kValue},
    {Static, IDC_TREND_MEAN, L"", 236, 26, 75, 8, kValue},
    {Static, IDC_TREND_RATE, L"", 314, 26, 95, 8, kValue},
}};

}  // namespace

// Built on the first call, once even if threads race for it, and kept until the program ends;
// callers get a reference and must not free it. Module() copies it.
const DialogTemplate& MainDialogTemplate() {
    // Of the three templates here only this one has WS_VISIBLE, so the window shows as it is
    // created. WS_THICKFRAME without WS_MAXIMIZEBOX allows resizing by the border but gives no
    // maximize button.
    static const DialogTemplate t{
        IDD_VELDRIN_DIALOG,
        L"Temperature Transmitter",
        0,
        0,
        602,
        375,
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | kDialogFont,
        WS_EX_APPWINDOW,
        9,
        L"MS Shell Dlg",
        kMainControls};
    return t;
}

const DialogTemplate& AboutDialogTemplate() {
    // There is no WS_THICKFRAME, so the user cannot resize the box away from the fixed layout of
    // kAboutControls.
    static const DialogTemplate t{IDD_ABOUTBOX,
                                  L"关于 VELDRIN",
                                  0,
                                  0,
                                  170,
                                  62,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | kDialogFont,
                                  0,
                                  9,
                                  L"MS Shell Dlg",
                                  kAboutControls};
    return t;
}

}  // namespace veldrin_res

namespace veldrin_res {

const DialogTemplate& TrendDialogTemplate() {
    // The thick frame and WS_MAXIMIZEBOX let the chart grow with the window; at the opening height
    // of 250 it has 250 - 38 = 212 units.
    static const DialogTemplate t{
        IDD_TREND,
        L"PV trend",
        0,
        0,
        416,
        250,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | kDialogFont,
        0,
        9,
        L"MS Shell Dlg",
        kTrendControls};
    return t;
}

}  // namespace veldrin_res
