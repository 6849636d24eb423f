/*
 * Checks Win32-style events, threads, handles and critical sections through the calls and error
 * codes their users see. One wait call serves events and threads alike, and a wait of 0 ms reads
 * an object's state without blocking. Thread bodies are lambdas without captures, so whatever they
 * share with the test goes in through the one void pointer. That pointer often leads to a local of
 * the test, so the thread has to be waited for before the local goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/winapi/winapi.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    // A wait that succeeds leaves a manual-reset event signalled, so the second wait succeeds as
    // well.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, AutoResetReleasesOneWait) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    // Created signalled; the first wait takes the signal with it, and the second finds none.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Events, TimedWaitLastsItsTimeAndSetWakesAWaiter) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
    // The count drops fractions, so 59.9 ms reads as 59; the 5 ms of slack also covers a timer
    // that fires a little early.
    EXPECT_GE(MillisecondsSince(start), 55);

    HANDLE setter = CreateThread(
        nullptr, 0,
        [](LPVOID e) -> DWORD {
            Sleep(30);
            SetEvent(static_cast<HANDLE>(e));
            return 0;
        },
        event, 0, nullptr);
    start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_LT(MillisecondsSince(start), 5000);
    // The wait above can return while the setter is still inside SetEvent, so it must finish
    // before the event's handle is closed.
    EXPECT_EQ(WaitForSingleObject(setter, 5000), WAIT_OBJECT_0);
    CloseHandle(setter);
    CloseHandle(event);
}

TEST(Threads, RunWithTheirParameterAndReportTheirExitCode) {
    std::atomic<int> value{0};
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<int>*>(p)->store(42);
            return 7;
        },
        &value, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(value.load(), 42);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // A finished thread's handle stays usable until CloseHandle.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, SuspendedThreadRunsOnlyWhenResumed) {
    std::atomic<bool> ran{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the suspend count from before the call: 1 here, now 0, so the thread
    // runs.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    CloseHandle(thread);
}

TEST(Threads, AreNeverKilled) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID e) -> DWORD {
            // Blocks until the event is set, so the thread cannot have finished when
            // TerminateThread is tried.
            WaitForSingleObject(static_cast<HANDLE>(e), INFINITE);
            return 0;
        },
        event, 0, nullptr);
    EXPECT_FALSE(TerminateThread(thread, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Handles, StaleOrUnknownHandlesFailWithInvalidHandle) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CriticalSections, AreReentrantForTheirOwner) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        CCriticalSectionLock outer(cs);
        // On a lock that is not reentrant this second entry by the same thread would hang here.
        CCriticalSectionLock inner(cs);
        // Starts true, so the false expected below can only come from the other thread having run
        // and failed to enter.
        std::atomic<bool> otherGotIt{true};
        std::pair<CRITICAL_SECTION*, std::atomic<bool>*> args{&cs, &otherGotIt};
        HANDLE other = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* shared = static_cast<std::pair<CRITICAL_SECTION*, std::atomic<bool>*>*>(p);
                const BOOL got = TryEnterCriticalSection(shared->first);
                if (got) {
                    LeaveCriticalSection(shared->first);
                }
                shared->second->store(got != FALSE);
                return 0;
            },
            &args, 0, nullptr);
        WaitForSingleObject(other, 5000);
        CloseHandle(other);
        EXPECT_FALSE(otherGotIt.load());
    }
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

}  // namespace
