/*
 * Provides Win32 events, threads, critical sections, last-error codes and handles on top of the
 * C++ standard library. Creating an event or thread puts a shared object into one process-wide
 * table and returns its key as the handle. Later calls look the handle up and hold their own
 * reference while they work, so closing it in another thread does not destroy the object under
 * them. CloseHandle removes the entry first and then tells the object that it is closing. Failures
 * that set an error code store it per thread.
 */
#include "platform/winapi/posix_sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_map>

#include "platform/winapi/posix_handles.h"

namespace {

// Success does not reset this, so the value means something only right after a call that reported
// failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// The mutex guards both the map and the counter; the map's reference keeps an object alive while
// its handle is open.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<winapi_posix::KernelObject>> objects;
    // Starting above zero keeps the first handles (0x100, 0x104, 0x108) distinct from the nullptr
    // that reports failure.
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: threads may outlive static destruction
    return *table;
}

// Waits on a condition with a Windows time-out (INFINITE waits for ever).
template <class Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Predicate pred) {
    // INFINITE is 0xFFFFFFFF, which taken as a number would end the wait after about 49.7 days. A
    // time-out of 0 only tests the condition.
    if (milliseconds == INFINITE) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), pred);
}

// The signal is a flag, not a count: two Set calls before any wait on an auto-reset event release
// just one waiter.
class Event final : public winapi_posix::KernelObject {
public:
    Event(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    void Set() {
        {
            // Changing the flag under the mutex closes the gap between a waiter's test and its
            // sleep, where the notification would otherwise be lost.
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        // An auto-reset signal is used up by the first waiter, so waking more threads would only
        // send them back to sleep.
        if (m_manualReset) {
            m_cv.notify_all();
        } else {
            m_cv.notify_one();
        }
    }

    void Reset() {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(m_mutex);
        if (!WaitFor(m_cv, lock, milliseconds, [this] { return m_signalled; })) {
            return WAIT_TIMEOUT;
        }
        // The lock is still held from the test, so two waiters cannot both take the same signal.
        if (!m_manualReset) {
            m_signalled = false;
        }
        return WAIT_OBJECT_0;
    }

private:
    const bool m_manualReset;
    bool m_signalled;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Shared by the Thread object and the running thread, so it outlives whichever ends first. One
// condition variable serves both the start gate and the waits for the end.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
};

class Thread final : public winapi_posix::KernelObject {
public:
    Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended) : m_state(std::make_shared<ThreadState>()) {
        // Set before the thread exists, so a suspended thread cannot slip through the gate.
        m_state->suspendCount = suspended ? 1 : 0;
        // Captures the state and not this, because the Thread object may be destroyed while the
        // body still runs.
        m_thread = std::thread([state = m_state, start, parameter] {
            {
                std::unique_lock lock(state->mutex);
                // The standard library cannot create a suspended thread, so it starts and parks
                // here. The count is not looked at again once the gate is passed.
                state->cv.wait(lock, [&] { return state->suspendCount == 0; });
            }
            // Runs without the lock, so other threads can poll the exit code or wait with a
            // time-out meanwhile.
            const DWORD code = start(parameter);
            {
                // Code and flag change together, so whoever sees finished also sees the final exit
                // code.
                std::lock_guard lock(state->mutex);
                state->exitCode = code;
                state->finished = true;
            }
            state->cv.notify_all();
        });
    }

    // Destroying a std::thread that is still joinable ends the process, so it is either joined or
    // detached here.
    ~Thread() override {
        bool finished = false;
        {
            std::lock_guard lock(m_state->mutex);
            finished = m_state->finished;
        }
        // A thread whose handle is closed while it runs goes on, as on Windows; it owns its state.
        if (finished) {
            m_thread.join();
        } else {
            m_thread.detach();
        }
    }

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(m_state->mutex);
        return WaitFor(m_state->cv, lock, milliseconds, [this] { return m_state->finished; }) ? WAIT_OBJECT_0
                                                                                              : WAIT_TIMEOUT;
    }

    // Returns the count before the call: 1 means this call opened the gate, 0 that there was
    // nothing to resume. The test keeps the unsigned count from wrapping.
    DWORD Resume() {
        DWORD previous = 0;
        {
            std::lock_guard lock(m_state->mutex);
            previous = m_state->suspendCount;
            if (m_state->suspendCount > 0) {
                --m_state->suspendCount;
            }
        }
        // Threads in Wait sleep on the same variable, so waking just one could pick a waiter and
        // leave the new thread parked.
        m_state->cv.notify_all();
        return previous;
    }

    DWORD ExitCode() {
        std::lock_guard lock(m_state->mutex);
        return m_state->exitCode;
    }

private:
    std::shared_ptr<ThreadState> m_state;
    std::thread m_thread;
};

}  // namespace

namespace winapi_posix {

// Default for kinds of object that cannot be waited on; Event and Thread override it.
DWORD KernelObject::Wait(DWORD /*milliseconds*/) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Handle values are never reused, so a stale handle can never name a newer object.
    auto* handle = reinterpret_cast<HANDLE>(table.next);  // NOLINT(performance-no-int-to-ptr): an opaque name
    table.next += 4;
    table.objects.emplace(handle, std::move(object));
    return handle;
}

// Returns a second reference, which stays valid after the table lock is released and the handle is
// closed.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> EraseHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    if (it == table.objects.end()) {
        return nullptr;
    }
    // The reference is moved out to the caller, so a destructor that joins a thread does not run
    // under the table lock.
    auto object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

}  // namespace winapi_posix

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

void InitializeCriticalSection(LPCRITICAL_SECTION /*cs*/) {}
void DeleteCriticalSection(LPCRITICAL_SECTION /*cs*/) {}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    cs->mutex.lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    cs->mutex.unlock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return cs->mutex.try_lock() ? TRUE : FALSE;
}

// Names are ignored: two calls with the same name create two separate events.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCWSTR /*name*/) {
    return winapi_posix::InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
    auto object = winapi_posix::FindHandleAs<Event>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = winapi_posix::FindHandleAs<Event>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = winapi_posix::FindHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*attributes*/, SIZE_T /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static std::atomic<DWORD> s_nextId{1};
    // A thread that cannot be started and a lack of memory both arrive as exceptions, which Win32
    // callers expect as nullptr plus an error code.
    try {
        auto thread = std::make_shared<Thread>(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
        if (threadId != nullptr) {
            *threadId = s_nextId.fetch_add(1);
        }
        return winapi_posix::InsertHandle(std::move(thread));
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

DWORD ResumeThread(HANDLE thread) {
    auto object = winapi_posix::FindHandleAs<Thread>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Zero is a valid previous count, so failure needs a different value.
        return static_cast<DWORD>(-1);
    }
    return object->Resume();
}

BOOL SetThreadPriority(HANDLE thread, int /*priority*/) {
    // Raising a priority needs privileges that a desktop user does not have; the request is accepted
    // and the thread keeps the normal priority.
    if (!winapi_posix::FindHandleAs<Thread>(thread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Succeeds for a running thread too and then gives STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = winapi_posix::FindHandleAs<Thread>(thread);
    if (!object || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

BOOL TerminateThread(HANDLE /*thread*/, DWORD /*exitCode*/) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// Each thread draws its number on its first call here and keeps it.
DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> s_next{1};
    thread_local const DWORD id = s_next.fetch_add(1);
    return id;
}

BOOL CloseHandle(HANDLE handle) {
    auto object = winapi_posix::EraseHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Called without the table lock, since closing a serial port waits for its blocked calls to
    // leave and other handles must stay usable.
    object->Closing();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
