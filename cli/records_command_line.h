// The record commands on veldrin-cli's command line: records, standards and instruments with their
// subcommands and options (CLI11), and which of them runs.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/records_command.h"

namespace cli {

class RecordCommandLine {
public:
    // Adds the commands to the program's command line; the values land in this object, which must
    // outlive the parse.
    explicit RecordCommandLine(CLI::App& app);
    RecordCommandLine(const RecordCommandLine&) = delete;
    RecordCommandLine& operator=(const RecordCommandLine&) = delete;

    // Runs the record command that was given; nothing when it was another command.
    std::optional<int> Run(const Context& context);

private:
    CLI::App* Leaf(CLI::App* parent, const std::string& name, const std::string& description, bool where);
    [[nodiscard]] RecordsWhere Where(const CLI::App* leaf) const;
    static std::optional<std::string> Given(const CLI::App* leaf, const char* name, const std::string& value);

    std::string local_;
    std::string server_;

    CLI::App* list_ = nullptr;
    CLI::App* show_ = nullptr;
    CLI::App* due_ = nullptr;
    CLI::App* export_ = nullptr;
    CLI::App* sync_ = nullptr;
    CLI::App* settingsShow_ = nullptr;
    CLI::App* settingsSet_ = nullptr;
    CLI::App* standardsList_ = nullptr;
    CLI::App* standardsAdd_ = nullptr;
    CLI::App* instrumentsList_ = nullptr;
    CLI::App* instrumentsSet_ = nullptr;

    RecordsListOptions listOptions_{};
    RecordsShowOptions showOptions_{};
    std::string pdf_;
    std::string revision_;
    RecordsDueOptions dueOptions_{};
    RecordsExportOptions exportOptions_{};
    std::string csv_;
    std::string settingsLocal_;
    std::string settingsServer_;
    std::string settingsReadFrom_;
    StandardAddOptions standardOptions_{};
    std::string instrumentsText_;
    InstrumentSetOptions instrumentOptions_{};
    std::string description_;
    std::string location_;
    std::string interval_;
    std::string tolerance_;
};

}  // namespace cli
