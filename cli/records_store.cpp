// Where a record command finds its records: the settings file, overridden by --local or --server; the
// store opened, and the server's password asked for when it wants one.
#include <fmt/format.h>

#include "cli/check_options.h"
#include "cli/keyboard.h"
#include "cli/messages.h"
#include "cli/password_prompt.h"
#include "cli/records_command.h"
#include "cli/stop_request.h"
#include "cli/table_output.h"
#include "config/config_file.h"
#include "records/settings.h"
#include "records/times.h"

namespace cli {

namespace {

// The settings, or the exit code of the error said.
std::optional<records::RecordsSettings> Settings(const Context& context, int& exit) {
    // `exit` is written only on failure, after the error was said; the callers then pass it on
    // through Failed without reporting again.
    try {
        return records::LoadRecordsSettings(records::SettingsPath());
    } catch (const records::StoreError& e) {
        exit = ReportStoreError(context, "the records' settings cannot be read", e);
        return std::nullopt;
    }
}

// A result with no store: callers know the failure by `exit`, and name and server keep their
// defaults.
OpenedRecords Failed(int exit) {
    OpenedRecords opened;
    opened.exit = exit;
    return opened;
}

// DefaultRecordsPath is called only when neither --local nor the settings name a file. It can
// throw StoreError where the platform has no default place, so a user who names a file isn't
// stopped by that.
std::filesystem::path LocalFile(const RecordsWhere& where, const records::RecordsSettings& settings) {
    if (where.local) {
        return PathFromUtf8(*where.local);
    }
    return settings.localFile.empty() ? DefaultRecordsPath() : settings.localFile;
}

// The laptop's file: --local, else the settings' file, else the default place.
OpenedRecords OpenLocal(const Context& context, const RecordsWhere& where, const records::RecordsSettings& settings) {
    // Finding the path and opening it have separate try blocks so that the message tells a missing
    // place from a file that can't be opened.
    std::filesystem::path file;
    try {
        file = LocalFile(where, settings);
    } catch (const records::StoreError& e) {
        return Failed(ReportStoreError(context, "the records have no place", e));
    }
    OpenedRecords opened;
    opened.name = PathText(file);
    try {
        opened.store = records::OpenSqliteStore(file);
    } catch (const records::StoreError& e) {
        return Failed(ReportStoreError(context, "the records cannot be opened", e));
    }
    return opened;
}

// Tries first without a password, since the driver may get one from its own password file or the
// DSN. Only NeedsPassword leads on to the prompt and a single second try; other errors end the
// command at once.
OpenedRecords OpenServer(const Context& context, const std::string& address) {
    OpenedRecords opened;
    opened.server = true;
    opened.name = address;
    records::ServerAddress server{address, {}};
    try {
        opened.store = records::OpenPlantStore(server);
        return opened;
    } catch (const records::StoreError& e) {
        if (e.Kind() != records::ErrorKind::NeedsPassword) {
            return Failed(ReportStoreError(context, "the plant's server cannot be opened", e));
        }
        // Input from a pipe or a script can't answer a prompt, so the command ends here with
        // EXIT_PASSWORD and says where else the driver can find the password.
        if (!InputIsTerminal()) {
            ReportError(context.json,
                        fmt::format("{} There is no terminal to ask for the password at: give it to the driver "
                                    "instead, in the PostgreSQL password file (~/.pgpass on Linux, "
                                    "%APPDATA%\\postgresql\\pgpass.conf on Windows) or in the DSN (see: man "
                                    "veldrin-cli).",
                                    e.what()),
                        EXIT_PASSWORD);
            return Failed(EXIT_PASSWORD);
        }
    }
    std::optional<std::string> password = AskPassword(fmt::format("Password for {}: ", address));
    if (!password) {
        // No password can also mean that the user stopped the program at the prompt. The stop's
        // own exit code is returned then, with no message about a password.
        if (StopRequested()) {
            return Failed(StopExitCode());
        }
        ReportError(context.json, "no password was given: nothing was done.", EXIT_PASSWORD);
        return Failed(EXIT_PASSWORD);
    }
    server.password = std::move(*password);
    Forget(*password);
    try {
        opened.store = records::OpenPlantStore(server);
    } catch (const records::StoreError& e) {
        // Cleared before the error is told, so that both returns below leave after it.
        Forget(server.password);
        // The same kind as on the first try, but now a password was sent, so it means a refusal.
        // There is no third try; the user runs the command again.
        if (e.Kind() == records::ErrorKind::NeedsPassword) {
            ReportError(context.json, fmt::format("the server refused the password: {}", e.what()), EXIT_PASSWORD);
            return Failed(EXIT_PASSWORD);
        }
        return Failed(ReportStoreError(context, "the plant's server cannot be opened", e));
    }
    // Cleared only after OpenPlantStore has returned, since the call reads it from `server`.
    Forget(server.password);
    return opened;
}

}  // namespace

// The same choice as LocalFile without a command line. Nothing is caught or reported here: a
// StoreError from the settings or from the default place reaches the caller.
std::filesystem::path LocalRecordsPath() {
    const records::RecordsSettings settings = records::LoadRecordsSettings(records::SettingsPath());
    return settings.localFile.empty() ? DefaultRecordsPath() : settings.localFile;
}

std::string PathText(const std::filesystem::path& path) {
    // u8string gives UTF-8 on every platform, while string() on Windows gives the system's code
    // page. Its char8_t characters don't convert to std::string, hence the copy by iterators.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

int ExitCodeOf(const records::StoreError& error) {
    // The kinds are listed without a default, so that a compiler warning can point here when a new
    // kind is added. Those that break out share EXIT_RECORD.
    switch (error.Kind()) {
        case records::ErrorKind::Unreachable:
            return EXIT_UNREACHABLE;
        case records::ErrorKind::NeedsPassword:
            return EXIT_PASSWORD;
        case records::ErrorKind::NotOurDatabase:
        case records::ErrorKind::NewerSchema:
        case records::ErrorKind::Busy:
        case records::ErrorKind::Refused:
        case records::ErrorKind::Damaged:
        case records::ErrorKind::Io:
            break;
    }
    return EXIT_RECORD;
}

int ReportStoreError(const Context& context, const std::string& what, const records::StoreError& error) {
    const int code = ExitCodeOf(error);
    ReportError(context.json, fmt::format("{}: {}", what, error.what()), code);
    return code;
}

OpenedRecords OpenRecords(const Context& context, const RecordsWhere& where) {
    // Refused here and not in the helpers, because sync needs both places and opens each through
    // its own function. The check comes before the settings are read.
    if (where.local && where.server) {
        ReportError(context.json, "give --local FILE or --server ADDRESS, not both (records sync takes both).",
                    EXIT_USAGE);
        return Failed(EXIT_USAGE);
    }
    int exit = EXIT_DONE;
    const auto settings = Settings(context, exit);
    if (!settings) {
        return Failed(exit);
    }
    // The command line wins over the settings: with readFromServer set, `--local FILE` still opens
    // the file, and `--server ADDRESS` opens the server even when the settings say local.
    if (where.server || (!where.local && settings->readFromServer)) {
        return OpenServer(context, where.server ? *where.server : settings->server);
    }
    return OpenLocal(context, where, *settings);
}

// Looks at neither where.server nor readFromServer, so it opens the file even when lists are read
// from the server.
OpenedRecords OpenLocalRecords(const Context& context, const RecordsWhere& where) {
    int exit = EXIT_DONE;
    const auto settings = Settings(context, exit);
    if (!settings) {
        return Failed(exit);
    }
    return OpenLocal(context, where, *settings);
}

OpenedRecords OpenServerRecords(const Context& context, const RecordsWhere& where) {
    int exit = EXIT_DONE;
    const auto settings = Settings(context, exit);
    if (!settings) {
        return Failed(exit);
    }
    // A --server given empty doesn't fall back to the settings' address; it ends in the usage
    // error below.
    const std::string address = where.server ? *where.server : settings->server;
    if (address.empty()) {
        ReportError(context.json,
                    "no server is named: give --server ADDRESS, or set it once with: veldrin-cli records settings "
                    "set --server ADDRESS",
                    EXIT_USAGE);
        return Failed(EXIT_USAGE);
    }
    return OpenServer(context, address);
}

std::string LocalToday() {
    // Relies on LocalTimeNow starting with the date: 4 + 1 + 2 + 1 + 2 = 10 characters.
    return records::LocalTimeNow().substr(0, 10);  // YYYY-MM-DD of the local time
}

void PrintTable(const Context& context, const Table& table, const std::string& empty) {
    if (table.Empty()) {
        ReportNote(context.json, empty);
        return;
    }
    for (const std::string& line : table.Lines()) {
        PrintLine(context.json, line);
        // Asked after each line, so a long table ends soon after a stop request; the line already
        // begun is printed whole.
        if (StopRequested()) {
            return;
        }
    }
}

}  // namespace cli
