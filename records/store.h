// The record of every check job: the job as it ran, the certificates issued for it, and who changed
// what, when, on which station and why. Records are only ever added to: a certificate that has to be
// corrected gets a new revision that supersedes the old one, and the old one stays.
//
// One interface; the embedded SQLite store behind it on each laptop (OpenSqliteStore). Every call
// that fails throws StoreError with the file's name and the reason, and leaves the store as it was.
// A Store may be shared between threads; its calls run one at a time. Two programs (the window and
// veldrin-cli) may write the same file at once: each job goes in whole or not at all, and a writer
// waits for the other up to the busy time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "check/job.h"

namespace records {

enum class ErrorKind {
    NotOurDatabase,  // the file is not a database, or another program's
    NewerSchema,     // written by a newer VELDRIN: this one does not know its layout
    Busy,            // another program held the file for longer than the busy time-out
    Refused,         // the change is not allowed (a job that fails validation, a second job with its UUID, ...)
    Damaged,         // what was read back is not what was stored (a PDF whose SHA-256 no longer matches)
    Io,              // the system could not read or write the file (disk full, no permission, read-only)
    NeedsPassword,   // the server asks for a password that was not given (or refused the one given)
    Unreachable,     // the server cannot be reached, or the connection was lost: nothing was changed
};

class StoreError : public std::runtime_error {
public:
    StoreError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind Kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// Who makes a change and why, for its audit entry. The station (host name) and the user of the
// system are added by the store.
struct Change {
    std::string technician;  // the person at the keyboard; empty: the system's user stands for them
    std::string reason;      // why; required for a new revision
};

struct AuditEntry {
    std::string uuid;
    std::string at;      // local time with its offset from UTC
    std::string who;     // the technician, or the system's user when none was named
    std::string osUser;  // the system's user the program ran as
    std::string station;
    // "add-job", "add-revision", "override-expired-standard" (a job's), "set-instrument",
    // "set-standard", "sync" (the store's own)
    std::string action;
    std::string jobUuid;  // empty for an entry that is not a job's
    std::string revisionUuid;
    std::string reason;
    std::string programVersion;
    // An entry that is not a job's: what it is about (the instrument's tag, the standard's
    // identifier, the other database of a sync), the version it added, and what changed (the fields of
    // a version, the counts of a sync).
    std::string subject;
    std::string versionUuid;
    std::string detail;

    bool operator==(const AuditEntry&) const = default;
};

// A certificate issued for a job. Revision 1 is the one stored with the job; each later one
// supersedes the one before it.
struct Revision {
    std::string uuid;
    std::string jobUuid;
    int number = 0;
    std::string supersedes;  // the UUID of the revision it replaces; empty for revision 1
    std::string pdfSha256;   // lower-case hex
    std::int64_t pdfSize = 0;
    std::string issuedAt;  // from its audit entry
    std::string issuedBy;
    std::string reason;

    bool operator==(const Revision&) const = default;
};

struct JobRecord {
    check::CheckJob job;
    std::vector<Revision> revisions;  // oldest first; the last one is the current certificate
};

// One line of a list of jobs.
struct JobSummary {
    std::string uuid;
    std::string certificateNumber;
    std::string tag;
    std::string description;
    std::string location;
    std::string technician;
    std::string startTime;
    std::string endTime;
    check::Verdict verdict = check::Verdict::Cancelled;
    int revisions = 0;

    bool operator==(const JobSummary&) const = default;
};

struct ListQuery {
    std::string tag;   // only this tag (exact); empty: every tag
    std::string text;  // a part of the tag, certificate number, description, location or technician,
                       // letters A to Z in either case; empty: no filter
    int limit = 0;     // at most this many; 0: all
    int offset = 0;    // after skipping this many
};

// What a PDF someone hands over is, by its SHA-256.
struct PdfVerification {
    bool known = false;  // the bytes are those of a certificate in this store
    Revision revision;   // which one
    std::string certificateNumber;
    bool current = false;  // it is the job's latest revision (no later one supersedes it)
};

// --- The register: what the plant checks, and what it checks against ----------------------------------

// A transmitter the plant checks, by its tag. Changing one adds a new version of it; the old one
// stays (the register is append-only like everything else).
struct Instrument {
    std::string tag;  // required; the key
    std::string description;
    std::string location;
    int intervalMonths = 12;  // 1 to 120: how long a passing check holds
    // The tolerance its checks use.
    check::Tolerance tolerance{0.5, check::ToleranceUnit::PercentOfSpan};
    // From the audit entry of this version (filled in when read; ignored when set).
    std::string changedAt;
    std::string changedBy;

    bool operator==(const Instrument&) const = default;
};

// A reference standard (a thermometer, a dry block) by its identifier. Changing one (a new
// calibration) adds a new version of it.
struct Standard {
    std::string identifier;  // required; the key
    std::string description;
    std::string serialNumber;
    std::string calibrationDate;  // YYYY-MM-DD
    std::string dueDate;          // YYYY-MM-DD: valid through that day
    std::string uncertainty;      // as its calibration certificate states it: "±0.05 °C (k=2)"
    std::string changedAt;        // from the audit entry of this version (read only)
    std::string changedBy;

    bool operator==(const Standard&) const = default;
};

// An instrument with what its checks say: the last one, the last passing one, and when the next is due.
struct InstrumentStatus {
    Instrument instrument;
    std::optional<JobSummary> lastCheck;  // the latest job of the tag, whatever its verdict
    std::string lastPassDate;             // YYYY-MM-DD, the local date of the latest passing check; empty: none
    std::string dueDate;                  // lastPassDate + intervalMonths; empty when it never passed (due now)
    bool overdue = false;                 // due before `today`, or never passed

    bool operator==(const InstrumentStatus&) const = default;
};

struct StatusQuery {
    std::string today;     // YYYY-MM-DD, the local date the list is for
    bool dueOnly = false;  // only those overdue or due within `withinDays` of today
    int withinDays = 30;
    std::string text;  // a part of the tag, description or location (A to Z in either case)
    int limit = 0;     // at most this many, soonest due first; 0: all
};

class Store {
public:
    virtual ~Store() = default;

    // (Not "AddJob": <windows.h> makes that name a macro.)
    // Stores a finished or cancelled job with its certificate (revision 1) in one transaction, after
    // check::ValidateJob (a refusal names every reason). Returns the revision.
    virtual Revision StoreJob(const check::CheckJob& job, std::span<const std::uint8_t> pdf, const Change& change) = 0;

    // A new certificate for the job of `supersededUuid`, which must be that job's latest revision.
    virtual Revision StoreRevision(std::string_view supersededUuid, std::span<const std::uint8_t> pdf,
                                   const Change& change) = 0;

    // By the job's UUID or its certificate number (either case); nullopt when there is none.
    virtual std::optional<JobRecord> FindJob(std::string_view uuidOrCertificateNumber) = 0;

    // Newest first, by the time the jobs started.
    virtual std::vector<JobSummary> ListJobs(const ListQuery& query) = 0;

    // A revision's PDF, checked against its SHA-256 (Damaged when it differs); nullopt for an unknown
    // revision.
    virtual std::optional<std::vector<std::uint8_t>> ReadPdf(std::string_view revisionUuid) = 0;

    // Whether these bytes are a certificate of this store, by their SHA-256.
    virtual PdfVerification VerifyPdf(std::span<const std::uint8_t> pdf) = 0;

    // Every change to a job, oldest first.
    virtual std::vector<AuditEntry> AuditTrail(std::string_view jobUuid) = 0;

    // --- The register ---

    // Adds an instrument or a new version of one (same tag), with an audit entry "set-instrument".
    // Refused (Refused) when a field is out of range or nothing changed.
    virtual void SetInstrument(const Instrument& instrument, const Change& change) = 0;
    // The current version of each, by tag; `text` as in StatusQuery.
    virtual std::vector<Instrument> ListInstruments(std::string_view text) = 0;
    virtual std::optional<Instrument> FindInstrument(std::string_view tag) = 0;

    // Adds a standard or a new version of one (same identifier), with an audit entry "set-standard".
    virtual void SetStandard(const Standard& standard, const Change& change) = 0;
    // The current version of each, by identifier.
    virtual std::vector<Standard> ListStandards() = 0;
    virtual std::optional<Standard> FindStandard(std::string_view identifier) = 0;

    // The register's instruments with their last check and due date: soonest due first, overdue
    // first of all.
    virtual std::vector<InstrumentStatus> Statuses(const StatusQuery& query) = 0;

    // Every audit entry that is not a job's (the register's changes, syncs), oldest first.
    virtual std::vector<AuditEntry> StoreAuditTrail() = 0;
};

struct StoreOptions {
    // How long a write waits for another program that is writing the same file.
    std::chrono::milliseconds busyTimeout{10'000};
};

// Opens the store at `file`, or makes it (with the folders it needs). An older layout is migrated;
// a file that is not our database, or one written by a newer VELDRIN, is refused and left as it is.
std::unique_ptr<Store> OpenSqliteStore(const std::filesystem::path& file, const StoreOptions& options = {});

// The plant's database on a PostgreSQL server, through ODBC (the system's driver manager: odbc32.dll
// on Windows, unixODBC elsewhere, with the PostgreSQL ODBC driver).
struct ServerAddress {
    // An ODBC connection string ("DSN=plant" or "Driver={PostgreSQL Unicode};Server=...;..."), or
    // postgresql://user@host:port/database?sslmode=... which is turned into one. No password is ever
    // stored: it comes from the DSN, the driver's password file, or `password` (kept in memory only).
    std::string address;
    std::string password;  // asked for by the program when the server wants one; empty: none
};

// Opens the plant's database. TLS is required for a server that is not on this machine unless the
// address turns it off explicitly (sslmode=disable). The address in errors never shows a password.
std::unique_ptr<Store> OpenPlantStore(const ServerAddress& server, const StoreOptions& options = {});

// Where the store lives for this user: $XDG_DATA_HOME/veldrin/records.sqlite3 (by default
// ~/.local/share/veldrin/records.sqlite3) on Linux, %LOCALAPPDATA%\VELDRIN\records.sqlite3 on Windows
// (the system's known folder). Throws StoreError (Io) when the system names no such folder.
std::filesystem::path DefaultStorePath();

}  // namespace records
