// The program's command line:
//
//   VELDRIN [--record FILE.csv]
//
// --record records every PV shown from the start of the program to the CSV file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct CommandLine {
    std::filesystem::path recordPath;  // empty: no recording at start
    bool help = false;                 // --help: `message` is the usage
    std::string message;               // the usage, or why the arguments were refused
    bool ok = true;                    // false when the arguments were refused
};

// The arguments after the program's name, in UTF-8.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
