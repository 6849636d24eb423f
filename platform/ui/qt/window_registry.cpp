/*
 * Maps window handles to their widgets and handlers, and brings messages and calls from other
 * threads to the window thread. A posted message is queued and forgotten, while an invoked call
 * makes its caller wait; DeliverEvent takes both from Qt's queue and runs them. One mutex guards
 * the tables and is released before a message or call runs, since that code may come back to the
 * registry. When a dialog ends, BeginEnding comes first and UnregisterDialog after it, and waiting
 * calls are cancelled so that their callers do not hang.
 */
#include "platform/ui/qt/window_registry.h"

#include <QCoreApplication>
#include <QEvent>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/wnd.h"
#include "platform/winapi/posix_window.h"

namespace veldrin_ui::detail {
namespace {

// A call handed to the window thread. The caller waits until it has run or was given up.
class InvokeRequest {
public:
    explicit InvokeRequest(std::function<LRESULT()> call) : call_(std::move(call)) {}

    void Run() {
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::Pending) {
                return;
            }
            // From here Cancel no longer releases the caller. That matters because calls capture
            // the caller's locals by reference, which must stay alive until the call returns.
            state_ = State::Running;
        }
        // Runs without mutex_, so a Cancel in the meantime returns at once instead of waiting for
        // the call.
        const LRESULT result = call_();
        std::lock_guard lock(mutex_);
        result_ = result;
        state_ = State::Done;
        done_.notify_all();
    }

    // Gives the call up unless it is running or has run.
    void Cancel() {
        std::lock_guard lock(mutex_);
        if (state_ == State::Pending) {
            state_ = State::Cancelled;
            done_.notify_all();
        }
    }

    LRESULT Wait() {
        std::unique_lock lock(mutex_);
        // The condition also covers a request finished before the wait began. A cancelled call
        // yields 0, which the caller cannot tell from a call that returned 0.
        done_.wait(lock, [this] { return state_ == State::Done || state_ == State::Cancelled; });
        return state_ == State::Done ? result_ : 0;
    }

private:
    enum class State { Pending, Running, Done, Cancelled };
    std::function<LRESULT()> call_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Pending;
    LRESULT result_ = 0;
};

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kInvokeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedMessage : QEvent {
    PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l)
        : QEvent(kPostedMessageEvent), hWnd(h), message(m), wParam(w), lParam(l) {}
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct InvokeEvent : QEvent {
    explicit InvokeEvent(std::shared_ptr<InvokeRequest> r) : QEvent(kInvokeEvent), request(std::move(r)) {}
    // An event that is dropped unrun (its window was destroyed) releases its caller.
    ~InvokeEvent() override { request->Cancel(); }
    std::shared_ptr<InvokeRequest> request;
};

// controls is in order of registration. pending holds weak references because the queued event and
// the waiting caller own the request; ending turns away new calls from other threads.
struct DialogRecord {
    std::vector<HWND> controls;
    bool ending = false;
    std::vector<std::weak_ptr<InvokeRequest>> pending;
};

class Registry : public winapi_posix::WindowBackend {
public:
    // Guards the fields below. It is not recursive, so code that holds it must not call the
    // registry's functions.
    std::mutex mutex;
    std::map<HWND, WindowInfo> windows;
    std::map<HWND, DialogRecord> dialogs;
    // Handles only count upwards, so a stale handle is not found rather than meaning a newer
    // window.
    std::uintptr_t nextHandle = 0x10000;
    std::thread::id windowThread;

    bool IsWindow(HWND hWnd) override {
        std::lock_guard lock(mutex);
        return windows.count(hWnd) != 0;
    }

    bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard lock(mutex);
        auto it = windows.find(hWnd);
        if (it == windows.end()) {
            return false;
        }
        // Built and queued under the lock: the window cannot be destroyed in between, and the
        // window thread reads the event only after taking the same lock.
        QCoreApplication::postEvent(it->second.receiver, new PostedMessage(hWnd, message, wParam, lParam));
        return true;
    }
};

Registry& TheRegistry() {
    // Never destroyed: worker threads may still post while the process exits.
    static Registry* registry = [] {
        auto* r = new Registry;
        // The first use of the registry also installs it as the back end for window messages.
        winapi_posix::SetWindowBackend(r);
        return r;
    }();
    return *registry;
}

}  // namespace

HWND RegisterWindow(const WindowInfo& info) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The registering thread becomes the window thread, the one on which InvokeOnWindow runs calls
    // directly.
    r.windowThread = std::this_thread::get_id();
    HWND hWnd = reinterpret_cast<HWND>(r.nextHandle);
    r.nextHandle += 0x10;
    WindowInfo stored = info;
    // No root means a dialog: it becomes its own root and gets an empty record. Its controls are
    // registered afterwards, as they need its handle for their root.
    if (stored.root == nullptr) {
        stored.root = hWnd;
        r.dialogs[hWnd];
    } else {
        r.dialogs[stored.root].controls.push_back(hWnd);
        // Counted from 0 within the dialog: the third control gets index 2.
        stored.index = static_cast<int>(r.dialogs[stored.root].controls.size()) - 1;
    }
    r.windows[hWnd] = stored;
    return hWnd;
}

// Returns the handlers, the controls' first and the dialog's last, for the caller to clear their
// handles; entries may be null. A second call for the same root returns an empty list.
std::vector<CWnd*> UnregisterDialog(HWND root) {
    Registry& r = TheRegistry();
    std::vector<CWnd*> handlers;
    std::lock_guard lock(r.mutex);
    auto dialog = r.dialogs.find(root);
    if (dialog == r.dialogs.end()) {
        return handlers;
    }
    for (HWND control : dialog->second.controls) {
        handlers.push_back(r.windows[control].handler);
        r.windows.erase(control);
    }
    handlers.push_back(r.windows[root].handler);
    r.windows.erase(root);
    for (auto& weak : dialog->second.pending) {
        if (auto request = weak.lock()) {
            // Locks the request while the registry is locked. Taking the two in the opposite order
            // elsewhere could deadlock.
            request->Cancel();
        }
    }
    r.dialogs.erase(dialog);
    return handlers;
}

// Hands out a copy, which may be out of date once the lock is released; *info is untouched when
// the window is not found.
bool FindWindow(HWND hWnd, WindowInfo* info) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hWnd);
    if (it == r.windows.end()) {
        return false;
    }
    *info = it->second;
    return true;
}

void SetHandler(HWND hWnd, CWnd* handler) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hWnd);
    if (it != r.windows.end()) {
        it->second.handler = handler;
    }
}

void DetachHandler(HWND hWnd, const CWnd* handler) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hWnd);
    // Falls back to the wrapper only if this handler is still the current one, so a late detach
    // does not remove its successor.
    if (it != r.windows.end() && it->second.handler == handler) {
        it->second.handler = it->second.wrapper;
    }
}

std::vector<HWND> DialogControls(HWND root) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.dialogs.find(root);
    return it != r.dialogs.end() ? it->second.controls : std::vector<HWND>{};
}

bool PostToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return TheRegistry().PostMessage(hWnd, message, wParam, lParam);
}

// Returns 0 without running the call when the window is unknown, or when another thread calls
// while the dialog is ending.
LRESULT InvokeOnWindow(HWND hWnd, const std::function<LRESULT()>& call) {
    Registry& r = TheRegistry();
    std::shared_ptr<InvokeRequest> request;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(hWnd);
        if (it == r.windows.end()) {
            return 0;
        }
        // The window thread must not queue and wait, as it would be waiting for itself. The ending
        // flag is not checked for it, so a WM_DESTROY handler can still work on the window.
        if (r.windowThread == std::this_thread::get_id()) {
            request = nullptr;  // run below, outside the lock
        } else {
            DialogRecord& dialog = r.dialogs[it->second.root];
            if (dialog.ending) {
                return 0;
            }
            request = std::make_shared<InvokeRequest>(call);
            // Listed under the same lock that checked ending, so BeginEnding either finds this
            // request and cancels it or has already turned it away.
            dialog.pending.push_back(request);
            QCoreApplication::postEvent(it->second.receiver, new InvokeEvent(request));
        }
    }
    if (request == nullptr) {
        return call();
    }
    // Waits with the registry unlocked, because DeliverEvent needs that lock to reach the request.
    return request->Wait();
}

// The windows stay registered, so WM_DESTROY can still be delivered. Calls not yet started are
// cancelled, a running one finishes, and posted messages are accepted until UnregisterDialog.
void BeginEnding(HWND root) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.dialogs.find(root);
    if (it == r.dialogs.end()) {
        return;
    }
    it->second.ending = true;
    for (auto& weak : it->second.pending) {
        if (auto request = weak.lock()) {
            request->Cancel();
        }
    }
    it->second.pending.clear();
}

// Returns true when the event was one of the two kinds queued here, even if its window has gone,
// and false for others.
bool DeliverEvent(QEvent* event) {
    QEvent::Type type = QEvent::None;
    {
        // Events from other threads (posted messages, calls to run here) are built under this lock;
        // reading even their type under it orders the read after the build without relying on
        // Qt's queue lock alone, which ThreadSanitizer cannot see.
        std::lock_guard lock(TheRegistry().mutex);
        type = event->type();
    }
    if (type == kPostedMessageEvent) {
        HWND hWnd = nullptr;
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            auto* posted = static_cast<PostedMessage*>(event);
            if (r.windows.count(posted->hWnd) == 0) {
                return true;  // the window went away after the post
            }
            hWnd = posted->hWnd;
            message = posted->message;
            wParam = posted->wParam;
            lParam = posted->lParam;
        }
        // Sent from copies after the lock is released: a handler may post, look up windows or
        // destroy this one.
        SendMessageW(hWnd, message, wParam, lParam);
        return true;
    }
    if (type == kInvokeEvent) {
        std::shared_ptr<InvokeRequest> request;
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            request = static_cast<InvokeEvent*>(event)->request;
            // The event does not name its dialog, so each record is searched. Expired entries are
            // dropped along the way, which keeps pending from growing.
            for (auto& [root, dialog] : r.dialogs) {
                std::erase_if(dialog.pending, [&](const std::weak_ptr<InvokeRequest>& weak) {
                    auto locked = weak.lock();
                    return locked == nullptr || locked == request;
                });
            }
        }
        // Does nothing if the request was cancelled while queued; its caller may already have
        // returned.
        request->Run();
        return true;
    }
    return false;
}

}  // namespace veldrin_ui::detail
