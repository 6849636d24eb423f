// The SCPI client: one command line out, one reply line back, on a port opened through the same
// Windows calls as the transmitter's line (our POSIX implementation of them on Linux).
//
// Reads wait in slices of kReadSliceMs, each a port time-out (ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD: the read returns as soon as a byte is there, or empty at the
// end of the slice), so nothing spins and a cancel is seen between two slices. Cancel() also aborts
// the pending read (PurgeComm with PURGE_RXABORT), which the POSIX layer ends at once; a synchronous
// Windows handle serves the purge after the read, within the slice.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "diag/trace.h"
#include "platform/winapi/winapi.h"
#include "reference/instrument.h"
#include "reference/port_reason.h"
#include "reference/reply_text.h"

namespace reference {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadSliceMs = 25;
// A command of at most a hundred bytes takes well under this even at 2400 baud; longer is a line
// held by the far end.
constexpr DWORD kWriteTimeoutMs = 1000;
// Replies a slow instrument may still owe (each command that timed out owes one).
constexpr int kMaxOwed = 4;
// How many entries of the error queue are read after a set point: enough to empty it of what the
// set point caused, not so many that a queue that never empties holds the caller.
constexpr int kMaxErrorEntries = 8;

class ScpiInstrument final : public Instrument {
public:
    ScpiInstrument(std::string portName, HANDLE port, Profile profile)
        : port_name_(std::move(portName)), port_(port), profile_(std::move(profile)) {}
    ~ScpiInstrument() override {
        CloseHandle(port_);
        diag::Trace("reference", "{} closed", port_name_);
    }
    ScpiInstrument(const ScpiInstrument&) = delete;
    ScpiInstrument& operator=(const ScpiInstrument&) = delete;

    const Profile& UsedProfile() const override { return profile_; }

    std::string Identify() override {
        const std::string reply = Query(profile_.identify);
        const std::string_view text = Trimmed(reply);
        if (!IsPrintableText(text)) {
            Fail(ErrorKind::Unparsable,
                 "the reply to " + ShownBytes(profile_.identify) + " is no identification: " + ShownBytes(reply));
        }
        return std::string(text);
    }

    void SetSetpoint(double celsius) override {
        if (!std::isfinite(celsius)) {
            Fail(ErrorKind::Refused, "the set point is no number: nothing was sent");
        }
        if (celsius < profile_.minSetpointC || celsius > profile_.maxSetpointC) {
            Fail(ErrorKind::Refused, "the set point " + FormatSetpoint(celsius, profile_.decimals) +
                                         " °C is outside the instrument's limits (" +
                                         FormatSetpoint(profile_.minSetpointC, 2) + " to " +
                                         FormatSetpoint(profile_.maxSetpointC, 2) + " °C in profile " + profile_.name +
                                         "): nothing was sent");
        }
        const std::string command = WithValue(profile_.setSetpoint, FormatSetpoint(celsius, profile_.decimals));
        BeginCommand();
        Send(command);
        if (!profile_.readError.empty()) {
            CheckErrorQueue(command);
        }
    }

    double Setpoint() override { return Number(profile_.readSetpoint); }

    double Temperature() override { return Number(profile_.readTemperature); }

    std::optional<bool> Stable() override {
        if (profile_.readStability.empty()) {
            ThrowIfCancelled();
            return std::nullopt;
        }
        const std::string reply = Query(profile_.readStability);
        const std::string_view flag = Trimmed(reply);
        if (!IsPrintableText(flag)) {
            Fail(ErrorKind::Unparsable,
                 "the reply to " + ShownBytes(profile_.readStability) + " is no stability flag: " + ShownBytes(reply));
        }
        return flag == profile_.stableReply;
    }

    void Cancel() override {
        cancelled_.store(true);
        PurgeComm(port_, PURGE_RXABORT);
    }

private:
    [[noreturn]] void Fail(ErrorKind kind, const std::string& what) const {
        diag::Trace("reference", "{}: {}", port_name_, what);
        throw ReferenceError(kind, port_name_ + ": " + what);
    }

    void ThrowIfCancelled() const {
        if (cancelled_.load()) {
            throw ReferenceError(ErrorKind::Cancelled, port_name_ + ": cancelled");
        }
    }

    [[noreturn]] void PortFailed(const std::string& doing, DWORD code) const {
        ThrowIfCancelled();  // an aborted read is the cancel's, not the port's
        Fail(ErrorKind::Port,
             "the port failed while " + doing + ": " + SystemReason(code) + " (error " + std::to_string(code) + ")");
    }

    // Before each command: what a slow instrument still owes is waited for and dropped, then anything
    // else in the input, so that no earlier reply passes for this command's.
    void BeginCommand() {
        ThrowIfCancelled();
        if (owed_ > 0) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(profile_.timeoutMs);
            std::string late;
            while (owed_ > 0 && ReadLine(deadline, late, {})) {
                diag::Trace("reference", "{}: late reply dropped: {}", port_name_, ShownBytes(late));
                --owed_;
            }
            owed_ = 0;
        }
        rx_.clear();
        if (PurgeComm(port_, PURGE_RXCLEAR) == FALSE) {
            PortFailed("clearing its input", GetLastError());
        }
    }

    void Send(const std::string& command) {
        const std::string line = command + profile_.lineEnding;
        DWORD written = 0;
        diag::Trace("reference", "{} sent {}", port_name_, ShownBytes(line));
        if (WriteFile(port_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) == FALSE) {
            PortFailed("sending " + ShownBytes(command), GetLastError());
        }
        if (written != line.size()) {
            Fail(ErrorKind::Port, "only " + std::to_string(written) + " of the " + std::to_string(line.size()) +
                                      " bytes of " + ShownBytes(command) + " left within " +
                                      std::to_string(kWriteTimeoutMs) + " ms: the line is held");
        }
    }

    // Takes the next line from the port into `line` (its LF and a CR before it dropped); false when
    // `deadline` came first, what came of a line staying in rx_. A line longer than MAX_REPLY_BYTES
    // is refused as the reply to `command`, or with no command (late replies dropped) dropped as it
    // comes, so it never grows memory.
    bool ReadLine(Clock::time_point deadline, std::string& line, const std::string& command) {
        const bool discarding = command.empty();
        for (;;) {
            ThrowIfCancelled();
            if (const auto end = rx_.find('\n'); end != std::string::npos) {
                line.assign(rx_, 0, end);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                rx_.erase(0, end + 1);
                return true;
            }
            if (rx_.size() >= MAX_REPLY_BYTES) {
                if (!discarding) {
                    const std::string shown = ShownBytes(rx_);
                    rx_.clear();
                    owed_ = 1;  // the rest of the line is still to come
                    Fail(ErrorKind::Unparsable, "the reply to " + ShownBytes(command) + " runs on for more than " +
                                                    std::to_string(MAX_REPLY_BYTES) +
                                                    " bytes without a line end: " + shown);
                }
                rx_.clear();
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            char buffer[64];
            const std::size_t room = std::min(sizeof buffer, MAX_REPLY_BYTES - rx_.size());
            DWORD got = 0;
            if (ReadFile(port_, buffer, static_cast<DWORD>(room), &got, nullptr) == FALSE) {
                PortFailed("waiting for a reply", GetLastError());
            }
            rx_.append(buffer, got);
        }
    }

    std::string Query(const std::string& command) {
        BeginCommand();
        Send(command);
        std::string line;
        if (ReadLine(Clock::now() + std::chrono::milliseconds(profile_.timeoutMs), line, command)) {
            diag::Trace("reference", "{} received {}", port_name_, ShownBytes(line));
            return line;
        }
        const std::string within = " within " + std::to_string(profile_.timeoutMs) + " ms";
        if (rx_.empty()) {
            owed_ = std::min(owed_ + 1, kMaxOwed);
            Fail(ErrorKind::Silent, "no reply to " + ShownBytes(command) + within +
                                        " (the instrument is silent: is it on, its line at " +
                                        std::to_string(profile_.baud) + " baud and the cable in place?)");
        }
        const std::string shown = ShownBytes(rx_);
        rx_.clear();
        owed_ = 1;
        Fail(ErrorKind::Unparsable, "the reply to " + ShownBytes(command) + " did not end" + within + ": " + shown);
    }

    double Number(const std::string& command) {
        const std::string reply = Query(command);
        const std::optional<double> value = ParseReplyNumber(reply);
        if (!value) {
            Fail(ErrorKind::Unparsable,
                 "the reply to " + ShownBytes(command) + " is no temperature in °C: " + ShownBytes(reply));
        }
        return *value;
    }

    // Reads the error queue until it says no error; what it held is the instrument's refusal.
    void CheckErrorQueue(const std::string& command) {
        std::string refusals;
        for (int entry = 0; entry < kMaxErrorEntries; ++entry) {
            const std::string reply = Query(profile_.readError);
            const std::optional<ErrorEntry> error = ParseErrorEntry(reply);
            if (!error) {
                Fail(ErrorKind::Unparsable, "the reply to " + ShownBytes(profile_.readError) +
                                                " is no error entry (\"0,...\" or \"-222,...\"): " + ShownBytes(reply));
            }
            if (error->code == 0) {
                break;
            }
            refusals += (refusals.empty() ? "" : "; ") + std::to_string(error->code) + " " + ShownBytes(error->text);
        }
        if (!refusals.empty()) {
            Fail(ErrorKind::InstrumentError, "the instrument refused " + ShownBytes(command) + ": " + refusals);
        }
    }

    const std::string port_name_;
    const HANDLE port_;
    const Profile profile_;
    std::atomic<bool> cancelled_{false};
    int owed_ = 0;    // reply lines a slow instrument may still send for earlier commands
    std::string rx_;  // what came of the line being read, at most MAX_REPLY_BYTES
};

[[noreturn]] void PortError(const std::string& where, const std::string& what, DWORD code) {
    diag::Trace("reference", "{}: {}: code {}", where, what, code);
    throw ReferenceError(ErrorKind::Port,
                         where + ": " + what + ": " + SystemReason(code) + " (error " + std::to_string(code) + ")");
}

}  // namespace

ReferenceError::ReferenceError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

ErrorKind ReferenceError::Kind() const {
    return kind_;
}

std::unique_ptr<Instrument> OpenScpiInstrument(const std::string& portName, const Profile& profile) {
    const unsigned number = ComPortNumber(portName);
    if (number == 0) {
        throw ReferenceError(ErrorKind::Port,
                             ShownBytes(portName) + " is no port name: the instrument's port is named COMn, e.g. COM5");
    }
    const std::string where = portName + " (" + PortDevice(number) + ")";
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        PortError(where,
                  code == ERROR_ACCESS_DENIED ? "the port cannot be opened (another program may hold it)"
                                              : "the port cannot be opened",
                  code);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadSliceMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    bool ok = GetCommState(port, &dcb) != FALSE;
    if (ok) {
        dcb.BaudRate = static_cast<DWORD>(profile.baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fParity = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ok = SetCommState(port, &dcb) != FALSE && SetCommTimeouts(port, &timeouts) != FALSE &&
             PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE;
    }
    if (!ok) {
        const DWORD code = GetLastError();
        CloseHandle(port);
        PortError(where, "the line settings " + std::to_string(profile.baud) + " 8N1 were refused", code);
    }
    diag::Trace("reference", "{} opened, {} 8N1, profile {}", portName, profile.baud, profile.name);
    return std::make_unique<ScpiInstrument>(portName, port, profile);
}

}  // namespace reference
