#include "cli/commands.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>

#include "cli/port_link.h"
#include "config/config_file.h"
#include "diag/trace.h"
#include "transmitter/command_input.h"
#include "transmitter/protocol.h"
#include "transmitter/reply_parser.h"
#include "transmitter/tables.h"
#include "trend/local_time.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// The ports the window lists.
constexpr unsigned kFirstListedPort = 1;
constexpr unsigned kLastListedPort = 20;
// A device may still be storing a setting when the next frame comes; the read-back waits this long.
constexpr std::chrono::milliseconds kSettleTime{100};

// Arguments come as UTF-8; the link library reads wide texts. Numbers are ASCII, so anything else
// only has to stay "not a digit".
std::wstring Wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'\uFFFD');
    }
    return out;
}

void Error(const std::string& message) {
    std::fputs(("veldrin-cli: " + message + "\n").c_str(), stderr);
}

void Print(const Context& context, const std::string& plain, const Json& json) {
    const std::string line = (context.json ? json.dump(-1, ' ', false, Json::error_handler_t::replace) : plain) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string TenthsText(int tenths) {
    const int magnitude = std::abs(tenths);
    return fmt::format("{}{}.{}", tenths < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

std::string SensorName(std::uint8_t code) {
    return code < SENSOR_NAMES.size() ? std::string(SENSOR_NAMES[code]) : "unknown";
}

std::string ConfigPlain(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    return fmt::format("sensor=\"{}\" code={} zero={} span={}", SensorName(sensor), sensor, zero, span);
}

Json ConfigJson(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    return Json{{"sensor", SensorName(sensor)}, {"code", sensor}, {"zero", zero}, {"span", span}};
}

double AlarmMilliamps(std::uint8_t alarm) {
    return alarm == 1 ? 20.8 : 3.9;
}

std::string NowIsoTime() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return FormatIsoTime(ToLocalTime(ms));
}

bool Send(PortLink& link, const Frame& frame) {
    std::string error;
    if (!link.Send(frame, error)) {
        Error(error);
        return false;
    }
    return true;
}

// A request whose reply is needed; on anything but the reply, the message and false.
bool Ask(const Context& context, PortLink& link, const Frame& frame, std::uint8_t code, PortLink::Exchange& exchange) {
    exchange = link.Request(frame, code, context.timeout);
    switch (exchange.answer) {
        case PortLink::Answer::Reply:
            return true;
        case PortLink::Answer::Silent:
            Error(fmt::format("the transmitter did not answer within {} ms (is it connected and powered?)",
                              context.timeout.count()));
            break;
        case PortLink::Answer::Other:
            Error(fmt::format("the transmitter answered something else: {}", Hex(exchange.bytes)));
            break;
        case PortLink::Answer::PortFailed:
            Error(exchange.error);
            break;
        case PortLink::Answer::Interrupted:
            break;
    }
    return false;
}

int AskFailure(const PortLink::Exchange& exchange) {
    return exchange.answer == PortLink::Answer::Interrupted ? EXIT_INTERRUPTED : EXIT_DEVICE;
}

// The port of the context, opened; the exit code when it cannot be, or when a reading through it fails.
class OpenPort {
public:
    explicit OpenPort(const Context& context) : context_(context) {
        if (context.port == 0) {
            Error("this command needs the port: --port COMn (see: veldrin-cli ports)");
            exitCode_ = EXIT_USAGE;
            return;
        }
        OpenError error;
        if (!link_.Open(context.port, error)) {
            Error(error.message);
            exitCode_ = EXIT_PORT;
        }
    }
    [[nodiscard]] bool Failed() const { return exitCode_ != EXIT_DONE; }
    [[nodiscard]] int ExitCode() const { return exitCode_; }
    PortLink& Link() { return link_; }

    // The transmitter's configuration and alarm code. Nothing when the port is not open or no reply
    // came (the message is out and ExitCode() says why), or when the reply does not decode.
    std::optional<ConfigReply> ReadConfig() { return Read(BuildReadConfig(), CMD_READ_CONFIG, DecodeConfigReply); }
    std::optional<std::uint8_t> ReadAlarm() { return Read(BuildReadAlarm(), CMD_READ_ALARM, DecodeAlarmReply); }

private:
    template <typename Value>
    std::optional<Value> Read(const Frame& request, std::uint8_t code,
                              std::optional<Value> (*decode)(std::span<const std::uint8_t>)) {
        if (Failed()) {
            return std::nullopt;
        }
        PortLink::Exchange exchange;
        if (!Ask(context_, link_, request, code, exchange)) {
            exitCode_ = AskFailure(exchange);
            return std::nullopt;
        }
        // A reply the link accepted always decodes; should one not, it is still no success.
        auto value = decode(exchange.bytes);
        if (!value) {
            Error(fmt::format("the transmitter's reply could not be read: {}", Hex(exchange.bytes)));
            exitCode_ = EXIT_DEVICE;
        }
        return value;
    }

    const Context& context_;
    PortLink link_;
    int exitCode_ = EXIT_DONE;
};

// Opens the port and sends one frame that has no reply; when it is out, prints what was done.
int SendOnly(const Context& context, const Frame& frame, const std::string& plain, const Json& json) {
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    if (!Send(port.Link(), frame)) {
        return EXIT_DEVICE;
    }
    Print(context, plain, json);
    return EXIT_DONE;
}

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
        Error(fmt::format("verify: {} is {} in the transmitter, {} was written", d.field, d.read, d.written));
        list.push_back(Json{{"field", d.field}, {"written", d.written}, {"read", d.read}});
    }
    Print(context, "verify failed", Json{{"verified", false}, {"differences", list}, {"read", read}});
    return EXIT_DEVICE;
}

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
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return static_cast<int>(i);
        }
    }
    if (!text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::stoi(text);
    }
    return -1;
}

std::string SensorList() {
    std::string names;
    for (std::string_view name : SENSOR_NAMES) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

// Writes a configuration (and the alarm current, when given), then reads it back when asked.
int WriteAndVerify(const Context& context, OpenPort& port, const ConfigReply& config, std::optional<std::uint8_t> alarm,
                   bool verify, Json json, const std::string& plain) {
    if (!Send(port.Link(), BuildWriteConfig(config.sensor, config.zero, config.span))) {
        return EXIT_DEVICE;
    }
    if (alarm && !Send(port.Link(), BuildWriteAlarm(*alarm))) {
        return EXIT_DEVICE;
    }
    Print(context, "wrote " + plain, Json{{"wrote", json}});
    if (!verify) {
        return EXIT_DONE;
    }
    if (!SleepUnlessInterrupted(kSettleTime)) {
        return EXIT_INTERRUPTED;
    }
    const auto read = port.ReadConfig();
    if (!read) {
        return port.ExitCode();
    }
    std::vector<Difference> differences = CompareConfig(config, *read);
    Json readJson = ConfigJson(read->sensor, read->zero, read->span);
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

int ListPorts(const Context& context) {
    for (unsigned n = kFirstListedPort; n <= kLastListedPort; ++n) {
        WCHAR path[32];
        wsprintfW(path, L"\\\\.\\COM%u", n);
        // A probe asks for no access: it neither configures nor holds the port.
        HANDLE probe = CreateFileW(path, 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            continue;
        }
        CloseHandle(probe);
        const std::string name = "COM" + std::to_string(n);
        Print(context, name + " " + PortDevice(n), Json{{"port", name}, {"device", PortDevice(n)}});
    }
    return EXIT_DONE;
}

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
    const int index = SensorIndex(sensor);
    const CommandFrame frame = MakeDownloadFrame(index, Wide(zero), Wide(span));
    if (!frame.ok()) {
        std::string message = diag::Utf8(frame.error);
        if (std::string_view(frame.field) == "Sensor") {
            message = fmt::format("unknown sensor \"{}\". {} The sensors: {} (or their codes 0 to {}).", sensor,
                                  message, SensorList(), SENSOR_NAMES.size() - 1);
        }
        Error(message);
        return EXIT_USAGE;
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    const ConfigReply written{frame.frame.bytes[3], ReadInt16LE(&frame.frame.bytes[4]),
                              ReadInt16LE(&frame.frame.bytes[6])};
    return WriteAndVerify(context, port, written, std::nullopt, verify,
                          ConfigJson(written.sensor, written.zero, written.span),
                          ConfigPlain(written.sensor, written.zero, written.span));
}

int ReadPv(const Context& context, unsigned count, std::chrono::milliseconds interval) {
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    for (unsigned i = 0; count == 0 || i < count; ++i) {
        if (i > 0 && !SleepUnlessInterrupted(interval)) {
            break;
        }
        PortLink::Exchange exchange;
        if (!Ask(context, port.Link(), BuildReadPv(), CMD_READ_PV, exchange)) {
            // Ctrl+C is how a reading without a count ends: that is a clean end.
            return exchange.answer == PortLink::Answer::Interrupted ? EXIT_DONE : EXIT_DEVICE;
        }
        const float pv = DecodePvReply(exchange.bytes).value_or(0.0f);
        const std::string time = NowIsoTime();
        const std::string text = diag::Utf8(FormatPv(pv));
        if (context.json) {
            // The PV as the window shows it, two decimals, as a JSON number (null when it is none).
            const std::string value = std::isfinite(pv) ? text : "null";
            // Written as text: a JSON library would drop the trailing zero of 600.10.
            std::fputs(fmt::format("{{\"time\":\"{}\",\"pv\":{}}}\n", time, value).c_str(), stdout);
        } else {
            std::fputs(fmt::format("{} {}\n", time, text).c_str(), stdout);
        }
        std::fflush(stdout);
    }
    return EXIT_DONE;
}

int Correct(const Context& context, const std::string& delta) {
    const CommandFrame frame = MakeCorrectionFrame(Wide(delta));
    if (!frame.ok()) {
        Error(diag::Utf8(frame.error));
        return EXIT_USAGE;
    }
    const int tenths = ReadInt16LE(&frame.frame.bytes[3]);
    return SendOnly(context, frame.frame, "correction_C=" + TenthsText(tenths), Json{{"correction_C", tenths / 10.0}});
}

int LoopTest(const Context& context, const std::vector<std::string>& currents, double holdSeconds, bool stay) {
    // Every value is checked before the first frame goes out.
    std::vector<Frame> frames;
    for (const std::string& current : currents) {
        const CommandFrame frame = MakeTestFrame(TEST_CURRENT_OTHER, Wide(current));
        if (!frame.ok()) {
            Error(fmt::format("\"{}\": {}", current, diag::Utf8(frame.error)));
            return EXIT_USAGE;
        }
        frames.push_back(frame.frame);
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    const auto hold = std::chrono::milliseconds(static_cast<long long>(std::llround(holdSeconds * 1000.0)));
    bool interrupted = false;
    bool failed = false;
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < frames.size() && !interrupted && !failed; ++i) {
        if (!Send(port.Link(), frames[i])) {
            failed = true;
            break;
        }
        last = frames[i].bytes[3];
        Print(context, fmt::format("step {}/{}: {} mA for {} s", i + 1, frames.size(), TenthsText(last), holdSeconds),
              Json{{"step", i + 1}, {"of", frames.size()}, {"mA", last / 10.0}, {"hold_s", holdSeconds}});
        // With --stay the last current is left on: there is nothing to wait for.
        if (!(stay && i + 1 == frames.size())) {
            interrupted = !SleepUnlessInterrupted(hold);
        }
    }
    interrupted = interrupted || Interrupted();
    // A loop is never left forced by accident: only --stay, run to its end, keeps the current.
    if (!stay || interrupted || failed) {
        if (!Send(port.Link(), BuildLoopTest(LOOP_TEST_EXIT))) {
            return EXIT_DEVICE;
        }
        Print(context, interrupted ? "interrupted: loop test ended" : "loop test ended",
              Json{{"loop_test", "exit"}, {"interrupted", interrupted}});
    } else {
        Print(context, fmt::format("loop current stays at {} mA", TenthsText(last)),
              Json{{"loop_test", "stay"}, {"mA", last / 10.0}});
    }
    return failed ? EXIT_DEVICE : (interrupted ? EXIT_INTERRUPTED : EXIT_DONE);
}

int LoopExit(const Context& context) {
    return SendOnly(context, BuildLoopTest(LOOP_TEST_EXIT), "loop test ended", Json{{"loop_test", "exit"}});
}

int Alarm(const Context& context, const std::optional<std::string>& set) {
    if (set) {
        // The two choices of the window: 3.9 mA (code 0) and 20.8 mA (code 1).
        const auto tenths = ParseScaledDecimal(Wide(*set), 1, false);
        const int choice = tenths == 39 ? 0 : (tenths == 208 ? 1 : -1);
        const CommandFrame frame = MakeSetAlarmFrame(choice);
        if (!frame.ok()) {
            Error(fmt::format("\"{}\": {}", *set, diag::Utf8(frame.error)));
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
    if (*alarm > 1) {
        Error(
            fmt::format("the transmitter reports alarm code {}, which is neither 3.9 mA (0) nor 20.8 mA (1)", *alarm));
        return EXIT_DEVICE;
    }
    Print(context, fmt::format("alarm_mA={}", AlarmMilliampText(*alarm)), Json{{"alarm_mA", AlarmMilliamps(*alarm)}});
    return EXIT_DONE;
}

int SaveConfig(const Context& context, const std::string& file, const std::string& tag) {
    OpenPort port(context);
    const auto config = port.ReadConfig();
    const auto alarm = config ? port.ReadAlarm() : std::nullopt;
    if (!alarm) {
        return port.ExitCode();
    }
    if (*alarm > 1) {
        Error(fmt::format("the transmitter reports alarm code {}, which a configuration file cannot hold", *alarm));
        return EXIT_DEVICE;
    }
    TransmitterConfig saved;
    saved.sensor = config->sensor;
    saved.zero = config->zero;
    saved.span = config->span;
    saved.alarm = *alarm;
    saved.tag = tag;
    saved.time = NowIsoTime();
    std::wstring error;
    if (!SaveConfigFile(PathFromUtf8(file), saved, error)) {
        Error(file + ": " + diag::Utf8(error));
        return EXIT_USAGE;
    }
    Json json = ConfigJson(saved.sensor, saved.zero, saved.span);
    json["alarm_mA"] = AlarmMilliamps(saved.alarm);
    Print(context,
          fmt::format("saved {}: {} alarm_mA={}", file, ConfigPlain(saved.sensor, saved.zero, saved.span),
                      AlarmMilliampText(saved.alarm)),
          Json{{"saved", file}, {"config", json}});
    return EXIT_DONE;
}

int LoadConfig(const Context& context, const std::string& file, bool verify) {
    const ConfigRead read = LoadConfigFile(PathFromUtf8(file));
    if (!read.ok()) {
        Error(fmt::format("{}{}: {}", file, read.line > 0 ? ":" + std::to_string(read.line) : "",
                          diag::Utf8(read.reason)));
        return EXIT_USAGE;
    }
    OpenPort port(context);
    if (port.Failed()) {
        return port.ExitCode();
    }
    const TransmitterConfig& config = *read.config;
    Json json = ConfigJson(config.sensor, config.zero, config.span);
    json["alarm_mA"] = AlarmMilliamps(config.alarm);
    return WriteAndVerify(context, port, ConfigReply{config.sensor, config.zero, config.span}, config.alarm, verify,
                          json,
                          fmt::format("{} alarm_mA={}", ConfigPlain(config.sensor, config.zero, config.span),
                                      AlarmMilliampText(config.alarm)));
}

}  // namespace cli
