// Sync: laptops that worked offline meet the plant's store. Everything pushed once, by UUID, whole or
// not at all; the register pulled back; two laptops at once; a sync stopped, killed or cut part-way
// and run again; a laptop whose clock is years off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/store.h"
#include "records/sync.h"
#include "tests/records/records_fixture.h"

#ifdef VELDRIN_SYNC_RUNNER
#include <sys/wait.h>

#include <csignal>

#include "tests/support/child_process.h"
#endif

namespace {

using namespace records;
using namespace records_test;

Instrument MakeInstrument(const std::string& tag, const std::string& location = "Hall 3") {
    Instrument i;
    i.tag = tag;
    i.description = "Line " + tag;
    i.location = location;
    i.intervalMonths = 12;
    return i;
}

// A job whose standard is valid (one audit entry: add-job), 6 points and 3 loop points.
check::CheckJob JobOf(const std::string& tag, const std::string& start = "2026-12-17T10:42:07+01:00") {
    check::CheckJob job = FullJob(tag, start);
    job.endTime = start;
    job.standard.calibrationDue = "2099-12-31";
    job.expiredStandardReason.clear();
    return job;
}

SyncPeer& Peer(Store& store) {
    return dynamic_cast<SyncPeer&>(store);
}

std::set<std::string> Ids(Store& store) {
    const std::vector<std::string> ids = Peer(store).RegisterVersionIds();
    return {ids.begin(), ids.end()};
}

// Every job of the file is whole: its points, loop points, certificates and audit entries, each row
// once; returns the jobs' count.
int ExpectWholeJobs(const fs::path& file, int certificatesPerJob = 1) {
    RawDb raw(file);
    const int jobs = std::stoi(raw.Value("SELECT COUNT(*) FROM jobs"));
    for (const char* check :
         {"SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM points p WHERE p.job_uuid = j.uuid) <> 6",
          "SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM loop_points p WHERE p.job_uuid = j.uuid) <> 3",
          "SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM audit a WHERE a.job_uuid = j.uuid) < 1"}) {
        EXPECT_EQ(raw.Value(check), "0") << check;
    }
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM certificates c WHERE c.job_uuid = "
                        "j.uuid) <> " +
                        std::to_string(certificatesPerJob)),
              "0");
    return jobs;
}

class SyncTest : public ::testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.Path() / (name + ".sqlite3"); }
    std::unique_ptr<Store> Open(const std::string& name) { return OpenSqliteStore(File(name)); }
    TempFolder folder_;
};

TEST_F(SyncTest, TwoLaptopsOfflineSyncAtOnceAndEndWithTheUnion) {
    auto server = Open("server");
    auto a = Open("laptop-a");
    auto b = Open("laptop-b");
    // The register both laptops start from, pushed by A and pulled by B.
    a->SetInstrument(MakeInstrument("TT-COMMON"), {"", "first"});
    SyncStores(*a, *server, {});
    EXPECT_EQ(SyncStores(*b, *server, {}).registerPulled, 1);

    // Offline: each records jobs and changes the same instrument (two versions superseding one).
    constexpr int kJobs = 6;
    std::vector<std::string> jobsA;
    std::vector<std::string> jobsB;
    for (int i = 0; i < kJobs; ++i) {
        const check::CheckJob ja = JobOf("TT-A");
        a->StoreJob(ja, Pdf(ja.uuid), {});
        jobsA.push_back(ja.uuid);
        const check::CheckJob jb = JobOf("TT-B");
        b->StoreJob(jb, Pdf(jb.uuid), {});
        jobsB.push_back(jb.uuid);
    }
    a->SetInstrument(MakeInstrument("TT-COMMON", "moved by A"), {"", "A"});
    b->SetInstrument(MakeInstrument("TT-COMMON", "moved by B"), {"", "B"});
    b->SetInstrument(MakeInstrument("TT-B"), {"", "new on B"});

    // Both at once, each with its own connection to the server.
    SyncReport reportA;
    SyncReport reportB;
    std::thread threadA([&] {
        auto s = Open("server");
        reportA = SyncStores(*a, *s, {{"A. Tech", ""}, {}, nullptr});
    });
    std::thread threadB([&] {
        auto s = Open("server");
        reportB = SyncStores(*b, *s, {{"B. Tech", ""}, {}, nullptr});
    });
    threadA.join();
    threadB.join();
    EXPECT_EQ(reportA.jobsPushed, kJobs);
    EXPECT_EQ(reportB.jobsPushed, kJobs);
    EXPECT_EQ(reportA.registerPushed, 1);
    EXPECT_EQ(reportB.registerPushed, 2);
    EXPECT_EQ(reportA.auditPushed, kJobs);

    // Once more each, one after the other: nothing more to push, and each takes the other's register.
    const SyncReport againA = SyncStores(*a, *server, {});
    const SyncReport againB = SyncStores(*b, *server, {});
    EXPECT_EQ(againA.jobsPushed + againA.jobsAlreadyThere + againB.jobsPushed + againB.jobsAlreadyThere, 0);
    EXPECT_EQ(reportA.registerPulled + againA.registerPulled, 2);
    EXPECT_EQ(reportB.registerPulled + againB.registerPulled, 1);

    EXPECT_EQ(ExpectWholeJobs(File("server")), 2 * kJobs);
    for (const std::string& uuid : jobsA) {
        EXPECT_TRUE(server->FindJob(uuid));
    }
    for (const std::string& uuid : jobsB) {
        EXPECT_TRUE(server->FindJob(uuid));
    }
    // The same register everywhere; the two versions of TT-COMMON both kept, the same one current.
    EXPECT_EQ(Ids(*a), Ids(*server));
    EXPECT_EQ(Ids(*b), Ids(*server));
    EXPECT_EQ(Ids(*server).size(), 4U);
    EXPECT_EQ(a->ListInstruments(""), server->ListInstruments(""));
    EXPECT_EQ(b->ListInstruments(""), server->ListInstruments(""));
    const std::string location = server->FindInstrument("TT-COMMON")->location;
    EXPECT_TRUE(location == "moved by A" || location == "moved by B") << location;
    // A change made after the fork supersedes the current one, wherever it is made.
    a->SetInstrument(MakeInstrument("TT-COMMON", "settled"), {"", "after the fork"});
    SyncStores(*a, *server, {});
    SyncStores(*b, *server, {});
    EXPECT_EQ(b->FindInstrument("TT-COMMON")->location, "settled");

    // Each side says who synced with which database and what moved.
    std::vector<AuditEntry> syncs;
    for (const AuditEntry& e : server->StoreAuditTrail()) {
        if (e.action == "sync") {
            syncs.push_back(e);
        }
    }
    ASSERT_EQ(syncs.size(), 8U);
    const std::string idA = Peer(*a).DatabaseId();
    const auto fromA = std::find_if(syncs.begin(), syncs.end(),
                                    [&](const AuditEntry& e) { return e.subject == idA && e.who == "A. Tech"; });
    ASSERT_NE(fromA, syncs.end());
    EXPECT_NE(fromA->detail.find("pushed 6 jobs"), std::string::npos) << fromA->detail;
    const std::vector<AuditEntry> onA = a->StoreAuditTrail();
    EXPECT_TRUE(std::any_of(onA.begin(), onA.end(), [&](const AuditEntry& e) {
        return e.action == "sync" && e.subject == Peer(*server).DatabaseId() && e.detail == fromA->detail;
    }));
}

TEST_F(SyncTest, ConflictingVersionsResolveTheSameWhateverTheOrder) {
    // The same two versions, taken in either order by two stores, give the same current one.
    auto a = Open("a");
    a->SetInstrument(MakeInstrument("TT-1"), {});
    auto first = Open("first");
    auto second = Open("second");
    SyncStores(*a, *first, {});
    SyncStores(*a, *second, {});
    auto b = Open("b");
    SyncStores(*b, *first, {});  // b takes version 1
    a->SetInstrument(MakeInstrument("TT-1", "by a"), {});
    b->SetInstrument(MakeInstrument("TT-1", "by b"), {});
    SyncStores(*a, *first, {});
    SyncStores(*b, *first, {});
    SyncStores(*b, *second, {});
    SyncStores(*a, *second, {});
    EXPECT_EQ(Ids(*first), Ids(*second));
    EXPECT_EQ(first->FindInstrument("TT-1"), second->FindInstrument("TT-1"));
    EXPECT_EQ(a->FindInstrument("TT-1"), first->FindInstrument("TT-1"));
    EXPECT_EQ(b->FindInstrument("TT-1"), first->FindInstrument("TT-1"));
}

TEST_F(SyncTest, LaterRevisionsAndAuditEntriesOfAPushedJobFollow) {
    auto laptop = Open("laptop");
    auto server = Open("server");
    const check::CheckJob job = JobOf("TT-1");
    const Revision r1 = laptop->StoreJob(job, Pdf("1"), {});
    SyncStores(*laptop, *server, {});
    const Revision r2 = laptop->StoreRevision(r1.uuid, Pdf("2"), {"", "tag misspelt"});
    const SyncReport report = SyncStores(*laptop, *server, {});
    EXPECT_EQ(report.jobsPushed, 0);
    EXPECT_EQ(report.jobsAlreadyThere, 1);
    EXPECT_EQ(report.revisionsPushed, 1);
    EXPECT_EQ(report.auditPushed, 1);
    EXPECT_EQ(server->FindJob(job.uuid)->revisions, laptop->FindJob(job.uuid)->revisions);
    EXPECT_EQ(server->ReadPdf(r2.uuid), Pdf("2"));
    EXPECT_EQ(server->AuditTrail(job.uuid), laptop->AuditTrail(job.uuid)) << "the entries as they were made";
    EXPECT_EQ(SyncStores(*laptop, *server, {}), SyncReport{}) << "nothing left to push";
}

TEST_F(SyncTest, AServerThatHasTheRowsAlreadyCountsThemAsThere) {
    // The laptop's memory of a push is lost (a sync killed after the server's commit): the rows are
    // found there and nothing is added twice.
    auto laptop = Open("laptop");
    for (int i = 0; i < 3; ++i) {
        const check::CheckJob job = JobOf("TT-1");
        laptop->StoreJob(job, Pdf(job.uuid), {});
    }
    laptop.reset();
    fs::copy_file(File("laptop"), File("copy"));
    laptop = Open("laptop");
    auto server = Open("server");
    EXPECT_EQ(SyncStores(*laptop, *server, {}).jobsPushed, 3);
    auto copy = Open("copy");
    const SyncReport report = SyncStores(*copy, *server, {});
    EXPECT_EQ(report.jobsPushed, 0);
    EXPECT_EQ(report.jobsAlreadyThere, 3);
    EXPECT_EQ(report.auditPushed, 0);
    EXPECT_EQ(ExpectWholeJobs(File("server")), 3);
}

TEST_F(SyncTest, AStoppedSyncKeepsWhatItPushedAndTheNextOneGoesOn) {
    auto laptop = Open("laptop");
    auto server = Open("server");
    for (int i = 0; i < 5; ++i) {
        const check::CheckJob job = JobOf("TT-1");
        laptop->StoreJob(job, Pdf(job.uuid), {});
    }
    std::atomic<bool> stop{false};
    std::vector<std::pair<int, int>> progress;
    SyncOptions options;
    options.stop = &stop;
    options.progress = [&](int done, int total) {
        progress.emplace_back(done, total);
        stop = done == 2;
    };
    EXPECT_EQ(SyncStores(*laptop, *server, options).jobsPushed, 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
    EXPECT_EQ(ExpectWholeJobs(File("server")), 2);
    stop = false;
    progress.clear();
    options.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    EXPECT_EQ(SyncStores(*laptop, *server, options).jobsPushed, 3);
    EXPECT_EQ(progress.back(), std::make_pair(3, 3));
    EXPECT_EQ(ExpectWholeJobs(File("server")), 5);
}

TEST_F(SyncTest, ALaptopWhoseClockIsYearsOffChangesOnlyTheTimesItRecords) {
    auto server = Open("server");
    auto right = Open("right");
    auto wrong = Open("wrong");
    right->SetInstrument(MakeInstrument("TT-1"), {});
    SyncStores(*right, *server, {});
    SyncStores(*wrong, *server, {});
    // The laptop whose clock is years behind supersedes the current version: its entry says 2019,
    // as that laptop's clock did, yet it is the newer version by the chain.
    RegisterVersion current = Peer(*wrong).ExportRegisterVersions(Peer(*wrong).RegisterVersionIds()).at(0);
    RegisterVersion behind = current;
    behind.uuid = check::NewUuid();
    behind.supersedes = current.uuid;
    behind.generation = current.generation + 1;
    behind.instrument.location = "moved in 2019, by that clock";
    behind.audit.uuid = check::NewUuid();
    behind.audit.at = "2019-03-01T08:00:00.000+01:00";
    behind.audit.versionUuid = behind.uuid;
    ASSERT_EQ(Peer(*wrong).ImportRegisterVersions({behind}), 1);
    // Its jobs carry its clock's times, years before and after everyone else's.
    const check::CheckJob past = JobOf("TT-1", "2019-03-01T09:00:00+01:00");
    const check::CheckJob future = JobOf("TT-1", "2041-03-01T09:00:00+01:00");
    wrong->StoreJob(past, Pdf("past"), {});
    wrong->StoreJob(future, Pdf("future"), {});
    const check::CheckJob now = JobOf("TT-1", "2026-12-17T09:00:00+01:00");
    right->StoreJob(now, Pdf("now"), {});

    EXPECT_EQ(SyncStores(*wrong, *server, {}).jobsPushed, 2);
    EXPECT_EQ(SyncStores(*right, *server, {}).jobsPushed, 1);
    EXPECT_EQ(right->FindInstrument("TT-1")->location, "moved in 2019, by that clock");
    EXPECT_EQ(server->FindInstrument("TT-1")->changedAt, "2019-03-01T08:00:00.000+01:00");
    EXPECT_EQ(server->ListJobs({"TT-1", "", 0, 0}).size(), 3U);
    EXPECT_EQ(server->FindJob(future.uuid)->job.startTime, future.startTime);
    // And a sync run again by that laptop pushes nothing twice.
    EXPECT_EQ(SyncStores(*wrong, *server, {}).jobsPushed, 0);
    EXPECT_EQ(ExpectWholeJobs(File("server")), 3);
}

#ifdef VELDRIN_SYNC_RUNNER
// A sync killed in the middle (SIGKILL, as a pulled plug would end it) leaves whole jobs only on the
// server, and the next sync completes it, each job once.
TEST_F(SyncTest, ASyncKilledPartWayIsCompletedByTheNext) {
    constexpr int kJobs = 40;
    constexpr int kKillAfter = 7;
    {
        auto laptop = Open("laptop");
        Open("server");
        for (int i = 0; i < kJobs; ++i) {
            const check::CheckJob job = JobOf("TT-" + std::to_string(i % 4));
            laptop->StoreJob(job, Pdf(job.uuid, 200 * 1024), {});
        }
    }
    test_support::Child child =
        test_support::Spawn({VELDRIN_SYNC_RUNNER, File("laptop").string(), File("server").string()});
    ASSERT_GT(child.pid, 0);
    std::string line;
    for (int seen = 0; seen < kKillAfter;) {
        line = test_support::ReadLine(child.out, std::chrono::seconds(60));
        ASSERT_EQ(line.rfind("pushed ", 0), 0U) << "the sync did not report its progress: " << line;
        ++seen;
    }
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    close(child.err);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the sync ended before it was killed (after " << line << ")";

    const int before = ExpectWholeJobs(File("server"));
    EXPECT_GE(before, kKillAfter);
    EXPECT_LT(before, kJobs);
    auto laptop = Open("laptop");
    auto server = Open("server");
    const SyncReport report = SyncStores(*laptop, *server, {});
    EXPECT_EQ(report.jobsPushed, kJobs - before);
    EXPECT_LE(report.jobsAlreadyThere, 1) << "at most the job whose mark the kill cut off";
    EXPECT_EQ(ExpectWholeJobs(File("server")), kJobs);
    RawDb raw(File("server"));
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM certificates"), std::to_string(kJobs));
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM audit"), std::to_string(kJobs));
}
#endif

}  // namespace
