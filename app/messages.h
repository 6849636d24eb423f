// Window messages and commands of the program's own.
#pragma once

#include "platform/ui/ui_types.h"

// Posted to the main dialog to run a data exchange on the window's own thread: wParam 0 copies the
// members into the controls, any other value the controls into the members.
inline constexpr UINT WM_REFRESH_FIELDS = WM_USER + 10;
static_assert(WM_REFRESH_FIELDS == 1034);

// The About item of the system menu. System commands use the low four bits themselves.
inline constexpr UINT IDM_ABOUT = 0x0010;
// The configuration-file items beside it.
inline constexpr UINT IDM_SAVE_CONFIG = 0x0020;
inline constexpr UINT IDM_LOAD_CONFIG = 0x0030;
