/*
 * Turns one request from the command line into frames on the serial port and a single exit code.
 * Typed values are made into frames first, or a configuration file is loaded, so that a wrong one
 * ends with EXIT_USAGE before the port is opened. OpenPort then holds the link for the length of
 * the command, frames go out through Send or Ask, and the outcome is printed as plain text or
 * JSON. For typed values the printed figures are taken back from the finished frame, so they show
 * what is sent. Failures print their message where they are found and travel up as false, an empty
 * optional or an exit code.
 */
#include "cli/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <span>
#include <system_error>

#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/port_link.h"
#include "cli/stop_request.h"
#include "config/config_file.h"
#include "diag/trace.h"
#include "platform/files/atomic_file.h"
#include "transmitter/command_input.h"
#include "transmitter/protocol.h"
#include "transmitter/reply_parser.h"
#include "transmitter/tables.h"
#include "trend/local_time.h"

namespace cli {

namespace {

// The ports the window lists.
constexpr unsigned kFirstListedPort = 1;
// Bounds only the listing: ParsePortName takes numbers up to 255, so a port above 20 can be used
// although ListPorts does not try it.
constexpr unsigned kLastListedPort = 20;
// A device may still be storing a setting when the next frame comes: the tool leaves this much time
// after a written setting before the next frame.
constexpr std::chrono::milliseconds kSettleTime{100};

// Only reports: the exit code goes out with the message, and the caller must still return it
// itself.
void Error(const Context& context, const std::string& message, int exitCode) {
    ReportError(context.json, message, exitCode);
}

// Callers hand over both forms of a result and context.json picks one, so a change to one form
// usually needs the same change in the other.
void Print(const Context& context, const std::string& plain, const Json& json) {
    PrintResult(context.json, plain, json);
}

std::string TenthsText(int tenths) {
    const int magnitude = std::abs(tenths);
    return fmt::format("{}{}.{}", tenths < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

// A device can report a code past the end of the table, so the index is checked first. The numeric
// code is printed beside the name, which keeps an "unknown" sensor identifiable.
std::string SensorName(std::uint8_t code) {
    return code < SENSOR_NAMES.size() ? std::string(SENSOR_NAMES[code]) : "unknown";
}

std::string ConfigPlain(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    return fmt::format("sensor=\"{}\" code={} zero={} span={}", SensorName(sensor), sensor, zero, span);
}

Json ConfigJson(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    return Json{{"sensor", SensorName(sensor)}, {"code", sensor}, {"zero", zero}, {"span", span}};
}

// Any code but 1 comes out as 3.9, so Alarm and SaveConfig turn away codes above 1 before they
// call this.
double AlarmMilliamps(std::uint8_t alarm) {
    return alarm == 1 ? 20.8 : 3.9;
}

std::string NowIsoTime() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return FormatIsoTime(ToLocalTime(ms));
}

// A value cut on its way into a frame, as the window cuts it: said, so that a script knows what
// went out. Plain: a note on standard error; JSON: a "cut" list in the result object.
struct Cut {
    // Names the argument as the user knows it, since it appears unchanged in the note and in the
    // JSON list.
    std::string argument;  // "--zero", "DELTA", "MA"
    std::string given;     // as typed
    // Kept as Json so that a whole number stays whole and tenths stay a fraction, both in the note
    // (through dump()) and in the "cut" list.
    Json sent;             // what the frame carries, in the argument's unit
    std::string why;       // what the frame holds, for the note
};

// In JSON mode nothing is said here, because AddCuts puts the same facts into the result object. A
// command therefore needs both calls to cover both output forms.
void NoteCuts(const Context& context, const std::vector<Cut>& cuts) {
    if (context.json) {
        return;
    }
    for (const Cut& cut : cuts) {
        ReportNote(false, fmt::format("{} {} is sent as {}: {}", cut.argument, cut.given, cut.sent.dump(), cut.why));
    }
}

// With nothing cut the result gets no "cut" key at all, so a script tests for the key and not for
// an empty list.
void AddCuts(Json& result, const std::vector<Cut>& cuts) {
    if (cuts.empty()) {
        return;
    }
    Json list = Json::array();
    for (const Cut& cut : cuts) {
        list.push_back(Json{{"argument", cut.argument}, {"given", cut.given}, {"sent", cut.sent}});
    }
    result["cut"] = list;
}

// The message is already out when this returns false. The caller adds no second one and returns
// EXIT_DEVICE, or first undoes what it has started, as LoopTest does.
bool Send(const Context& context, PortLink& link, const Frame& frame) {
    std::string error;
    if (!link.Send(frame, error)) {
        Error(context, error, EXIT_DEVICE);
        return false;
    }
    return true;
}

// A request whose reply is needed; on anything but the reply, the message and false.
bool Ask(const Context& context, PortLink& link, const Frame& frame, std::uint8_t code, PortLink::Exchange& exchange) {
    // The whole exchange is handed back to the caller, also on failure: AskFailure needs its
    // answer to tell an interruption from a device fault.
    exchange = link.Request(frame, code, context.timeout);
    switch (exchange.answer) {
        case PortLink::Answer::Reply:
            return true;
        case PortLink::Answer::Silent:
            Error(context,
                  fmt::format("the transmitter did not answer within {} ms (is it connected and powered?)",
                              context.timeout.count()),
                  EXIT_DEVICE);
            break;
        case PortLink::Answer::Other:
            Error(context, fmt::format("the transmitter answered something else: {}", Hex(exchange.bytes)),
                  EXIT_DEVICE);
            break;
        case PortLink::Answer::PortFailed:
            Error(context, exchange.error, EXIT_DEVICE);
            break;
        // A request to stop is no device error, so no message is printed. The exit code that
        // AskFailure picks tells it apart.
        case PortLink::Answer::Interrupted:
            break;
    }
    return false;
}

// Meant for use right after Ask has returned false. It would give EXIT_DEVICE for a good reply
// too, as it looks only for the interruption.
int AskFailure(const PortLink::Exchange& exchange) {
    return exchange.answer == PortLink::Answer::Interrupted ? StopExitCode() : EXIT_DEVICE;
}

// The port of the context, opened; the exit code when it cannot be, or when a reading through it fails.
class OpenPort {
public:
    // A constructor cannot return an exit code, so the failure is kept in exitCode_ and its
    // message printed here. Code that uses Link() must check Failed() first; code that only calls
    // ReadConfig() or ReadAlarm() may skip that, as both check it themselves.
    explicit OpenPort(const Context& context) : context_(context) {
        if (context.port == 0) {
            Error(context, "this command needs the port: --port COMn (see: veldrin-cli ports)", EXIT_USAGE);
            exitCode_ = EXIT_USAGE;
            return;
        }
        OpenError error;
        if (!link_.Open(context.port, error)) {
            Error(context, error.message, EXIT_PORT);
            exitCode_ = EXIT_PORT;
        }
    }
    // Also becomes true after a failed reading, not just after a failed opening. From then on
    // further readings through this object return nothing without touching the port.
    [[nodiscard]] bool Failed() const { return exitCode_ != EXIT_DONE; }
    [[nodiscard]] int ExitCode() const { return exitCode_; }
    PortLink& Link() { return link_; }

    // The transmitter's configuration and alarm code. Nothing when the port is not open or no reply
    // came (the message is out and ExitCode() says why), or when the reply does not decode.
    std::optional<ConfigReply> ReadConfig() { return Read(BuildReadConfig(), CMD_READ_CONFIG, DecodeConfigReply); }
    std::optional<std::uint8_t> ReadAlarm() { return Read(BuildReadAlarm(), CMD_READ_ALARM, DecodeAlarmReply); }

private:
    // Carries both readings through one path: check the port, ask, decode. The decoder's type
    // fixes Value, so a new reading needs a request, its reply code and a decode function of this
    // signature.
    template <typename Value>
    std::optional<Value> Read(const Frame& request, std::uint8_t code,
                              std::optional<Value> (*decode)(std::span<const std::uint8_t>)) {
        if (Failed()) {
            return std::nullopt;
        }
        PortLink::Exchange exchange;
        if (!Ask(context_, link_, request, code, exchange)) {
            // Stored before returning, because the empty optional does not say whether the device
            // failed or the user stopped the command. Callers get that from ExitCode().
            exitCode_ = AskFailure(exchange);
            return std::nullopt;
        }
        // A reply the link accepted always decodes; should one not, it is still no success.
        auto value = decode(exchange.bytes);
        if (!value) {
            Error(context_, fmt::format("the transmitter's reply could not be read: {}", Hex(exchange.bytes)),
                  EXIT_DEVICE);
            exitCode_ = EXIT_DEVICE;
        }
        return value;
    }

    // A reference, so the Context must outlive this object. The commands meet this by creating
    // OpenPort as a local while their caller holds the context.
    const Context& context_;
    PortLink link_;
    int exitCode_ = EXIT_DONE;
};

// Opens the port and sends one frame that has no reply; when it is out, prints what was done.
int SendOnly(const Context& context, const Frame& frame, const std::string& plain, Json json,
             const std::vector<Cut>& cuts = {}) {
    // The order matters: with the port failing to open, no note claims that a cut value "is sent".
    // As the frame has no reply, the success printed at the end means that it went out without
    // error, not that the transmitter confirmed it.
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    NoteCuts(context, cuts);
    AddCuts(json, cuts);
    if (!Send(context, port.Link(), frame)) {
        return EXIT_DEVICE;
    }
    Print(context, plain, json);
    return EXIT_DONE;
}

// Both values are kept as text, so that names, whole numbers and currents fit one list and print
// alike.
struct Difference {
    const char* field;
    std::string written;
    std::string read;
};

// Prints the verdict of a read-back; EXIT_DEVICE when anything differs.
int Verdict(const Context& context, const std::vector<Difference>& differences, const Json& read) {
    if (differences.empty()) {
        Print(context, "verified", Json{{"verified", true}, {"read", read}});
        return EXIT_DONE;
    }
    Json list = Json::array();
    for (const Difference& d : differences) {
        Error(context, fmt::format("verify: {} is {} in the transmitter, {} was written", d.field, d.read, d.written),
              EXIT_DEVICE);
        list.push_back(Json{{"field", d.field}, {"written", d.written}, {"read", d.read}});
    }
    Print(context, "verify failed", Json{{"verified", false}, {"differences", list}, {"read", read}});
    return EXIT_DEVICE;
}

// Compares field by field rather than stopping at the first mismatch, so that a single run names
// every setting that did not arrive. An empty list means that the two agree.
std::vector<Difference> CompareConfig(const ConfigReply& written, const ConfigReply& read) {
    std::vector<Difference> differences;
    if (written.sensor != read.sensor) {
        differences.push_back({"sensor", SensorName(written.sensor), SensorName(read.sensor)});
    }
    if (written.zero != read.zero) {
        differences.push_back({"zero", std::to_string(written.zero), std::to_string(read.zero)});
    }
    if (written.span != read.span) {
        differences.push_back({"span", std::to_string(written.span), std::to_string(read.span)});
    }
    return differences;
}

// "Pt100" (any case), or the code in digits; -1 when neither.
int SensorIndex(const std::string& text) {
    for (std::size_t i = 0; i < SENSOR_NAMES.size(); ++i) {
        const std::string_view name = SENSOR_NAMES[i];
        if (name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                // The casts are needed because tolower is undefined for negative values, which a
                // plain char can hold when the user types text outside ASCII.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return static_cast<int>(i);
        }
    }
    // At most three digits get through, so std::stoi can neither throw on this input nor overflow.
    if (!text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::stoi(text);
    }
    return -1;
}

std::string SensorList() {
    std::string names;
    for (const std::string_view name : SENSOR_NAMES) {
        if (!names.empty()) {
            names += ", ";
        }
        names += name;
    }
    return names;
}

// Writes a configuration (and the alarm current, when given), then reads it back when asked. Each
// written setting gets the device's settle time before the next frame.
int WriteAndVerify(const Context& context, OpenPort& port, const ConfigReply& config, std::optional<std::uint8_t> alarm,
                   bool verify, const Json& wrote, const std::string& plain) {
    // The configuration goes first, the alarm second. If the wait or the second frame fails, the
    // configuration has been sent already and is not taken back, and "wrote" is not printed.
    if (!Send(context, port.Link(), BuildWriteConfig(config.sensor, config.zero, config.span))) {
        return EXIT_DEVICE;
    }
    if (alarm) {
        if (!WaitUnlessStopped(kSettleTime)) {
            return StopExitCode();
        }
        if (!Send(context, port.Link(), BuildWriteAlarm(*alarm))) {
            return EXIT_DEVICE;
        }
    }
    // Printed before the read-back, so a failed verification still leaves a record that the
    // settings were sent. With verify a script gets two results: this one and the verdict.
    Print(context, "wrote " + plain, wrote);
    if (!verify) {
        return EXIT_DONE;
    }
    // Covers whichever setting was written last, the configuration or the alarm. Reading sooner
    // could meet a device that is still storing it.
    if (!WaitUnlessStopped(kSettleTime)) {
        return StopExitCode();
    }
    const auto read = port.ReadConfig();
    if (!read) {
        return port.ExitCode();
    }
    // Compared with the values from the frame or file and not with typed text, so a fraction that
    // was cut does not show up as a difference.
    std::vector<Difference> differences = CompareConfig(config, *read);
    Json readJson = ConfigJson(read->sensor, read->zero, read->span);
    // The alarm is read and compared only when this call wrote it. For WriteConfig, which passes
    // none, the verdict says nothing about the alarm current.
    if (alarm) {
        const auto readAlarm = port.ReadAlarm();
        if (!readAlarm) {
            return port.ExitCode();
        }
        readJson["alarm_mA"] = AlarmMilliamps(*readAlarm);
        if (*readAlarm != *alarm) {
            differences.push_back({"alarm current", fmt::format("{} mA", AlarmMilliamps(*alarm)),
                                   fmt::format("{} mA", AlarmMilliamps(*readAlarm))});
        }
    }
    return Verdict(context, differences, readJson);
}

}  // namespace

// The length limits allow "COM" and one to three digits, so the number stays at or below 999 and
// cannot overflow. A leading zero is refused, which leaves one spelling for each port: "com7"
// gives 7, while "COM07" and "COM256" give nothing.
std::optional<unsigned> ParsePortName(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M' || name[3] == '0') {
        return std::nullopt;
    }
    unsigned number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (number < 1 || number > 255) {
        return std::nullopt;
    }
    return number;
}

// Prints one result for each port that opens and skips the others without a message. Finding none
// is answered with a note and still counts as success. The port in the context plays no part.
int ListPorts(const Context& context) {
    bool any = false;
    for (unsigned n = kFirstListedPort; n <= kLastListedPort; ++n) {
        // A probe asks for no access: it neither configures nor holds the port.
        HANDLE probe = CreateFileW(PortPath(n).c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            continue;
        }
        CloseHandle(probe);
        any = true;
        const std::string name = "COM" + std::to_string(n);
        Print(context, name + " " + PortDevice(n), Json{{"port", name}, {"device", PortDevice(n)}});
    }
    if (!any) {
        ReportNote(context.json,
                   fmt::format("no COM port can be opened now (COM{} to COM{} were tried): is the transmitter's "
                               "USB-to-serial bridge plugged in, and no other program holding its port?",
                               kFirstListedPort, kLastListedPort));
    }
    return EXIT_DONE;
}

// Needs no check of Failed() after opening: when the port did not open, the reading returns
// nothing and ExitCode() holds the reason.
int ReadConfig(const Context& context) {
    OpenPort port(context);
    const auto config = port.ReadConfig();
    if (!config) {
        return port.ExitCode();
    }
    Print(context, ConfigPlain(config->sensor, config->zero, config->span),
          ConfigJson(config->sensor, config->zero, config->span));
    return EXIT_DONE;
}

int WriteConfig(const Context& context, const std::string& sensor, const std::string& zero, const std::string& span,
                bool verify) {
    // May be -1 for an unknown name. That is not handled here but passed on, so that
    // MakeDownloadFrame judges all three values and names the field at fault.
    const int index = SensorIndex(sensor);
    const CommandFrame frame = MakeDownloadFrame(index, Wide(zero), Wide(span));
    if (!frame.ok()) {
        std::string message = diag::Utf8(frame.error);
        // Only a sensor error gets the list of valid names added; errors in zero or span keep the
        // message as it came.
        if (std::string_view(frame.field) == "Sensor") {
            message = fmt::format("unknown sensor \"{}\". {} The sensors: {} (or their codes 0 to {}).", sensor,
                                  message, SensorList(), SENSOR_NAMES.size() - 1);
        }
        Error(context, message, EXIT_USAGE);
        return EXIT_USAGE;
    }
    // Byte 3 holds the sensor, bytes 4 and 5 the zero, bytes 6 and 7 the span, low byte first:
    // 0x2C 0x01 is 300. Taking the values from here keeps the output and the verification in step
    // with the frame.
    const ConfigReply written{frame.frame.bytes[3], ReadInt16LE(&frame.frame.bytes[4]),
                              ReadInt16LE(&frame.frame.bytes[6])};
    std::vector<Cut> cuts;
    constexpr const char* kWhole = "zero and span are whole \xE2\x84\x83, a fraction is cut as in the window";
    if (CutsDigits(zero, 0)) {
        cuts.push_back({"--zero", zero, written.zero, kWhole});
    }
    if (CutsDigits(span, 0)) {
        cuts.push_back({"--span", span, written.span, kWhole});
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    // Notes wait until the port is open, and come before the write so that they stand above its
    // result.
    NoteCuts(context, cuts);
    Json result{{"wrote", ConfigJson(written.sensor, written.zero, written.span)}};
    AddCuts(result, cuts);
    return WriteAndVerify(context, port, written, std::nullopt, verify, result,
                          ConfigPlain(written.sensor, written.zero, written.span));
}

// The interval runs from one reading's output to the next request, so the time between readings is
// longer by the exchange itself. With count 3 there are two waits: none before the first reading
// and none after the last.
int ReadPv(const Context& context, std::uint64_t count, std::chrono::milliseconds interval) {
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    for (std::uint64_t i = 0; count == 0 || i < count; ++i) {
        if (i > 0 && !WaitUnlessStopped(interval)) {
            return StopExitCode();
        }
        PortLink::Exchange exchange;
        if (!Ask(context, port.Link(), BuildReadPv(), CMD_READ_PV, exchange)) {
            return AskFailure(exchange);
        }
        const float pv = DecodePvReply(exchange.bytes).value_or(0.0f);
        // Taken after the reply has arrived, so the stamp does not run ahead of the value it
        // belongs to.
        const std::string time = NowIsoTime();
        const std::string text = diag::Utf8(FormatPv(pv));
        if (context.json) {
            // The PV as the window shows it, two decimals, as a JSON number (null when it is none).
            const std::string value = std::isfinite(pv) ? text : "null";
            // Written as text: a JSON library would drop the trailing zero of 600.10.
            PrintLine(true, fmt::format("{{\"time\":\"{}\",\"pv\":{}}}", time, value));
        } else {
            PrintLine(false, fmt::format("{} {}", time, text));
        }
        // Checked after the line is printed, so a value already read is not lost. It also means
        // that a stop during the last of a fixed count ends with the stop code instead of
        // EXIT_DONE.
        if (StopRequested()) {
            return StopExitCode();
        }
    }
    return EXIT_DONE;
}

int Correct(const Context& context, const std::string& delta) {
    const CommandFrame frame = MakeCorrectionFrame(Wide(delta));
    if (!frame.ok()) {
        Error(context, diag::Utf8(frame.error), EXIT_USAGE);
        return EXIT_USAGE;
    }
    // The frame carries the correction as a signed 16-bit number of tenths from byte 3 on. Typed
    // as "1.27" it is cut to 12, which is noted as 1.2 and printed as correction_C=1.2.
    const int tenths = ReadInt16LE(&frame.frame.bytes[3]);
    std::vector<Cut> cuts;
    if (CutsDigits(delta, 1)) {
        cuts.push_back({"DELTA", delta, tenths / 10.0,
                        "the correction goes in tenths of a \xE2\x84\x83, the rest is cut as in the window"});
    }
    return SendOnly(context, frame.frame, "correction_C=" + TenthsText(tenths), Json{{"correction_C", tenths / 10.0}},
                    cuts);
}

// Runs in three stages: build the frames, step through them, then end the test or leave the
// current on. After the stepping starts, a failure must not return directly, or the exit frame
// would be skipped and the loop left forced.
int LoopTest(const Context& context, const std::vector<std::string>& currents, std::chrono::milliseconds hold,
             bool stay) {
    // Every value is checked before the first frame goes out.
    std::vector<Frame> frames;
    // Runs parallel to frames: the cuts of frame i are at index i. An entry is therefore added for
    // every current, also when nothing was cut.
    std::vector<std::vector<Cut>> cuts;
    for (const std::string& current : currents) {
        const CommandFrame frame = MakeTestFrame(TEST_CURRENT_OTHER, Wide(current));
        if (!frame.ok()) {
            Error(context,
                  fmt::format("\"{}\" is no test current: MA must be a current from 0 to {} mA, for example 12.5.",
                              current, TenthsText(LOOP_TEST_EXIT - 1)),
                  EXIT_USAGE);
            return EXIT_USAGE;
        }
        frames.push_back(frame.frame);
        cuts.emplace_back();
        if (CutsDigits(current, 1)) {
            cuts.back().push_back({"MA", current, frame.frame.bytes[3] / 10.0,
                                   "test currents go in tenths of a mA, the rest is cut as in the window"});
        }
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    for (const auto& stepCuts : cuts) {
        NoteCuts(context, stepCuts);
    }
    const double holdSeconds = static_cast<double>(hold.count()) / 1000.0;
    bool failed = false;
    std::uint8_t last = 0;
    // The stop request is looked at before every step, so one that arrives early sends no further
    // current and goes straight to the exit frame.
    for (std::size_t i = 0; i < frames.size() && !StopRequested(); ++i) {
        // Breaks instead of returning, because an earlier step may already hold the loop at its
        // current.
        if (!Send(context, port.Link(), frames[i])) {
            failed = true;
            break;
        }
        // Updated only after a successful send, so the closing message names a current that really
        // went out. The byte is in tenths: 125 is 12.5 mA.
        last = frames[i].bytes[3];
        Json step{{"step", i + 1}, {"of", frames.size()}, {"mA", last / 10.0}, {"hold_s", holdSeconds}};
        AddCuts(step, cuts[i]);
        Print(context, fmt::format("step {}/{}: {} mA for {} s", i + 1, frames.size(), TenthsText(last), holdSeconds),
              step);
        // With --stay the last current is left on: there is nothing to wait for.
        if (!(stay && i + 1 == frames.size()) && !WaitUnlessStopped(hold)) {
            break;
        }
    }
    // Read once and kept, so that the choice to end the test, the message and the exit code agree
    // even if a request arrives between them.
    const bool stopped = StopRequested();
    // A loop is never left forced by accident: only --stay, run to its end, keeps the current. The
    // exit frame goes out whatever came before it (a request to end, an output that failed).
    if (!stay || stopped || failed) {
        // Sent before anything is printed, so slow or blocked output cannot delay the release of
        // the loop. If it fails, no line claims that the test ended.
        if (!Send(context, port.Link(), BuildLoopTest(LOOP_TEST_EXIT))) {
            return EXIT_DEVICE;
        }
        Print(context, stopped ? "interrupted: loop test ended" : "loop test ended",
              Json{{"loop_test", "exit"}, {"interrupted", stopped}});
    } else {
        Print(context, fmt::format("loop current stays at {} mA", TenthsText(last)),
              Json{{"loop_test", "stay"}, {"mA", last / 10.0}});
    }
    // A failed frame outranks a stop: when both happened, the caller learns of the device error.
    return failed ? EXIT_DEVICE : (stopped ? StopExitCode() : EXIT_DONE);
}

int LoopExit(const Context& context) {
    return SendOnly(context, BuildLoopTest(LOOP_TEST_EXIT), "loop test ended", Json{{"loop_test", "exit"}});
}

int Alarm(const Context& context, const std::optional<std::string>& set) {
    if (set) {
        // The two choices of the window: 3.9 mA (code 0) and 20.8 mA (code 1), exactly.
        const auto tenths = ParseScaledDecimal(Wide(*set), 1, false);
        // Needed because scaling drops further digits: "3.95" would otherwise be taken as 39 and
        // set 3.9 mA without a word. Here it gives choice -1, which MakeSetAlarmFrame answers with
        // the error.
        const bool exact = !CutsDigits(*set, 1);
        const int choice = !exact ? -1 : (tenths == 39 ? 0 : (tenths == 208 ? 1 : -1));
        const CommandFrame frame = MakeSetAlarmFrame(choice);
        if (!frame.ok()) {
            Error(context, fmt::format("\"{}\": {}", *set, diag::Utf8(frame.error)), EXIT_USAGE);
            return EXIT_USAGE;
        }
        const std::uint8_t alarm = frame.frame.bytes[3];
        return SendOnly(context, frame.frame, fmt::format("alarm_mA={} set", AlarmMilliampText(alarm)),
                        Json{{"alarm_mA", AlarmMilliamps(alarm)}, {"set", true}});
    }
    OpenPort port(context);
    const auto alarm = port.ReadAlarm();
    if (!alarm) {
        return port.ExitCode();
    }
    // Must come before the conversion to mA, which would show a code such as 2 as 3.9.
    if (*alarm > 1) {
        Error(context,
              fmt::format("the transmitter reports alarm code {}, which is neither 3.9 mA (0) nor 20.8 mA (1)", *alarm),
              EXIT_DEVICE);
        return EXIT_DEVICE;
    }
    Print(context, fmt::format("alarm_mA={}", AlarmMilliampText(*alarm)), Json{{"alarm_mA", AlarmMilliamps(*alarm)}});
    return EXIT_DONE;
}

// Everything that can refuse the job, from the tag to both device readings, comes before the
// folder is made, so a refused save leaves nothing on the disk.
int SaveConfig(const Context& context, const std::string& file, const std::string& tag) {
    // Refused before the device is read: the file could not hold it.
    if (!IsUtf8(tag)) {
        Error(context, "--tag must be UTF-8 text", EXIT_USAGE);
        return EXIT_USAGE;
    }
    OpenPort port(context);
    // A failed opening is caught here as well, since the reading returns nothing on a port that is
    // not open.
    const auto config = port.ReadConfig();
    if (!config) {
        return port.ExitCode();
    }
    // A file that load-config would refuse is no backup: nothing is written.
    if (config->sensor >= SENSOR_NAMES.size()) {
        Error(context,
              fmt::format("the transmitter reports sensor code {}, which is not in the sensor table (codes 0 to {}): "
                          "a configuration file cannot hold it, so {} was not written",
                          config->sensor, SENSOR_NAMES.size() - 1, file),
              EXIT_DEVICE);
        return EXIT_DEVICE;
    }
    const auto alarm = port.ReadAlarm();
    if (!alarm) {
        return port.ExitCode();
    }
    if (*alarm > 1) {
        Error(context,
              fmt::format("the transmitter reports alarm code {}, which a configuration file cannot hold, so {} was "
                          "not written",
                          *alarm, file),
              EXIT_DEVICE);
        return EXIT_DEVICE;
    }
    TransmitterConfig saved;
    saved.sensor = config->sensor;
    saved.zero = config->zero;
    saved.span = config->span;
    saved.alarm = *alarm;
    saved.tag = tag;
    saved.time = NowIsoTime();
    // The file is kept at the end of a job, when the device is already set up: a folder that is not
    // there yet is made rather than failing the job over it.
    const std::filesystem::path path = PathFromUtf8(file);
    // A bare file name has no folder part, and there is nothing to make for it.
    if (path.has_parent_path()) {
        std::error_code made;
        std::filesystem::create_directories(path.parent_path(), made);
        // The error code is tested and not the return value, which is also false when the folder
        // simply exists already.
        if (made) {
            Error(context, fmt::format("{}: its folder cannot be made: {}", file, files::ErrorText(made)), EXIT_FILE);
            return EXIT_FILE;
        }
    }
    std::wstring error;
    if (!SaveConfigFile(path, saved, error)) {
        Error(context, file + ": " + diag::Utf8(error), EXIT_FILE);
        return EXIT_FILE;
    }
    Json json = ConfigJson(saved.sensor, saved.zero, saved.span);
    json["alarm_mA"] = AlarmMilliamps(saved.alarm);
    Print(context,
          fmt::format("saved {}: {} alarm_mA={}", file, ConfigPlain(saved.sensor, saved.zero, saved.span),
                      AlarmMilliampText(saved.alarm)),
          Json{{"saved", file}, {"config", json}});
    return EXIT_DONE;
}

// The file is loaded and judged before the port is opened, so a faulty one sends nothing to the
// device. With a known line the message starts "file:line", otherwise with the file alone.
int LoadConfig(const Context& context, const std::string& file, bool verify) {
    const ConfigRead read = LoadConfigFile(PathFromUtf8(file));
    if (!read.ok()) {
        Error(context,
              fmt::format("{}: {}", read.line > 0 ? fmt::format("{}:{}", file, read.line) : file,
                          diag::Utf8(read.reason)),
              EXIT_USAGE);
        return EXIT_USAGE;
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    // Refers into read, which must stay alive until the write and its verification are done.
    const TransmitterConfig& config = *read.config;
    Json json = ConfigJson(config.sensor, config.zero, config.span);
    json["alarm_mA"] = AlarmMilliamps(config.alarm);
    // Passing the alarm makes WriteAndVerify send two frames with the settle time between them
    // and, with verify, compare both settings.
    return WriteAndVerify(context, port, ConfigReply{config.sensor, config.zero, config.span}, config.alarm, verify,
                          Json{{"wrote", json}},
                          fmt::format("{} alarm_mA={}", ConfigPlain(config.sensor, config.zero, config.span),
                                      AlarmMilliampText(config.alarm)));
}

}  // namespace cli
