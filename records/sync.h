// Sync: a laptop's store meets the plant's. Everything the laptop recorded that the server does not
// have (jobs with their points, revisions and audit entries, and register changes made on the laptop)
// is pushed, one transaction a job; the server's register (instruments and standards) is pulled. By
// UUID only, never by time or by a counter: a sync may be cut at any point and run again, two laptops
// may sync at once, and a wrong clock on a laptop changes only the times it records.
#pragma once

#include <atomic>
#include <functional>
#include <string>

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

// Throws StoreError when either store fails; what was pushed before the failure stays pushed, and
// the next sync goes on from there.
SyncReport SyncStores(Store& laptop, Store& server, const SyncOptions& options);

}  // namespace records
