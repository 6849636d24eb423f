/*
 * Builds the CLI11 tree for records, standards and instruments, then turns what was parsed into
 * one call of a command function. The constructor binds each option to a member string or flag, so
 * the parse writes straight into this object. Run comes after the parse: it tests the leaves one
 * by one, and the first that was parsed gets its options and decides the exit code. Options whose
 * absence matters are parsed into plain strings, and Given makes them optionals by asking the leaf
 * whether the option was on the command line.
 */
#include "cli/records_command_line.h"

namespace cli {

// Adds one runnable subcommand. With `where` set it also gets --local and --server, and all such
// leaves write to the same two strings, local_ and server_. The strings alone don't tell which
// leaf was given them or whether they were given at all, so Where asks the leaf itself. The
// returned pointer belongs to the parent app and is valid only as long as that app lives.
CLI::App* RecordCommandLine::Leaf(CLI::App* parent, const std::string& name, const std::string& description,
                                  bool where) {
    CLI::App* leaf = parent->add_subcommand(name, description);
    if (where) {
        leaf->add_option("--local", local_, "the laptop's record file, instead of the settings' (and read from it)");
        leaf->add_option("--server", server_,
                         "the plant's server, instead of the settings': an ODBC connection string, DSN=NAME, or "
                         "postgresql://USER@HOST:PORT/DB?sslmode=...");
    }
    return leaf;
}

// The bindings hold references to this object's members, which is why the class can't be copied.
// Values are bound as text with no validator: `--within abc` passes the parse and reaches
// RecordsDue as the string "abc".
RecordCommandLine::RecordCommandLine(CLI::App& app) {
    CLI::App* records = app.add_subcommand(
        "records", "the record of check jobs: list, show, due, export, sync, settings (see: records --help)");
    // Exactly one subcommand must follow, so a bare `records` is a parse error and never reaches
    // Run.
    records->require_subcommand(1);

    list_ = Leaf(records, "list", "the jobs, newest first", true);
    list_->add_option("--tag", listOptions_.tag, "only this tag's jobs");
    list_->add_option("--text", listOptions_.text,
                      "a part of the tag, certificate number, description, location or technician");
    list_->add_option("--limit", listOptions_.limit, "at most this many");

    show_ = Leaf(records, "show", "a job whole: its points, certificates and audit trail", true);
    // No leading dashes, so this is a positional argument; a missing one fails the parse.
    show_->add_option("JOB", showOptions_.key, "the job's UUID or certificate number")->required();
    // Bound to pdf_ and not to showOptions_.pdf, which is filled in Run once it is known whether
    // the option was given.
    show_->add_option("--pdf", pdf_, "write the certificate to FILE, checked against its SHA-256");
    show_->add_option("--revision", revision_, "with --pdf: the revision's number or UUID (default: the latest)");

    due_ = Leaf(records, "due", "the instruments due or overdue, with their last check", true);
    // The default shown in the help is read from the bound member at this moment, so `within` must
    // already hold its "30".
    due_->add_option("--within", dueOptions_.within, "due within this many days (0 to 3650)")->capture_default_str();
    due_->add_flag("--all", dueOptions_.all, "every instrument of the register, due or not");
    due_->add_option("--text", dueOptions_.text, "a part of the tag, description or location");

    export_ = Leaf(records, "export", "every job: JSON lines, or with --csv one line a job for a spreadsheet", true);
    export_->add_option("--csv", csv_, "write CSV to FILE, or to standard output with -");
    export_->add_option("--tag", exportOptions_.tag, "only this tag's jobs");
    export_->add_option("--text", exportOptions_.text, "only jobs that hold this text");

    sync_ = Leaf(records, "sync", "push the laptop's jobs to the plant's server, pull the register", true);

    // The settings leaves are added without Leaf: here --local and --server are values to store,
    // not the place to read from, and they have their own strings.
    CLI::App* settings = records->add_subcommand("settings", "where the records are: show, set");
    settings->require_subcommand(1);
    settingsShow_ = settings->add_subcommand("show", "the settings and their file");
    settingsSet_ = settings->add_subcommand("set", "change the settings given, keep the others");
    // An empty value is a real value here: it goes back to the default, while leaving the option
    // out keeps the stored one.
    settingsSet_->add_option("--local", settingsLocal_, "the laptop's record file (\"\": the default)");
    settingsSet_->add_option("--server", settingsServer_,
                             "the plant's server: an ODBC connection string, DSN=NAME, or "
                             "postgresql://USER@HOST:PORT/DB?sslmode=... (never with a password; \"\": none)");
    settingsSet_->add_option("--read-from", settingsReadFrom_,
                             "where lists and the register are read: local or server");

    // Hangs on the program's app, beside records and not under it: the command is `standards
    // list`.
    CLI::App* standards = app.add_subcommand("standards", "the register's reference standards: list, add");
    standards->require_subcommand(1);
    standardsList_ = Leaf(standards, "list", "every reference standard, expired ones marked", true);
    standardsAdd_ = Leaf(standards, "add", "add a standard, or a new calibration of one", true);
    standardsAdd_->add_option("--id", standardOptions_.identifier, "its identifier, e.g. DB-07")->required();
    standardsAdd_->add_option("--description", standardOptions_.description, "what it is");
    standardsAdd_->add_option("--serial", standardOptions_.serial, "its serial number");
    standardsAdd_->add_option("--calibrated", standardOptions_.calibrated, "its calibration date, YYYY-MM-DD")
        ->required();
    standardsAdd_->add_option("--due", standardOptions_.due, "its calibration due date, YYYY-MM-DD")->required();
    standardsAdd_
        ->add_option("--uncertainty", standardOptions_.uncertainty, "as its certificate says, e.g. \"±0.05 °C (k=2)\"")
        ->required();
    standardsAdd_->add_option("--reason", standardOptions_.reason, "why, for the audit trail");

    CLI::App* instruments = app.add_subcommand("instruments", "the register's instruments: list, set");
    instruments->require_subcommand(1);
    instrumentsList_ = Leaf(instruments, "list", "every instrument of the register", true);
    instrumentsList_->add_option("--text", instrumentsText_, "a part of the tag, description or location");
    instrumentsSet_ = Leaf(instruments, "set", "add an instrument, or change the fields given", true);
    instrumentsSet_->add_option("TAG", instrumentOptions_.tag, "the instrument's tag, e.g. TT-101")->required();
    // This and the next three options go through plain strings, so that a field left out stays
    // unset and is not overwritten with an empty one.
    instrumentsSet_->add_option("--description", description_, "what it measures");
    instrumentsSet_->add_option("--location", location_, "where it is installed");
    instrumentsSet_->add_option("--interval", interval_, "months a passing check holds (1 to 120)");
    instrumentsSet_->add_option("--tolerance", tolerance_, "its checks' tolerance: 0.5% (of span) or 0.25C");
    instrumentsSet_->add_option("--reason", instrumentOptions_.reason, "why, for the audit trail");
}

// Tells an option left out from one given empty: `--server ""` yields an optional holding "", no
// --server yields nullopt. CLI11's count throws when the leaf has no option of that name, so
// `name` must be one that was added to this very leaf.
std::optional<std::string> RecordCommandLine::Given(const CLI::App* leaf, const char* name, const std::string& value) {
    return leaf->count(name) > 0 ? std::optional<std::string>(value) : std::nullopt;
}

// Only for leaves made with `where` true; on others the lookup in Given throws. The values follow
// the field order of RecordsWhere, local before server.
RecordsWhere RecordCommandLine::Where(const CLI::App* leaf) const {
    return RecordsWhere{Given(leaf, "--local", local_), Given(leaf, "--server", server_)};
}

std::optional<int> RecordCommandLine::Run(const Context& context) {
    // A CLI::App converts to true when it was parsed, so each test asks whether this subcommand
    // was on the command line.
    if (*list_) {
        return RecordsList(context, Where(list_), listOptions_);
    }
    if (*show_) {
        showOptions_.pdf = Given(show_, "--pdf", pdf_);
        showOptions_.revision = Given(show_, "--revision", revision_);
        return RecordsShow(context, Where(show_), showOptions_);
    }
    if (*due_) {
        return RecordsDue(context, Where(due_), dueOptions_);
    }
    if (*export_) {
        exportOptions_.csv = Given(export_, "--csv", csv_);
        return RecordsExport(context, Where(export_), exportOptions_);
    }
    if (*sync_) {
        return RecordsSync(context, Where(sync_));
    }
    if (*settingsShow_) {
        return RecordsSettingsShow(context);
    }
    if (*settingsSet_) {
        // Positional initialisation: the order must match local, server, readFrom in
        // SettingsSetOptions. All three have the same type, so a swap would still compile.
        return RecordsSettingsSet(context, SettingsSetOptions{Given(settingsSet_, "--local", settingsLocal_),
                                                              Given(settingsSet_, "--server", settingsServer_),
                                                              Given(settingsSet_, "--read-from", settingsReadFrom_)});
    }
    if (*standardsList_) {
        return StandardsList(context, Where(standardsList_));
    }
    if (*standardsAdd_) {
        return StandardsAdd(context, Where(standardsAdd_), standardOptions_);
    }
    if (*instrumentsList_) {
        return InstrumentsList(context, Where(instrumentsList_), instrumentsText_);
    }
    if (*instrumentsSet_) {
        instrumentOptions_.description = Given(instrumentsSet_, "--description", description_);
        instrumentOptions_.location = Given(instrumentsSet_, "--location", location_);
        instrumentOptions_.interval = Given(instrumentsSet_, "--interval", interval_);
        instrumentOptions_.tolerance = Given(instrumentsSet_, "--tolerance", tolerance_);
        return InstrumentsSet(context, Where(instrumentsSet_), instrumentOptions_);
    }
    // No leaf of this object was parsed; the caller goes on to its other commands.
    return std::nullopt;
}

}  // namespace cli
