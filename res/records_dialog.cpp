// The records window and its password box. The window: where the records are read from, the filter,
// the register's instruments with their last check and due date, and under them the history of the
// chosen tag, one row a certificate revision. Positions in dialog units; 520 x 316 fits a 1366 x 768
// screen at 96 DPI with room for the taskbar, and the columns their dates and certificate numbers.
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
constexpr auto List = ControlKind::ListView;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kValue = kChild | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kField = kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kList =
    kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

constexpr int kButtonsY = 294;
constexpr int kButtonHeight = 15;

constexpr std::array<ControlTemplate, 13> kRecordsControls = {{
    {Static, IDC_RECORDS_SOURCE, L"", 7, 6, 506, 8, kValue},
    {Static, IDC_RECORDS_FILTER_LABEL, L"Tag or text:", 7, 22, 50, 8, kLabel},
    {Edit, IDC_RECORDS_FILTER, L"", 58, 20, 150, 14, kField},
    {Button, IDC_RECORDS_DUE_ONLY, L"Due within 30 days or overdue only", 216, 22, 140, 10,
     kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
    // Enter in the filter shows the list for it.
    {Button, IDC_RECORDS_SHOW, L"Show", 463, 20, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {Static, IDC_RECORDS_LIST_LABEL, L"Instruments:", 7, 40, 100, 8, kLabel},
    {List, IDC_RECORDS_LIST, L"", 7, 50, 506, 110, kList},
    {Static, IDC_RECORDS_HISTORY_LABEL, L"History: choose an instrument and press History.", 7, 166, 506, 8, kLabel},
    {List, IDC_RECORDS_HISTORY, L"", 7, 176, 506, 86, kList},
    {Static, IDC_RECORDS_STATUS, L"", 7, 266, 506, 24, kValue},
    {Button, IDC_RECORDS_SHOW_HISTORY, L"History", 7, kButtonsY, 60, kButtonHeight, kPush},
    {Button, IDC_RECORDS_OPEN, L"Open certificate", 71, kButtonsY, 70, kButtonHeight, kPush},
    {Button, IDC_RECORDS_CLOSE, L"Close", 463, kButtonsY, 50, kButtonHeight, kPush},
}};

constexpr std::array<ControlTemplate, 5> kPasswordControls = {{
    {Static, IDC_PASSWORD_PROMPT, L"", 7, 7, 226, 26, kValue},
    {Static, IDC_PASSWORD_LABEL, L"Password:", 7, 40, 44, 8, kLabel},
    {Edit, IDC_PASSWORD, L"", 54, 38, 179, 14, kField | ES_PASSWORD},
    {Button, IDOK, L"OK", 129, 60, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {Button, IDCANCEL, L"Cancel", 183, 60, 50, 14, kPush},
}};

}  // namespace

const DialogTemplate& RecordsDialogTemplate() {
    static const DialogTemplate t{IDD_RECORDS,
                                  L"Records",
                                  0,
                                  0,
                                  520,
                                  316,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT | DS_FIXEDSYS,
                                  0,
                                  9,
                                  L"MS Shell Dlg",
                                  kRecordsControls};
    return t;
}

const DialogTemplate& PasswordDialogTemplate() {
    static const DialogTemplate t{IDD_RECORDS_PASSWORD,
                                  L"Password for the plant's server",
                                  0,
                                  0,
                                  240,
                                  81,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
                                  0,
                                  9,
                                  L"MS Shell Dlg",
                                  kPasswordControls};
    return t;
}

}  // namespace veldrin_res
