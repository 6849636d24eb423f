#include <algorithm>

#include "cli/keyboard.h"
#include "cli/stop_request.h"
#include "diag/trace.h"

namespace cli {

namespace {

// The keys of the console's input events that type something, in UTF-16; Enter as '\n'.
std::wstring TakeKeys(HANDLE input) {
    std::wstring keys;
    INPUT_RECORD records[32];
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input, &count) != FALSE && count > 0 &&
           ReadConsoleInputW(input, records, static_cast<DWORD>(std::size(records)), &count) != FALSE) {
        for (DWORD i = 0; i < count; ++i) {
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (records[i].EventType != KEY_EVENT || key.bKeyDown == FALSE || key.uChar.UnicodeChar == 0) {
                continue;
            }
            const wchar_t c = key.uChar.UnicodeChar == L'\r' ? L'\n' : key.uChar.UnicodeChar;
            keys.append(std::max<WORD>(key.wRepeatCount, 1), c);
        }
    }
    return keys;
}

}  // namespace

bool InputIsTerminal() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != FALSE;
}

KeyReader::KeyReader() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE || GetConsoleMode(input_, &savedMode_) == FALSE) {
        closed_ = true;
        return;
    }
    // No line editing and no echo; processed input keeps Ctrl+C a console event (a request to end).
    restore_ = SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | (savedMode_ & ENABLE_EXTENDED_FLAGS)) != FALSE;
}

KeyReader::~KeyReader() {
    if (restore_) {
        SetConsoleMode(input_, savedMode_);
    }
}

std::string KeyReader::Wait(std::chrono::milliseconds time) {
    if (closed_ || StopEvent() == nullptr) {
        WaitUnlessStopped(time);
        return {};
    }
    const HANDLE handles[2] = {input_, StopEvent()};
    const auto timeout = static_cast<DWORD>(std::clamp<long long>(time.count(), 0, 24LL * 3600 * 1000));
    if (StopRequested()) {
        return {};
    }
    const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (waited == WAIT_FAILED) {
        closed_ = true;  // the console is gone: waiting on it again would fail at once for ever
        return {};
    }
    if (waited != WAIT_OBJECT_0) {
        return {};
    }
    const std::wstring keys = TakeKeys(input_);
    return diag::Utf8(keys);
}

}  // namespace cli
