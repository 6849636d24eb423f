// Windows base types and constants for the POSIX build. Only what the program uses.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WCHAR = wchar_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HANDLE = void*;
using LPHANDLE = HANDLE*;

#ifndef TRUE
// Guarded, like FALSE, because another header may have defined it already.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A pointer with all bits set, so a test for null does not catch it. It is a macro because a
// reinterpret_cast cannot appear in a constant expression.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
// Takes the largest DWORD out of the range of real time-outs; the longest finite wait is one
// millisecond less, about 49.7 days.
#define INFINITE 0xFFFFFFFFu
#define WINAPI

// CreateEventW and CreateThread take a pointer to this; the member names are those of Windows, so
// calling code compiles on both.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Wait results.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
// On Windows this result comes from a mutex whose owning thread ended while holding it.
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
// Has the same bits as INFINITE, but this one is a result and the other an argument.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Error codes, with their Windows values, because the program shows them.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
// On Windows, the answer to asking for an overlapped result without waiting while the operation
// still runs.
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// On Windows this means that an overlapped operation has started and will finish later, so it must
// be told apart from the real failures.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// Thread creation and priority.
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// Read it right after a call has failed: GetUserNameW and PostMessageW set a code only on their
// failing paths, so after a success an older code may still be there.
DWORD GetLastError();
void SetLastError(DWORD code);
