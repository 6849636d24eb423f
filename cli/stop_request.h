// How the tool is asked to end before its work is done: Ctrl+C, the terminal or console closing, a
// signal, log-off, shut-down, or the reader of its output gone. None of them ends the process on the
// spot: the request is recorded, every wait of the tool ends at once, and the command finishes what
// must not be left half done (a forced loop current is released) before the program ends.
#pragma once

#include <chrono>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace cli {

// Takes over the signals (Linux) or console events (Windows) that would end the program. A signal
// that was ignored when the program started (a background job's Ctrl+C, nohup's hang-up) stays ignored.
void InstallStopHandlers();

// Records a request to end with `exitCode` and wakes every wait; the first request counts. True when
// this one was the first. Safe to call from a signal handler and from any thread.
bool RequestStop(int exitCode);
bool StopRequested();
// The exit code of the first request; 0 while there is none.
int StopExitCode();

// What asked the program to end, for a sentence: "Ctrl+C", "SIGTERM", "the terminal closed (SIGHUP)".
std::string DescribeStop(int exitCode);

// Waits up to `time`; false (at once) when a request to end came before or during the wait.
bool WaitUnlessStopped(std::chrono::milliseconds time);

#ifdef _WIN32
// An event that is set from the first request to end on, for a wait on more than a time (the console's
// input); nullptr before InstallStopHandlers.
HANDLE StopEvent();
#else
// A descriptor that is readable from the first request to end on, for a poll on more than a time
// (standard input); -1 when there is none.
int StopDescriptor();
#endif

// The program has done all it must before it ends: what was to be sent is out, the port is closed.
void MarkEnded();

namespace detail {
// Each system's half: wakes every wait (safe in a signal handler), and waits up to `time` or until
// woken (it may return earlier).
void WakeStopWaits();
void WaitForStopWake(std::chrono::milliseconds time);
}  // namespace detail

#ifdef _WIN32
// The console control handler. Ctrl+C and Ctrl+Break are handled every time and the program goes on
// to its end. After a close, log-off or shut-down event the system ends the process as soon as the
// handler returns, so for those it waits (bounded) until the program has marked its end.
BOOL WINAPI OnConsoleEvent(DWORD event);
#endif

}  // namespace cli
