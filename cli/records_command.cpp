// veldrin-cli records: the jobs (list, show, due, export), the laptop's jobs to the plant's server
// (sync), and where the records are (settings).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <span>
#include <system_error>

#include "check/decimal.h"
#include "cli/console.h"
#include "cli/csv.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/records_command.h"
#include "cli/stop_request.h"
#include "cli/table_output.h"
#include "config/config_file.h"
#include "platform/files/atomic_file.h"
#include "records/job_json.h"
#include "records/names.h"
#include "records/settings.h"
#include "records/sha256.h"
#include "records/sync.h"

namespace cli {

namespace {

// Both bounds fit an int, which the casts into the queries below rely on. A higher bound has to
// keep to that.
constexpr std::uint64_t kMaxLimit = 1000000;
constexpr std::uint64_t kMaxWithinDays = 3650;

// Returns the code it reported, so that a command can refuse and end in one statement.
int Usage(const Context& context, const std::string& message) {
    ReportError(context.json, message, EXIT_USAGE);
    return EXIT_USAGE;
}

// The stored name of a verdict, for JSON and CSV that programs read. The tables for people use
// check::VerdictText instead.
std::string VerdictName(check::Verdict verdict) {
    return std::string(records::NameOf(verdict));
}

// The date of an ISO time, for a column.
std::string DateOf(const std::string& time) {
    // The first ten characters are the YYYY-MM-DD part. Position 0 is valid for an empty text too,
    // so a short or empty time comes back as it is and nothing throws.
    return time.substr(0, 10);
}

// One line of records list --json. The keys are what scripts rely on, and the CSV export uses the
// same names in its header, so a renamed key has to change in both.
Json SummaryJson(const records::JobSummary& job) {
    return Json{{"uuid", job.uuid},
                {"certificate_number", job.certificateNumber},
                {"tag", job.tag},
                {"description", job.description},
                {"location", job.location},
                {"technician", job.technician},
                {"start_time", job.startTime},
                {"end_time", job.endTime},
                {"verdict", VerdictName(job.verdict)},
                {"revisions", job.revisions}};
}

// An audit entry as it appears in the "audit" array of records show --json. The text output shows
// fewer columns: it leaves out the UUIDs and the program's version.
Json AuditJson(const records::AuditEntry& entry) {
    return Json{{"uuid", entry.uuid},        {"at", entry.at},
                {"who", entry.who},          {"os_user", entry.osUser},
                {"station", entry.station},  {"action", entry.action},
                {"job_uuid", entry.jobUuid}, {"revision_uuid", entry.revisionUuid},
                {"reason", entry.reason},    {"program_version", entry.programVersion}};
}

// Label and value lines, the values lined up.
void PrintFields(const Context& context, const std::vector<std::pair<std::string, std::string>>& fields) {
    // Measured in display columns, not bytes, so that a label with letters outside ASCII still
    // lines up.
    std::size_t width = 0;
    for (const auto& [label, value] : fields) {
        width = std::max(width, DisplayWidth(label));
    }
    for (const auto& [label, value] : fields) {
        // A text of several lines keeps its lines, each under the first.
        std::string shown;
        // Cuts the value at its line ends. "PASS\n- x" gives "PASS" from 0 to 4, then "- x" from
        // 5, where no further line end is found and the loop stops. An empty value still passes
        // once and prints its label alone.
        std::size_t at = 0;
        while (true) {
            const std::size_t end = value.find('\n', at);
            const std::string part = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // Further lines are indented by width + 2: the widest label, the colon and one space.
            // With "certificate" as the widest label, 11 columns, they start after 13 columns.
            shown += (at == 0 ? "" : "\n" + std::string(width + 2, ' ')) + CellText(part, 1000);
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        // The padding brings each value to the same column: for "tag" and a width of 11 it is 3 +
        // 1 + 9 = 13 columns, the indent used for further lines above.
        PrintLine(context.json, label + ":" + std::string(width - DisplayWidth(label) + 1, ' ') + shown);
    }
}

// An empty table still gets its title, with "(none)" below, so that a reader can tell nothing
// recorded from a section left out. A caller that wants no such section tests for emptiness
// itself.
void PrintSection(const Context& context, const std::string& title, const Table& table) {
    PrintLine(context.json, "");
    PrintLine(context.json, title);
    if (table.Empty()) {
        PrintLine(context.json, "  (none)");
        return;
    }
    for (const std::string& line : table.Lines()) {
        PrintLine(context.json, "  " + line);
    }
}

// Used for the as found and the as left points alike, so both sections keep the same columns and
// decimals.
Table PointsTable(const std::vector<check::PointResult>& points) {
    Table table({"POINT °C", "DIRECTION", "REFERENCE °C", "READING °C", "ERROR °C", "ERROR %", "RESULT"});
    for (const check::PointResult& p : points) {
        const bool skipped = p.status == check::PointStatus::Skipped;
        // A skipped point has no measured values, so its numbers become "-" instead of a figure
        // that looks like a reading. The nominal point and the direction stay, as they come from
        // the plan. Only the errors carry a sign.
        const auto value = [&](double number, int decimals, bool sign) {
            return skipped ? std::string("-")
                           : (sign ? check::FormatSigned(number, decimals) : check::FormatFixed(number, decimals));
        };
        table.Add({check::FormatFixed(p.point.nominalC, check::DECIMALS_C),
                   std::string(records::NameOf(p.point.direction)), value(p.referenceC, check::DECIMALS_C, false),
                   value(p.readingC, check::DECIMALS_C, false), value(p.errorC, check::DECIMALS_C, true),
                   value(p.errorPercentOfSpan, check::DECIMALS_PERCENT, true),
                   std::string(records::NameOf(p.status)) + (p.early ? " (early)" : "")});
    }
    return table;
}

// The revision --revision names (its number or UUID), or the latest.
const records::Revision* ChosenRevision(const records::JobRecord& record, const std::optional<std::string>& chosen) {
    // The result points into record, so the record has to outlive its use. Null stands both for a
    // job without revisions and for a choice that matches none.
    if (record.revisions.empty()) {
        return nullptr;
    }
    if (!chosen) {
        // The last element is taken as the latest, which holds as long as the revisions are kept
        // in ascending order.
        return &record.revisions.back();
    }
    for (const records::Revision& revision : record.revisions) {
        // The number is compared as text: "2" finds revision 2, while "02" finds nothing. The same
        // argument can be a UUID, so it is not parsed as a number first.
        if (revision.uuid == *chosen || std::to_string(revision.number) == *chosen) {
            return &revision;
        }
    }
    return nullptr;
}

int WritePdf(const Context& context, records::Store& store, const records::JobRecord& record,
             const RecordsShowOptions& options) {
    // The order matters: the revision is chosen, an existing file is refused, the bytes are read
    // and compared with their SHA-256, and only then is a folder made or a file written. A refusal
    // up to that point leaves the disk as it was.
    const records::Revision* revision = ChosenRevision(record, options.revision);
    if (revision == nullptr) {
        ReportError(context.json,
                    fmt::format("job {} has no revision {} (it has {}).", record.job.certificateNumber,
                                options.revision.value_or(""), record.revisions.size()),
                    EXIT_NOT_FOUND);
        return EXIT_NOT_FOUND;
    }
    // The caller has made sure that --pdf was given; without it this would read an empty optional.
    const std::filesystem::path file = PathFromUtf8(*options.pdf);
    std::error_code probe;
    // This form of exists does not throw. A path that cannot be examined counts as not there, and
    // the write further down reports what is wrong with it.
    if (std::filesystem::exists(file, probe)) {
        return Usage(context, fmt::format("--pdf {}: the file exists, and a certificate is never written over another.",
                                          *options.pdf));
    }
    std::optional<std::vector<std::uint8_t>> pdf;
    try {
        pdf = store.ReadPdf(revision->uuid);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the certificate cannot be read", e);
    }
    // The store checks the bytes against their SHA-256; checked here again against the revision as
    // listed, so that what is written is the certificate shown, whatever the store.
    if (!pdf || records::Sha256Hex(*pdf) != revision->pdfSha256) {
        ReportError(context.json,
                    fmt::format("revision {} of {}: the certificate's bytes do not match its SHA-256 {}; nothing was "
                                "written.",
                                revision->number, record.job.certificateNumber, revision->pdfSha256),
                    EXIT_RECORD);
        return EXIT_RECORD;
    }
    std::error_code error;
    // A bare file name such as a.pdf has no parent path, and create_directories would fail on an
    // empty one.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
    }
    // Runs only when the folder step left no error, so that the first failure is the one reported
    // below.
    if (!error) {
        // The view covers the bytes in place without a copy, so pdf has to stay alive and
        // unchanged until the call is over.
        error =
            files::WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(pdf->data()), pdf->size()));
    }
    if (error) {
        ReportError(context.json, fmt::format("{} cannot be written: {}", *options.pdf, files::ErrorText(error)),
                    EXIT_FILE);
        return EXIT_FILE;
    }
    // The SHA-256 shown is the one listed with the revision; the comparison above has established
    // that the bytes written have it.
    PrintResult(context.json,
                fmt::format("revision {} of {} written to {} (SHA-256 {})", revision->number,
                            record.job.certificateNumber, *options.pdf, revision->pdfSha256),
                Json{{"event", "certificate"},
                     {"file", *options.pdf},
                     {"certificate_number", record.job.certificateNumber},
                     {"revision", revision->number},
                     {"revision_uuid", revision->uuid},
                     {"pdf_sha256", revision->pdfSha256},
                     {"pdf_size", revision->pdfSize}});
    return EXIT_DONE;
}

// The text form of one job: fields first, then the tables. Fields that may be absent, such as the
// ambient temperature, the correction or the notes, are added only when the record holds them, so
// a missing line means that nothing was recorded.
void ShowRecord(const Context& context, const records::JobRecord& record,
                const std::vector<records::AuditEntry>& audit) {
    const check::CheckJob& job = record.job;
    const check::CheckResults& r = job.results;
    std::string verdict(check::VerdictText(r.verdict.verdict));
    // Each reason becomes a line of its own within one value. PrintFields splits at these line
    // ends and puts the reasons under the verdict.
    for (const std::string& reason : r.verdict.reasons) {
        verdict += "\n- " + reason;
    }
    std::vector<std::pair<std::string, std::string>> fields = {
        {"certificate", job.certificateNumber},
        {"job", job.uuid},
        {"tag", job.tag},
        {"description", job.description},
        {"location", job.location},
        {"technician", job.technician},
        {"standard", fmt::format("{}{}, calibration due {}", job.standard.identifier,
                                 job.standard.serialNumber.empty() ? "" : " (" + job.standard.serialNumber + ")",
                                 job.standard.calibrationDue)},
    };
    if (!job.expiredStandardReason.empty()) {
        fields.emplace_back("expired standard used", job.expiredStandardReason);
    }
    if (job.ambientC) {
        fields.emplace_back("ambient", check::FormatFixed(*job.ambientC, 1) + " °C");
    }
    fields.emplace_back("tolerance", check::DescribeTolerance(r.plan.tolerance));
    fields.emplace_back("started", job.startTime);
    fields.emplace_back("ended", job.endTime);
    // The correction is held in tenths of a degree: -3 is shown as -0.3 °C. Dividing by 10.0
    // instead of 10 keeps the fraction.
    if (r.correctionSentTenths) {
        fields.emplace_back("correction sent", check::FormatSigned(*r.correctionSentTenths / 10.0, 1) + " °C");
    }
    fields.emplace_back("verdict", verdict);
    if (!job.notes.empty()) {
        fields.emplace_back("notes", job.notes);
    }
    PrintFields(context, fields);
    // As found is printed even when empty, with "(none)". As left and the loop check depend on how
    // the check went and are left out when they have no points.
    PrintSection(context, "as found", PointsTable(r.asFound));
    if (!r.asLeft.empty()) {
        PrintSection(context, "as left", PointsTable(r.asLeft));
    }
    if (!r.loop.empty()) {
        Table loop({"CURRENT mA", "EXPECTED", "SHOWN", "ERROR %", "RESULT"});
        for (const check::LoopPointResult& p : r.loop) {
            const bool skipped = p.status == check::PointStatus::Skipped;
            // The unit belongs to the point, not to the table: expected and shown are in mA when a
            // meter was read and in °C when a temperature was. The decimals follow the unit, while
            // the first column is in mA for both.
            const int decimals = p.unit == check::LoopUnit::Milliampere ? check::DECIMALS_MA : check::DECIMALS_C;
            const std::string unit = p.unit == check::LoopUnit::Milliampere ? " mA" : " °C";
            loop.Add({check::FormatFixed(p.currentMa, check::DECIMALS_MA),
                      check::FormatFixed(p.expected, decimals) + unit,
                      skipped ? "-" : check::FormatFixed(p.shown, decimals) + unit,
                      skipped ? "-" : check::FormatSigned(p.errorPercentOfSpan, check::DECIMALS_PERCENT),
                      std::string(records::NameOf(p.status))});
        }
        PrintSection(context, "loop check", loop);
    }
    // All revisions are listed, each with its hash and UUID. The number or the UUID from this
    // table is what --revision takes.
    Table revisions({"REV", "ISSUED", "BY", "REASON", "SHA-256", "BYTES", "UUID"});
    for (const records::Revision& revision : record.revisions) {
        revisions.Add({std::to_string(revision.number), revision.issuedAt, revision.issuedBy, revision.reason,
                       revision.pdfSha256, std::to_string(revision.pdfSize), revision.uuid});
    }
    PrintSection(context, "certificates", revisions);
    Table trail({"AT", "WHO", "USER", "STATION", "ACTION", "REASON"});
    for (const records::AuditEntry& entry : audit) {
        trail.Add({entry.at, entry.who, entry.osUser, entry.station, entry.action, entry.reason});
    }
    PrintSection(context, "audit trail", trail);
}

// The CSV's file, or standard output for "-".
int WriteCsv(const Context& context, const std::string& target, const std::string& text) {
    // On standard output the text goes out without a byte order mark, which a program reading the
    // pipe would find at the start of its first column name.
    if (target == "-") {
        std::string reason;
        switch (WriteText(Stream::Out, text, reason)) {
            case WriteResult::Written:
                return EXIT_DONE;
            // The reader has gone, for example a pager that was closed. That gets its own exit
            // code and no message.
            case WriteResult::Closed:
                return EXIT_OUTPUT_CLOSED;
            case WriteResult::Failed:
                ReportError(context.json, "standard output cannot be written: " + reason, EXIT_FILE);
                return EXIT_FILE;
        }
    }
    const std::filesystem::path file = PathFromUtf8(target);
    std::error_code error;
    // A target without a folder skips this step, since there is nothing to create and an empty
    // path would count as an error.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
    }
    if (!error) {
        // A spreadsheet takes a file as UTF-8 by its byte order mark; without it Excel reads the
        // system's code page and "Zoë" comes out as "ZoÃ«".
        error = files::WriteFileAtomically(file, std::string(kUtf8Bom) + text);
    }
    if (error) {
        ReportError(context.json, fmt::format("{} cannot be written: {}", target, files::ErrorText(error)), EXIT_FILE);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

// The STATE column of the due list. An empty due date is tested first, so an instrument that never
// passed says so instead of a plain OVERDUE. A date still ahead gives an empty text.
std::string DueState(const records::InstrumentStatus& status, const std::string& today) {
    if (status.dueDate.empty()) {
        return "OVERDUE (never passed)";
    }
    if (status.overdue) {
        return "OVERDUE";
    }
    // Both dates are texts of the same form, so equality of the texts is equality of the days.
    return status.dueDate == today ? "due today" : "";
}

// Shows the progress of a sync on standard error, so that standard output carries the result
// alone. There are three forms: one line redrawn in place on a terminal, separate lines when
// standard error is redirected, and JSON objects with --json, on a terminal too.
class SyncProgress {
public:
    explicit SyncProgress(bool json) : json_(json), inPlace_(IsTerminal(Stream::Err) && !json) {}

    void Show(int done, int total) {
        // A steady clock, so that a change of the system's time during a long sync neither
        // silences the progress nor floods it.
        const auto now = std::chrono::steady_clock::now();
        // On a terminal the line is redrawn for each job; elsewhere a line now and then, and the last.
        if (!inPlace_ && done != total && now - last_ < std::chrono::seconds(2)) {
            return;
        }
        last_ = now;
        std::string reason;
        if (json_) {
            WriteText(Stream::Err, JsonLine(Json{{"event", "progress"}, {"done", done}, {"total", total}}) + "\n",
                      reason);
        } else {
            WriteText(Stream::Err,
                      fmt::format("{}sync: {} of {} jobs{}", inPlace_ ? "\r" : "", done, total, inPlace_ ? "" : "\n"),
                      reason);
            shown_ = inPlace_;
        }
    }

    ~SyncProgress() {
        if (shown_) {
            std::string reason;
            WriteText(Stream::Err, "\n", reason);
        }
    }
    SyncProgress(const SyncProgress&) = delete;
    SyncProgress& operator=(const SyncProgress&) = delete;

private:
    bool json_;
    // Decided once at the start. It excludes JSON, whose objects need a line each.
    bool inPlace_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// localShown is the path in use, already resolved by the caller. Since it is filled for the
// default too, local_is_default tells whether the settings name a file themselves.
Json SettingsJson(const std::filesystem::path& file, const records::RecordsSettings& settings,
                  const std::string& localShown) {
    return Json{{"file", PathText(file)},
                {"local", localShown},
                {"local_is_default", settings.localFile.empty()},
                {"server", settings.server},
                {"read_from", settings.readFromServer ? "server" : "local"}};
}

}  // namespace

int RecordsList(const Context& context, const RecordsWhere& where, const RecordsListOptions& options) {
    // The options are checked before the store is opened, so a wrong --limit is refused without
    // touching a file or a server.
    records::ListQuery query;
    query.tag = options.tag;
    query.text = options.text;
    // Without --limit the query keeps the limit it is built with. A limit of 0 is refused, not
    // taken as no limit.
    if (!options.limit.empty()) {
        const auto limit = ParseWholeNumber(options.limit);
        if (!limit || *limit < 1 || *limit > kMaxLimit) {
            return Usage(context, fmt::format("--limit must be a whole number from 1 to {}", kMaxLimit));
        }
        query.limit = static_cast<int>(*limit);
    }
    OpenedRecords opened = OpenRecords(context, where);
    // Without a store the reason is already settled and opened.exit holds the code. The other
    // commands here follow the same pattern and add no message of their own.
    if (!opened.store) {
        return opened.exit;
    }
    std::vector<records::JobSummary> jobs;
    try {
        jobs = opened.store->ListJobs(query);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the jobs cannot be listed", e);
    }
    // One object per line, and no line at all when nothing matches; the sentence about no match
    // belongs to the table. Both cases end with EXIT_DONE, as an empty list is no failure.
    if (context.json) {
        for (const records::JobSummary& job : jobs) {
            PrintLine(true, JsonLine(SummaryJson(job)));
        }
        return EXIT_DONE;
    }
    Table table({"CERTIFICATE", "TAG", "STARTED", "VERDICT", "TECHNICIAN", "DESCRIPTION", "REV"});
    for (const records::JobSummary& job : jobs) {
        table.Add({job.certificateNumber, job.tag, job.startTime, std::string(check::VerdictText(job.verdict)),
                   job.technician, job.description, std::to_string(job.revisions)});
    }
    PrintTable(context, table, fmt::format("no job in {} matches.", opened.name));
    return EXIT_DONE;
}

int RecordsShow(const Context& context, const RecordsWhere& where, const RecordsShowOptions& options) {
    // Without --pdf the whole job is shown with all its revisions, so --revision alone would have
    // no effect and is refused instead of ignored.
    if (options.revision && !options.pdf) {
        return Usage(context, "--revision goes with --pdf FILE: which certificate to write");
    }
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    std::optional<records::JobRecord> record;
    std::vector<records::AuditEntry> audit;
    try {
        record = opened.store->FindJob(options.key);
        // The audit trail is asked for by the UUID of the job found, since the key may have been a
        // certificate number. Both reads share one handler, so nothing is printed of a job whose
        // trail cannot be read.
        if (record) {
            audit = opened.store->AuditTrail(record->job.uuid);
        }
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the job cannot be read", e);
    }
    if (!record) {
        ReportError(context.json,
                    fmt::format("there is no job {} in {} (by its UUID or certificate number; see: veldrin-cli "
                                "records list).",
                                options.key, opened.name),
                    EXIT_NOT_FOUND);
        return EXIT_NOT_FOUND;
    }
    // Comes before the JSON branch: with --pdf and --json together the file is written, and JSON
    // is only the form of the result line.
    if (options.pdf) {
        return WritePdf(context, *opened.store, *record, options);
    }
    if (context.json) {
        nlohmann::json json = records::RecordToJson(*record);
        nlohmann::json trail = nlohmann::json::array();
        for (const records::AuditEntry& entry : audit) {
            // Each entry goes through its text to become a plain nlohmann::json value, the type of
            // the record it is added to.
            trail.push_back(nlohmann::json::parse(AuditJson(entry).dump()));
        }
        json["audit"] = std::move(trail);
        // The indent of -1 keeps the object on one line. The replace handler puts a substitute
        // character where a text is not valid UTF-8; the default would throw, and one bad note
        // would hide the whole job.
        PrintLine(true, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return EXIT_DONE;
    }
    ShowRecord(context, *record, audit);
    return EXIT_DONE;
}

int RecordsDue(const Context& context, const RecordsWhere& where, const RecordsDueOptions& options) {
    const auto within = ParseWholeNumber(options.within);
    // 0 is allowed and asks for no days ahead.
    if (!within || *within > kMaxWithinDays) {
        return Usage(context, fmt::format("--within must be a whole number of days from 0 to {}", kMaxWithinDays));
    }
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    records::StatusQuery query;
    // Taken once and used for the query and again for the STATE column. Two separate calls around
    // midnight could disagree about what is due today.
    query.today = LocalToday();
    // Without --all the store leaves out the instruments that are not due, and withinDays says how
    // far ahead due reaches.
    query.dueOnly = !options.all;
    query.withinDays = static_cast<int>(*within);
    query.text = options.text;
    std::vector<records::InstrumentStatus> statuses;
    try {
        statuses = opened.store->Statuses(query);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the due list cannot be read", e);
    }
    if (context.json) {
        for (const records::InstrumentStatus& s : statuses) {
            // What is not known is null and not an empty text, and the key stays, so a script
            // finds the same keys in each object.
            Json json{{"tag", s.instrument.tag},
                      {"description", s.instrument.description},
                      {"location", s.instrument.location},
                      {"interval_months", s.instrument.intervalMonths},
                      {"last_check", s.lastCheck ? Json(s.lastCheck->startTime) : Json(nullptr)},
                      {"last_certificate", s.lastCheck ? Json(s.lastCheck->certificateNumber) : Json(nullptr)},
                      {"last_verdict", s.lastCheck ? Json(VerdictName(s.lastCheck->verdict)) : Json(nullptr)},
                      {"last_pass", s.lastPassDate.empty() ? Json(nullptr) : Json(s.lastPassDate)},
                      {"due", s.dueDate.empty() ? Json(nullptr) : Json(s.dueDate)},
                      {"overdue", s.overdue}};
            PrintLine(true, JsonLine(json));
        }
        return EXIT_DONE;
    }
    Table table({"TAG", "DESCRIPTION", "LOCATION", "LAST CHECK", "VERDICT", "DUE", "STATE"});
    for (const records::InstrumentStatus& s : statuses) {
        // An instrument that was checked but never passed has a last check and no due date: its
        // row shows the day and the verdict of that check, then "now" and "OVERDUE (never
        // passed)". One without any check shows "never" and "-" instead.
        table.Add({s.instrument.tag, s.instrument.description, s.instrument.location,
                   s.lastCheck ? DateOf(s.lastCheck->startTime) : "never",
                   s.lastCheck ? std::string(check::VerdictText(s.lastCheck->verdict)) : "-",
                   s.dueDate.empty() ? "now" : s.dueDate, DueState(s, query.today)});
    }
    // An empty result means different things: with --all nothing is registered or nothing matches
    // the text, without it nothing is due. The sentence names the case, so that good news is not
    // taken for an empty register.
    PrintTable(context, table,
               options.all
                   ? fmt::format("the register in {} has no instrument{}.", opened.name,
                                 options.text.empty() ? "" : " that matches")
                   : fmt::format("no instrument in {} is overdue or due within {} days.", opened.name, *within));
    return EXIT_DONE;
}

int RecordsExport(const Context& context, const RecordsWhere& where, const RecordsExportOptions& options) {
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    // Sets no limit of its own, and takes the same two filters as records list.
    records::ListQuery query;
    query.tag = options.tag;
    query.text = options.text;
    std::vector<records::JobSummary> jobs;
    try {
        jobs = opened.store->ListJobs(query);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the jobs cannot be listed", e);
    }
    if (options.csv) {
        // The header and the rows below are two separate lists, so a new column has to go into the
        // same place in both. The CSV holds the summaries only; points and revisions are in the
        // JSON form.
        std::string text = CsvLine({"certificate_number", "uuid", "tag", "description", "location", "technician",
                                    "start_time", "end_time", "verdict", "revisions"});
        for (const records::JobSummary& job : jobs) {
            text += CsvLine({job.certificateNumber, job.uuid, job.tag, job.description, job.location, job.technician,
                             job.startTime, job.endTime, VerdictName(job.verdict), std::to_string(job.revisions)});
        }
        // The whole text is built before anything is written, so the target gets it in one piece.
        const int code = WriteCsv(context, *options.csv, text);
        // With "-" the rows themselves are the output, and a failure has already been reported by
        // WriteCsv.
        if (code == EXIT_DONE && *options.csv != "-") {
            ReportNote(context.json, fmt::format("{} jobs written to {}", jobs.size(), *options.csv));
        }
        return code;
    }
    // Every job whole, one JSON object a line: what a program takes in.
    for (const records::JobSummary& summary : jobs) {
        // Looked at between two jobs, so the output ends with a whole line. The function still
        // returns EXIT_DONE, which Main replaces with the code of the stop request.
        if (StopRequested()) {
            break;
        }
        try {
            const auto record = opened.store->FindJob(summary.uuid);
            // The list and the jobs are read separately, so a job may no longer be found by now;
            // it is passed over without an error.
            if (record) {
                PrintLine(true, records::RecordToJson(*record).dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace));
            }
        } catch (const records::StoreError& e) {
            // Lines already printed stay printed. The message names the job that could not be
            // read, and the exit code tells that the export is not complete.
            return ReportStoreError(context, "job " + summary.certificateNumber + " cannot be read", e);
        }
    }
    return EXIT_DONE;
}

int RecordsSync(const Context& context, const RecordsWhere& where) {
    // The local store is opened first: if that fails, the server is not contacted at all.
    OpenedRecords laptop = OpenLocalRecords(context, where);
    if (!laptop.store) {
        return laptop.exit;
    }
    OpenedRecords server = OpenServerRecords(context, where);
    if (!server.store) {
        return server.exit;
    }
    // Starts from the present state, so a Ctrl+C that came while the stores were being opened is
    // not lost. SyncStores gets only a pointer to it, so it has to outlive that call.
    std::atomic<bool> stop{StopRequested()};
    SyncProgress progress(context.json);
    records::SyncOptions options;
    options.stop = &stop;
    // The request to end is looked at after each job: the job in hand is finished first.
    options.progress = [&](int done, int total) {
        // The callback does two things: it shows the count and carries the stop request over into
        // the flag given to SyncStores. Without it a Ctrl+C would not reach the sync.
        progress.Show(done, total);
        if (StopRequested()) {
            stop = true;
        }
    };
    records::SyncReport report;
    try {
        report = records::SyncStores(*laptop.store, *server.store, options);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context,
                                fmt::format("the sync of {} with {} stopped (what was pushed stays pushed; run it "
                                            "again to go on)",
                                            laptop.name, server.name),
                                e);
    }
    // Read once, so that the sentence, the JSON field and the note below agree even if a request
    // arrives between them.
    const bool stopped = StopRequested();
    PrintResult(
        context.json,
        fmt::format("{}{} with {}: {} jobs pushed ({} there already), {} revisions, {} audit entries; "
                    "register: {} versions pushed, {} pulled",
                    stopped ? "stopped: " : "", laptop.name, server.name, report.jobsPushed, report.jobsAlreadyThere,
                    report.revisionsPushed, report.auditPushed, report.registerPushed, report.registerPulled),
        Json{{"event", "sync"},
             {"local", laptop.name},
             {"server", server.name},
             {"stopped", stopped},
             {"jobs_pushed", report.jobsPushed},
             {"jobs_already_there", report.jobsAlreadyThere},
             {"revisions_pushed", report.revisionsPushed},
             {"audit_pushed", report.auditPushed},
             {"register_pushed", report.registerPushed},
             {"register_pulled", report.registerPulled}});
    if (stopped) {
        ReportNote(context.json, "the sync stopped after the job in hand; run it again to push the rest");
    }
    // A stopped sync returns EXIT_DONE too; Main sees the request and gives the process its code.
    return EXIT_DONE;
}

int RecordsSettingsShow(const Context& context) {
    // Declared outside the try block, as the output needs them after it. Both the text and the
    // JSON form work from these three values.
    std::filesystem::path file;
    records::RecordsSettings settings;
    std::string local;
    try {
        file = records::SettingsPath();
        settings = records::LoadRecordsSettings(file);
        // The path in force, not the one stored: an empty localFile stands for the default, which
        // is filled in here.
        local = PathText(settings.localFile.empty() ? DefaultRecordsPath() : settings.localFile);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the records' settings cannot be read", e);
    }
    if (context.json) {
        PrintLine(true, JsonLine(SettingsJson(file, settings, local)));
        return EXIT_DONE;
    }
    // The remarks "(the default)" and "(none)" are for people. The JSON form keeps the bare path
    // with local_is_default beside it, and an empty server text.
    PrintFields(context, {{"settings", PathText(file)},
                          {"local", local + (settings.localFile.empty() ? " (the default)" : "")},
                          {"server", settings.server.empty() ? "(none)" : settings.server},
                          {"read from", settings.readFromServer ? "server" : "local"}});
    return EXIT_DONE;
}

int RecordsSettingsSet(const Context& context, const SettingsSetOptions& options) {
    // The options are checked before the settings are read, so a refused command touches no file.
    if (!options.local && !options.server && !options.readFrom) {
        return Usage(context, "records settings set needs --local FILE, --server ADDRESS or --read-from local|server");
    }
    if (options.readFrom && *options.readFrom != "local" && *options.readFrom != "server") {
        return Usage(context, fmt::format("--read-from is local or server, not \"{}\"", *options.readFrom));
    }
    std::filesystem::path file;
    records::RecordsSettings settings;
    // The present settings are loaded first and only the given options are changed, so the others
    // keep their values. A file that cannot be read stops the command here, because saving would
    // replace its contents with defaults.
    try {
        file = records::SettingsPath();
        settings = records::LoadRecordsSettings(file);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context,
                                "the records' settings cannot be read, and are not written over (mend or remove the "
                                "file)",
                                e);
    }
    if (options.local) {
        // A relative path is taken from where the command runs: the settings hold it whole.
        std::error_code error;
        // An empty --local takes the file's name out, which brings the default back. Otherwise
        // "data/r.sqlite3" given in /home/lab is stored as /home/lab/data/r.sqlite3, and a later
        // command run from another folder finds the same file. The path does not have to exist
        // yet.
        settings.localFile = options.local->empty() ? std::filesystem::path()
                                                    : std::filesystem::absolute(PathFromUtf8(*options.local), error);
        if (error) {
            return Usage(context, fmt::format("--local {}: {}", *options.local, error.message()));
        }
    }
    if (options.server) {
        // Taken as given. If the save refuses the settings, that is reported below as a usage
        // error.
        settings.server = *options.server;
    }
    if (options.readFrom) {
        // The value was checked at the top, so what is not "server" here is "local".
        settings.readFromServer = *options.readFrom == "server";
    }
    try {
        records::SaveRecordsSettings(file, settings);
    } catch (const records::StoreError& e) {
        // Settings that are refused are a mistake in what was typed; the other kinds of error are
        // treated as a file that cannot be written.
        const int code = e.Kind() == records::ErrorKind::Refused ? EXIT_USAGE : EXIT_FILE;
        ReportError(context.json, e.what(), code);
        return code;
    }
    // Reads the file again instead of printing the values in hand, so what is shown is what the
    // next command will find.
    return RecordsSettingsShow(context);
}

}  // namespace cli
