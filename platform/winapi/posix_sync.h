// Critical sections, events, threads and the handle table of the POSIX build, over the standard library.
#pragma once

#include <mutex>

#include "platform/winapi/posix_types.h"

// A critical section is re-entrant for its owning thread, as on Windows.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Events and threads can be waited on. A thread is signalled once its body has returned.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// A POSIX thread cannot be killed without leaving its locks held; this always fails with
// ERROR_NOT_SUPPORTED. Our threads are woken and joined instead.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
DWORD GetCurrentThreadId();
inline constexpr DWORD STILL_ACTIVE = 259;

BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
