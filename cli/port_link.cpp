/*
 * Carries frames over one serial port through the Windows file and comm calls. Open must succeed
 * before Send or Request can work; it sets the line and the short read timeout on which Request's
 * loop depends. Request discards old input, sends through Send, then gathers bytes until the
 * expected length, the deadline or a request to end, and sorts the outcome into an Answer. The
 * handle belongs to the object: Close releases it, and the destructor and a new Open both call
 * Close.
 */
#include "cli/port_link.h"

#include <string>

#include "cli/stop_request.h"
#include "diag/trace.h"

namespace cli {

namespace {

// Reads are cut into slices this long, so an interrupt or the deadline is noticed soon.
constexpr DWORD kReadSliceMs = 50;
// A write of a few bytes at 1200 baud takes well under this; longer means a stalled line.
constexpr DWORD kWriteTimeoutMs = 2000;

// Windows error codes that Open turns into advice: 2 and 3 share one message, while 5 is split by
// PortNotPermitted into a missing permission and a busy port.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorAccessDenied = 5;

}  // namespace

std::wstring PortPath(unsigned portNumber) {
    return L"\\\\.\\COM" + std::to_wstring(portNumber);
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    return fmt::format("{}", diag::HexBytes{bytes});
}

PortLink::~PortLink() {
    Close();
}

// Closes a port that is already open first, so one object can be moved to another port. After a
// failure no handle is kept, and error holds both the code and the user's text.
bool PortLink::Open(unsigned portNumber, OpenError& error) {
    Close();
    const std::string name = "COM" + std::to_string(portNumber);
    const std::string where = name + " (" + PortDevice(portNumber) + ")";
    // Share mode 0 asks for the port exclusively: while it is held, a second open is refused.
    port_ = CreateFileW(PortPath(portNumber).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
        // Read before anything else is called, since a later system call may overwrite the
        // thread's last error.
        error.code = GetLastError();
        diag::Trace("port", "open {} failed: code {}", name, error.code);
        if (error.code == kErrorFileNotFound || error.code == kErrorPathNotFound) {
            error.message = fmt::format(
                "{}: no such port (error {}). See which ports there are with: veldrin-cli ports", where, error.code);
        } else if (error.code == kErrorAccessDenied && PortNotPermitted(portNumber)) {
            error.message = fmt::format(
                "{}: no permission to open the port (error {}). Serial ports belong to the group dialout: join it "
                "with  sudo usermod -aG dialout $USER  and log in again.",
                where, error.code);
        } else if (error.code == kErrorAccessDenied) {
            error.message = fmt::format(
                "{}: the port is busy: another program holds it (error {}). Close that program, or the window's "
                "port, and try again.",
                where, error.code);
        } else {
            error.message = fmt::format("{}: the port cannot be opened (error {}).", where, error.code);
        }
        return false;
    }
    number_ = portNumber;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    // With the other read timeouts at 0, ReadFile returns once all the bytes asked for are there
    // or after this time. Running out of time counts as success with fewer bytes, possibly none.
    timeouts.ReadTotalTimeoutConstant = kReadSliceMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    // The present settings are read first, so the DCB fields not assigned below keep the values
    // the port already had.
    bool ok = GetCommState(port_, &dcb) != FALSE;
    if (ok) {
        dcb.BaudRate = LINE_BAUD_RATE;
        dcb.ByteSize = LINE_BYTE_SIZE;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fParity = 0;
        ok = SetCommState(port_, &dcb) != FALSE && SetCommTimeouts(port_, &timeouts) != FALSE &&
             PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE;
    }
    if (!ok) {
        // Taken before Close, whose CloseHandle could replace the code of the call that failed.
        error.code = GetLastError();
        error.message = fmt::format("{}: the line settings 1200 8N1 were refused (error {}).", where, error.code);
        diag::Trace("port", "{}: line settings refused: code {}", name, error.code);
        Close();
        return false;
    }
    diag::Trace("port", "{} opened, 1200 8N1", name);
    return true;
}

void PortLink::Close() {
    if (port_ != INVALID_HANDLE_VALUE) {
        CloseHandle(port_);
        // Marks the port as closed, so that a second Close, such as the destructor's, does
        // nothing.
        port_ = INVALID_HANDLE_VALUE;
        diag::Trace("port", "COM{} closed", number_);
    }
}

bool PortLink::Send(const Frame& frame, std::string& error) {
    DWORD written = 0;
    const BOOL ok = WriteFile(port_, frame.data(), static_cast<DWORD>(frame.size), &written, nullptr);
    diag::Trace("frame", "sent {}", diag::HexBytes{frame.view()});
    // A write that times out can succeed with fewer bytes than asked for. A part of a frame counts
    // as a failure, reported with error 0 because the call itself gave none.
    if (ok == FALSE || written != frame.size) {
        error = fmt::format("the frame could not be written to the port (error {}).", ok == FALSE ? GetLastError() : 0);
        return false;
    }
    // Closing right after a write must not cut the frame off.
    if (FlushFileBuffers(port_) == FALSE) {
        error = fmt::format("the frame did not leave the port (error {}).", GetLastError());
        return false;
    }
    return true;
}

// A request to end seen before sending leaves the line untouched. One seen during the wait returns
// Interrupted with the bytes gathered so far, though the frame has already gone out.
PortLink::Exchange PortLink::Request(const Frame& frame, std::uint8_t code, std::chrono::milliseconds timeout) {
    Exchange result;
    if (StopRequested()) {
        result.answer = Answer::Interrupted;
        return result;
    }
    // A late answer to an earlier request must not pass for this one.
    PurgeComm(port_, PURGE_RXCLEAR);
    if (!Send(frame, result.error)) {
        result.answer = Answer::PortFailed;
        return result;
    }
    const std::size_t length = ReplyLength(code);
    // The clock starts after Send has flushed the frame, so the time spent transmitting does not
    // shorten the wait for the reply.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (result.bytes.size() < length) {
        if (StopRequested()) {
            result.answer = Answer::Interrupted;
            return result;
        }
        // Checked between reads, so the wait can overrun the timeout by about one 50 ms slice.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::uint8_t buffer[MAX_FRAME_LENGTH];
        DWORD got = 0;
        // Asks only for the bytes still missing, so result.bytes never grows beyond length. Of a
        // 5-byte reply with 2 bytes in, the next read asks for 3.
        if (ReadFile(port_, buffer, static_cast<DWORD>(length - result.bytes.size()), &got, nullptr) == FALSE) {
            result.answer = Answer::PortFailed;
            result.error = fmt::format("reading the port failed (error {}).", GetLastError());
            return result;
        }
        // An empty slice leaves got at 0 and appends nothing; the loop then checks for a stop and
        // the deadline again.
        result.bytes.insert(result.bytes.end(), buffer, buffer + got);
    }
    diag::Trace("frame", "received {} (awaiting code {})", diag::HexBytes{result.bytes}, code);
    if (result.bytes.empty()) {
        result.answer = Answer::Silent;
    } else if (result.bytes.size() == length && AcceptReply(code, result.bytes)) {
        result.answer = Answer::Reply;
    } else {
        // Something came, but it was too short at the deadline or AcceptReply refused it. The
        // bytes stay in the result for the caller to show.
        result.answer = Answer::Other;
    }
    return result;
}

}  // namespace cli
