// The record commands of veldrin-cli: the jobs (records list|show|due|export|sync), the register's
// reference standards and instruments, and where the records are (records settings). Each returns the
// process's exit code (cli/exit_codes.h); output as the other commands print it, a table by default
// and one JSON object a line with --json.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "records/store.h"

namespace cli {

// Where the records are for one command: the settings file's, or what the command line gives instead.
struct RecordsWhere {
    std::optional<std::string> local;   // --local FILE
    std::optional<std::string> server;  // --server ADDRESS
};

struct RecordsListOptions {
    std::string tag;
    std::string text;
    std::string limit;  // as given; empty: all
};

struct RecordsShowOptions {
    std::string key;  // the job's UUID or certificate number
    std::optional<std::string> pdf;
    std::optional<std::string> revision;  // with --pdf: which one (its number or UUID); default the latest
};

struct RecordsDueOptions {
    std::string within = "30";  // days
    bool all = false;
    std::string text;
};

struct RecordsExportOptions {
    std::optional<std::string> csv;  // a file, or "-" for standard output
    std::string tag;
    std::string text;
};

struct StandardAddOptions {
    std::string identifier;
    std::string description;
    std::string serial;
    std::string calibrated;
    std::string due;
    std::string uncertainty;
    std::string reason;
};

// set changes only the fields given.
struct InstrumentSetOptions {
    std::string tag;
    std::optional<std::string> description;
    std::optional<std::string> location;
    std::optional<std::string> interval;
    std::optional<std::string> tolerance;
    std::string reason;
};

struct SettingsSetOptions {
    std::optional<std::string> local;
    std::optional<std::string> server;
    std::optional<std::string> readFrom;
};

int RecordsList(const Context& context, const RecordsWhere& where, const RecordsListOptions& options);
int RecordsShow(const Context& context, const RecordsWhere& where, const RecordsShowOptions& options);
int RecordsDue(const Context& context, const RecordsWhere& where, const RecordsDueOptions& options);
int RecordsExport(const Context& context, const RecordsWhere& where, const RecordsExportOptions& options);
int RecordsSync(const Context& context, const RecordsWhere& where);
int RecordsSettingsShow(const Context& context);
int RecordsSettingsSet(const Context& context, const SettingsSetOptions& options);

int StandardsList(const Context& context, const RecordsWhere& where);
int StandardsAdd(const Context& context, const RecordsWhere& where, const StandardAddOptions& options);
int InstrumentsList(const Context& context, const RecordsWhere& where, const std::string& text);
int InstrumentsSet(const Context& context, const RecordsWhere& where, const InstrumentSetOptions& options);

// --- What the commands share (cli/records_store.cpp) ---

// The store a command reads and writes, opened as the settings and the command line say; on a failure
// the error is said and `exit` holds its code.
struct OpenedRecords {
    std::unique_ptr<records::Store> store;
    std::string name;  // the file, or the server's address (never a password)
    bool server = false;
    int exit = EXIT_DONE;
};

// For reading and the register: --local or --server, else the settings' choice.
OpenedRecords OpenRecords(const Context& context, const RecordsWhere& where);
// The laptop's file: --local, else the settings', else the default.
OpenedRecords OpenLocalRecords(const Context& context, const RecordsWhere& where);
// The server: --server, else the settings'. A server that asks for a password gets it asked for at
// the terminal (no echo) and is tried once more.
OpenedRecords OpenServerRecords(const Context& context, const RecordsWhere& where);

// A store's error as the exit code it ends the command with.
int ExitCodeOf(const records::StoreError& error);
// Says the store's error ("what: reason") and returns its exit code.
int ReportStoreError(const Context& context, const std::string& what, const records::StoreError& error);

// Today's date in local time, YYYY-MM-DD.
std::string LocalToday();

// Prints a table, or the note `empty` when it has no rows.
class Table;
void PrintTable(const Context& context, const Table& table, const std::string& empty);

// A path as UTF-8 for a message.
std::string PathText(const std::filesystem::path& path);

}  // namespace cli
