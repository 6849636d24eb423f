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
    std::string action;  // "add-job" or "add-revision"
    std::string jobUuid;
    std::string revisionUuid;
    std::string reason;
    std::string programVersion;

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
};

struct StoreOptions {
    // How long a write waits for another program that is writing the same file.
    std::chrono::milliseconds busyTimeout{10'000};
};

// Opens the store at `file`, or makes it (with the folders it needs). An older layout is migrated;
// a file that is not our database, or one written by a newer VELDRIN, is refused and left as it is.
std::unique_ptr<Store> OpenSqliteStore(const std::filesystem::path& file, const StoreOptions& options = {});

// Where the store lives for this user: $XDG_DATA_HOME/veldrin/records.sqlite3 (by default
// ~/.local/share/veldrin/records.sqlite3) on Linux, %LOCALAPPDATA%\VELDRIN\records.sqlite3 on Windows
// (the system's known folder). Throws StoreError (Io) when the system names no such folder.
std::filesystem::path DefaultStorePath();

}  // namespace records
