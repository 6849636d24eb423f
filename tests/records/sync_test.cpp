// Sync: laptops that worked offline meet the plant's store. Everything pushed once, by UUID, whole or
// not at all; the register pulled back; two laptops at once; a sync stopped, killed or cut part-way
// and run again; a laptop whose clock is years off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/store.h"
#include "records/sync.h"
#include "tests/records/records_fixture.h"
#include "tests/records/test_database.h"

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

// The laptops are SQLite files; the server is a file too, or a database of its own on the tests'
// PostgreSQL server.
class SyncTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
#ifndef _WIN32
        if (GetParam() == Backend::PostgreSql) {
            std::string why;
            pg_ = test_support::PgServer::Get(&why);
            if (pg_ == nullptr) {
                GTEST_SKIP() << why;
            }
            database_ = pg_->NewDatabase("sync");
        }
#endif
    }

    fs::path File(const std::string& name) const {
        return folder_.Path() / (name + ".sqlite3");
    }
    std::unique_ptr<Store> Open(const std::string& name) {
        return OpenSqliteStore(File(name));
    }

    // The server's address as sync_runner takes it: a file, or an ODBC connection string.
    std::string ServerAddressText() const {
#ifndef _WIN32
        if (pg_ != nullptr) {
            return pg_->ConnectionString(database_, pg_->Admin());
        }
#endif
        return File("server").string();
    }
    std::unique_ptr<Store> OpenServer() {
#ifndef _WIN32
        if (pg_ != nullptr) {
            return OpenPlantStore({ServerAddressText(), pg_->AdminPassword()});
        }
#endif
        return Open("server");
    }

    // The first column of the first row of plain SQL on the server.
    std::string Value(const std::string& sql) {
#ifndef _WIN32
        if (pg_ != nullptr) {
            const test_support::Ran ran = pg_->AdminSql(sql, database_);
            EXPECT_EQ(ran.status, 0) << sql << ": " << ran.output;
            std::string value = ran.output;
            while (!value.empty() && value.back() == '\n') {
                value.pop_back();
            }
            return value;
        }
#endif
        return RawDb(File("server")).Value(sql);
    }

    // Every job on the server is whole: its points, loop points, certificates and audit entries;
    // returns the jobs' count.
    int ExpectWholeJobs(int certificatesPerJob = 1) {
        const int jobs = std::stoi(Value("SELECT COUNT(*) FROM jobs"));
        for (const char* check :
             {"SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM points p WHERE p.job_uuid = j.uuid) <> 6",
              "SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM loop_points p WHERE p.job_uuid = j.uuid) <> 3",
              "SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM audit a WHERE a.job_uuid = j.uuid) < 1"}) {
            EXPECT_EQ(Value(check), "0") << check;
        }
        EXPECT_EQ(Value("SELECT COUNT(*) FROM jobs j WHERE (SELECT COUNT(*) FROM certificates c WHERE c.job_uuid = "
                        "j.uuid) <> " +
                        std::to_string(certificatesPerJob)),
                  "0");
        return jobs;
    }

    TempFolder folder_;
#ifndef _WIN32
    test_support::PgServer* pg_ = nullptr;
    std::string database_;
#endif
};

TEST_P(SyncTest, TwoLaptopsOfflineSyncAtOnceAndEndWithTheUnion) {
    auto server = OpenServer();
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
        auto s = OpenServer();
        reportA = SyncStores(*a, *s, {{"A. Tech", ""}, {}, nullptr});
    });
    std::thread threadB([&] {
        auto s = OpenServer();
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

    EXPECT_EQ(ExpectWholeJobs(), 2 * kJobs);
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

TEST_P(SyncTest, ConflictingVersionsResolveTheSameWhateverTheOrder) {
    // The same two versions, taken in either order by two stores, give the same current one.
    auto a = Open("a");
    a->SetInstrument(MakeInstrument("TT-1"), {});
    auto first = OpenServer();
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

TEST_P(SyncTest, LaterRevisionsAndAuditEntriesOfAPushedJobFollow) {
    auto laptop = Open("laptop");
    auto server = OpenServer();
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

TEST_P(SyncTest, AServerThatHasTheRowsAlreadyCountsThemAsThere) {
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
    auto server = OpenServer();
    EXPECT_EQ(SyncStores(*laptop, *server, {}).jobsPushed, 3);
    auto copy = Open("copy");
    const SyncReport report = SyncStores(*copy, *server, {});
    EXPECT_EQ(report.jobsPushed, 0);
    EXPECT_EQ(report.jobsAlreadyThere, 3);
    EXPECT_EQ(report.auditPushed, 0);
    EXPECT_EQ(ExpectWholeJobs(), 3);
}

TEST_P(SyncTest, AStoppedSyncKeepsWhatItPushedAndTheNextOneGoesOn) {
    auto laptop = Open("laptop");
    auto server = OpenServer();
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
    EXPECT_EQ(ExpectWholeJobs(), 2);
    stop = false;
    progress.clear();
    options.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    EXPECT_EQ(SyncStores(*laptop, *server, options).jobsPushed, 3);
    EXPECT_EQ(progress.back(), std::make_pair(3, 3));
    EXPECT_EQ(ExpectWholeJobs(), 5);
}

TEST_P(SyncTest, ALaptopWhoseClockIsYearsOffChangesOnlyTheTimesItRecords) {
    auto server = OpenServer();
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
    EXPECT_EQ(ExpectWholeJobs(), 3);
}

#ifdef VELDRIN_SYNC_RUNNER
// A sync killed in the middle (SIGKILL, as a pulled plug would end it) leaves whole jobs only on the
// server, and the next sync completes it, each job once.
TEST_P(SyncTest, ASyncKilledPartWayIsCompletedByTheNext) {
    constexpr int kJobs = 40;
    constexpr int kKillAfter = 7;
    {
        auto laptop = Open("laptop");
        OpenServer();
        for (int i = 0; i < kJobs; ++i) {
            const check::CheckJob job = JobOf("TT-" + std::to_string(i % 4));
            laptop->StoreJob(job, Pdf(job.uuid, 200 * 1024), {});
        }
    }
#ifndef _WIN32
    if (pg_ != nullptr) {
        setenv("VELDRIN_TEST_SERVER_PASSWORD", pg_->AdminPassword().c_str(), 1);
    }
#endif
    test_support::Child child =
        test_support::Spawn({VELDRIN_SYNC_RUNNER, File("laptop").string(), ServerAddressText()});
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

    const int before = ExpectWholeJobs();
    EXPECT_GE(before, kKillAfter);
    EXPECT_LT(before, kJobs);
    auto laptop = Open("laptop");
    auto server = OpenServer();
    const SyncReport report = SyncStores(*laptop, *server, {});
    EXPECT_EQ(report.jobsPushed, kJobs - before);
    EXPECT_LE(report.jobsAlreadyThere, 1) << "at most the job whose mark the kill cut off";
    EXPECT_EQ(ExpectWholeJobs(), kJobs);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM certificates"), std::to_string(kJobs));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM audit"), std::to_string(kJobs));
}
#endif

#ifndef _WIN32
// A PostgreSQL server of the test's own, which it stops and starts again (the shared one serves other
// tests meanwhile). Stopped and removed at the end, and by the script's watcher if the test dies.
class OwnServer {
public:
    OwnServer() : state_((fs::temp_directory_path() / ("veldrin-sync-pg-" + check::NewUuid())).string()) {
        // Through the shell with the output in a file: the server it leaves running keeps no pipe of ours open.
        status_ = Shell(test_support::PgServer::Script() + " start " + state_ + " " + std::to_string(getpid()));
        std::ifstream in(state_);
        for (std::string line; std::getline(in, line);) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) {
                values_[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    ~OwnServer() {
        Shell(test_support::PgServer::Script() + " stop " + state_);
        std::error_code ignored;
        fs::remove(state_ + ".log", ignored);
    }

    int Status() const { return status_; }
    std::string Output() const {
        std::ifstream in(state_ + ".log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_support::Ran Sql(const std::string& sql, const std::string& database = "postgres") const {
        return test_support::RunProgram({test_support::kPgBin + "/psql", "-X", "-q", "-t", "-A", "-v",
                                         "ON_ERROR_STOP=1", "-h", values_.at("PGTEST_SOCKET"), "-p",
                                         values_.at("PGTEST_PORT"), "-U", values_.at("PGTEST_ADMIN"), "-d", database,
                                         "-c", sql});
    }
    ServerAddress Address(const std::string& database) const {
        return {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + values_.at("PGTEST_PORT") +
                    ";Database=" + database + ";Uid=" + values_.at("PGTEST_ADMIN") + ";SSLmode=disable",
                values_.at("PGTEST_ADMIN_PASSWORD")};
    }

    bool Stop() const { return PgCtl("-m fast -w stop"); }
    bool Start() const {
        const std::string& data = values_.at("PGTEST_DATA");
        return PgCtl("-l " + data + "/server.log -w -t 30 -o '-c listen_addresses=127.0.0.1 -p " +
                     values_.at("PGTEST_PORT") + " -k " + data + " -c fsync=off' start");
    }

private:
    // The exit status of a shell command (its words are the test's own), its output in the log.
    int Shell(const std::string& command) const {
        const int status = std::system((command + " >>" + state_ + ".log 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // pg_ctl as the server's user (initdb refused root, so the server runs as postgres then).
    bool PgCtl(const std::string& args) const {
        return Shell((getuid() == 0 ? "/usr/sbin/runuser -u postgres -- " : "") + test_support::kPgBin + "/pg_ctl -D " +
                     values_.at("PGTEST_DATA") + "/db " + args) == 0;
    }

    std::string state_;
    int status_ = -1;
    std::map<std::string, std::string> values_;
};

// The server stops in the middle of a sync: the sync fails as Unreachable, what went in stays whole,
// and once the server is back the next sync completes it.
TEST(SyncServerStopped, TheSyncFailsAsUnreachableAndTheNextCompletesIt) {
    OwnServer own;
    if (own.Status() == 77) {
        GTEST_SKIP() << own.Output();
    }
    ASSERT_EQ(own.Status(), 0) << own.Output();
    ASSERT_EQ(own.Sql("CREATE DATABASE plant").status, 0);
    TempFolder folder;
    auto laptop = OpenSqliteStore(folder.Path() / "laptop.sqlite3");
    constexpr int kJobs = 10;
    for (int i = 0; i < kJobs; ++i) {
        const check::CheckJob job = JobOf("TT-" + std::to_string(i));
        laptop->StoreJob(job, Pdf(job.uuid), {});
    }
    {
        auto server = OpenPlantStore(own.Address("plant"));
        SyncOptions options;
        options.progress = [&](int done, int) {
            if (done == 3) {
                EXPECT_TRUE(own.Stop());
            }
        };
        std::optional<ErrorKind> kind;
        std::string message;
        try {
            SyncStores(*laptop, *server, options);
        } catch (const StoreError& e) {
            kind = e.Kind();
            message = e.what();
        }
        EXPECT_EQ(kind, ErrorKind::Unreachable) << message;
    }
    ASSERT_TRUE(own.Start());
    const auto count = [&](const std::string& sql) {
        const test_support::Ran ran = own.Sql(sql, "plant");
        EXPECT_EQ(ran.status, 0) << ran.output;
        return std::stoi(ran.output);
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 3);
    auto server = OpenPlantStore(own.Address("plant"));
    const SyncReport report = SyncStores(*laptop, *server, {});
    EXPECT_EQ(report.jobsPushed, kJobs - 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), kJobs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM points"), 6 * kJobs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM certificates"), kJobs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), kJobs);
}
#endif

INSTANTIATE_TEST_SUITE_P(Databases, SyncTest, ::testing::ValuesIn(Backends()), BackendName);

}  // namespace
