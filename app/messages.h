// Window messages and commands of the program's own.
#pragma once

#include "platform/ui/ui_types.h"

// Posted to the main dialog to run a data exchange on the window's own thread: wParam 0 copies the
// members into the controls, any other value the controls into the members.
inline constexpr UINT WM_REFRESH_FIELDS = WM_USER + 10;
static_assert(WM_REFRESH_FIELDS == 1034);

// The About item of the system menu. System commands use the low four bits themselves.
inline constexpr UINT IDM_ABOUT = 0x0010;
// The PV trend item of the system menu.
inline constexpr UINT IDM_TREND = 0x0020;
// Posted to the main dialog as a system command of the program's own when a recording stopped on a
// failure, so that the box is shown on the window's thread.
inline constexpr UINT IDM_RECORD_FAILED = 0x0030;
// The configuration-file items.
inline constexpr UINT IDM_SAVE_CONFIG = 0x0040;
inline constexpr UINT IDM_LOAD_CONFIG = 0x0050;
// The check window's item.
inline constexpr UINT IDM_CHECK = 0x0060;
// Posted to the main dialog when a check's certificate and record have been made (or failed),
// lParam the try's number: the check window shows the outcome, or the dialog a failure.
inline constexpr UINT IDM_CHECK_RECORDED = 0x0070;
// The records window's item.
inline constexpr UINT IDM_RECORDS = 0x0080;

// Posted to the trend window when new readings came (at most one waits in its queue).
inline constexpr UINT WM_TREND_READINGS = WM_USER + 11;

// Posted to the check window when new readings came (at most one waits in its queue).
inline constexpr UINT WM_CHECK_READINGS = WM_USER + 12;
// Posted to the check window with a reply the parser decoded: wParam's low byte says which
// (CHECK_REPLY_*); the configuration's sensor code is in wParam's second byte, its zero in lParam's
// low 16 bits and its span in the next 16 (both signed); the alarm current's code is in lParam.
inline constexpr UINT WM_CHECK_REPLY = WM_USER + 13;
inline constexpr WPARAM CHECK_REPLY_CONFIG = 1;
inline constexpr WPARAM CHECK_REPLY_ALARM = 2;

// Posted to the records window by its reader thread when an answer is ready (it waits in the
// reader's queue of answers, not in the message).
inline constexpr UINT WM_RECORDS_ANSWER = WM_USER + 14;

// Posted to the check window by its dry block's worker when it has events to take (BlockWorker).
inline constexpr UINT WM_CHECK_BLOCK = WM_USER + 15;
