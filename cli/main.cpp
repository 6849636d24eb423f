// veldrin-cli: the transmitter from a script or a production line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/port_link.h"
#include "diag/trace.h"

namespace {

constexpr const char* kDescription =
    "Set up and test a smart temperature transmitter from a script: read and write its configuration, read the "
    "PV, correct it, run the loop test, read or set the alarm current, save and load configuration files.\n"
    "Exit codes: 0 done; 1 the transmitter did not answer, answered something else, or a verify found a "
    "difference; 2 a usage error or a value out of range (nothing was sent); 3 the port cannot be opened; "
    "130 Ctrl+C ended a loop test (the exit frame was sent).";

struct TraceSession {
    TraceSession() { diag::StartTraceFromEnvironment("veldrin-cli"); }
    ~TraceSession() { diag::StopTrace(); }
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;
};

int Run(int argc, char** argv) {
    CLI::App app{kDescription, "veldrin-cli"};
    app.require_subcommand(1);
    app.fallthrough();
    app.get_formatter()->column_width(34);

    std::string portName;
    bool json = false;
    int timeoutMs = static_cast<int>(cli::DEFAULT_TIMEOUT.count());
    app.add_option("--port", portName, "the COM port of the transmitter: COM1 ... COM255 (see the command ports)");
    app.add_flag("--json", json, "one JSON object per result line");
    app.add_option("--timeout", timeoutMs, "how long to wait for an answer, in ms")
        ->check(CLI::Range(1, 600000))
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
    writeConfig->add_option("--zero", zero, "zero in whole °C")->required();
    writeConfig->add_option("--span", span, "span in whole °C")->required();
    writeConfig->add_flag("--verify", verify, "read the configuration back and compare");

    CLI::App* readPv = app.add_subcommand("read-pv", "read the PV: one line per reading, with the local time");
    unsigned count = 1;
    int intervalMs = 800;
    readPv->add_option("--count", count, "how many readings; 0 reads until Ctrl+C")->capture_default_str();
    readPv->add_option("--interval", intervalMs, "ms between readings")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();

    CLI::App* correct = app.add_subcommand("correct", "correct the PV by DELTA °C, one decimal (Modify)");
    std::string delta;
    correct->add_option("DELTA", delta, "the amount to add to the reading, in °C, e.g. -0.1")->required();

    CLI::App* loopTest = app.add_subcommand("loop-test", "force the loop current to each MA in turn");
    std::vector<std::string> currents;
    double hold = 5.0;
    bool stay = false;
    loopTest->add_option("MA", currents, "test currents in mA, 0 to 25.4, e.g. 4 12 20")->required();
    loopTest->add_option("--hold", hold, "seconds at each current")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    loopTest->add_flag("--stay", stay, "leave the last current on (no exit frame)");

    CLI::App* loopExit = app.add_subcommand("loop-exit", "leave the loop test mode");

    CLI::App* alarm = app.add_subcommand("alarm", "read the alarm current, or set it to 3.9 or 20.8 mA");
    std::string alarmValue;
    alarm->add_option("MA", alarmValue, "3.9 or 20.8 to set it");

    CLI::App* saveConfig = app.add_subcommand("save-config", "read sensor, zero, span and alarm current into FILE");
    std::string saveFile;
    std::string tag;
    saveConfig->add_option("FILE", saveFile, "the configuration file to write")->required();
    saveConfig->add_option("--tag", tag, "a free text kept in the file, e.g. the serial number");

    CLI::App* loadConfig = app.add_subcommand("load-config", "write sensor, zero, span and alarm current from FILE");
    std::string loadFile;
    bool loadVerify = false;
    loadConfig->add_option("FILE", loadFile, "the configuration file to read")->required();
    loadConfig->add_flag("--verify", loadVerify, "read the configuration back and compare");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "veldrin-cli: %s\nSee: veldrin-cli --help\n", e.what());
        return cli::EXIT_USAGE;
    }

    cli::Context context;
    context.json = json;
    context.timeout = std::chrono::milliseconds(timeoutMs);
    if (!portName.empty()) {
        const auto number = cli::ParsePortName(portName);
        if (!number) {
            std::fprintf(stderr, "veldrin-cli: \"%s\" is no port name: COM1 ... COM255\n", portName.c_str());
            return cli::EXIT_USAGE;
        }
        context.port = *number;
    }

    cli::InstallInterruptHandler();
    const TraceSession trace;
    if (*ports) {
        return cli::ListPorts(context);
    }
    if (*readConfig) {
        return cli::ReadConfig(context);
    }
    if (*writeConfig) {
        return cli::WriteConfig(context, sensor, zero, span, verify);
    }
    if (*readPv) {
        return cli::ReadPv(context, count, std::chrono::milliseconds(intervalMs));
    }
    if (*correct) {
        return cli::Correct(context, delta);
    }
    if (*loopTest) {
        return cli::LoopTest(context, currents, hold, stay);
    }
    if (*loopExit) {
        return cli::LoopExit(context);
    }
    if (*alarm) {
        return cli::Alarm(context, alarm->count("MA") > 0 ? std::optional<std::string>(alarmValue) : std::nullopt);
    }
    if (*saveConfig) {
        return cli::SaveConfig(context, saveFile, tag);
    }
    return cli::LoadConfig(context, loadFile, loadVerify);
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole();
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // Out of memory, or a library's failure: said, never a crash.
        std::fprintf(stderr, "veldrin-cli: %s\n", e.what());
        return cli::EXIT_DEVICE;
    }
}
