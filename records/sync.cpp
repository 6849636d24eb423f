/*
 * Brings a laptop's store and the server's store level in one pass. Register versions go up first,
 * then the jobs one by one, then the register versions the laptop lacks come down; jobs themselves
 * travel only upwards. Both stores are driven through SyncPeer, and each is known to the other by
 * its database id. The counts gathered on the way end up in the report and, as text, in a sync
 * record on both sides. A StoreError that is not retried ends the run before those records are
 * written.
 */
#include "records/sync.h"

#include <algorithm>
#include <set>

namespace records {

namespace {

SyncPeer& PeerOf(Store& store, const char* which) {
    auto* peer = dynamic_cast<SyncPeer*>(&store);
    if (peer == nullptr) {
        throw StoreError(ErrorKind::Refused, std::string("the ") + which + " store cannot sync");
    }
    return *peer;
}

// The ids of `from` that `in` lacks, in the order of `from`: {a, b, c} against {b} gives {a, c}.
std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& in) {
    const std::set<std::string> there(in.begin(), in.end());
    std::vector<std::string> missing;
    std::copy_if(from.begin(), from.end(), std::back_inserter(missing),
                 [&](const std::string& uuid) { return there.count(uuid) == 0; });
    return missing;
}

bool Stopped(const SyncOptions& options) {
    return options.stop != nullptr && options.stop->load();
}

// Another laptop (or this one, twice) may push the same row at the same moment: the second insert
// then meets a unique key, and the transaction is rolled back whole. Taking the job again finds the
// row there and adds only what is still missing.
ImportCounts ImportOnce(SyncPeer& server, const JobExport& job) {
    try {
        return server.ImportJob(job);
    } catch (const StoreError& e) {
        // Only a refusal is tried again, and only once: a second one goes up to the caller, as
        // does any other kind at once.
        if (e.Kind() != ErrorKind::Refused) {
            throw;
        }
        return server.ImportJob(job);
    }
}

std::string Describe(const SyncReport& r, bool stopped) {
    return "pushed " + std::to_string(r.jobsPushed) + " jobs, " + std::to_string(r.revisionsPushed) +
           " later revisions, " + std::to_string(r.auditPushed) + " audit entries, " +
           std::to_string(r.registerPushed) + " register versions; pulled " + std::to_string(r.registerPulled) +
           " register versions; " + std::to_string(r.jobsAlreadyThere) + " jobs were there already" +
           (stopped ? "; stopped before the end" : "");
}

}  // namespace

SyncReport SyncStores(Store& laptopStore, Store& serverStore, const SyncOptions& options) {
    SyncPeer& laptop = PeerOf(laptopStore, "laptop's");
    SyncPeer& server = PeerOf(serverStore, "server's");
    SyncReport report;
    const std::string serverId = server.DatabaseId();
    const std::string laptopId = laptop.DatabaseId();

    // The register first, so that the jobs' tags meet their instruments on the server as soon as they land.
    const std::vector<std::string> laptopVersions = laptop.RegisterVersionIds();
    const std::vector<std::string> serverVersions = server.RegisterVersionIds();
    const std::vector<std::string> toPush = Missing(laptopVersions, serverVersions);
    if (!toPush.empty()) {
        report.registerPushed = server.ImportRegisterVersions(laptop.ExportRegisterVersions(toPush));
    }

    const std::vector<std::string> jobs = laptop.JobsToPush(serverId);
    const int total = static_cast<int>(jobs.size());
    bool stopped = false;
    for (int done = 0; done < total; ++done) {
        // Looked at between jobs only, so a job under way is still imported, marked and counted.
        if (Stopped(options)) {
            stopped = true;
            break;
        }
        const std::optional<JobExport> job = laptop.ExportJob(jobs[static_cast<std::size_t>(done)]);
        if (!job) {
            continue;
        }
        const ImportCounts counts = ImportOnce(server, *job);
        // Marked only once the import has returned: if that throws, the laptop does not take the
        // job for pushed.
        laptop.MarkPushed(serverId, *job);
        report.jobsPushed += counts.jobAdded ? 1 : 0;
        report.jobsAlreadyThere += counts.jobAdded ? 0 : 1;
        report.revisionsPushed += counts.revisionsAdded;
        report.auditPushed += counts.auditAdded;
        if (options.progress) {
            options.progress(done + 1, total);
        }
    }

    if (!stopped) {
        // Both lists are read again, so that a version which reached the server while the jobs
        // went up is pulled too.
        const std::vector<std::string> toPull = Missing(server.RegisterVersionIds(), laptop.RegisterVersionIds());
        if (!toPull.empty()) {
            report.registerPulled = laptop.ImportRegisterVersions(server.ExportRegisterVersions(toPull));
        }
    }

    const std::string detail = Describe(report, stopped);
    // A stopped run is recorded as well, and its detail says so.
    server.RecordSync(laptopId, detail, options.change);
    laptop.RecordSync(serverId, detail, options.change);
    return report;
}

}  // namespace records
