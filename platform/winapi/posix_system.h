// What the program asks of the system besides ports and threads: the name of the user it runs as.
#pragma once

#include "platform/winapi/posix_types.h"

inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

// The user's login name. *pcbBuffer: the buffer's size in characters; on return the characters
// copied with the terminating zero, or (FALSE, ERROR_INSUFFICIENT_BUFFER) the size needed.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
