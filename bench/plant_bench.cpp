// plant_bench: a generated plant (instruments checked monthly for years) in the store's own layout,
// and the figures of the records at that size: the due list, a tag's history, syncing 1 000 jobs.
//
//   plant_bench --sqlite FILE | --odbc CONNECTION   where the plant goes (the password of a server in
//                                                   VELDRIN_BENCH_PASSWORD)
//               [--instruments N] [--months M]      the plant's size (20 000 and 120: 2.4 million jobs)
//               [--sync-jobs K] [--work DIR]        the laptop's jobs to sync (1 000), its folder
//               [--generate-only]                   makes the plant (when it is empty) and measures nothing
//
// An empty plant is generated first: instruments and their jobs (points, loop points, a certificate,
// its audit entry) written with the store's own INSERT statements over the same connection classes,
// many jobs to a transaction; the jobs' PDFs are small stand-ins (the size is printed). Then each
// figure is measured through the Store interface, as the program uses it, and printed as one line
// "figure: value".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "check/job.h"
#include "records/names.h"
#include "records/odbc_db.h"
#include "records/sha256.h"
#include "records/sql.h"
#include "records/sqlite_db.h"
#include "records/statements.h"
#include "records/store.h"
#include "records/sync.h"
#include "records/times.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fills an empty plant store with generated instruments and check jobs, then times listing, status
// and sync calls on it. main turns the arguments into one Options and hands it to Run, which opens
// the store, lets Generate write through a raw connection if no job is listed, and opens the store
// again to measure. Tags, dates and verdicts follow from the instrument and month indexes, so two
// generated plants of one size have the same pattern and differ in their UUIDs and generation
// times. Exactly one of sqlite and odbc must be set, and it selects the database in both ways of
// opening.
struct Options {
    std::string sqlite;
    std::string odbc;
    int instruments = 20'000;
    int months = 120;
    int syncJobs = 1'000;
    std::filesystem::path work = std::filesystem::temp_directory_path() / "veldrin-plant-bench";
    bool generateOnly = false;
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Zero-padded to five digits, so text order is number order up to 99999: Tag(7) is TT-00007.
std::string Tag(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "TT-%05d", i);
    return text;
}

// The date `months` after January 2017 (the plant's first checks), on day 1 to 28.
std::string StartTime(int month, int instrument) {
    char text[64];
    // Month 14 and instrument 30 give 2018-03-03T07:30:00+01:00: 2017 + 14 / 12, 14 % 12 + 1, 1 +
    // 30 % 28, 7 + 30 % 10, 30 % 60. Stopping at day 28 keeps the date valid in February.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00+01:00", 2017 + month / 12, month % 12 + 1,
                  1 + instrument % 28, 7 + instrument % 10, instrument % 60);
    return text;
}

// A PDF header line and a comment line with the marker, padded with spaces to exactly 2048 bytes.
// Different markers give different bytes, so each laptop job gets a document of its own.
std::vector<std::uint8_t> StandInPdf(const std::string& marker) {
    std::string text = "%PDF-1.4\n% " + marker + "\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(2048, ' ');
    return bytes;
}

std::unique_ptr<records::Store> OpenPlant(const Options& o) {
    if (!o.odbc.empty()) {
        const char* password = std::getenv("VELDRIN_BENCH_PASSWORD");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null, hence the empty text.
        return records::OpenPlantStore({o.odbc, password != nullptr ? password : ""});
    }
    return records::OpenSqliteStore(o.sqlite);
}

std::unique_ptr<records::sql::Connection> RawConnection(const Options& o) {
    constexpr auto kWait = std::chrono::milliseconds(60'000);
    if (!o.odbc.empty()) {
        const char* password = std::getenv("VELDRIN_BENCH_PASSWORD");
        std::string connection = o.odbc;
        if (password != nullptr && *password != '\0') {
            // In an ODBC connection string the braces let a value hold characters such as a
            // semicolon, which would otherwise end it. An unset or empty password adds no Pwd
            // entry.
            connection += ";Pwd={" + std::string(password) + "}";
        }
        return std::make_unique<records::odbc::Connection>(connection, kWait);
    }
    auto db = std::make_unique<records::sqlite::Connection>(o.sqlite, kWait);
    // SQLite keeps this setting per connection and not in the file, so it has to be given again
    // here.
    db->Execute("PRAGMA foreign_keys = ON");
    db->Execute("PRAGMA journal_mode = WAL");
    return db;
}

// The plant's instruments and jobs, through the store's INSERT statements.
void Generate(const Options& o) {
    auto db = RawConnection(o);
    using records::sql::Statement;
    const Clock::time_point start = Clock::now();
    const std::string now = records::LocalTimeNow();
    const std::string nowUtc = records::UtcSortKey(now);
    // All instruments go into one transaction; a commit per row would make the generation far
    // slower.
    db->BeginWrite();
    {
        Statement version(*db, records::INSERT_INSTRUMENT_VERSION);
        Statement audit(*db, records::INSERT_STORE_AUDIT);
        for (int i = 0; i < o.instruments; ++i) {
            const std::string uuid = check::NewUuid();
            version.Reset();
            // Bind takes no position, so values fill the parameters in call order. That order must
            // follow the INSERT text in records/statements.h, here and in all the chains below.
            version.Bind(uuid)
                .Bind(Tag(i))
                .BindNull()
                .Bind(1)
                .Bind("Transmitter " + Tag(i))
                .Bind("Unit " + std::to_string(i / 500));
            // Every third instrument gets a 6-month interval and the others 12 months: of 20 000
            // instruments, 6 667 have the short one.
            version.Bind(i % 3 == 0 ? 6 : 12).Bind(0.5).Bind("percent-of-span").Run();
            audit.Reset();
            audit.Bind(check::NewUuid()).Bind(now).Bind(nowUtc).Bind("bench").Bind("bench").Bind("bench");
            audit.Bind("set-instrument").Bind(Tag(i)).Bind(uuid).Bind("new").Bind("").Bind("bench").Run();
        }
    }
    db->Commit();
    std::cout << "generated: " << o.instruments << " instruments in " << Seconds(start) << " s" << std::endl;

    // Built and hashed once, since all generated certificates carry the same bytes. At the default
    // size they alone take 2 400 000 × 2048 bytes, about 4.9 GB.
    const std::vector<std::uint8_t> pdf = StandInPdf("plant");
    const std::string sha = records::Sha256Hex(pdf);
    // Each generated job stores this same plan, and the rows written below have to agree with it:
    // the points at 0, 50 and 100 are 50.0 * p, and the loop point is 12.0 mA.
    const std::string plan = R"({"adjust_limit":null,"alarm_step":true,"down_points_c":[],"loop_points_ma":[12.0],)"
                             R"("loop_tolerance_percent":0.5,"loop_unit":"milliampere","stability":{"band_c":0.2,)"
                             R"("max_gap_s":5.0,"settle_s":30.0},"tolerance":{"amount":0.5,"unit":"percent-of-span"},)"
                             R"("up_points_c":[0.0,50.0,100.0]})";
    std::int64_t jobs = 0;
    // The statements are prepared once and reused for all months; each Reset readies one for its
    // next row.
    Statement job(*db, records::INSERT_JOB);
    Statement point(*db, records::INSERT_POINT);
    Statement loop(*db, records::INSERT_LOOP_POINT);
    Statement certificate(*db, records::INSERT_CERTIFICATE);
    Statement audit(*db, records::INSERT_AUDIT);
    for (int month = 0; month < o.months; ++month) {
        // One transaction per month. A job makes seven rows (job, three points, loop point,
        // certificate, audit entry), so 20 000 instruments put 140 000 rows into each commit.
        db->BeginWrite();
        for (int i = 0; i < o.instruments; ++i) {
            const std::string uuid = check::NewUuid();
            const std::string startTime = StartTime(month, i);
            // One check in 20 fails; the next month's passes.
            const bool fails = (i * 7 + month) % 20 == 0;
            job.Reset();
            // The job row is written first because the rows after it refer to its uuid.
            job.Bind(uuid).Bind(check::CertificateNumber(uuid, startTime)).Bind(Tag(i)).Bind("Transmitter " + Tag(i));
            job.Bind("Unit " + std::to_string(i / 500)).Bind("A. Technician").Bind("DB-07").Bind("SN 4711");
            job.Bind("2099-12-31").Bind("").Bind(21.5).Bind("").Bind(startTime).Bind(records::UtcSortKey(startTime));
            job.Bind(startTime).Bind("2.0.1.1").Bind(plan);
            // Binds the same four values twice in a row, so the job carries two equal groups of
            // them.
            for (int k = 0; k < 2; ++k) {
                job.Bind(8).Bind(0).Bind(100).Bind(20.8);
            }
            job.Bind("nothing-to-correct").Bind(0).Bind(true).BindNull().Bind(20.8).Bind("raised").Bind(false);
            // A failed job differs from a passed one in its verdict words and flag; its readings
            // show the same 0.1 deviation. Instrument 1, for example, fails in months 13 and 33.
            job.Bind("").Bind(fails ? "fail" : "pass").Bind(!fails).Bind("[]").Run();
            for (int p = 0; p < 3; ++p) {
                point.Reset();
                point.Bind(uuid).Bind("as-found").Bind(p).Bind(50.0 * p).Bind("up").Bind(fails ? "fail" : "pass");
                point.Bind(50.0 * p).Bind(50.0 * p + 0.1).Bind(0.1).Bind(0.1).Bind(false).Bind(30).Bind(30.0).Run();
            }
            loop.Reset();
            loop.Bind(uuid).Bind(0).Bind(12.0).Bind("milliampere").Bind(12.0).Bind(12.01).Bind(0.06).Bind("pass").Run();
            const std::string certificateUuid = check::NewUuid();
            certificate.Reset();
            certificate.Bind(certificateUuid).Bind(uuid).Bind(1).BindNull().Bind(sha);
            certificate.Bind(static_cast<std::int64_t>(pdf.size())).BindBytes(pdf).Run();
            audit.Reset();
            audit.Bind(check::NewUuid()).Bind(startTime).Bind(records::UtcSortKey(startTime)).Bind("A. Technician");
            audit.Bind("bench").Bind("bench").Bind("add-job").Bind(uuid).Bind(certificateUuid).Bind("").Bind("2.0.1.1");
            audit.Run();
            ++jobs;
        }
        db->Commit();
        std::cout << "generated: month " << month + 1 << "/" << o.months << ", " << jobs << " jobs, " << Seconds(start)
                  << " s" << std::endl;
    }
}

// The median of `runs` calls, in milliseconds.
template <typename F>
double MedianMs(int runs, F&& call) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        call();
        times.push_back(Seconds(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is index 2 and with 21 runs index 10; an even count would give the upper of
    // the two middle times. runs must be at least 1, or there is no element to return. A slow
    // first call hardly moves the median.
    return times[times.size() / 2];
}

int Run(const Options& o) {
    {
        auto plant = OpenPlant(o);
        // A single job is enough for the plant to count as filled, so --instruments and --months
        // shape the data only when it is empty. On a filled plant, pass the values it was
        // generated with, because the tags and today's date below are computed from them.
        if (plant->ListJobs({"", "", 1, 0}).empty()) {
            // Closes the store before Generate opens its own connection to the same database.
            // Generate only inserts, so the tables must already exist by then.
            plant.reset();
            Generate(o);
        }
    }
    if (o.generateOnly) {
        return 0;
    }
    auto plant = OpenPlant(o);
    // The tag in the middle of the range is the sample for the printed job count; a freshly
    // generated plant holds one job per month for it, 120 by default.
    const std::vector<records::JobSummary> one = plant->ListJobs({Tag(o.instruments / 2), "", 0, 0});
    std::cout << "size: " << plant->ListInstruments("").size() << " instruments, tag " << Tag(o.instruments / 2)
              << " has " << one.size() << " jobs" << std::endl;

    // Mid-month, four months after the last checks: the instruments on a 6-month interval come due.
    const std::string today = StartTime(o.months + 4, 0).substr(0, 8) + "15";
    // With 120 months the last generated checks fall in December 2026 and this prints 2027-05-15.
    // Six months from those checks is June 2027, twelve months is December.
    std::cout << "today: " << today << std::endl;
    std::size_t due = 0;
    const double dueMs = MedianMs(5, [&] { due = plant->Statuses({today, true, 30, "", 0}).size(); });
    std::cout << "due list (" << due << " due or overdue of " << o.instruments << "): " << dueMs << " ms" << std::endl;
    const double allMs = MedianMs(5, [&] { due = plant->Statuses({today, false, 30, "", 0}).size(); });
    std::cout << "every instrument's status (" << due << "): " << allMs << " ms" << std::endl;
    const double filteredMs = MedianMs(5, [&] { due = plant->Statuses({today, false, 30, "unit 7", 0}).size(); });
    std::cout << "statuses filtered by text (" << due << "): " << filteredMs << " ms" << std::endl;
    int tag = 0;
    // Stepping by the prime 7919 scatters the lookups, so the runs do not ask for one tag again
    // and again: with 20 000 instruments they start at 0, 7919, 15838 and 3757. The job count
    // printed next is the sample tag's.
    const double historyMs = MedianMs(21, [&] { plant->ListJobs({Tag(tag++ * 7919 % o.instruments), "", 0, 0}); });
    std::cout << "a tag's history (" << one.size() << " jobs): " << historyMs << " ms" << std::endl;

    // A laptop with its jobs, made through the store as the check makes them, then synced.
    std::filesystem::create_directories(o.work);
    // A new UUID in the name gives each run a fresh file, even when an earlier run left one
    // behind.
    const std::filesystem::path laptopFile = o.work / ("laptop-" + check::NewUuid() + ".sqlite3");
    {
        auto laptop = records::OpenSqliteStore(laptopFile);
        for (int i = 0; i < o.syncJobs; ++i) {
            check::CheckJob job = check::NewJob("2027-01-10T09:00:00+01:00", "2.0.1.1");
            // Tags start again from 0 when there are more jobs than instruments, so each job names
            // a tag within the plant's range.
            job.tag = Tag(i % o.instruments);
            job.technician = "A. Technician";
            job.standard = {"DB-07", "SN 4711", "2099-12-31"};
            job.endTime = "2027-01-10T09:30:00+01:00";
            job.results.configAtStart = check::DeviceConfig{8, 0, 100, check::AlarmCurrent::High};
            // Derived from the results, so it has to come after they are filled in.
            job.results.verdict = check::DecideVerdict(job.results);
            laptop->StoreJob(job, StandInPdf(job.uuid), {});
        }
    }
    // The store that made the jobs is closed at the end of the block above; the sync works on one
    // opened afresh, and neither the making nor the opening is in its time.
    auto laptop = records::OpenSqliteStore(laptopFile);
    const Clock::time_point syncStart = Clock::now();
    // The pushed jobs stay in the plant, since nothing here removes them, so each measuring run
    // leaves it larger.
    const records::SyncReport report = records::SyncStores(*laptop, *plant, {});
    const double syncS = Seconds(syncStart);
    std::cout << "sync of " << report.jobsPushed << " jobs: " << syncS << " s" << std::endl;
    const Clock::time_point againStart = Clock::now();
    // Run straight after the first sync, so this is the cost of finding that both sides already
    // agree.
    records::SyncStores(*laptop, *plant, {});
    std::cout << "sync with nothing to push: " << Seconds(againStart) * 1000 << " ms" << std::endl;
    // The store must let go of its file first: Windows refuses to delete an open one. The work
    // folder itself stays.
    laptop.reset();
    std::filesystem::remove(laptopFile);
    return 0;
}

}  // namespace

// Returns 2 for bad arguments, 1 when Run throws and 0 on success. An option given twice keeps its
// last value.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--generate-only") {
            o.generateOnly = true;
            // This option has no value, so one of the loop's two steps is taken back: from i = 3
            // it goes to 2, then on to 4.
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << key << " needs a value\n";
            return 2;
        }
        const std::string value = argv[i + 1];
        if (key == "--sqlite") {
            o.sqlite = value;
        } else if (key == "--odbc") {
            o.odbc = value;
        } else if (key == "--instruments") {
            o.instruments = std::stoi(value);
        } else if (key == "--months") {
            o.months = std::stoi(value);
        } else if (key == "--sync-jobs") {
            o.syncJobs = std::stoi(value);
        } else if (key == "--work") {
            o.work = value;
        } else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }
    // The two are equal when both are missing or both are given, so this demands exactly one
    // target.
    if (o.sqlite.empty() == o.odbc.empty()) {
        std::cerr << "usage: plant_bench --sqlite FILE | --odbc CONNECTION [--instruments N] [--months M] "
                     "[--sync-jobs K] [--work DIR] [--generate-only]\n";
        return 2;
    }
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
