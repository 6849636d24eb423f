// The store written once over a connection to either database (private to records/): its class, with
// the job's calls here and the register's (sql_store_register.cpp) and sync's (sql_store_sync.cpp)
// in their own files.
#pragma once

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "records/job_json.h"
#include "records/names.h"
#include "records/schema.h"
#include "records/sha256.h"
#include "records/sql.h"
#include "records/sql_store.h"
#include "records/statements.h"
#include "records/station.h"
#include "records/store.h"
#include "records/sync.h"
#include "records/times.h"
#include "records/validation.h"

#ifndef VELDRIN_RECORDS_PROGRAM_VERSION
#error "VELDRIN_RECORDS_PROGRAM_VERSION must name the program's version"
#endif

namespace records::detail {

using sql::Connection;
using sql::Statement;

// True for an empty text as well. The cast is needed because isspace is undefined for negative
// values, which a byte beyond ASCII can be as a plain char.
inline bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Narrows the view from both ends and copies only what is left; white space alone gives an empty
// string.
inline std::string Trimmed(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Used on UUIDs before they are looked up and on search texts; only A to Z change, so other UTF-8
// letters keep their case.
inline std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

inline std::string AsciiUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// "%part%" for LIKE ... ESCAPE '\', with the text's own %, _ and \ taken literally.
inline std::string ContainsPattern(std::string_view text) {
    // The text is put in lower case first, then each special character gets a backslash in front:
    // 50%_A becomes %50\%\_a%.
    std::string pattern = "%";
    for (const char c : AsciiLower(std::string(text))) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

// Puts each reason on a line of its own behind "- ", so that the user can mend them all in one go.
inline std::string RefusalText(const std::string& what, const std::vector<std::string>& reasons) {
    std::string text = what;
    for (const std::string& reason : reasons) {
        text += "\n- " + reason;
    }
    return text;
}

// Serves as Store and as SyncPeer over one connection. The calls below combine three layers:
// Guarded puts the work's name in front of an error, mutex_ keeps other threads off the
// connection, and Write or Read holds the transaction. Helpers such as InsertJob and ReadPoints
// take neither lock nor transaction, so they have to be called inside both. A call that locks must
// not be made from inside another: the mutex is not recursive.
class SqlStore final : public Store, public SyncPeer {
public:
    // Needs no lock, as no other thread can have the object yet. Migrate comes first, so that the
    // identity is looked up in a layout that is up to date. When either throws, no store comes
    // into being.
    SqlStore(std::unique_ptr<Connection> db, std::string name)
        : name_(std::move(name)), db_(std::move(db)), station_(StationName()), osUser_(OsUserName()) {
        Guarded("opening the records", [&] {
            Migrate();
            MakeIdentityIfMissing();
        });
    }

    // The job, its points, revision 1 with the PDF and the audit entries go in as one write
    // transaction, so a failure at any step leaves none of them behind.
    Revision StoreJob(const check::CheckJob& job, std::span<const std::uint8_t> pdf, const Change& change) override {
        // Checked before any lock is taken, with the problems found reported together. This
        // refusal is thrown outside Guarded and so does not carry the store's name.
        const std::vector<std::string> reasons = JobProblems(job, pdf, change);
        if (!reasons.empty()) {
            throw StoreError(ErrorKind::Refused, RefusalText("The job cannot be recorded:", reasons));
        }
        return Guarded("storing job " + job.certificateNumber, [&] {
            // Hashing needs no connection, so it is done before the lock, and other threads and
            // writers wait less.
            const std::string sha256 = Sha256Hex(pdf);
            const std::lock_guard lock(mutex_);
            return Write([&] {
                // Asked under the write lock, so that no other writer can add the same job between
                // this look and the insert.
                Refuse(FirstRow(SELECT_JOB_CLASH, {job.uuid, job.certificateNumber}),
                       "a job with this UUID or certificate number is recorded already");
                // The job goes in first: the certificate and the audit entries that follow refer
                // to it by its UUID.
                InsertJob(job);
                // The empty text says that revision 1 supersedes nothing; InsertCertificate stores
                // it as NULL.
                Revision revision = NewRevision(job.uuid, 1, "", pdf, sha256, change);
                InsertRevision(revision, pdf, "add-job");
                // The check used a standard past its due date: that decision and its reason are kept
                // as an entry of their own, which an audit can look for.
                if (check::StandardExpired(job.standard, job.startTime)) {
                    AuditEntry override = NewAuditEntry("override-expired-standard", change);
                    // Replaces the time NewAuditEntry took a moment later, so that both entries of
                    // this one act carry the same time.
                    override.at = revision.issuedAt;
                    override.jobUuid = job.uuid;
                    // The reason given for using the expired standard, in place of the change's
                    // own reason that NewAuditEntry filled in.
                    override.reason = job.expiredStandardReason;
                    InsertJobAudit(override);
                }
                return revision;
            });
        });
    }

    // Adds the next number to the superseded revision's job. As a revision with a successor is
    // refused, the revisions form one chain: with 1 and 2 stored, a new PDF may supersede 2 and
    // becomes 3, but it may not supersede 1.
    Revision StoreRevision(std::string_view supersededUuid, std::span<const std::uint8_t> pdf,
                           const Change& change) override {
        const std::vector<std::string> reasons = RevisionProblems(pdf, change);
        if (!reasons.empty()) {
            throw StoreError(ErrorKind::Refused, RefusalText("The revision cannot be recorded:", reasons));
        }
        // Looked up trimmed and in lower case, so that a UUID pasted with capitals or spaces is
        // still found.
        const std::string superseded = AsciiLower(Trimmed(supersededUuid));
        return Guarded("storing a revision of " + superseded, [&] {
            const std::string sha256 = Sha256Hex(pdf);
            const std::lock_guard lock(mutex_);
            return Write([&] {
                // Read inside the write transaction: of two programs that revise the same
                // certificate at once, the second waits for the lock and then finds the first
                // one's successor.
                Statement old(*db_, SELECT_REVISION_FOR_SUCCESSOR);
                old.Bind(superseded);
                if (!old.Step()) {
                    throw StoreError(ErrorKind::Refused, "there is no revision " + superseded);
                }
                const std::string jobUuid = old.Text(0);
                const int number = static_cast<int>(old.Int(1));
                // Compared with the superseded revision alone; the PDFs of earlier ones are not
                // looked at here.
                Refuse(old.Text(2) == sha256, "the PDF is the same as revision " + std::to_string(number) + "'s");
                Statement later(*db_, SELECT_SUCCESSOR);
                later.Bind(superseded);
                if (later.Step()) {
                    throw StoreError(ErrorKind::Refused,
                                     "revision " + std::to_string(number) + " is superseded already by revision " +
                                         std::to_string(later.Int(0)) + ": a new revision supersedes the latest one");
                }
                Revision revision = NewRevision(jobUuid, number + 1, superseded, pdf, sha256, change);
                InsertRevision(revision, pdf, "add-revision");
                return revision;
            });
        });
    }

    // The job, its points and its revisions come from several queries, and the read transaction
    // makes them one state. nullopt means that there is no such job, while a job that is there but
    // cannot be understood throws Damaged.
    std::optional<JobRecord> FindJob(std::string_view key) override {
        const std::string trimmed = Trimmed(key);
        const std::lock_guard lock(mutex_);
        return Guarded("reading job " + trimmed, [&] {
            return Read([&]() -> std::optional<JobRecord> {
                Statement find(*db_, SELECT_JOB);
                // The key is bound in lower and in upper case, one for each placeholder, so that
                // it may be typed in either.
                find.Bind(AsciiLower(trimmed)).Bind(AsciiUpper(trimmed));
                if (!find.Step()) {
                    return std::nullopt;
                }
                JobRecord record;
                record.job = ReadJob(find);
                ReadPoints(record.job);
                record.revisions = ReadRevisions(record.job.uuid);
                return record;
            });
        });
    }

    // The two flags choose a statement that has placeholders only for the filters in use. The
    // binds must follow the same pattern: the tag, the text once for each column searched, the
    // limit, the offset.
    std::vector<JobSummary> ListJobs(const ListQuery& query) override {
        const std::lock_guard lock(mutex_);
        return Guarded("listing jobs", [&] {
            return Read([&] {
                Statement list(*db_, ListJobsStatement(!query.tag.empty(), !query.text.empty()));
                if (!query.tag.empty()) {
                    list.Bind(query.tag);
                }
                if (!query.text.empty()) {
                    const std::string pattern = ContainsPattern(query.text);
                    // The same pattern for each column searched; LIST_TEXT_COLUMNS has to agree
                    // with the statement, or the limit and the offset land on the wrong
                    // placeholders.
                    for (int i = 0; i < LIST_TEXT_COLUMNS; ++i) {
                        list.Bind(pattern);
                    }
                }
                // No limit is the largest one: both databases take it, where "-1" or NULL is one's only.
                list.Bind(query.limit > 0 ? std::int64_t{query.limit} : std::numeric_limits<std::int64_t>::max());
                // A negative offset starts at the first row, as 0 does.
                list.Bind(std::int64_t{std::max(query.offset, 0)});
                std::vector<JobSummary> jobs;
                while (list.Step()) {
                    JobSummary s;
                    s.uuid = list.Text(0);
                    s.certificateNumber = list.Text(1);
                    s.tag = list.Text(2);
                    s.description = list.Text(3);
                    s.location = list.Text(4);
                    s.technician = list.Text(5);
                    s.startTime = list.Text(6);
                    s.endTime = list.Text(7);
                    // One unknown name throws and ends the whole list, rather than showing that
                    // job with a wrong verdict.
                    s.verdict = Enum<check::Verdict>(list.Text(8), "verdict", s.uuid);
                    s.revisions = static_cast<int>(list.Int(9));
                    jobs.push_back(std::move(s));
                }
                return jobs;
            });
        });
    }

    // Hashes the PDF anew on each read and compares it with the hash stored beside it, so that
    // changed bytes are reported as Damaged and not handed out. nullopt means that there is no
    // such revision.
    std::optional<std::vector<std::uint8_t>> ReadPdf(std::string_view revisionUuid) override {
        const std::string uuid = AsciiLower(Trimmed(revisionUuid));
        const std::lock_guard lock(mutex_);
        return Guarded("reading the PDF of revision " + uuid, [&] {
            return Read([&]() -> std::optional<std::vector<std::uint8_t>> {
                Statement read(*db_, SELECT_PDF);
                read.Bind(uuid);
                if (!read.Step()) {
                    return std::nullopt;
                }
                std::vector<std::uint8_t> pdf = read.Bytes(1);
                if (Sha256Hex(pdf) != read.Text(0)) {
                    throw StoreError(ErrorKind::Damaged,
                                     "the stored PDF no longer matches its SHA-256: the file was changed or damaged");
                }
                return pdf;
            });
        });
    }

    // Looks for a revision by the hash of the given bytes alone, so a copy matches only when it is
    // the same to the last byte. Without a match the result goes back as it was constructed, which
    // is no error.
    PdfVerification VerifyPdf(std::span<const std::uint8_t> pdf) override {
        const std::string sha256 = Sha256Hex(pdf);
        const std::lock_guard lock(mutex_);
        return Guarded("looking up a PDF", [&] {
            return Read([&] {
                PdfVerification verification;
                Statement find(*db_, SELECT_REVISION_BY_SHA256);
                find.Bind(sha256);
                if (find.Step()) {
                    verification.known = true;
                    verification.revision = RevisionFromRow(find);
                    // RevisionFromRow reads columns 0 to 8; this query has two more behind them.
                    verification.certificateNumber = find.Text(9);
                    // Current only while column 10 is NULL.
                    verification.current = find.IsNull(10);
                }
                return verification;
            });
        });
    }

    // A job that is not known gives an empty list, not an error.
    std::vector<AuditEntry> AuditTrail(std::string_view jobUuid) override {
        const std::string uuid = AsciiLower(Trimmed(jobUuid));
        const std::lock_guard lock(mutex_);
        return Guarded("reading the audit trail of job " + uuid,
                       [&] { return Read([&] { return ReadJobAudit(uuid); }); });
    }

    // --- The register (sql_store_register.cpp) ---

    void SetInstrument(const Instrument& instrument, const Change& change) override;
    std::vector<Instrument> ListInstruments(std::string_view text) override;
    std::optional<Instrument> FindInstrument(std::string_view tag) override;
    void SetStandard(const Standard& standard, const Change& change) override;
    std::vector<Standard> ListStandards() override;
    std::optional<Standard> FindStandard(std::string_view identifier) override;
    std::vector<InstrumentStatus> Statuses(const StatusQuery& query) override;
    std::vector<AuditEntry> StoreAuditTrail() override;

    // --- Sync (sql_store_sync.cpp) ---

    std::string DatabaseId() override;
    std::vector<std::string> JobsToPush(std::string_view serverId) override;
    std::optional<JobExport> ExportJob(std::string_view jobUuid) override;
    ImportCounts ImportJob(const JobExport& job) override;
    void MarkPushed(std::string_view serverId, const JobExport& job) override;
    std::vector<std::string> RegisterVersionIds() override;
    std::vector<RegisterVersion> ExportRegisterVersions(const std::vector<std::string>& uuids) override;
    int ImportRegisterVersions(const std::vector<RegisterVersion>& versions) override;
    void RecordSync(std::string_view otherId, const std::string& detail, const Change& change) override;

private:
    // A failure with what was being done and the store's name in front of its reason.
    template <typename F>
    std::invoke_result_t<F&> Guarded(const std::string& doing, F&& body) {
        // A StoreError keeps its kind and only gains the prefix, so callers can still tell Refused
        // from Damaged. A plain runtime_error becomes Io, and others, such as std::bad_alloc, pass
        // unchanged. A listing that fails reads "name: listing jobs: reason". Nesting two of these
        // would put the name in front twice.
        try {
            return body();
        } catch (const StoreError& e) {
            throw StoreError(e.Kind(), name_ + ": " + doing + ": " + e.what());
        } catch (const std::runtime_error& e) {
            // The system's random source or cryptography failed.
            throw StoreError(ErrorKind::Io, name_ + ": " + doing + ": " + e.what());
        }
    }

    // One transaction that takes the write lock at its start, so that two writers queue for it.
    template <typename F>
    std::invoke_result_t<F&> Write(F&& body) {
        // The body has to return a value, as the transaction keeps it in a variable until the
        // commit is done; bodies with nothing to tell therefore return 0.
        return sql::InWriteTransaction(*db_, std::forward<F>(body));
    }

    // Reads in one transaction see one state of the records, whatever another program commits meanwhile.
    template <typename F>
    std::invoke_result_t<F&> Read(F&& body) {
        // Begins a transaction of its own, so it must not be used inside Write or another Read on
        // this connection. The body has to return a value here too.
        return sql::InReadTransaction(*db_, std::forward<F>(body));
    }

    // Thrown inside Write, it rolls back what the transaction has done so far.
    static void Refuse(bool condition, const std::string& why) {
        if (condition) {
            throw StoreError(ErrorKind::Refused, why);
        }
    }

    // Tells only whether there is a row. The values go to the placeholders in the order given, one
    // for each.
    bool FirstRow(std::string_view sql, std::initializer_list<std::string_view> values) {
        Statement statement(*db_, sql);
        for (const std::string_view value : values) {
            statement.Bind(value);
        }
        return statement.Step();
    }

    template <typename E>
    static E Enum(const std::string& name, const char* what, const std::string& jobUuid) {
        // The way back from NameOf. A name that is not known is treated as damage to the record
        // and is not replaced by a default.
        const std::optional<E> value = FromName<E>(name);
        if (!value) {
            throw StoreError(ErrorKind::Damaged, "job " + jobUuid + " has an unknown " + what + " \"" + name + "\"");
        }
        return *value;
    }

    // --- Opening ---------------------------------------------------------------------------------------

    int SchemaVersion() {
        // A database without this table is a new one: version 0 makes Migrate mark it as ours and
        // run the migrations from the start.
        if (!db_->HasTable("schema_versions")) {
            return 0;
        }
        Statement version(*db_, SELECT_SCHEMA_VERSION);
        version.Step();
        // A table that gives NULL for the version counts as 0 too.
        return version.IsNull(0) ? 0 : static_cast<int>(version.Int(0));
    }

    // Migrate calls it twice, each time before its first change, so that records of a newer layout
    // are not written to.
    void RefuseNewer(int version) const {
        if (version > LatestSchemaVersion()) {
            throw StoreError(ErrorKind::NewerSchema, "the records were written by a newer VELDRIN (layout " +
                                                         std::to_string(version) + "; this one knows up to " +
                                                         std::to_string(LatestSchemaVersion()) +
                                                         "); update VELDRIN to use them. The file was left as it is");
        }
    }

    // The first look needs only a read transaction, so opening records that are up to date does
    // not queue for the write lock. The migrations missing then run in one write transaction,
    // together or not at all. With version 2 stored and 4 the latest, 1 and 2 are skipped, and 3
    // and 4 run and add a row each.
    void Migrate() {
        int version = Read([&] { return SchemaVersion(); });
        RefuseNewer(version);
        if (version == LatestSchemaVersion()) {
            return;
        }
        // Another program may be migrating the same file: the version is read again under the lock.
        Write([&] {
            // Sets the outer variable anew: if the other program has finished meanwhile, the loop
            // skips each migration and nothing is changed.
            version = SchemaVersion();
            RefuseNewer(version);
            if (version == 0) {
                db_->MarkAsOurs();
            }
            const Dialect dialect = db_->SqlDialect();
            for (const Migration& migration : Migrations()) {
                if (migration.version <= version) {
                    continue;
                }
                for (const std::string& statement : migration.statements) {
                    db_->Execute(InDialect(statement, dialect));
                }
                // The server gets grants instead (the plant's set-up).
                if (dialect == Dialect::Sqlite) {
                    for (const std::string& guard : migration.sqliteGuards) {
                        db_->Execute(guard);
                    }
                }
                // Recorded in the same transaction as the statements, so that the stored version
                // and the layout cannot part.
                Statement applied(*db_, INSERT_SCHEMA_VERSION);
                applied.Bind(migration.version).Bind(LocalTimeNow()).Run();
            }
            return 0;
        });
    }

    // --- Writing --------------------------------------------------------------------------------------

    static void BindConfig(Statement& s, const std::optional<check::DeviceConfig>& config) {
        // Uses four placeholders either way, since the binds that follow count on from here.
        // ReadConfig takes a NULL in the first of the four to mean no configuration.
        if (!config) {
            s.BindNull().BindNull().BindNull().BindNull();
            return;
        }
        s.Bind(config->sensorCode).Bind(config->zeroC).Bind(config->spanC).Bind(AlarmMilliamperes(config->alarm));
    }

    // Writes the job's row and then its points, which carry the job's UUID. Values go by position
    // alone, so the chain must keep the order of INSERT_JOB, and ReadJob that of SELECT_JOB. A new
    // column has to be added to both statements and to both methods; one bind out of place shifts
    // those after it.
    void InsertJob(const check::CheckJob& job) {
        const check::CheckResults& r = job.results;
        Statement insert(*db_, INSERT_JOB);
        // The start time goes in twice, as given and as the key UtcSortKey makes of it; ReadJob
        // reads only the first back.
        insert.Bind(job.uuid)
            .Bind(job.certificateNumber)
            .Bind(job.tag)
            .Bind(job.description)
            .Bind(job.location)
            .Bind(job.technician)
            .Bind(job.standard.identifier)
            .Bind(job.standard.serialNumber)
            .Bind(job.standard.calibrationDue)
            .Bind(job.expiredStandardReason)
            .Bind(job.ambientC)
            .Bind(job.notes)
            .Bind(job.startTime)
            .Bind(UtcSortKey(job.startTime))
            .Bind(job.endTime)
            .Bind(job.programVersion)
            .Bind(PlanToJson(r.plan).dump());
        // Start before end, eight placeholders together, as ReadJob reads them back.
        BindConfig(insert, r.configAtStart);
        BindConfig(insert, r.configAtEnd);
        // The three columns of a proposal are filled or NULL together, which lets ReadJob test
        // only the first.
        if (r.proposal) {
            insert.Bind(NameOf(r.proposal->advice)).Bind(r.proposal->tenths).Bind(r.proposal->bringsIntoTolerance);
        } else {
            insert.BindNull().BindNull().BindNull();
        }
        // NULL when no correction was sent, so that a correction of 0 tenths stays a value of its
        // own.
        insert.Bind(r.correctionSentTenths)
            .Bind(AlarmMilliamperes(r.alarm.current))
            .Bind(NameOf(r.alarm.outcome))
            .Bind(r.cancelled)
            .Bind(r.cancelReason)
            .Bind(NameOf(r.verdict.verdict))
            .Bind(r.verdict.asFoundPassed)
            .Bind(nlohmann::json(r.verdict.reasons).dump())
            .Run();

        Statement point(*db_, INSERT_POINT);
        // These two names are the ones ReadPoints knows; points stored under another would be read
        // back as damaged.
        for (const auto& [phase, points] : {std::pair{"as-found", &r.asFound}, std::pair{"as-left", &r.asLeft}}) {
            // The index counts from 0 in each phase: three as-found and two as-left points are
            // stored as 0, 1, 2 and 0, 1.
            for (std::size_t i = 0; i < points->size(); ++i) {
                const check::PointResult& p = (*points)[i];
                // Takes Bind back to the first placeholder. Without it the second point's binds
                // would go on at 14, behind the 13 of the first.
                point.Reset();
                point.Bind(job.uuid)
                    .Bind(phase)
                    .Bind(static_cast<std::int64_t>(i))
                    .Bind(p.point.nominalC)
                    .Bind(NameOf(p.point.direction))
                    .Bind(NameOf(p.status))
                    .Bind(p.referenceC)
                    .Bind(p.readingC)
                    .Bind(p.errorC)
                    .Bind(p.errorPercentOfSpan)
                    .Bind(p.early)
                    .Bind(p.readingCount)
                    .Bind(p.windowS)
                    .Run();
            }
        }
        Statement loop(*db_, INSERT_LOOP_POINT);
        // These points have no phase, so one index runs through the whole list.
        for (std::size_t i = 0; i < r.loop.size(); ++i) {
            const check::LoopPointResult& p = r.loop[i];
            loop.Reset();
            loop.Bind(job.uuid)
                .Bind(static_cast<std::int64_t>(i))
                .Bind(p.currentMa)
                .Bind(NameOf(p.unit))
                .Bind(p.expected)
                .Bind(p.shown)
                .Bind(p.errorPercentOfSpan)
                .Bind(NameOf(p.status))
                .Run();
        }
    }

    // Only fills in the values; nothing is stored until InsertRevision gets the result. The hash
    // is passed in because the callers need it before the lock, and it must be that of `pdf`.
    Revision NewRevision(const std::string& jobUuid, int number, const std::string& supersedes,
                         std::span<const std::uint8_t> pdf, const std::string& sha256, const Change& change) const {
        Revision revision;
        revision.uuid = check::NewUuid();
        revision.jobUuid = jobUuid;
        revision.number = number;
        revision.supersedes = supersedes;
        revision.pdfSha256 = sha256;
        revision.pdfSize = static_cast<std::int64_t>(pdf.size());
        revision.issuedAt = LocalTimeNow();
        // A technician's name of white space alone counts as none, and the system's user then
        // stands as the issuer.
        revision.issuedBy = Blank(change.technician) ? osUser_ : Trimmed(change.technician);
        revision.reason = change.reason;
        return revision;
    }

    // The time, the issuer and the reason are not part of this row. They reach the database with
    // the audit entry, so a revision stored by this method alone lacks them until its entry is
    // added.
    void InsertCertificate(const Revision& revision, std::span<const std::uint8_t> pdf) {
        Statement certificate(*db_, INSERT_CERTIFICATE);
        certificate.Bind(revision.uuid).Bind(revision.jobUuid).Bind(revision.number);
        certificate.BindTextOrNull(revision.supersedes);
        certificate.Bind(revision.pdfSha256).Bind(revision.pdfSize).BindBytes(pdf).Run();
    }

    // The certificate's row and the audit entry that says who added it, when, where and why.
    void InsertRevision(const Revision& revision, std::span<const std::uint8_t> pdf, std::string_view action) {
        // The certificate goes in before the entry that refers to it by its UUID.
        InsertCertificate(revision, pdf);

        AuditEntry entry;
        entry.uuid = check::NewUuid();
        // Time and issuer are copied from the revision, not taken anew, so that the entry says the
        // same as the Revision the caller gets back.
        entry.at = revision.issuedAt;
        entry.who = revision.issuedBy;
        entry.osUser = osUser_;
        entry.station = station_;
        entry.action = action;
        entry.jobUuid = revision.jobUuid;
        entry.revisionUuid = revision.uuid;
        entry.reason = revision.reason;
        entry.programVersion = VELDRIN_RECORDS_PROGRAM_VERSION;
        InsertJobAudit(entry);
    }

    // An entry made here and now, by this station, for `change`.
    AuditEntry NewAuditEntry(std::string_view action, const Change& change) const {
        // What the entry is about, such as jobUuid or subject, is left for the caller to set
        // before it is inserted.
        AuditEntry entry;
        entry.uuid = check::NewUuid();
        entry.at = LocalTimeNow();
        entry.who = Blank(change.technician) ? osUser_ : Trimmed(change.technician);
        entry.osUser = osUser_;
        entry.station = station_;
        entry.action = action;
        entry.reason = change.reason;
        entry.programVersion = VELDRIN_RECORDS_PROGRAM_VERSION;
        return entry;
    }

    // The columns both audit tables start with, in the order INSERT_AUDIT and INSERT_STORE_AUDIT
    // list them.
    static Statement& BindAuditHead(Statement& audit, const AuditEntry& entry) {
        // Uses seven placeholders and returns the statement, so that the caller's next Bind takes
        // the eighth. The sort key is made from the entry's own time, which for an entry from
        // another store is the time of the original act.
        return audit.Bind(entry.uuid)
            .Bind(entry.at)
            .Bind(UtcSortKey(entry.at))
            .Bind(entry.who)
            .Bind(entry.osUser)
            .Bind(entry.station)
            .Bind(entry.action);
    }

    // The same columns read back, as SELECT_AUDIT and SELECT_STORE_AUDIT list them (without the sort key).
    static AuditEntry ReadAuditHead(const Statement& row) {
        // Takes columns 0 to 5; the callers read on from 6, where the two kinds of entry differ.
        AuditEntry e;
        e.uuid = row.Text(0);
        e.at = row.Text(1);
        e.who = row.Text(2);
        e.osUser = row.Text(3);
        e.station = row.Text(4);
        e.action = row.Text(5);
        return e;
    }

    // A job's entry as it is (a new one, or one taken from another store by sync).
    void InsertJobAudit(const AuditEntry& entry) {
        Statement audit(*db_, INSERT_AUDIT);
        BindAuditHead(audit, entry).Bind(entry.jobUuid);
        // NULL for an entry about the job as a whole, such as the one for an expired standard,
        // which has no revision set.
        audit.BindTextOrNull(entry.revisionUuid);
        audit.Bind(entry.reason).Bind(entry.programVersion).Run();
    }

    // An entry that is not a job's, as it is.
    void InsertStoreAudit(const AuditEntry& entry) {
        Statement audit(*db_, INSERT_STORE_AUDIT);
        BindAuditHead(audit, entry).Bind(entry.subject);
        // NULL when the entry belongs to no version.
        audit.BindTextOrNull(entry.versionUuid);
        audit.Bind(entry.detail).Bind(entry.reason).Bind(entry.programVersion).Run();
    }

    // --- The register's helpers (sql_store_register.cpp) ---

    // A version as INSTRUMENT_COLUMNS or STANDARD_COLUMNS list it.
    static RegisterVersion VersionFromRow(const Statement& row, bool isStandard);
    static std::vector<RegisterVersion> ReadVersions(Statement& statement, bool isStandard);
    void InsertVersion(const RegisterVersion& version);
    std::optional<RegisterVersion> CurrentVersion(bool isStandard, const std::string& key);

    // The database's UUID, made in the transaction that lays it out (or, for a database laid out by
    // another program's SQL, when it is first opened).
    void MakeIdentityIfMissing() {
        // The read alone answers for a database that has its UUID, without the write lock.
        // Otherwise it is looked up again under the lock, as another program may have put one in
        // meanwhile; the UUID that is there first is kept.
        if (Read([&] { return Statement(*db_, SELECT_DATABASE_ID).Step(); })) {
            return;
        }
        Write([&] {
            if (!Statement(*db_, SELECT_DATABASE_ID).Step()) {
                Statement(*db_, INSERT_DATABASE_ID).Bind(check::NewUuid()).Bind(LocalTimeNow()).Run();
            }
            return 0;
        });
    }

    // --- Reading --------------------------------------------------------------------------------------

    // Reads the columns of a row one after the other, as SELECT_JOB lists them.
    class Columns {
    public:
        // Keeps a reference, so it must not outlive the statement, and it reads whichever row that
        // statement is on.
        explicit Columns(const Statement& s) : s_(s) {}
        std::string Text() { return s_.Text(next_++); }
        int Int() { return static_cast<int>(s_.Int(next_++)); }
        double Real() { return s_.Real(next_++); }
        // Looks at the next column without passing it: after a NULL the caller has to Skip, or the
        // reads that follow are one column off.
        bool Null() const { return s_.IsNull(next_); }
        void Skip(int count) { next_ += count; }

    private:
        const Statement& s_;
        int next_ = 0;
    };

    // Moves on by four columns in both cases, so that what follows is read from its own place.
    // Testing the first is enough, as BindConfig writes all four or none.
    static std::optional<check::DeviceConfig> ReadConfig(Columns& c, const std::string& jobUuid) {
        if (c.Null()) {
            c.Skip(4);
            return std::nullopt;
        }
        check::DeviceConfig config;
        config.sensorCode = c.Int();
        config.zeroC = c.Int();
        config.spanC = c.Int();
        config.alarm = Alarm(c.Real(), jobUuid);
        return config;
    }

    // The way back from AlarmMilliamperes; a stored current that stands for neither alarm is
    // reported with the job's UUID.
    static check::AlarmCurrent Alarm(double milliamperes, const std::string& jobUuid) {
        const std::optional<check::AlarmCurrent> alarm = AlarmFromMilliamperes(milliamperes);
        if (!alarm) {
            throw StoreError(ErrorKind::Damaged, "job " + jobUuid + " has an alarm current of neither 3.9 nor 20.8 mA");
        }
        return *alarm;
    }

    // Builds the job from its one row, without the points, which ReadPoints adds. Each read moves
    // on by a column, so the order of these lines is the order of SELECT_JOB; a line moved or left
    // out shifts those after it.
    static check::CheckJob ReadJob(const Statement& row) {
        Columns c(row);
        check::CheckJob job;
        job.uuid = c.Text();
        job.certificateNumber = c.Text();
        job.tag = c.Text();
        job.description = c.Text();
        job.location = c.Text();
        job.technician = c.Text();
        job.standard.identifier = c.Text();
        job.standard.serialNumber = c.Text();
        job.standard.calibrationDue = c.Text();
        job.expiredStandardReason = c.Text();
        // A NULL is passed over and leaves ambientC as it was constructed, so that a temperature
        // not recorded is not read as a number.
        if (c.Null()) {
            c.Skip(1);
        } else {
            job.ambientC = c.Real();
        }
        job.notes = c.Text();
        job.startTime = c.Text();
        job.endTime = c.Text();
        job.programVersion = c.Text();
        check::CheckResults& r = job.results;
        // The JSON library's exceptions are no runtime_error, so Guarded would let them through as
        // they are; here they become Damaged with the job's UUID.
        try {
            r.plan = PlanFromJson(nlohmann::json::parse(c.Text()));
        } catch (const std::exception& e) {
            throw StoreError(ErrorKind::Damaged,
                             "job " + job.uuid + " has a plan that cannot be read (" + e.what() + ")");
        }
        r.configAtStart = ReadConfig(c, job.uuid);
        r.configAtEnd = ReadConfig(c, job.uuid);
        // NULL in the first of the three columns means that there was no proposal.
        if (c.Null()) {
            c.Skip(3);
        } else {
            check::CorrectionProposal proposal;
            proposal.advice = Enum<check::CorrectionAdvice>(c.Text(), "correction advice", job.uuid);
            proposal.tenths = c.Int();
            // Flags are stored as 1 and 0; a number other than 0 reads as true.
            proposal.bringsIntoTolerance = c.Int() != 0;
            r.proposal = proposal;
        }
        if (c.Null()) {
            c.Skip(1);
        } else {
            r.correctionSentTenths = c.Int();
        }
        r.alarm.current = Alarm(c.Real(), job.uuid);
        r.alarm.outcome = Enum<check::AlarmOutcome>(c.Text(), "alarm outcome", job.uuid);
        r.cancelled = c.Int() != 0;
        r.cancelReason = c.Text();
        r.verdict.verdict = Enum<check::Verdict>(c.Text(), "verdict", job.uuid);
        r.verdict.asFoundPassed = c.Int() != 0;
        // Stored as a JSON list of texts; valid JSON of another shape fails here as well and is
        // reported as damage.
        try {
            r.verdict.reasons = nlohmann::json::parse(c.Text()).get<std::vector<std::string>>();
        } catch (const std::exception& e) {
            throw StoreError(ErrorKind::Damaged,
                             "job " + job.uuid + " has verdict reasons that cannot be read (" + e.what() + ")");
        }
        return job;
    }

    // Appends to the job's lists, so it needs a job fresh from ReadJob, where they are still
    // empty. The points stay in the order in which the query gives them.
    void ReadPoints(check::CheckJob& job) {
        Statement points(*db_, SELECT_POINTS);
        points.Bind(job.uuid);
        while (points.Step()) {
            check::PointResult p;
            const std::string phase = points.Text(0);
            p.point.nominalC = points.Real(1);
            p.point.direction = Enum<check::Direction>(points.Text(2), "point direction", job.uuid);
            p.status = Enum<check::PointStatus>(points.Text(3), "point status", job.uuid);
            p.referenceC = points.Real(4);
            p.readingC = points.Real(5);
            p.errorC = points.Real(6);
            p.errorPercentOfSpan = points.Real(7);
            p.early = points.Int(8) != 0;
            p.readingCount = static_cast<int>(points.Int(9));
            p.windowS = points.Real(10);
            // One query gives the points of both phases, and the name on each row decides the
            // list. A third name throws, so that no point is dropped unseen.
            if (phase == "as-found") {
                job.results.asFound.push_back(p);
            } else if (phase == "as-left") {
                job.results.asLeft.push_back(p);
            } else {
                throw StoreError(ErrorKind::Damaged,
                                 "job " + job.uuid + " has points of an unknown phase \"" + phase + "\"");
            }
        }
        Statement loop(*db_, SELECT_LOOP_POINTS);
        loop.Bind(job.uuid);
        while (loop.Step()) {
            check::LoopPointResult p;
            p.currentMa = loop.Real(0);
            p.unit = Enum<check::LoopUnit>(loop.Text(1), "loop unit", job.uuid);
            p.expected = loop.Real(2);
            p.shown = loop.Real(3);
            p.errorPercentOfSpan = loop.Real(4);
            p.status = Enum<check::PointStatus>(loop.Text(5), "loop point status", job.uuid);
            job.results.loop.push_back(p);
        }
    }

    // As SELECT_REVISIONS and SELECT_REVISION_BY_SHA256 list the columns.
    static Revision RevisionFromRow(const Statement& row) {
        Revision revision;
        revision.uuid = row.Text(0);
        revision.jobUuid = row.Text(1);
        revision.number = static_cast<int>(row.Int(2));
        // Empty for a first revision, because Text gives an empty string for the NULL that
        // InsertCertificate stored.
        revision.supersedes = row.Text(3);
        revision.pdfSha256 = row.Text(4);
        revision.pdfSize = row.Int(5);
        revision.issuedAt = row.Text(6);
        revision.issuedBy = row.Text(7);
        revision.reason = row.Text(8);
        return revision;
    }

    // Runs under the caller's lock and in its transaction. An entry without a revision comes back
    // with an empty revisionUuid.
    std::vector<AuditEntry> ReadJobAudit(const std::string& uuid) {
        Statement read(*db_, SELECT_AUDIT);
        read.Bind(uuid);
        std::vector<AuditEntry> entries;
        while (read.Step()) {
            AuditEntry e = ReadAuditHead(read);
            e.jobUuid = read.Text(6);
            e.revisionUuid = read.Text(7);
            e.reason = read.Text(8);
            e.programVersion = read.Text(9);
            entries.push_back(std::move(e));
        }
        return entries;
    }

    // The list has the order the query gives it; a job without certificates gives an empty one.
    std::vector<Revision> ReadRevisions(const std::string& jobUuid) {
        Statement read(*db_, SELECT_REVISIONS);
        read.Bind(jobUuid);
        std::vector<Revision> revisions;
        while (read.Step()) {
            revisions.push_back(RevisionFromRow(read));
        }
        return revisions;
    }

    std::string name_;
    // Guards db_: a transaction belongs to the whole connection, so the statements of two threads
    // would end up in each other's. A new public call has to hold it as well.
    std::mutex mutex_;
    // Owned by the store. Statements made from it are locals of the calls, so they are gone before
    // it is.
    std::unique_ptr<Connection> db_;
    std::string station_;
    // Goes into the audit entries made here beside the technician's name, and takes that name's
    // place when a change gives none.
    std::string osUser_;
};

}  // namespace records::detail
