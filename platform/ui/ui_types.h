// Handles, messages, styles and codes of the dialog framework, with the values the program and its
// resource tables use. On Windows they are the system's own, from <windows.h> (the common controls'
// from <commctrl.h>, the shell's from <shellapi.h>); elsewhere only what the program needs, with the
// same values.
#pragma once

#include <cstdint>

#include "platform/winapi/winapi.h"

#ifdef _WIN32
#include <commctrl.h>
#include <shellapi.h>
#else

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LPCTSTR = const wchar_t*;
using LPTSTR = wchar_t*;

// These structs are only declared, to give each handle its own pointer type: passing an HFONT
// where an HICON is wanted does not compile. HCURSOR is the same type as HICON, so those two mix
// freely.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HFONT__;
using HFONT = HFONT__*;
struct HDC__;
using HDC = HDC__*;
struct HMENU__;
using HMENU = HMENU__*;

constexpr WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Bits above 31 are dropped on 64-bit systems. A WM_COMMAND wParam of 0x000103E9 splits into id
// 0x03E9 (1001) and code 1, CBN_SELCHANGE.
constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// Both halves are widened to DWORD first; a WORD would be promoted to a signed int, and shifting
// 0x8000 by 16 would reach its sign bit. Id 1001 with EN_SETFOCUS gives 0x010003E9.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// Right and bottom lie just outside the area, so the width is right - left: {10, 10, 110, 40} is
// 100 wide and 30 high.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Window messages.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_COMMAND = 0x0111;
// The SC_ codes leave the low four bits clear, and Windows uses those bits itself. Mask wParam
// with 0xFFF0 before comparing: 0xF012 becomes SC_MOVE, 0xF010.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;

// Button messages and states.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr LRESULT BST_UNCHECKED = 0;
inline constexpr LRESULT BST_CHECKED = 1;

// Combo box messages and results.
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
// The length leaves out the terminating null, so the buffer for CB_GETLBTEXT needs one character
// more.
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr LRESULT CB_OKAY = 0;
// Also the answer of CB_GETCURSEL when nothing is selected, so test for it before using the result
// as an index.
inline constexpr LRESULT CB_ERR = -1;

// Notification codes carried in the high word of WM_COMMAND's wParam.
inline constexpr WORD BN_CLICKED = 0;
// Codes are numbered per control class, so the same number from another kind of control means
// something else. Check the id in the low word along with the code.
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD EN_SETFOCUS = 0x0100;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
// The answers are bits to be combined: a radio button gives DLGC_BUTTON with DLGC_RADIOBUTTON,
// 0x2040.
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// System commands.
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_YESNO = 0x0004;
// The low four bits hold the box type as a number. MB_OK is 0 and cannot be found with a bit test,
// so mask first and then compare.
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// Being 0, this cannot be tested as a flag; a text entry is one without MF_SEPARATOR.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
// Two bits, one of which is WS_BORDER. A window has a caption only if (style & WS_CAPTION) ==
// WS_CAPTION; a nonzero result may mean just a border.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// Know whether the style belongs to a control or a dialog before reading this bit and the next,
// since both have a second meaning below.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // top-level windows only
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;  // top-level windows only
// Belongs in the extended style. In the ordinary style the same value is WS_THICKFRAME.
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// The low word of a style is defined by each window class: 0x0080 is DS_MODALFRAME on a dialog,
// ES_AUTOHSCROLL on an edit and SS_NOPREFIX on a static.
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
// Button types are numbers, so mask and compare whole. A group box (7) contains all the bits of a
// check box (3), and a radio button (9) contains that of a default button (1).
inline constexpr DWORD BS_TYPEMASK = 0x000F;

inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;

inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_BLACKFRAME = 0x0007;
inline constexpr DWORD SS_BITMAP = 0x000E;
// SS_SUNKEN and SS_NOPREFIX lie outside the mask: a sunken icon, 0x1003, still gives SS_ICON.
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_SUNKEN = 0x1000;

inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
// CBS_DROPDOWNLIST includes the bit of CBS_DROPDOWN, so only comparing the masked value tells an
// editable box from a plain list.
inline constexpr DWORD CBS_TYPEMASK = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;

// Progress bars (msctls_progress32).
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
// Numbers from WM_USER up are private to a window class, so send these to progress bars only.
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr DWORD PBS_SMOOTH = 0x0001;

// List views (SysListView32) in report view: the messages, styles and records the program uses.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
// Set through LVM_SETEXTENDEDLISTVIEWSTYLE, not in the window style, where 0x0001 is LVS_REPORT.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
// A search condition for LVM_GETNEXTITEM, not an item state, though it equals LVIS_SELECTED.
inline constexpr UINT LVNI_SELECTED = 0x0002;
// Negative, so that it cannot be mistaken for a width in pixels.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// `mask` says which fields count: LVCF_WIDTH | LVCF_TEXT (6) leaves fmt and iSubItem unread on
// insertion.
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};

struct LVITEMW {
    UINT mask;
    int iItem;
    // 0 is the row's own item, its first column; further columns start at 1.
    int iSubItem;
    UINT state;
    // Names the bits of `state` to change. With mask 3 and state 2 a row is selected and loses its
    // focus mark; with mask 2 the focus stays as it was.
    UINT stateMask;
    LPWSTR pszText;
    // The buffer's size in characters, needed when text is read into pszText; when text is set,
    // the terminating null ends it.
    int cchTextMax;
};

// ShellExecuteW: a result above 32 means the file was handed to its program.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

#endif  // _WIN32
