/*
 * Turns the simulator's arguments into a CommandLine and builds the help text from the same table
 * of options, so an option's name, value and help stand in one place. ParseCommandLine looks up
 * each argument in Options() and hands the value to that option's Apply function, which checks it
 * and writes it into the CommandLine. An Apply function returns an empty string on success, else
 * the middle of a sentence that ParseCommandLine completes with the option's name and the value.
 * Rules between options are checked after the last argument, so the options may come in any order.
 */
#include "tools/transmitter-sim/command_line.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

#include "transmitter/tables.h"

namespace sim {

namespace {

// Each option parses its own value into the command line, or returns why it cannot.
using Apply = std::function<std::string(std::string_view value, CommandLine& command)>;

// One row of the table. The value's name is printed in the help and also decides the parsing: if
// it is empty, the option is a switch and a value is refused.
struct Option {
    std::string_view name;
    std::string_view value;  // empty for a switch
    std::string_view help;   // default included
    Apply apply;
};

// Reads into a long long and narrows only after the range check, so 300 for a code up to 255 is
// refused and does not wrap to 44. The caller's bounds have to fit T. On failure the target keeps
// its old value.
template <typename T>
bool ParseInteger(std::string_view text, T& out, long long low, long long high) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to use up the whole text: "12x" stops at the x and is refused. from_chars
    // also takes no leading blank and no plus sign, and empty text is an error.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

// A decimal number with '.' within [low, high]; no NaN, no infinity.
bool ParseReal(std::string_view text, double& out, double low, double high) {
    double value = 0.0;
    // The fixed format knows no exponent, so "1e3" is read as 1 with "e3" left over, which the
    // test of the end refuses.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The range test is written as a negation because each comparison with a NaN is false; low and
    // high swapped into "value < low || value > high" would let it through.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high)) {
        return false;
    }
    out = value;
    return true;
}

// Makes the Apply function for one real field of the device, chosen by a member pointer. The
// lambda stays in the table long after this call, so it keeps its own copy of the text.
Apply RealField(double DeviceState::*field, double low, double high, const std::string& what) {
    return [field, low, high, what](std::string_view value, CommandLine& c) -> std::string {
        if (!ParseReal(value, c.config.start.*field, low, high)) {
            return "expects " + what;
        }
        return {};
    };
}

// Only words the range for a message; the caller has to pass the same bounds to ParseInteger.
std::string Range(long long low, long long high) {
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The upper limit is one hour. Zero is allowed, since some of these options give it a meaning of
// its own, such as a flood without end.
Apply FaultMilliseconds(std::chrono::milliseconds FaultConfig::*field) {
    return [field](std::string_view value, CommandLine& c) -> std::string {
        long long ms = 0;
        if (!ParseInteger(value, ms, 0, 3'600'000)) {
            return "expects " + Range(0, 3'600'000) + " (milliseconds)";
        }
        c.config.fault.*field = std::chrono::milliseconds(ms);
        return {};
    };
}

// Drops blanks and case, so "tck", "TC K" and "Tc k" are the same name. The cast matters because
// tolower is undefined for a negative char.
std::string Folded(std::string_view text) {
    std::string folded;
    for (char ch : text) {
        if (ch != ' ') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    return folded;
}

// A sensor's position in SENSOR_NAMES is its code. Names are tried first, then numbers, and a
// number may go up to 255, so the device can also be given a code that has no name.
std::string ApplySensor(std::string_view value, CommandLine& c) {
    for (std::size_t code = 0; code < SENSOR_NAMES.size(); ++code) {
        if (Folded(value) == Folded(SENSOR_NAMES[code])) {
            c.config.start.sensor = static_cast<std::uint8_t>(code);
            return {};
        }
    }
    if (ParseInteger(value, c.config.start.sensor, 0, 255)) {
        return {};
    }
    // Built from the table itself, so the message lists a new sensor without a change here.
    std::string names;
    for (auto name : SENSOR_NAMES) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return "expects a sensor name (" + names + ") or a code from 0 to 255";
}

// Degrees with at most one decimal, into tenths: "-0.1" -> -1. More decimals would be lost on the line.
std::string ApplyCorrection(std::string_view value, CommandLine& c) {
    constexpr std::string_view kProblem =
        "expects degrees with at most one decimal, from -3276.8 to 3276.7 (e.g. -0.1)";
    std::string_view text = value;
    // The sign is taken off and remembered, because the whole part of "-0.5" is just 0 and would
    // lose it.
    bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) {
        text.remove_prefix(1);
    }
    auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view tenth = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // "25" has no point and passes with zero tenths; "25." and "25.50" have a point without
    // exactly one digit after it and are refused.
    if (dot != std::string_view::npos && tenth.size() != 1) {
        return std::string(kProblem);
    }
    long long whole_value = 0;
    long long tenth_value = 0;
    // The lower bound of 0 also refuses a second sign, as in "--5". The upper bound of 4000 is
    // only a rough one; the exact limit is tested on the tenths below.
    if (whole.empty() || !ParseInteger(whole, whole_value, 0, 4000) ||
        (!tenth.empty() && !ParseInteger(tenth, tenth_value, 0, 9))) {
        return std::string(kProblem);
    }
    // For "-12.3" this is (12 * 10 + 3) * -1 = -123.
    long long tenths = (whole_value * 10 + tenth_value) * (negative ? -1 : 1);
    // The range is one step longer on the negative side: -3276.8 becomes -32768 and fits, 3276.8
    // becomes 32768 and does not.
    if (tenths < std::numeric_limits<std::int16_t>::min() || tenths > std::numeric_limits<std::int16_t>::max()) {
        return std::string(kProblem);
    }
    c.config.start.correction_tenths = static_cast<std::int16_t>(tenths);
    return {};
}

// Compares the text, not a number, so "3.90" is refused. The current and its code mean the same:
// 20.8 and 1 both store 1.
std::string ApplyAlarm(std::string_view value, CommandLine& c) {
    if (value == "3.9" || value == "0") {
        c.config.start.alarm = 0;
    } else if (value == "20.8" || value == "1") {
        c.config.start.alarm = 1;
    } else {
        return "expects 3.9 or 20.8 (mA), or the code 0 or 1";
    }
    return {};
}

// An unknown name is answered with the list from AllFaultModes, the same one the help prints.
std::string ApplyFaultMode(std::string_view value, CommandLine& c) {
    if (auto mode = ParseFaultName(value)) {
        c.config.fault.mode = *mode;
        return {};
    }
    std::string names;
    for (FaultMode mode : AllFaultModes()) {
        names += (names.empty() ? "" : ", ") + std::string(FaultName(mode));
    }
    return "expects one of " + names;
}

// The block's settings exist once one of its options is given; --block itself must be among them.
BlockConfig& Block(CommandLine& c) {
    if (!c.config.block) {
        // Whichever block option comes first creates the settings with their defaults, and later
        // ones change the same object. So --block-heat may stand before --block.
        c.config.block.emplace();
    }
    return *c.config.block;
}

// The counterpart of RealField for the dry block. It goes through Block(), so even a lone
// --block-heat creates the settings; ParseCommandLine then notices that --block itself is absent.
Apply BlockField(double BlockConfig::*field, double low, double high, const std::string& what) {
    return [field, low, high, what](std::string_view value, CommandLine& c) -> std::string {
        if (!ParseReal(value, Block(c).*field, low, high)) {
            return "expects " + what;
        }
        return {};
    };
}

// The bounds are the full range of the 16-bit field, so the narrowing in ParseInteger cannot
// change the value.
Apply Int16Field(std::int16_t DeviceState::*field) {
    return [field](std::string_view value, CommandLine& c) -> std::string {
        if (!ParseInteger(value, c.config.start.*field, -32768, 32767)) {
            return "expects " + Range(-32768, 32767) + " (degrees Celsius)";
        }
        return {};
    };
}

// Built at the first call and then shared by the parser and the help, which prints the options in
// this order. The defaults named in the help are plain text: whoever changes an initial value in
// the configuration has to change the words here too.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--com-dir", "DIR", "publish the line as DIR/COMn, a symbolic link (default: no link)",
         [](std::string_view v, CommandLine& c) -> std::string {
             // An empty folder stands for "no link" in the checks of ParseCommandLine, so it
             // cannot be given as a value.
             if (v.empty()) {
                 return "expects a folder";
             }
             c.config.com_dir = std::string(v);
             return {};
         }},
        {"--com", "N", "the n of COMn, 1 to 1024 (default 1; needs --com-dir)",
         [](std::string_view v, CommandLine& c) -> std::string {
             return ParseInteger(v, c.config.com_number, 1, 1024) ? "" : "expects " + Range(1, 1024);
         }},
        {"--sensor", "S", "sensor type: a name such as Pt100 or \"TC K\", or its code 0-11 (default Pt100)",
         ApplySensor},
        {"--zero", "C", "zero, the lower end of the range, in degrees Celsius (default 0)",
         Int16Field(&DeviceState::zero)},
        {"--span", "C", "span, the width of the range, in degrees Celsius (default 100)",
         Int16Field(&DeviceState::span)},
        {"--correction", "C",
         "the correction in force at the start, in degrees Celsius, one decimal; corrections received are added to it "
         "(default 0)",
         ApplyCorrection},
        {"--alarm", "MA", "alarm current: 3.9 or 20.8 (default 3.9)", ApplyAlarm},
        {"--temperature", "C",
         "the temperature at the sensor, in degrees Celsius, as a dry block would hold it (default: none, the PV "
         "drifts around the middle of the range); a line \"temp C\" on standard input changes it, \"temp off\" "
         "ends it",
         [](std::string_view v, CommandLine& c) -> std::string {
             // Read into a local first: process_c stays unset unless the value is good, and
             // whether it is set matters later, when --temperature and --block are checked against
             // each other.
             double celsius = 0.0;
             if (!ParseReal(v, celsius, -10000.0, 10000.0)) {
                 return "expects degrees Celsius from -10000 to 10000, e.g. 25.5";
             }
             c.config.start.process_c = celsius;
             return {};
         }},
        {"--sensor-error", "C",
         "the sensor's offset error, in degrees Celsius, added before the correction (default 0)",
         RealField(&DeviceState::sensor_offset_c, -1000.0, 1000.0, "degrees Celsius from -1000 to 1000, e.g. 0.8")},
        {"--sensor-gain", "G", "the sensor's gain: the reading is temperature * G + offset (default 1)",
         RealField(&DeviceState::sensor_gain, 0.5, 2.0, "a factor from 0.5 to 2, e.g. 1.002")},
        {"--noise", "C", "with --temperature or --block: noise on the reading, +-C degrees Celsius (default 0.02)",
         RealField(&DeviceState::noise_c, 0.0, 100.0, "degrees Celsius from 0 to 100")},
        {"--block", "LINK",
         "serve a dry block too, on a second pseudo-terminal published as LINK, a symbolic link (a bare name "
         "such as COM6 is made in --com-dir); the sensor then sits in its well (default: no block)",
         [](std::string_view v, CommandLine& c) -> std::string {
             if (v.empty()) {
                 return "expects a link's path, or a name such as COM6 with --com-dir";
             }
             // Stored as given. A bare name gets its folder only after all arguments are read,
             // because --com-dir may follow later.
             Block(c).link = std::string(v);
             return {};
         }},
        {"--block-start", "C",
         "the block's temperature when switched on, its first set point, -100 to 1500 (default 23)",
         BlockField(&BlockConfig::start_c, -100.0, 1500.0, "degrees Celsius from -100 to 1500")},
        {"--block-heat", "R", "the block's heating rate in degrees Celsius per minute, 0.1 to 1000 (default 10)",
         BlockField(&BlockConfig::heat_rate_c_per_min, 0.1, 1000.0, "degrees Celsius per minute from 0.1 to 1000")},
        {"--block-cool", "R", "the block's cooling rate in degrees Celsius per minute, 0.1 to 1000 (default 5)",
         BlockField(&BlockConfig::cool_rate_c_per_min, 0.1, 1000.0, "degrees Celsius per minute from 0.1 to 1000")},
        {"--block-overshoot", "C",
         "how far the block goes past a new set point, 0 to 10 degrees Celsius, at most half the step (default 0.3)",
         BlockField(&BlockConfig::overshoot_c, 0.0, 10.0, "degrees Celsius from 0 to 10")},
        {"--block-noise", "C", "noise on the block's temperature reported, +-C, 0 to 5 degrees Celsius (default 0.01)",
         BlockField(&BlockConfig::noise_c, 0.0, 5.0, "degrees Celsius from 0 to 5")},
        {"--block-min", "C", "the lowest set point the block takes, -273.15 to 3000 (default -30)",
         BlockField(&BlockConfig::min_setpoint_c, -273.15, 3000.0, "degrees Celsius from -273.15 to 3000")},
        {"--block-max", "C", "the highest set point the block takes, -273.15 to 3000 (default 660)",
         BlockField(&BlockConfig::max_setpoint_c, -273.15, 3000.0, "degrees Celsius from -273.15 to 3000")},
        {"--block-band", "C", "stable: within +-C of the set point, 0.001 to 10 degrees Celsius (default 0.1) ...",
         BlockField(&BlockConfig::stable_band_c, 0.001, 10.0, "degrees Celsius from 0.001 to 10")},
        {"--block-stable-time", "S", "... for S seconds, 0 to 3600 (default 30)",
         BlockField(&BlockConfig::stable_time_s, 0.0, 3600.0, "seconds from 0 to 3600")},
        {"--sensor-lag", "S",
         "with --block: the time constant of the sensor in the well, 0 (none) to 3600 seconds (default 8)",
         BlockField(&BlockConfig::sensor_lag_s, 0.0, 3600.0, "seconds from 0 to 3600")},
        {"--speed", "F",
         "with --block: the block's time (its rates, overshoot, stable time and the sensor's lag) runs F times "
         "faster, 0.1 to 1000 (default 1)",
         BlockField(&BlockConfig::speed, 0.1, 1000.0, "a factor from 0.1 to 1000, e.g. 60")},
        {"--seed", "N", "seed of the PV's drift and noise, of the block's noise and of a flood (default 1)",
         [](std::string_view v, CommandLine& c) -> std::string {
             // No bounds are passed here: from_chars refuses what does not fit the seed's own
             // type.
             auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), c.config.seed);
             return ec == std::errc() && end == v.data() + v.size() ? "" : "expects a whole number from 0";
         }},
        {"--delay", "MS", "answer delay in milliseconds (default 20)",
         [](std::string_view v, CommandLine& c) -> std::string {
             long long ms = 0;
             if (!ParseInteger(v, ms, 0, 60'000)) {
                 return "expects " + Range(0, 60'000) + " (milliseconds)";
             }
             c.config.reply_delay = std::chrono::milliseconds(ms);
             return {};
         }},
        {"--no-pacing", "", "send replies at once instead of one byte every 8.3 ms as at 1200 baud",
         [](std::string_view, CommandLine& c) -> std::string {
             c.config.pacing = false;
             return {};
         }},
        {"--fault", "MODE", "misbehave on purpose, one of the fault modes below (default none)", ApplyFaultMode},
        {"--late", "MS", "late: answer after MS milliseconds (default 1000)", FaultMilliseconds(&FaultConfig::late)},
        {"--split-gap", "MS", "split: milliseconds between the two parts of a reply (default 250)",
         FaultMilliseconds(&FaultConfig::split_gap)},
        {"--flood-time", "MS", "flood: how long, in milliseconds (default 0: until the simulator ends)",
         FaultMilliseconds(&FaultConfig::flood_time)},
        {"--hangup-after", "N", "hangup: frames served before the line drops (default 3)",
         [](std::string_view v, CommandLine& c) -> std::string {
             return ParseInteger(v, c.config.fault.hang_up_after, 1, 1'000'000) ? "" : "expects " + Range(1, 1'000'000);
         }},
        {"--come-back", "MS", "hangup: come back on a new line after MS milliseconds (default 0: stay away)",
         FaultMilliseconds(&FaultConfig::come_back)},
        {"--log", "FILE", "write the frame log to FILE (default: standard output)",
         [](std::string_view v, CommandLine& c) -> std::string {
             // An empty name stands for standard output, and the check against --quiet relies on
             // that.
             if (v.empty()) {
                 return "expects a file name";
             }
             c.log_file = std::string(v);
             return {};
         }},
        {"--quiet", "", "no frame log",
         [](std::string_view, CommandLine& c) -> std::string {
             c.quiet = true;
             return {};
         }},
        {"--help", "", "this text",
         [](std::string_view, CommandLine& c) -> std::string {
             // Only sets a flag; the remaining arguments are still read, so a mistake next to
             // --help is reported as an error.
             c.help = true;
             return {};
         }},
        {"--version", "", "the program's name and version",
         [](std::string_view, CommandLine& c) -> std::string {
             c.version = true;
             return {};
         }},
    };
    return options;
}

}  // namespace

// Returns either the finished command line with an empty message, or no command line and one
// message about the first problem. Each element of args is taken for an option or its value, so
// the program's own name must not be among them. An option given twice keeps the later value.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine command;
    bool com_given = false;
    bool block_given = false;
    std::string block_option;  // the first option that needs --block
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign only: "--zero=-50" gives "--zero" and "-50", and
        // "--log=a=b" gives the file name "a=b".
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const Option* option = nullptr;
        for (const Option& candidate : Options()) {
            // The name has to match in full; shortened options are unknown.
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            return {std::nullopt, "unknown option " + std::string(arg)};
        }
        // Catches "--quiet=1", and "--quiet=" as well, since an empty value is still a value.
        if (option->value.empty() && value) {
            return {std::nullopt, std::string(name) + " takes no value"};
        }
        if (!option->value.empty() && !value) {
            if (i + 1 >= args.size()) {
                return {std::nullopt, std::string(name) + " needs a value (" + std::string(option->value) + ")"};
            }
            // The next argument is taken whatever it looks like. That lets "--zero -50" work, but
            // it also makes "--log --quiet" write to a file called --quiet.
            value = args[++i];
        }
        std::string problem = option->apply(value.value_or(""), command);
        if (!problem.empty()) {
            // Reading the value here needs one to be present: the switches' functions return no
            // problem, so only options with a value arrive at this line. For "--alarm 5" the
            // message ends in: not "5".
            return {std::nullopt, std::string(name) + " " + problem + ", not \"" + std::string(*value) + "\""};
        }
        com_given = com_given || name == "--com";
        block_given = block_given || name == "--block";
        // The dash at the end of the prefix keeps --block itself out. --sensor-lag and --speed
        // belong to the block without carrying its prefix; --noise is left out because it also
        // works with --temperature.
        if (block_option.empty() && (name.starts_with("--block-") || name == "--sensor-lag" || name == "--speed")) {
            block_option = std::string(name);
        }
    }
    // The number has a default, so only the flag can tell whether --com was given.
    if (com_given && command.config.com_dir.empty()) {
        return {std::nullopt, "--com needs --com-dir: the COM link is made in that folder"};
    }
    // The block's settings exist after any of its options, so their presence does not prove that
    // --block was given; the flag does.
    if (!block_given && !block_option.empty()) {
        return {std::nullopt, block_option + " needs --block: it sets up the dry block"};
    }
    if (command.config.block) {
        BlockConfig& block = *command.config.block;
        // A name without a slash goes into the COM folder: COM6 with the folder /tmp/line becomes
        // /tmp/line/COM6. A path with a slash is left as it is.
        if (block.link.find('/') == std::string::npos) {
            if (command.config.com_dir.empty()) {
                return {std::nullopt,
                        "--block " + block.link + " needs --com-dir, the folder the link is made in, or a path"};
            }
            block.link = command.config.com_dir + "/" + block.link;
        }
        // Has to come after the folder was put in front, so that a bare COM3 is also recognised as
        // the transmitter's link when --com is 3.
        if (!command.config.com_dir.empty() &&
            block.link == command.config.com_dir + "/COM" + std::to_string(command.config.com_number)) {
            return {std::nullopt, "--block " + block.link + " is the transmitter's own link: give the block another"};
        }
        // Equal limits are refused too.
        if (!(block.min_setpoint_c < block.max_setpoint_c)) {
            return {std::nullopt, "--block-min must be below --block-max"};
        }
        if (command.config.start.process_c) {
            return {std::nullopt, "--temperature and --block contradict each other: the sensor sits in the block"};
        }
    }
    if (command.quiet && !command.log_file.empty()) {
        return {std::nullopt, "--quiet and --log contradict each other"};
    }
    // The empty second part is the sign that there was no problem.
    return {command, {}};
}

std::string VersionText() {
    // The macro has to be a string literal, because it is joined with its neighbours at compile
    // time.
    return "transmitter-sim " VELDRIN_VERSION "\n";
}

// Takes the options and the fault modes from their tables, while the text about the block's
// commands is written out by hand and has to follow the block when that changes.
std::string HelpText() {
    std::string text =
        "Usage: transmitter-sim [OPTION]...\n"
        "A simulated smart temperature transmitter on a pseudo-terminal. The first line printed is the\n"
        "terminal's path, then a tab and DIR/COMn when --com-dir is given; with --block, then a tab, the\n"
        "dry block's terminal, a tab and its link. Ends on SIGINT or SIGTERM and when its parent process\n"
        "ends, removing the links.\n\n";
    for (const Option& option : Options()) {
        std::string left = "  ";
        left += option.name;
        if (!option.value.empty()) {
            left += ' ';
            left += option.value;
        }
        // The help starts in column 22, or two blanks after a longer option: "  --com N" has 9
        // characters and is padded to 22, "  --block-stable-time S" has 23 and gets 25.
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        text += left + std::string(option.help) + "\n";
    }
    text +=
        "\nThe dry block (--block) answers the common SCPI set, a command per line (LF, a CR before it\n"
        "dropped), replies ending with CR LF: *IDN?, SOUR:SPO <C>, SOUR:SPO?, SOUR:SENS:DATA?,\n"
        "SOUR:STAB:TEST? (1 or 0), SYST:ERR? (0,\"No error\" or the oldest error: -222 a set point outside\n"
        "its limits, -113 an unknown command, -109 no value, -104 no number), *CLS.\n";
    text += "\nFault modes:\n";
    for (FaultMode mode : AllFaultModes()) {
        std::string left = "  ";
        left += FaultName(mode);
        // Here the width is fixed, so resize would cut a longer name: with the two blanks in
        // front, a mode's name may have at most 19 characters to leave a gap before its summary.
        left.resize(22, ' ');
        text += left + std::string(FaultSummary(mode)) + "\n";
    }
    return text;
}

}  // namespace sim
