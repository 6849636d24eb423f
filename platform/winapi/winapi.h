// The part of the Windows API that the serial engine and the worker threads call, and the user's name.
// On Windows this is <windows.h> itself; elsewhere it is our own implementation of the same calls,
// keeping their Windows meaning (results, error codes, time-outs).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "platform/winapi/posix_serial.h"
#include "platform/winapi/posix_sync.h"
#include "platform/winapi/posix_system.h"
#include "platform/winapi/posix_types.h"
#include "platform/winapi/posix_window.h"
#endif

#include "platform/winapi/critical_section_lock.h"
