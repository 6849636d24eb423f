/*
 * Turns the program's arguments into a CommandLine value without printing or ending anything
 * itself. Help, version and a refusal come back as flags with a message, and the caller decides
 * what to do with them.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

const char* ProgramVersion() {
    return VELDRIN_VERSION;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    CLI::App app{"Set-up and test of smart temperature transmitters.", "VELDRIN"};
    std::string record;
    app.add_option("--record", record, "Record every PV shown to this CSV file, from the start")->type_name("FILE.csv");
    app.set_version_flag("--version", "VELDRIN " VELDRIN_VERSION, "Print the program's name and version and exit");
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    std::replace(reversed.begin(), reversed.end(), std::string("/?"), std::string("--help"));
    try {
        // CLI11 reports help and version by throwing too. Both types derive from ParseError, so
        // its handler must stay last or it would turn them into refusals.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.help = true;
        result.message = app.help();
        return result;
    } catch (const CLI::CallForVersion& version) {
        result.version = true;
        result.message = std::string(version.what()) + "\n";
        return result;
    } catch (const CLI::ParseError& error) {
        result.ok = false;
        result.message = std::string(error.what()) + "\n" + app.help();
        return result;
    }
    if (!record.empty()) {
        // Through u8string the path reads the bytes as UTF-8, not in the system's code page.
        result.recordPath = std::filesystem::path(std::u8string(record.begin(), record.end()));
    }
    return result;
}
