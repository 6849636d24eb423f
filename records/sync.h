// Sync: a laptop's store meets the plant's. Everything the laptop recorded that the server does not
// have (jobs with their points, revisions and audit entries, and register changes made on the laptop)
// is pushed, one transaction a job; the server's register (instruments and standards) is pulled. By
// UUID only, never by time or by a counter: a sync may be cut at any point and run again, two laptops
// may sync at once, and a wrong clock on a laptop changes only the times it records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/store.h"

namespace records {

struct SyncReport {
    int jobsPushed = 0;       // jobs the server did not have
    int revisionsPushed = 0;  // later revisions of jobs it had
    int auditPushed = 0;      // audit entries, those of the jobs above included
    int registerPushed = 0;   // versions of instruments and standards made on the laptop
    int registerPulled = 0;   // versions of instruments and standards taken from the server
    int jobsAlreadyThere = 0;

    bool operator==(const SyncReport&) const = default;
};

struct SyncOptions {
    Change change;  // who syncs; the audit entry "sync" on both sides says what was pushed and pulled
    // Called after each job with how many of `total` are done; may be empty.
    std::function<void(int done, int total)> progress;
    // Set from another thread to stop after the job in hand (what is pushed stays pushed).
    const std::atomic<bool>* stop = nullptr;
};

// What sync asks of a store, beyond Store: its rows as they are, by UUID, and taking another's rows
// idempotently. For SyncStores only; the program's other parts never call these. The SQL store (both
// the SQLite file and the plant's server) is one.
struct JobExport {
    struct Certificate {
        Revision revision;
        std::vector<std::uint8_t> pdf;
    };
    check::CheckJob job;
    std::vector<Certificate> certificates;  // oldest first
    std::vector<AuditEntry> audit;          // the job's entries with their own UUIDs and times
};

// One version of an instrument or a standard with its audit entry.
struct RegisterVersion {
    bool isStandard = false;
    std::string uuid;
    std::string supersedes;  // empty for the first version of a key
    int generation = 1;      // one more than the version it supersedes
    Instrument instrument;   // when !isStandard
    Standard standard;       // when isStandard
    AuditEntry audit;        // its "set-instrument" or "set-standard" entry
};

// What an import found missing and added.
struct ImportCounts {
    bool jobAdded = false;
    int revisionsAdded = 0;  // certificates beyond the job's first
    int auditAdded = 0;
};

class SyncPeer {
public:
    virtual ~SyncPeer() = default;

    // The UUID made once when the database was laid out.
    virtual std::string DatabaseId() = 0;

    // The jobs with a row (the job, a certificate, an audit entry) not yet marked as taken by the
    // server `serverId`, oldest first.
    virtual std::vector<std::string> JobsToPush(std::string_view serverId) = 0;
    // A job's whole record; nullopt when there is none. A PDF whose SHA-256 differs is Damaged.
    virtual std::optional<JobExport> ExportJob(std::string_view jobUuid) = 0;
    // In one transaction, the rows of `job` this store lacks, as they are (their UUIDs and times).
    // Refused when a row clashes with a different one of this store (a certificate number of another job).
    virtual ImportCounts ImportJob(const JobExport& job) = 0;
    // Remembers that the server has every row of `job`.
    virtual void MarkPushed(std::string_view serverId, const JobExport& job) = 0;

    // The UUIDs of every version of the register.
    virtual std::vector<std::string> RegisterVersionIds() = 0;
    // These versions (unknown ones are skipped), each after the one it supersedes.
    virtual std::vector<RegisterVersion> ExportRegisterVersions(const std::vector<std::string>& uuids) = 0;
    // In one transaction, those of `versions` this store lacks, in their order; how many were added.
    virtual int ImportRegisterVersions(const std::vector<RegisterVersion>& versions) = 0;

    // The audit entry "sync": with which database, what moved (`detail`), who.
    virtual void RecordSync(std::string_view otherId, const std::string& detail, const Change& change) = 0;
};

// Throws StoreError when either store fails; what was pushed before the failure stays pushed, and
// the next sync goes on from there. Both stores must be SyncPeers (Refused otherwise).
SyncReport SyncStores(Store& laptop, Store& server, const SyncOptions& options);

}  // namespace records
