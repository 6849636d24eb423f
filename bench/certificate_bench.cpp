// The certificate: the time to make one (the fonts read, the pages laid out, the PDF saved to
// memory) and its size, for a Latin job, the same job with Chinese text (the Chinese font loaded and
// embedded) and a long job of twelve pages; and the time to find the fonts.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "report/certificate.h"
#include "report/fonts.h"
#include "tests/report/check_jobs.h"

namespace {

using report_test::AdjustedRun;
using report_test::CheckRun;
using report_test::RunCheck;

check::CheckJob ChineseJob() {
    check::CheckJob job = RunCheck(AdjustedRun());
    job.tag = "温度变送器 TT-205";
    job.description = "反应釜夹套出口温度（备用）";
    job.notes = "校准前已清洁传感器。Sensor cleaned before the check.";
    return job;
}

check::CheckJob LongJob() {
    CheckRun run = AdjustedRun();
    run.plan.upPointsC.clear();
    for (int c = 0; c <= 100; c += 2) {
        run.plan.upPointsC.push_back(c);
    }
    run.plan.downPointsC = check::DownPointsFor(run.plan.upPointsC);
    run.earlyAsFoundIndex = -1;
    check::CheckJob job = RunCheck(run);
    for (int paragraph = 0; paragraph < 30; ++paragraph) {
        job.notes +=
            "The transmitter was checked on the bench after its sensor had been replaced; the readings "
            "drifted by a few hundredths while the block settled.\n\n";
    }
    return job;
}

void Certificate(benchmark::State& state, const check::CheckJob& job) {
    const report::FoundFonts found = report::FindFonts();
    if (!found) {
        state.SkipWithError(found.error.c_str());
        return;
    }
    report::Certificate certificate;
    for (auto _ : state) {
        certificate = report::MakeCertificate(job, found.fonts);
        benchmark::DoNotOptimize(certificate.pdf.data());
    }
    if (!certificate) {
        state.SkipWithError(certificate.error.c_str());
        return;
    }
    state.counters["bytes"] = static_cast<double>(certificate.pdf.size());
    state.counters["pages"] = certificate.pages;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);  // of the process so far
}

void BM_CertificateLatin(benchmark::State& state) {
    Certificate(state, RunCheck(AdjustedRun()));
}
BENCHMARK(BM_CertificateLatin)->Unit(benchmark::kMillisecond);

void BM_CertificateChinese(benchmark::State& state) {
    Certificate(state, ChineseJob());
}
BENCHMARK(BM_CertificateChinese)->Unit(benchmark::kMillisecond);

void BM_CertificateLong(benchmark::State& state) {
    Certificate(state, LongJob());
}
BENCHMARK(BM_CertificateLong)->Unit(benchmark::kMillisecond);

void BM_FindFonts(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(report::FindFonts());
    }
}
BENCHMARK(BM_FindFonts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
