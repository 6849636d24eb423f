// The command line of transmitter-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/transmitter-sim/simulator.h"

namespace sim {

struct CommandLine {
    SimConfig config;      // everything but the log sink
    std::string log_file;  // empty: standard output
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    std::optional<CommandLine> command;  // empty when the arguments were bad
    std::string error;                   // why, naming the option
};

// `args` without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string HelpText();
// The program's name and version, one line.
std::string VersionText();

}  // namespace sim
