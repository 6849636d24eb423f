// Two writers on one file at once, as the window and a veldrin-cli run: every job of both goes in
// whole, with its certificate, and a reader meanwhile only ever sees whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/store.h"
#include "tests/records/records_fixture.h"
#include "tests/records/test_database.h"

#ifndef _WIN32
#include <sys/wait.h>

#include "tests/support/child_process.h"
#endif

namespace {

using namespace records;
using namespace records_test;

constexpr int kJobsPerWriter = 25;

// What a reader may see at any moment: jobs that each have all their points and a certificate.
void ExpectWholeJobs(Store& store, std::size_t atLeast) {
    const std::vector<JobSummary> jobs = store.ListJobs({});
    EXPECT_GE(jobs.size(), atLeast);
    for (const JobSummary& summary : jobs) {
        const std::optional<JobRecord> record = store.FindJob(summary.uuid);
        ASSERT_TRUE(record) << summary.uuid;
        EXPECT_EQ(record->job.results.asFound.size(), 4U) << summary.uuid;
        EXPECT_EQ(record->job.results.loop.size(), 3U) << summary.uuid;
        ASSERT_EQ(record->revisions.size(), 1U) << summary.uuid;
        EXPECT_EQ(store.ReadPdf(record->revisions[0].uuid), Pdf(summary.uuid, 20 * 1024)) << summary.uuid;
    }
}

// On the SQLite file and on the plant's server alike.
class TwoWritersOn : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Both make the file (or lay out the empty database) at the same time.
        db_ = std::make_unique<TestDatabase>(GetParam(), folder_.Path() / "new" / "records.sqlite3");
        if (!db_->Unavailable().empty()) {
            GTEST_SKIP() << db_->Unavailable();
        }
    }

    TempFolder folder_;
    std::unique_ptr<TestDatabase> db_;
};

TEST_P(TwoWritersOn, ThreadsWithAConnectionEachLoseNoJob) {
    std::atomic<int> failures{0};
    const auto writer = [&](const std::string& tag) {
        try {
            auto store = db_->Open();
            for (int i = 0; i < kJobsPerWriter; ++i) {
                const check::CheckJob job = FullJob(tag);
                store->StoreJob(job, Pdf(job.uuid, 20 * 1024), {});
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << tag << ": " << e.what();
            ++failures;
        }
    };
    std::thread window(writer, "TT-WINDOW");
    std::thread tool(writer, "TT-CLI");
    window.join();
    tool.join();
    ASSERT_EQ(failures, 0);

    auto store = db_->Open();
    EXPECT_EQ(store->ListJobs({"TT-WINDOW", "", 0, 0}).size(), static_cast<std::size_t>(kJobsPerWriter));
    EXPECT_EQ(store->ListJobs({"TT-CLI", "", 0, 0}).size(), static_cast<std::size_t>(kJobsPerWriter));
    ExpectWholeJobs(*store, 2 * kJobsPerWriter);
}

// The same job from two stations at once: one stores it, the other is refused (not a crash, not two).
TEST_P(TwoWritersOn, TheSameJobTwiceAtOnceGoesInOnce) {
    db_->Open();  // laid out
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const check::CheckJob job = FullJob("TT-TWICE");
        std::atomic<int> stored{0};
        std::atomic<int> refused{0};
        const auto writer = [&] {
            try {
                db_->Open()->StoreJob(job, Pdf(job.uuid), {});
                ++stored;
            } catch (const StoreError& e) {
                EXPECT_EQ(e.Kind(), ErrorKind::Refused) << e.what();
                ++refused;
            }
        };
        std::thread a(writer);
        std::thread b(writer);
        a.join();
        b.join();
        EXPECT_EQ(stored, 1) << "round " << round;
        EXPECT_EQ(refused, 1) << "round " << round;
    }
    EXPECT_EQ(db_->Open()->ListJobs({"TT-TWICE", "", 0, 0}).size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM audit WHERE action = 'add-job'"), std::to_string(kRounds));
}

INSTANTIATE_TEST_SUITE_P(Databases, TwoWritersOn, ::testing::ValuesIn(Backends()), BackendName);

TEST(TwoWriters, OneStoreServesThreadsOneCallAtATime) {
    TempFolder folder;
    auto store = OpenSqliteStore(folder.Path() / "records.sqlite3");
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kJobsPerWriter; ++i) {
            const check::CheckJob job = FullJob("TT-SHARED");
            store->StoreJob(job, Pdf(job.uuid, 20 * 1024), {});
        }
        writing = false;
    });
    while (writing) {
        ExpectWholeJobs(*store, 0);
    }
    writer.join();
    ExpectWholeJobs(*store, kJobsPerWriter);
}

#ifdef VELDRIN_RECORDS_WRITER
// Two programs, as on a laptop: each adds its jobs while this one reads.
TEST(TwoWriters, ProgramsLoseNoJob) {
    TempFolder folder;
    const fs::path file = folder.Path() / "records.sqlite3";
    const std::string count = std::to_string(kJobsPerWriter);
    std::vector<test_support::Child> children;
    for (const char* tag : {"TT-WINDOW", "TT-CLI"}) {
        children.push_back(test_support::Spawn({VELDRIN_RECORDS_WRITER, file.string(), tag, count}));
        ASSERT_GT(children.back().pid, 0);
    }
    // Read while they write (this program makes the file too, if it comes first), until both end.
    std::vector<int> statuses(children.size(), -1);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::count(statuses.begin(), statuses.end(), -1) > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writers did not end";
        try {
            auto store = OpenSqliteStore(file);
            ExpectWholeJobs(*store, seen);
            seen = store->ListJobs({}).size();
        } catch (const StoreError& e) {
            ADD_FAILURE() << e.what();
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            if (statuses[i] == -1 && waitpid(children[i].pid, &status, WNOHANG) == children[i].pid) {
                statuses[i] = status;
            }
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
            << test_support::ReadLine(children[i].err, std::chrono::milliseconds(100));
        close(children[i].out);
        close(children[i].err);
    }
    auto store = OpenSqliteStore(file);
    EXPECT_EQ(store->ListJobs({"TT-WINDOW", "", 0, 0}).size(), static_cast<std::size_t>(kJobsPerWriter));
    EXPECT_EQ(store->ListJobs({"TT-CLI", "", 0, 0}).size(), static_cast<std::size_t>(kJobsPerWriter));
    ExpectWholeJobs(*store, 2 * kJobsPerWriter);
}
#endif

}  // namespace
