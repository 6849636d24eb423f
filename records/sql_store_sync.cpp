// What sync asks of the SQL store: its rows as they are, and another store's rows taken idempotently,
// each by its UUID.
#include <set>

#include "records/sql_store_impl.h"

namespace records::detail {

// The oldest identity row answers, ties going to the smaller UUID, so a database holding more than
// one still gives the same answer on each call. Having no row at all counts as damage, not as an
// empty identity.
std::string SqlStore::DatabaseId() {
    const std::lock_guard lock(mutex_);
    return Guarded("reading the database's identity", [&] {
        return Read([&] {
            Statement id(*db_, SELECT_DATABASE_ID);
            if (!id.Step()) {
                throw StoreError(ErrorKind::Damaged, "the database has no identity");
            }
            return id.Text(0);
        });
    });
}

// A job is listed when the job itself, one of its certificates or one of its audit entries has no
// pushed mark for this server, so a job pushed before comes back once a revision is added to it.
// Marks are kept per server: those of another server do not count. The earliest start comes first.
std::vector<std::string> SqlStore::JobsToPush(std::string_view serverId) {
    const std::lock_guard lock(mutex_);
    return Guarded("listing the jobs to push", [&] {
        return Read([&] {
            Statement list(*db_, SELECT_JOBS_TO_PUSH);
            // One binding for each of the three NOT EXISTS subqueries: the job's own row, its
            // certificates, its audit entries.
            list.Bind(serverId).Bind(serverId).Bind(serverId);
            std::vector<std::string> uuids;
            while (list.Step()) {
                uuids.push_back(list.Text(0));
            }
            return uuids;
        });
    });
}

// An unknown job gives nullopt, not an error. A PDF that fails its hash stops the whole export, so
// a job is not handed out with that certificate left out.
std::optional<JobExport> SqlStore::ExportJob(std::string_view jobUuid) {
    const std::string uuid = AsciiLower(Trimmed(jobUuid));
    const std::lock_guard lock(mutex_);
    return Guarded("reading job " + uuid + " to push it", [&] {
        return Read([&]() -> std::optional<JobExport> {
            Statement find(*db_, SELECT_JOB);
            find.Bind(uuid).Bind(uuid);
            if (!find.Step()) {
                return std::nullopt;
            }
            JobExport out;
            out.job = ReadJob(find);
            ReadPoints(out.job);
            const std::vector<Revision> revisions = ReadRevisions(uuid);
            Statement certificates(*db_, SELECT_JOB_CERTIFICATES);
            certificates.Bind(uuid);
            while (certificates.Step()) {
                JobExport::Certificate c;
                const std::string certificateUuid = certificates.Text(0);
                // SELECT_JOB_CERTIFICATES carries the PDF but not who issued the revision, when or
                // why, so the Revision is taken from the list read above and matched by UUID.
                for (const Revision& r : revisions) {
                    if (r.uuid == certificateUuid) {
                        c.revision = r;
                    }
                }
                // Column 5 is pdf, the sixth in SELECT_JOB_CERTIFICATES; a column put in before it
                // would shift this number.
                c.pdf = certificates.Bytes(5);
                // The hash is computed anew from the bytes just read, so a PDF altered in storage
                // is caught before it reaches another store.
                if (Sha256Hex(c.pdf) != c.revision.pdfSha256) {
                    throw StoreError(ErrorKind::Damaged, "the PDF of revision " + certificateUuid +
                                                             " no longer matches its SHA-256: it is not pushed");
                }
                out.certificates.push_back(std::move(c));
            }
            out.audit = ReadJobAudit(uuid);
            return out;
        });
    });
}

// Adds the rows that are lacking and leaves those already here as they are. The job goes in first,
// then its certificates, then its audit, because the later rows carry the UUIDs of the earlier
// ones. A new job with revisions 1, 2 and 3 gives jobAdded and revisionsAdded 2; taking the same
// export again adds nothing.
ImportCounts SqlStore::ImportJob(const JobExport& in) {
    const std::lock_guard lock(mutex_);
    return Guarded("taking job " + in.job.certificateNumber, [&] {
        return Write([&] {
            ImportCounts counts;
            if (!FirstRow(SELECT_JOB_EXISTS, {in.job.uuid})) {
                // SELECT_JOB_CLASH also matches the UUID, but the check above has just ruled that
                // out, so a hit here can only be a different job with the same number.
                Refuse(FirstRow(SELECT_JOB_CLASH, {in.job.uuid, in.job.certificateNumber}),
                       "another job has the certificate number " + in.job.certificateNumber);
                InsertJob(in.job);
                counts.jobAdded = true;
            }
            for (const JobExport::Certificate& c : in.certificates) {
                // Known by UUID alone: a certificate already stored is neither compared with the
                // incoming one nor hashed again.
                if (FirstRow(SELECT_CERTIFICATE_EXISTS, {c.revision.uuid})) {
                    continue;
                }
                if (Sha256Hex(c.pdf) != c.revision.pdfSha256) {
                    throw StoreError(ErrorKind::Damaged,
                                     "the PDF of revision " + c.revision.uuid + " does not match its SHA-256");
                }
                InsertCertificate(c.revision, c.pdf);
                // Revision 1 belongs to the job's first issue and is not counted as a revision
                // added.
                counts.revisionsAdded += c.revision.number > 1 ? 1 : 0;
            }
            for (const AuditEntry& entry : in.audit) {
                if (!FirstRow(SELECT_AUDIT_EXISTS, {entry.uuid})) {
                    InsertJobAudit(entry);
                    ++counts.auditAdded;
                }
            }
            return counts;
        });
    });
}

// Marks the rows of the export it is given, not what the store holds by now. A revision or audit
// entry added in between gets no mark, so JobsToPush lists the job again.
void SqlStore::MarkPushed(std::string_view serverId, const JobExport& job) {
    std::vector<std::string_view> rows = {job.job.uuid};
    for (const JobExport::Certificate& c : job.certificates) {
        rows.emplace_back(c.revision.uuid);
    }
    for (const AuditEntry& entry : job.audit) {
        rows.emplace_back(entry.uuid);
    }
    const std::lock_guard lock(mutex_);
    Guarded("remembering what was pushed", [&] {
        return Write([&] {
            const std::string now = LocalTimeNow();
            Statement insert(*db_, INSERT_PUSHED);
            for (const std::string_view row : rows) {
                // One prepared statement serves every row, so it is reset before each new set of
                // values. The server and row are bound twice, as values and again for the NOT
                // EXISTS: a row marked earlier keeps its first time.
                insert.Reset();
                insert.Bind(serverId).Bind(row).Bind(now).Bind(serverId).Bind(row).Run();
            }
            return 0;
        });
    });
}

std::vector<std::string> SqlStore::RegisterVersionIds() {
    const std::lock_guard lock(mutex_);
    return Guarded("listing the register's versions", [&] {
        return Read([&] {
            Statement list(*db_, SELECT_VERSION_UUIDS);
            std::vector<std::string> uuids;
            while (list.Step()) {
                uuids.push_back(list.Text(0));
            }
            return uuids;
        });
    });
}

// Reads all versions and keeps the wanted ones, so the result follows the statements' order, not
// that of the request. UUIDs that are not found are left out without an error.
std::vector<RegisterVersion> SqlStore::ExportRegisterVersions(const std::vector<std::string>& uuids) {
    const std::set<std::string> wanted(uuids.begin(), uuids.end());
    const std::lock_guard lock(mutex_);
    return Guarded("reading the register's versions", [&] {
        return Read([&] {
            std::vector<RegisterVersion> versions;
            for (const bool isStandard : {false, true}) {
                Statement all(*db_, isStandard ? AllStandardVersionsStatement() : AllInstrumentVersionsStatement());
                while (all.Step()) {
                    if (wanted.count(all.Text(0)) != 0) {
                        versions.push_back(VersionFromRow(all, isStandard));
                    }
                }
            }
            return versions;
        });
    });
}

// Inserts in the order given, so a predecessor must stand before its successor, as
// ExportRegisterVersions delivers them. Versions already here are skipped: of five with three
// known, two are added and 2 is returned. Which version is current needs no update, since the
// queries work it out from generation and UUID.
int SqlStore::ImportRegisterVersions(const std::vector<RegisterVersion>& versions) {
    const std::lock_guard lock(mutex_);
    return Guarded("taking the register's versions", [&] {
        return Write([&] {
            int added = 0;
            for (const RegisterVersion& v : versions) {
                if (FirstRow(v.isStandard ? SELECT_STANDARD_VERSION_EXISTS : SELECT_INSTRUMENT_VERSION_EXISTS,
                             {v.uuid})) {
                    continue;
                }
                InsertVersion(v);
                ++added;
            }
            return added;
        });
    });
}

// The entry goes into the store's own audit, not a job's, with otherId as its subject.
void SqlStore::RecordSync(std::string_view otherId, const std::string& detail, const Change& change) {
    const std::lock_guard lock(mutex_);
    Guarded("recording the sync", [&] {
        return Write([&] {
            AuditEntry entry = NewAuditEntry("sync", change);
            entry.subject = otherId;
            entry.detail = detail;
            InsertStoreAudit(entry);
            return 0;
        });
    });
}

}  // namespace records::detail
