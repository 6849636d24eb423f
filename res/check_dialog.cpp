// The check window: one window whose pages (the job, the plan, a point, the correction, a loop
// point, the alarm step, the result) share its middle; the window shows one page at a time. Each
// field comes right after its label in template order, which is also the Tab order. Positions in
// dialog units; 430 x 322 fits a 1366 x 768 screen at 96 DPI with room for the taskbar.
#include <array>

#include "platform/ui/ui_types.h"
#include "res/resources.h"

namespace veldrin_res {
namespace {

using veldrin_ui::ControlKind;
using veldrin_ui::ControlTemplate;
using veldrin_ui::DialogTemplate;
// Also the kind of the group boxes, check boxes and radio buttons below: in Windows they are all
// the button class, and the style bits tell them apart.
constexpr auto Button = ControlKind::Button;
// Single-line throughout this template, since no entry adds ES_MULTILINE.
constexpr auto Edit = ControlKind::Edit;
// Serves both fixed labels and texts that start empty; kLabel and kValue tell the two uses apart.
constexpr auto Static = ControlKind::Static;
// The report-style table of readings. Not to be confused with kList, which is a style for combo
// boxes.
constexpr auto List = ControlKind::ListView;
// The height given to a combo box covers its dropped list too, which is why these entries are 80
// high beside edit fields of 14.
constexpr auto Combo = ControlKind::ComboBox;
constexpr auto Progress = ControlKind::Progress;

// The job page is shown first; the other pages start hidden.
constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
// Differs from kShown only in WS_VISIBLE. Tab passes over hidden controls, so the fields of the
// other pages stay out of the Tab order until they are shown.
constexpr DWORD kHidden = WS_CHILD;
// WS_GROUP on a label ends the group before it. That closes each pair of radio buttons: the label
// after "% of span" keeps the controls that follow out of the tolerance unit's group.
constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
// SS_NOPREFIX shows an ampersand as typed. Without it, "&" in a text set at run time would vanish
// and underline the next character.
constexpr DWORD kValue = SS_LEFT | SS_NOPREFIX;
// ES_AUTOHSCROLL lets a text run on past the width of the box; without it, typing would stop at
// the right edge.
constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// No WS_TABSTOP: a group box is only a frame and takes no input.
constexpr DWORD kGroup = BS_GROUPBOX;
// No button here is BS_DEFPUSHBUTTON, so the template gives Enter no default button.
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Each check box opens a group of its own, so the arrow keys do not move into it from the controls
// before it.
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP;
// Opens a set of radio buttons. Windows clears the others of the same group when one is chosen,
// and the group runs in template order up to the next control with WS_GROUP.
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
// Belongs to the set opened by the kFirstRadio just before it, so the two entries must stay
// together. The arrow keys reach it from there, so it needs no tab stop.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
// Lets the user pick from the list but not type. The standard's identifier needs typing as well,
// so its entry spells out CBS_DROPDOWN instead.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// The row of buttons at the foot of the window.
constexpr int kButtonsY = 300;
// 300 + 15 = 315, which leaves a margin of 7 below the buttons in a window 322 high.
constexpr int kButtonHeight = 15;

// The size is written by hand: an entry too many does not compile, and one too few leaves an empty
// entry at the end, so change it with the list. Pages overlap on purpose: the job and plan frames
// both start at 7, 44, and the reference, block, proposal and shown-value texts all start at 14,
// 48. Whoever shows one set must hide the other. The same goes for buttons: those at x = 7 share
// one place, as do those at 81 and 155, and Cancel check and Close both end at 423, 7 short of the
// right edge. Neighbours stand 4 apart: 7 + 70 + 4 = 81.
constexpr std::array<ControlTemplate, 96> kCheckControls = {{
    {Static, IDC_CHECK_STEP, L"", 7, 6, 416, 12, kShown | kValue},
    {Static, IDC_CHECK_INSTRUCTION, L"", 7, 20, 416, 22, kShown | kValue},

    // The job
    {Button, IDC_CHECK_GROUP_JOB, L"Job", 7, 44, 206, 122, kShown | kGroup},
    {Static, IDC_CHECK_TAG_LABEL, L"Tag:", 14, 58, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_TAG, L"", 78, 56, 128, 14, kShown | kField},
    {Static, IDC_CHECK_DESCRIPTION_LABEL, L"Description:", 14, 76, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_DESCRIPTION, L"", 78, 74, 128, 14, kShown | kField},
    {Static, IDC_CHECK_LOCATION_LABEL, L"Location:", 14, 94, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_LOCATION, L"", 78, 92, 128, 14, kShown | kField},
    {Static, IDC_CHECK_TECHNICIAN_LABEL, L"Technician:", 14, 112, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_TECHNICIAN, L"", 78, 110, 128, 14, kShown | kField},
    {Static, IDC_CHECK_AMBIENT_LABEL, L"Ambient (\u00B0C):", 14, 130, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_AMBIENT, L"", 78, 128, 50, 14, kShown | kField},
    {Static, IDC_CHECK_NOTES_LABEL, L"Notes:", 14, 148, 62, 8, kShown | kLabel},
    {Edit, IDC_CHECK_NOTES, L"", 78, 146, 128, 14, kShown | kField},
    {Button, IDC_CHECK_GROUP_STANDARD, L"Reference standard", 217, 44, 206, 122, kShown | kGroup},
    {Static, IDC_CHECK_STD_ID_LABEL, L"Identifier:", 224, 58, 70, 8, kShown | kLabel},
    // The register's standards to choose from, or one typed.
    {Combo, IDC_CHECK_STD_ID, L"", 296, 56, 120, 80, kShown | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {Static, IDC_CHECK_STD_SERIAL_LABEL, L"Serial number:", 224, 76, 70, 8, kShown | kLabel},
    {Edit, IDC_CHECK_STD_SERIAL, L"", 296, 74, 120, 14, kShown | kField},
    {Static, IDC_CHECK_STD_DUE_LABEL, L"Calibration due:", 224, 94, 70, 8, kShown | kLabel},
    {Edit, IDC_CHECK_STD_DUE, L"", 296, 92, 60, 14, kShown | kField},
    {Static, IDC_CHECK_STD_DUE_FORMAT, L"YYYY-MM-DD", 360, 94, 56, 8, kShown | kValue},
    {Static, IDC_CHECK_STD_REASON_LABEL, L"Reason if expired:", 224, 112, 70, 8, kShown | kLabel},
    {Edit, IDC_CHECK_STD_REASON, L"", 296, 110, 120, 14, kShown | kField},
    {Static, IDC_CHECK_STD_HINT,
     L"A standard past its calibration due date is used only with a reason, which the record keeps.", 224, 130, 192, 28,
     kShown | kValue},
    {Static, IDC_CHECK_JOB_HINT,
     L"Open the transmitter's port in the main window first. Start check reads the transmitter's configuration "
     L"and proposes a plan; while the check runs it uses the main window's Start, Stop, Modify, Test, Exit, Upload "
     L"and Get AlarmCur, and they refuse to be pressed.",
     7, 172, 416, 30, kShown | kValue},
    {Button, IDC_CHECK_GROUP_REFERENCE, L"Reference temperature", 7, 204, 416, 90, kShown | kGroup},
    {Button, IDC_CHECK_REF_TYPED, L"Typed: the technician reads the standard at each point", 14, 216, 400, 10,
     kShown | kFirstRadio},
    {Button, IDC_CHECK_REF_BLOCK, L"Read from a dry block on a port: the points run alone", 14, 230, 400, 10,
     kShown | kRadio},
    {Static, IDC_CHECK_BLOCK_PORT_LABEL, L"Port:", 24, 248, 28, 8, kShown | kLabel},
    {Combo, IDC_CHECK_BLOCK_PORT, L"", 54, 246, 56, 80, kShown | kList},
    {Static, IDC_CHECK_BLOCK_PROFILE_LABEL, L"Profile:", 120, 248, 32, 8, kShown | kLabel},
    {Combo, IDC_CHECK_BLOCK_PROFILE, L"", 154, 246, 110, 80, kShown | kList},
    {Static, IDC_CHECK_BLOCK_SAFE_LABEL, L"At the end (\u00B0C):", 24, 268, 70, 8, kShown | kLabel},
    {Edit, IDC_CHECK_BLOCK_SAFE, L"", 96, 266, 40, 14, kShown | kField},
    {Static, IDC_CHECK_BLOCK_SAFE_HINT,
     L"where the block is set when the check ends, however it ends; empty: it stays at its last set point", 142, 264,
     274, 18, kShown | kValue},

    // The plan
    {Button, IDC_CHECK_GROUP_PLAN, L"Plan", 7, 44, 416, 210, kHidden | kGroup},
    {Static, IDC_CHECK_CONFIG_TEXT, L"", 14, 56, 402, 8, kHidden | kValue},
    {Static, IDC_CHECK_POINTS_UP_LABEL, L"Points up (\u00B0C):", 14, 72, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_POINTS_UP, L"", 96, 70, 320, 14, kHidden | kField},
    {Static, IDC_CHECK_POINTS_DOWN_LABEL, L"Points down (\u00B0C):", 14, 90, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_POINTS_DOWN, L"", 96, 88, 320, 14, kHidden | kField},
    {Static, IDC_CHECK_TOLERANCE_LABEL, L"Tolerance \u00B1:", 14, 108, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_TOLERANCE, L"", 96, 106, 40, 14, kHidden | kField},
    {Button, IDC_CHECK_TOL_C, L"\u00B0C", 142, 108, 30, 10, kHidden | kFirstRadio},
    {Button, IDC_CHECK_TOL_PERCENT, L"% of span", 176, 108, 60, 10, kHidden | kRadio},
    {Static, IDC_CHECK_ADJUST_LABEL, L"Adjust limit \u00B1:", 14, 126, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_ADJUST, L"", 96, 124, 40, 14, kHidden | kField},
    {Static, IDC_CHECK_ADJUST_HINT, L"in the tolerance's unit; empty: no limit", 142, 126, 274, 8, kHidden | kValue},
    {Static, IDC_CHECK_BAND_LABEL, L"Steady within (\u00B0C):", 14, 144, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_BAND, L"", 96, 142, 40, 14, kHidden | kField},
    {Static, IDC_CHECK_SETTLE_LABEL, L"Settle time (s):", 146, 144, 62, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_SETTLE, L"", 210, 142, 40, 14, kHidden | kField},
    {Button, IDC_CHECK_LOOP, L"Loop check", 14, 164, 100, 10, kHidden | kCheckBox},
    {Static, IDC_CHECK_LOOP_POINTS_LABEL, L"Loop points (mA):", 14, 180, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_LOOP_POINTS, L"", 96, 178, 160, 14, kHidden | kField},
    {Button, IDC_CHECK_LOOP_MA, L"read on a meter (mA)", 96, 198, 100, 10, kHidden | kFirstRadio},
    {Button, IDC_CHECK_LOOP_C, L"read on the control system (\u00B0C)", 200, 198, 140, 10, kHidden | kRadio},
    {Static, IDC_CHECK_LOOP_TOLERANCE_LABEL, L"Loop tolerance (%):", 14, 216, 80, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_LOOP_TOLERANCE, L"", 96, 214, 40, 14, kHidden | kField},
    {Static, IDC_CHECK_LOOP_TOLERANCE_HINT, L"of the span", 142, 216, 100, 8, kHidden | kValue},
    {Button, IDC_CHECK_ALARM, L"Alarm step: force the alarm current and ask whether the alarm was raised", 14, 236, 400,
     10, kHidden | kCheckBox},

    // A point; the correction; a loop point
    {Static, IDC_CHECK_REFERENCE_LABEL, L"Reference (\u00B0C):", 14, 48, 70, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_REFERENCE, L"", 86, 46, 60, 14, kHidden | kField},
    {Static, IDC_CHECK_REFERENCE_HINT, L"what the standard shows, if it is not the set point", 152, 48, 264, 8,
     kHidden | kValue},
    {Static, IDC_CHECK_PV_LABEL, L"PV:", 14, 72, 20, 8, kHidden | kLabel},
    {Static, IDC_CHECK_PV, L"", 40, 64, 150, 24, kHidden | kValue},
    {Static, IDC_CHECK_PROGRESS_LABEL, L"Settling:", 196, 72, 40, 8, kHidden | kLabel},
    {Progress, IDC_CHECK_PROGRESS, L"", 238, 71, 110, 9, kHidden | PBS_SMOOTH},
    {Static, IDC_CHECK_SETTLE_TEXT, L"", 352, 72, 71, 8, kHidden | kValue},
    {Static, IDC_CHECK_BLOCK, L"", 14, 48, 402, 10, kHidden | kValue},
    {Static, IDC_CHECK_PROPOSAL, L"", 14, 48, 402, 40, kHidden | kValue},
    {Static, IDC_CHECK_SHOWN_LABEL, L"Shown:", 14, 48, 70, 8, kHidden | kLabel},
    {Edit, IDC_CHECK_SHOWN, L"", 86, 46, 60, 14, kHidden | kField},
    {Static, IDC_CHECK_EXPECTED, L"", 152, 48, 264, 8, kHidden | kValue},

    // The result
    {Static, IDC_CHECK_VERDICT, L"", 14, 46, 402, 26, kHidden | kValue},
    {Static, IDC_CHECK_REASONS, L"", 14, 74, 402, 26, kHidden | kValue},

    // The readings so far, under the page
    {Static, IDC_CHECK_TABLE_LABEL, L"Readings:", 7, 102, 80, 8, kHidden | kLabel},
    {List, IDC_CHECK_TABLE, L"", 7, 112, 416, 146,
     kHidden | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {Static, IDC_CHECK_RECORD_TEXT, L"", 7, 262, 416, 34, kHidden | kValue},

    {Button, IDC_CHECK_START, L"Start check", 7, kButtonsY, 70, kButtonHeight, kShown | kPush},
    {Button, IDC_CHECK_CONFIRM, L"Start points", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_TAKE_READING, L"Take reading", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_SEND, L"Send", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_DONT_SEND, L"Don't send", 81, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_ENTER, L"Enter reading", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_ALARM_YES, L"Raised", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_ALARM_NO, L"Not raised", 81, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_OPEN, L"Open certificate", 7, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_RETRY, L"Try again", 81, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_NEW, L"New check", 155, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_SKIP, L"Skip", 155, kButtonsY, 50, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_BACK, L"Back", 209, kButtonsY, 50, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_CANCEL, L"Cancel check", 353, kButtonsY, 70, kButtonHeight, kHidden | kPush},
    {Button, IDC_CHECK_CLOSE, L"Close", 373, kButtonsY, 50, kButtonHeight, kShown | kPush},
}};

}  // namespace

// Gives a reference to one template that lasts until the program ends, so the caller neither frees
// it nor needs a copy to keep it alive. It only describes the window; nothing is created here.
const DialogTemplate& CheckDialogTemplate() {
    // Built on the first call, and C++ makes that initialisation happen once even when threads
    // race. The values go by position, so their order must follow DialogTemplate's members.
    // Windows derives dialog units from the dialog's font, so another font or size rescales every
    // position above, and the longer texts need checking again. MS Shell Dlg is a logical name
    // that Windows maps to a real font; DS_SETFONT with DS_FIXEDSYS is the pair it calls
    // DS_SHELLFONT. There is no WS_THICKFRAME, so the user cannot resize the window, which suits
    // controls at fixed places.
    static const DialogTemplate t{IDD_CHECK,
                                  L"Calibration check",
                                  0,
                                  0,
                                  430,
                                  322,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT | DS_FIXEDSYS,
                                  0,
                                  9,
                                  L"MS Shell Dlg",
                                  kCheckControls};
    return t;
}

}  // namespace veldrin_res
