// The program's command line:
//
//   VELDRIN [--record FILE.csv]
//   VELDRIN --help | --version
//
// --record records every PV shown from the start of the program to the CSV file. "/?", as Windows
// programs take it, asks for the help as well.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The exit code of a program whose arguments were refused (as veldrin-cli's usage errors).
inline constexpr int EXIT_REFUSED_ARGUMENTS = 2;

struct CommandLine {
    std::filesystem::path recordPath;  // empty: no recording at start
    bool help = false;                 // --help: `message` is the usage
    bool version = false;              // --version: `message` is the program's name and version
    std::string message;               // the usage, the version, or why the arguments were refused
    bool ok = true;                    // false when the arguments were refused

    // The program ends here, with `message` and ExitCode(), instead of opening its window.
    bool EndsHere() const { return help || version || !ok; }
    int ExitCode() const { return ok ? 0 : EXIT_REFUSED_ARGUMENTS; }
};

// The program's version ("2.0.1.1"), as --version prints it and a check job records it.
const char* ProgramVersion();

// The arguments after the program's name, in UTF-8.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
