/*
 * Turns the command line into one run of one command and the process's exit code. The parser fills
 * texts and flags that live in a single function; after the parse the general options are checked
 * and go into a Context, and the command found is called with it and its own texts. The records'
 * commands are asked first, and load-config is what remains when no other command was given. Help,
 * the version and parse errors end before the trace starts. Signal handlers go in first and the
 * exit code is settled last, so that a stop request can replace a success.
 */
#include "cli/program.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <optional>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/records_command_line.h"
#include "cli/stop_request.h"
#include "diag/trace.h"

namespace cli {

namespace {

// The help starts with this text. The exit codes are written out by hand, so a change to an EXIT_
// value, or to when a command returns it, has to be made here too.
constexpr const char* kDescription =
    "Set up and test a smart temperature transmitter from a script: read and write its configuration, read the "
    "PV, correct it, run the loop test, read or set the alarm current, save and load configuration files, run a "
    "whole calibration check with its certificate and record; list, show, export and sync the records, and keep "
    "the register of instruments and reference standards.\n"
    "Exit codes: 0 done (a check: PASS); 1 the transmitter did not answer, answered something else, a verify "
    "found a difference, or it holds what a file cannot; 2 a usage error or a value out of range (nothing was "
    "sent); 3 the port cannot be opened; 4 a file or standard output cannot be written; 5 a check: FAIL; 6 a "
    "check's record cannot be stored, or the records cannot be opened, read or written; 7 no certificate can be made; "
    "8 no such job, revision, "
    "instrument or standard; 9 the plant's server cannot be reached; 10 the server wants a password that cannot be "
    "asked for, or refused it; 130 Ctrl+C (any command; a loop test or a "
    "check sends its exit frame first); on Linux 128+N for another signal N (129 the terminal closed, 143 "
    "SIGTERM) and 141 when the reader of standard output went away.";

// Inclusive upper bounds in ms: ten minutes, one hour and one day. The refusals of --timeout and
// --interval print their bound from these constants, but the 600000 in the help of --timeout and
// the 86400 seconds in the refusal of --hold have to follow by hand.
constexpr std::uint64_t kMaxTimeoutMs = 600000;
constexpr std::uint64_t kMaxIntervalMs = 3600000;
constexpr std::uint64_t kMaxHoldMs = 86400000;
// 2 to the power of 32, less 1. The value itself is still accepted; 0 is no count but the request
// to read until Ctrl+C.
constexpr std::uint64_t kMaxCount = 4294967295;

// Ties the trace to a scope: it stops on each return and also when an exception passes through.
// Copies are ruled out, since the end of a second object would stop the trace while the first
// still needs it.
struct TraceSession {
    TraceSession() { diag::StartTraceFromEnvironment("veldrin-cli"); }
    ~TraceSession() { diag::StopTrace(); }
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;
};

// --json counts for the errors of the command line itself, which come before it is parsed.
bool WantsJson(const std::vector<std::string>& args) {
    // Index 0 is the program's name. After -- the words are plain arguments, so in "alarm --
    // --json" the last word does not ask for JSON.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--json") {
            return true;
        }
    }
    return false;
}

std::vector<CLI::App*> Commands(CLI::App& app) {
    // Without a filter get_subcommands gives the commands found on the command line; with one that
    // accepts everything it gives those defined, which is what a list for the user needs.
    return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string CommandList(CLI::App& app) {
    std::string list;
    for (const CLI::App* command : Commands(app)) {
        if (!list.empty()) {
            list += ", ";
        }
        list += command->get_name();
    }
    return list;
}

// What the command line's parser found wrong, as a sentence that names the argument.
std::string Sentence(const CLI::ParseError& error, CLI::App& app) {
    // The commands recognised before the parse failed. If there are none, the error belongs to the
    // program itself.
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    CLI::App* command = parsed.empty() ? nullptr : parsed.front();
    std::string where = command != nullptr ? command->get_name() : "veldrin-cli";
    // A command of a command (records show): the innermost one given, named with its parents.
    while (command != nullptr && !command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
        where += " " + command->get_name();
    }
    // The words the parser could place nowhere. They serve the missing command too: a mistyped
    // command is reported as a missing one, and the word itself is found here.
    const std::vector<std::string> extra = app.remaining();
    std::string what = error.what();
    // A command that needs one of its own commands and got none. This has to come before the
    // general RequiredError case, which takes the start of the message for an option's name.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command != nullptr &&
        command->get_require_subcommand_min() > 0 && command->get_subcommands().empty()) {
        // The first word that does not look like an option is taken for the mistyped command;
        // options before it are passed over.
        const auto word = std::find_if(extra.begin(), extra.end(),
                                       [](const std::string& e) { return !e.empty() && e.front() != '-'; });
        if (word != extra.end()) {
            return fmt::format("\"{}\" is no command of {}. The commands: {}.", *word, where, CommandList(*command));
        }
        return fmt::format("{} needs a command: {}.", where, CommandList(*command));
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        // No command was recognised, and the most telling answer comes first: "veldrin-cli red-pv"
        // names the unknown word, "veldrin-cli --prot" the unknown option, and a bare
        // "veldrin-cli" only lists the commands.
        if (command == nullptr) {
            const auto word = std::find_if(extra.begin(), extra.end(),
                                           [](const std::string& e) { return !e.empty() && e.front() != '-'; });
            if (word != extra.end()) {
                return fmt::format("\"{}\" is no command of veldrin-cli. The commands: {}.", *word, CommandList(app));
            }
            if (!extra.empty()) {
                return fmt::format("{} is no option of veldrin-cli.", extra.front());
            }
            return fmt::format("a command is needed. The commands: {}.", CommandList(app));
        }
        // The message is the option's name and " is required". A check with --tag but no
        // --standard-due thus becomes "check needs --standard-due: its calibration due date,
        // YYYY-MM-DD." A name that is no option gives null from the lookup, and the shorter
        // sentence.
        const std::string name = what.substr(0, what.find(" is required"));
        const CLI::Option* option = command->get_option_no_throw(name);
        return option != nullptr ? fmt::format("{} needs {}: {}.", where, name, option->get_description())
                                 : fmt::format("{} needs {}.", where, name);
    }
    // The message begins with the option's name and a colon. The library's words "At Most" tell an
    // option given twice from one without a value, so this depends on its wording.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string name = what.substr(0, what.find(':'));
        if (what.find("At Most") != std::string::npos) {
            return fmt::format("{} is given more than once.", name);
        }
        return fmt::format("{} needs a value.", name);
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extra.empty()) {
        // The length test keeps a lone - among the words, not the options.
        if (extra.front().size() > 1 && extra.front().front() == '-') {
            return fmt::format("{} is no option of {}.", extra.front(), where);
        }
        return fmt::format("\"{}\" is one argument too many for {}.", extra.front(), where);
    }
    return what;
}

int UsageError(bool json, const std::string& message) {
    // The code comes back to the caller, which can refuse and return in one statement.
    ReportError(json, message, EXIT_USAGE);
    return EXIT_USAGE;
}

void PrintText(const std::string& text) {
    std::string reason;
    WriteText(Stream::Out, text, reason);
}

// A whole number option within its range, or the sentence that says what it must be.
std::optional<std::uint64_t> WholeOption(bool json, const std::string& text, std::uint64_t low, std::uint64_t high,
                                         const std::string& refusal) {
    // Both bounds count as inside. When nullopt comes back the refusal is already reported, so the
    // caller only returns EXIT_USAGE.
    const auto value = ParseWholeNumber(text);
    if (!value || *value < low || *value > high) {
        UsageError(json, refusal);
        return std::nullopt;
    }
    return value;
}

int Run(const std::vector<std::string>& args) {
    // Taken from the raw words, since json is not reliable until the parse has succeeded and a
    // parse error needs the answer earlier.
    const bool jsonErrors = WantsJson(args);
    CLI::App app{kDescription, "veldrin-cli"};
    // Exactly one command: the chain of tests at the end of this function counts on it.
    app.require_subcommand(1);
    // Commands pass options they do not know up to the program, so --json and --port may also
    // stand after the command. A command takes this setting over when it is added, so it has to
    // come before the first add_subcommand.
    app.fallthrough();
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("veldrin-cli ") + VELDRIN_VERSION, "print the version and end");

    // Numbers are taken as text and read here: decimal only, and refusals that name the argument.
    std::string portName;
    bool json = false;
    // The default is in the text before the option is added: capture_default_str shows that value
    // in the help, and when the option is not given the same text is read as if typed.
    std::string timeoutText = std::to_string(DEFAULT_TIMEOUT.count());
    app.add_option("--port", portName, "the COM port of the transmitter: COM1 ... COM255 (see the command ports)");
    app.add_flag("--json", json, "one JSON object per result line; errors as JSON objects on standard error");
    app.add_option("--timeout", timeoutText, "how long to wait for an answer, in ms (1 to 600000)")
        ->capture_default_str();

    CLI::App* ports = app.add_subcommand("ports", "list the COM ports that can be opened now (COMn and the device)");
    CLI::App* readConfig = app.add_subcommand("read-config", "read sensor, zero and span");

    CLI::App* writeConfig = app.add_subcommand("write-config", "write sensor, zero and span");
    std::string sensor;
    std::string zero;
    std::string span;
    bool verify = false;
    writeConfig->add_option("--sensor", sensor, "the sensor by name (\"TC K\", Pt100, ...) or code (0 to 11)")
        ->required();
    writeConfig->add_option("--zero", zero, "zero in whole °C (a fraction is cut)")->required();
    writeConfig->add_option("--span", span, "span in whole °C (a fraction is cut)")->required();
    writeConfig->add_flag("--verify", verify, "read the configuration back and compare");

    CLI::App* readPv = app.add_subcommand("read-pv", "read the PV: one line per reading, with the local time");
    std::string countText = "1";
    std::string intervalText = "800";
    readPv->add_option("--count", countText, "how many readings; 0 reads until Ctrl+C (exit 130)")
        ->capture_default_str();
    readPv->add_option("--interval", intervalText, "ms between readings")->capture_default_str();

    CLI::App* correct = app.add_subcommand("correct", "correct the PV by DELTA °C, one decimal (Modify)");
    std::string delta;
    correct->add_option("DELTA", delta, "the amount to add to the reading, in °C, e.g. -0.1")->required();

    CLI::App* loopTest = app.add_subcommand("loop-test", "force the loop current to each MA in turn");
    std::vector<std::string> currents;
    std::string holdText = "5";
    bool stay = false;
    loopTest->add_option("MA", currents, "test currents in mA, 0 to 25.4, one decimal, e.g. 4 12 20")->required();
    loopTest->add_option("--hold", holdText, "seconds at each current")->capture_default_str();
    loopTest->add_flag("--stay", stay, "leave the last current on (no exit frame)");

    CLI::App* loopExit = app.add_subcommand("loop-exit", "leave the loop test mode");

    CLI::App* alarm = app.add_subcommand("alarm", "read the alarm current, or set it to 3.9 or 20.8 mA");
    std::string alarmValue;
    alarm->add_option("MA", alarmValue, "3.9 or 20.8 to set it");

    CLI::App* saveConfig = app.add_subcommand("save-config", "read sensor, zero, span and alarm current into FILE");
    std::string saveFile;
    std::string tag;
    saveConfig->add_option("FILE", saveFile, "the configuration file to write (a missing folder is made)")->required();
    saveConfig->add_option("--tag", tag, "a free text kept in the file, e.g. the serial number");

    CLI::App* loadConfig = app.add_subcommand("load-config", "write sensor, zero, span and alarm current from FILE");
    std::string loadFile;
    bool loadVerify = false;
    loadConfig->add_option("FILE", loadFile, "the configuration file to read")->required();
    loadConfig->add_flag("--verify", loadVerify, "read the configuration back and compare");

    CLI::App* check = app.add_subcommand(
        "check",
        "a whole calibration check: as found, correction, as left, loop check, alarm step, certificate, record");
    // Options bound straight to a member cannot tell not given from empty. Those that must go
    // through the table below and are copied over after the parse.
    CheckOptions checkOptions;
    std::optional<std::string> standardGiven;
    // Texts given or not: an option not given keeps the job's or the plan's default.
    struct Given {
        const char* name;
        // Leads into checkOptions or to standardGiven; both are declared before the table and
        // outlive it.
        std::optional<std::string>* value;
        std::string text;
        const char* description;
    };
    std::vector<Given> given = {
        {"--description", &checkOptions.description, {}, "what the transmitter measures"},
        {"--location", &checkOptions.location, {}, "where it is installed"},
        {"--technician", &checkOptions.technician, {}, "who checks (default: the system's user name)"},
        {"--standard-serial", &checkOptions.standardSerial, {}, "the reference standard's serial number"},
        {"--override-reason",
         &checkOptions.overrideReason,
         {},
         "why a standard past its calibration due date is used anyway"},
        {"--ambient", &checkOptions.ambient, {}, "the ambient temperature in °C"},
        {"--notes", &checkOptions.notes, {}, "notes for the certificate"},
        {"--points",
         &checkOptions.points,
         {},
         "test points in °C, e.g. 0,25,50,75,100 (default: 0, 25, 50, 75 and 100 % of the range read)"},
        {"--tolerance", &checkOptions.tolerance, {}, "the tolerance: 0.5C (°C) or 0.25% (of span); default 0.5%"},
        {"--adjust-limit",
         &checkOptions.adjustLimit,
         {},
         "an as-found error beyond it fails without a correction: 2C or 1%"},
        {"--band", &checkOptions.band, {}, "the PV has settled within this band, in °C (default 0.2)"},
        {"--settle", &checkOptions.settle, {}, "for this many seconds (default 30)"},
        {"--loop-unit", &checkOptions.loopUnit, {}, "what is read at a loop point: mA (a meter, default) or C"},
        {"--loop-tolerance", &checkOptions.loopTolerance, {}, "the loop check's tolerance in % of span (default 0.5)"},
        {"--pdf",
         &checkOptions.pdf,
         {},
         "the certificate's file (default: certificates/NUMBER.pdf beside the records)"},
        {"--records", &checkOptions.records, {}, "the record store (default: the user's records.sqlite3)"},
        {"--readings", &checkOptions.readings, {}, "the answers in a file, for a check without a technician"},
        {"--standard",
         &standardGiven,
         {},
         "the reference standard's identifier (with --block: the block's by default)"},
        {"--block", &checkOptions.block, {}, "read each point's reference from a dry block on this port, e.g. COM6"},
        {"--block-profile",
         &checkOptions.blockProfile,
         {},
         "how the block is spoken to (default: scpi-dry-block; see --block-profiles)"},
        {"--block-profiles", &checkOptions.blockProfiles, {}, "more block profiles, from a JSON file"},
        {"--block-safe",
         &checkOptions.blockSafe,
         {},
         "where the block is set when the check ends, however it ends: a set point in °C, or leave (default)"},
    };
    check->add_option("--tag", checkOptions.tag, "the transmitter's tag, e.g. TT-101")->required();
    check->add_option("--standard-due", checkOptions.standardDue, "its calibration due date, YYYY-MM-DD")->required();
    // The parser keeps a reference to each text, so the loop goes by reference and the vector must
    // not grow afterwards, or the parse would write into freed strings.
    for (Given& option : given) {
        check->add_option(option.name, option.text, option.description);
    }
    check->add_flag("--down", checkOptions.down, "read the points going down too, for hysteresis");
    check->add_flag("--loop", checkOptions.loop, "run the loop check at 4, 8, 12, 16 and 20 mA, and the alarm step");
    check->add_flag("--no-alarm", checkOptions.noAlarm, "no alarm step with the loop check");

    // Gets the app before the parse, and the same object is asked after it whether one of its
    // commands was given.
    RecordCommandLine recordCommands(app);

    // The pointers lead into args, which the caller keeps alive for the whole run.
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    try {
        // Help and version requests leave the parser as exceptions derived from ParseError, so the
        // handler of ParseError has to stay last.
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // Once a command was recognised, help() hands over to it: "veldrin-cli read-pv --help"
        // prints the help of read-pv.
        PrintText(app.help());
        return EXIT_DONE;
    } catch (const CLI::CallForAllHelp&) {
        PrintText(app.help("", CLI::AppFormatMode::All));
        return EXIT_DONE;
    } catch (const CLI::CallForVersion& version) {
        PrintLine(jsonErrors, jsonErrors ? JsonLine(Json{{"program", "veldrin-cli"}, {"version", VELDRIN_VERSION}})
                                         : std::string(version.what()));
        return EXIT_DONE;
    } catch (const CLI::ParseError& error) {
        const std::string sentence = Sentence(error, app);
        UsageError(jsonErrors, jsonErrors ? sentence : sentence + "\nSee: veldrin-cli --help");
        return EXIT_USAGE;
    }

    Context context;
    context.json = json;
    // Checked whatever the command is: "ports --timeout 0" is refused here as well.
    const auto timeout = WholeOption(json, timeoutText, 1, kMaxTimeoutMs,
                                     fmt::format("--timeout must be a whole number of ms from 1 to {}", kMaxTimeoutMs));
    if (!timeout) {
        return EXIT_USAGE;
    }
    context.timeout = std::chrono::milliseconds(*timeout);
    if (!portName.empty()) {
        const auto number = ParsePortName(portName);
        if (!number) {
            return UsageError(json, fmt::format("\"{}\" is no port name: COM1 ... COM255", portName));
        }
        context.port = *number;
    }

    // Needs its name: an unnamed object would stop the trace at the end of this very line.
    const TraceSession trace;
    // No value means that none of the records' commands was given. A value, that of success
    // included, ends the run here.
    if (const auto code = recordCommands.Run(context)) {
        return *code;
    }
    if (*ports) {
        return ListPorts(context);
    }
    if (*readConfig) {
        return ReadConfig(context);
    }
    if (*writeConfig) {
        return WriteConfig(context, sensor, zero, span, verify);
    }
    if (*readPv) {
        // Not read by WholeOption, since text that is no number and a number above the limit get
        // different refusals.
        const auto count = ParseWholeNumber(countText);
        if (!count) {
            return UsageError(json, "--count must be a whole number of 0 or more");
        }
        if (*count > kMaxCount) {
            return UsageError(json, fmt::format("--count must be at most {} (or 0: until Ctrl+C)", kMaxCount));
        }
        const auto interval =
            WholeOption(json, intervalText, 0, kMaxIntervalMs,
                        fmt::format("--interval must be a whole number of ms from 0 to {}", kMaxIntervalMs));
        if (!interval) {
            return EXIT_USAGE;
        }
        return ReadPv(context, *count, std::chrono::milliseconds(*interval));
    }
    if (*correct) {
        return Correct(context, delta);
    }
    if (*loopTest) {
        // The text is in seconds and the value in ms: 2.5 becomes 2500, and the limit of 86400
        // seconds is compared as 86400000.
        const auto hold = ParseSecondsAsMs(holdText);
        if (!hold || *hold > kMaxHoldMs) {
            return UsageError(json, "--hold must be a number of seconds from 0 to 86400, e.g. 10 or 2.5");
        }
        return LoopTest(context, currents, std::chrono::milliseconds(*hold), stay);
    }
    if (*loopExit) {
        return LoopExit(context);
    }
    if (*alarm) {
        // The presence of the argument decides between reading and setting, not its text.
        return Alarm(context, alarm->count("MA") > 0 ? std::optional<std::string>(alarmValue) : std::nullopt);
    }
    if (*saveConfig) {
        return SaveConfig(context, saveFile, tag);
    }
    if (*check) {
        for (const Given& option : given) {
            // Copies only what was given: --notes "" sets an empty text, while without --notes the
            // optional keeps no value and the default holds.
            if (check->count(option.name) > 0) {
                *option.value = option.text;
            }
        }
        checkOptions.standard = standardGiven.value_or(std::string());
        return Check(context, checkOptions);
    }
    // Reached by load-config alone, by exclusion. A new command needs its own test above; without
    // one it would run as load-config with an empty file name.
    return LoadConfig(context, loadFile, loadVerify);
}

}  // namespace

int Main(const std::vector<std::string>& args) {
    // First of all: a request to end that came before a command began still ends it cleanly.
    InstallStopHandlers();
    // Stays in force when Run throws, so a failure that no command handled ends with EXIT_DEVICE.
    int code = EXIT_DEVICE;
    try {
        code = Run(args);
    } catch (const std::exception& e) {
        // Out of memory, or a library's failure: said, never a crash.
        ReportError(WantsJson(args), e.what(), EXIT_DEVICE);
    }
    // A command that finished its work while it was asked to end (or whose result could not be
    // printed) ends with the request's code; a failure keeps its own.
    if (code == EXIT_DONE && StopRequested()) {
        code = StopExitCode();
    }
    // Last on both paths, after a run and after an exception, once the stop request has had its
    // say in the exit code.
    MarkEnded();
    return code;
}

}  // namespace cli
