// The record store on this machine's disk: storing a job with a 100 KB certificate (one transaction,
// synced to the disk), and the look-ups of the window and the tool in a store of 10 000 jobs (a tag's
// jobs newest first, the first page of all jobs, a text filter, one job by its certificate number,
// a PDF read back and checked).
//
// The store of 10 000 jobs (about 1 GB) is made once through the store's own calls and kept beside
// this program for the next run: delete the folder to make it again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/correction.h"
#include "check/job.h"
#include "check/points.h"
#include "check/results.h"
#include "records/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 10'000;
constexpr int kTags = 500;  // a plant's transmitters, each checked 20 times
constexpr std::size_t kPdfBytes = 100 * 1024;

std::vector<std::uint8_t> Pdf(const std::string& marker) {
    std::string head = "%PDF-1.4\n% " + marker + "\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.resize(kPdfBytes);
    for (std::size_t i = head.size(); i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);  // not compressible, as a PDF's streams
    }
    return bytes;
}

std::string Tag(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "TT-%03d", n % kTags);
    return text;
}

// A job as a check leaves it: five points up, three down, five loop points.
check::CheckJob Job(int n) {
    using namespace check;
    char start[32];
    std::snprintf(start, sizeof start, "2026-%02d-%02dT%02d:%02d:00+01:00", 1 + n % 12, 1 + n % 28, 6 + n % 12, n % 60);
    CheckJob job = NewJob(start, "2.0.1.1");
    job.tag = Tag(n);
    job.description = "Reactor " + std::to_string(n % 37) + " inlet";
    job.location = "Hall " + std::to_string(n % 9);
    job.technician = "Technician " + std::to_string(n % 11);
    job.standard = {"DB-07", "SN 4711", "2027-03-31"};
    job.endTime = job.startTime;
    CheckResults& r = job.results;
    const DeviceConfig config{8, 0, 100, AlarmCurrent::High};
    r.plan = WithDefaultPoints(r.plan, config);
    r.plan.downPointsC = DownPointsFor(r.plan.upPointsC);
    r.configAtStart = r.configAtEnd = config;
    for (const TestPoint& p : PlanPoints(r.plan)) {
        r.asFound.push_back(EvaluatePoint(p, p.nominalC, p.nominalC + 0.07, r.plan.tolerance, config.spanC));
    }
    r.proposal = ProposeCorrection(r.asFound, r.plan, config.spanC);
    for (const double ma : r.plan.loopPointsMa) {
        r.loop.push_back(EvaluateLoopPoint(ma, LoopUnit::Milliampere, ma + 0.004, 0.5, config));
    }
    r.alarm = {AlarmCurrent::High, AlarmOutcome::Raised};
    r.verdict = DecideVerdict(r);
    return job;
}

fs::path BenchFolder() {
    return fs::path(VELDRIN_BENCH_DIR) / "records-bench";
}

// The store of kJobs jobs, made on first use.
records::Store& BigStore() {
    static std::unique_ptr<records::Store> store = [] {
        const fs::path file = BenchFolder() / "records-10000.sqlite3";
        auto opened = records::OpenSqliteStore(file);
        const auto have = static_cast<int>(opened->ListJobs({}).size());
        if (have < kJobs) {
            std::fprintf(stderr, "making a store of %d jobs in %s (once)\n", kJobs, file.string().c_str());
            const auto start = std::chrono::steady_clock::now();
            for (int n = have; n < kJobs; ++n) {
                const check::CheckJob job = Job(n);
                opened->StoreJob(job, Pdf(job.uuid), {});
            }
            std::fprintf(stderr, "made in %.0f s\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return opened;
    }();
    return *store;
}

void StoreJobWith100KbPdf(benchmark::State& state) {
    const fs::path folder = BenchFolder() / "store-job";
    fs::remove_all(folder);
    auto store = records::OpenSqliteStore(folder / "records.sqlite3");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const check::CheckJob job = Job(n++);
        const std::vector<std::uint8_t> pdf = Pdf(job.uuid);
        state.ResumeTiming();
        store->StoreJob(job, pdf, {});
    }
    store.reset();
    fs::remove_all(folder);
}
BENCHMARK(StoreJobWith100KbPdf)->Unit(benchmark::kMillisecond)->Iterations(200);

void ListOneTagNewestFirst(benchmark::State& state) {
    records::Store& store = BigStore();
    int n = 0;
    for (auto _ : state) {
        const auto jobs = store.ListJobs({Tag(n++), "", 0, 0});
        benchmark::DoNotOptimize(jobs.data());
        if (jobs.size() != kJobs / kTags) {
            state.SkipWithError("a tag did not list its 20 jobs");
        }
    }
}
BENCHMARK(ListOneTagNewestFirst)->Unit(benchmark::kMicrosecond);

void ListFirstPageOfAll(benchmark::State& state) {
    records::Store& store = BigStore();
    for (auto _ : state) {
        const auto jobs = store.ListJobs({"", "", 50, 0});
        benchmark::DoNotOptimize(jobs.data());
    }
}
BENCHMARK(ListFirstPageOfAll)->Unit(benchmark::kMicrosecond);

// The filter cannot use an index: a text that ~270 jobs hold fills the first page soon, one that none
// holds reads every job.
void ListByText(benchmark::State& state, const char* text) {
    records::Store& store = BigStore();
    for (auto _ : state) {
        const auto jobs = store.ListJobs({"", text, 50, 0});
        benchmark::DoNotOptimize(jobs.data());
    }
}
BENCHMARK_CAPTURE(ListByText, first_page_of_a_common_text, "reactor 17 ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListByText, a_text_no_job_holds, "no such text")->Unit(benchmark::kMillisecond);

void FindJobByCertificateNumber(benchmark::State& state) {
    records::Store& store = BigStore();
    const std::vector<records::JobSummary> some = store.ListJobs({"", "", 100, 0});
    std::size_t i = 0;
    for (auto _ : state) {
        const auto record = store.FindJob(some[i++ % some.size()].certificateNumber);
        benchmark::DoNotOptimize(record->job.uuid.data());
    }
}
BENCHMARK(FindJobByCertificateNumber)->Unit(benchmark::kMicrosecond);

void ReadPdfAndCheckItsSha256(benchmark::State& state) {
    records::Store& store = BigStore();
    const std::vector<records::JobSummary> some = store.ListJobs({"", "", 100, 0});
    std::vector<std::string> revisions;
    for (const records::JobSummary& s : some) {
        revisions.push_back(store.FindJob(s.uuid)->revisions.at(0).uuid);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto pdf = store.ReadPdf(revisions[i++ % revisions.size()]);
        benchmark::DoNotOptimize(pdf->data());
    }
}
BENCHMARK(ReadPdfAndCheckItsSha256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
