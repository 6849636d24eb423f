/*
 * Keeps a registry of running dialogs with the objects that handle their controls, and carries
 * calls from other threads to a dialog's thread. InvokeOnWindow enters a record of the call in a
 * table under a number and posts that number to the dialog; RunCall looks it up, runs the function
 * and wakes the caller. One mutex guards registry and table, and one condition variable announces
 * finished calls, ending dialogs and removed dialogs. RegisterDialog must come first: for a dialog
 * it has not seen, lookups give null and cross-thread calls return 0.
 */
#include "platform/ui/win32/window_calls.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

namespace veldrin_ui::win32 {
namespace {

struct DialogState {
    CDialogEx* dialog = nullptr;
    std::map<HWND, CWnd*> attached;                  // controls handled by a member object
    std::map<HWND, std::unique_ptr<CWnd>> wrappers;  // controls no member is attached to
    CMenu systemMenu;
    bool ending = false;
};

// Lives on the stack of the thread waiting in InvokeOnWindow, so its entry must leave g_calls
// before that function returns.
struct Call {
    const std::function<LRESULT()>* function;
    HWND dialog;
    enum class State { Pending, Running, Done } state = State::Pending;
    LRESULT result = 0;
};

// One lock for the registry and the calls: both are small and touched rarely.
std::mutex g_mutex;
std::condition_variable g_changed;
std::map<HWND, std::unique_ptr<DialogState>> g_dialogs;
std::map<std::uint64_t, Call*> g_calls;
std::uint64_t g_nextCall = 0;
thread_local bool t_defaultProcessing = false;

DialogState* FindDialog(HWND dialog) {
    const auto it = g_dialogs.find(dialog);
    return it != g_dialogs.end() ? it->second.get() : nullptr;
}

// The dialog of ours that a window is, or is a control of.
DialogState* DialogOf(HWND window, HWND* dialog) {
    if (DialogState* state = FindDialog(window); state != nullptr) {
        *dialog = window;
        return state;
    }
    // Goes up one level only: a window nested inside a control is not found.
    const HWND parent = ::GetParent(window);
    if (DialogState* state = parent != nullptr ? FindDialog(parent) : nullptr; state != nullptr) {
        *dialog = parent;
        return state;
    }
    return nullptr;
}

}  // namespace

void RegisterDialog(HWND dialog, CDialogEx* handler) {
    std::lock_guard lock(g_mutex);
    auto state = std::make_unique<DialogState>();
    state->dialog = handler;
    g_dialogs[dialog] = std::move(state);
}

void UnregisterDialog(HWND dialog) {
    // Declared outside the locked block so that the wrappers are deleted after g_mutex is
    // released. With m_hWnd cleared below, ~CWnd skips DetachHandler, which takes that mutex.
    std::unique_ptr<DialogState> state;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_dialogs.find(dialog);
        if (it == g_dialogs.end()) {
            return;
        }
        state = std::move(it->second);
        g_dialogs.erase(it);
        // A caller whose call is still pending wakes, finds the dialog gone and gives up.
        g_changed.notify_all();
    }
    // Cleared only while the object still names this window; a handle to another one is left
    // alone.
    if (state->dialog != nullptr && state->dialog->m_hWnd == dialog) {
        state->dialog->m_hWnd = nullptr;
    }
    for (auto& [window, object] : state->attached) {
        object->m_hWnd = nullptr;
    }
    for (auto& [window, wrapper] : state->wrappers) {
        wrapper->m_hWnd = nullptr;
    }
}

CWnd* HandlerOf(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    HWND dialog = nullptr;
    DialogState* state = DialogOf(window, &dialog);
    if (state == nullptr) {
        return nullptr;
    }
    if (window == dialog) {
        return state->dialog;
    }
    // An attached object wins over a wrapper, even one made earlier for the same control.
    if (const auto it = state->attached.find(window); it != state->attached.end()) {
        return it->second;
    }
    auto& wrapper = state->wrappers[window];
    if (wrapper == nullptr) {
        wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = window;
    }
    return wrapper.get();
}

void SetHandler(HWND window, CWnd* handler) {
    std::lock_guard lock(g_mutex);
    HWND dialog = nullptr;
    if (DialogState* state = DialogOf(window, &dialog); state != nullptr && window != dialog) {
        state->attached[window] = handler;
    }
}

void DetachHandler(HWND window, const CWnd* handler) {
    std::lock_guard lock(g_mutex);
    HWND dialog = nullptr;
    DialogState* state = DialogOf(window, &dialog);
    if (state == nullptr) {
        return;
    }
    // Another object may have taken the control over through SetHandler; its entry stays.
    if (const auto it = state->attached.find(window); it != state->attached.end() && it->second == handler) {
        state->attached.erase(it);
    }
}

CMenu* SystemMenuOf(HWND dialog) {
    const HMENU menu = ::GetSystemMenu(dialog, FALSE);
    std::lock_guard lock(g_mutex);
    DialogState* state = FindDialog(dialog);
    if (state == nullptr || menu == nullptr) {
        return nullptr;
    }
    // The handle is refreshed on each call, while the items recorded in the object stay.
    state->systemMenu.m_hMenu = menu;
    return &state->systemMenu;
}

UINT CallMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"VELDRIN window call");
    return message;
}

void RunCall(WPARAM callId) {
    std::unique_lock lock(g_mutex);
    const auto it = g_calls.find(static_cast<std::uint64_t>(callId));
    // No entry means that the caller has given up: if call 7 is dropped because its dialog is
    // ending, the posted 7 can still arrive and must find nothing to run.
    if (it == g_calls.end() || it->second->state != Call::State::Pending) {
        return;
    }
    Call* call = it->second;
    const DialogState* state = FindDialog(call->dialog);
    if (state == nullptr || state->ending) {
        return;
    }
    // The caller waits while the call runs, so `call` stays valid without the lock.
    call->state = Call::State::Running;
    // The function may come back here, for example through HandlerOf, and g_mutex is not
    // recursive.
    lock.unlock();
    const LRESULT result = (*call->function)();
    lock.lock();
    call->result = result;
    call->state = Call::State::Done;
    g_changed.notify_all();
}

void BeginEnding(HWND dialog) {
    std::lock_guard lock(g_mutex);
    if (DialogState* state = FindDialog(dialog); state != nullptr) {
        state->ending = true;
        g_changed.notify_all();
    }
}

void MarkDefaultProcessing() {
    t_defaultProcessing = true;
}

bool ExchangeDefaultProcessing(bool value) {
    const bool previous = t_defaultProcessing;
    t_defaultProcessing = value;
    return previous;
}

}  // namespace veldrin_ui::win32

namespace veldrin_ui::detail {

LRESULT InvokeOnWindow(HWND window, const std::function<LRESULT()>& call) {
    using namespace veldrin_ui::win32;
    if (window == nullptr || ::IsWindow(window) == FALSE) {
        return 0;
    }
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
        return call();
    }
    std::unique_lock lock(g_mutex);
    HWND dialog = nullptr;
    DialogState* state = DialogOf(window, &dialog);
    if (state == nullptr || state->ending) {
        return 0;
    }
    Call pending{&call, dialog};
    const std::uint64_t id = ++g_nextCall;
    g_calls[id] = &pending;
    // Posted with the lock held, so RunCall cannot look at the record before the wait below
    // releases it.
    if (::PostMessageW(dialog, CallMessage(), static_cast<WPARAM>(id), 0) == FALSE) {
        g_calls.erase(id);
        return 0;
    }
    // Waits until the call has run, or until it never will: its dialog ends (or is gone) first.
    g_changed.wait(lock, [&] {
        if (pending.state == Call::State::Done) {
            return true;
        }
        const DialogState* now = FindDialog(dialog);
        // A running call is waited for even when the dialog ends, because it still uses `pending`
        // and whatever the function captured by reference.
        return pending.state == Call::State::Pending && (now == nullptr || now->ending);
    });
    g_calls.erase(id);
    return pending.state == Call::State::Done ? pending.result : 0;
}

}  // namespace veldrin_ui::detail
