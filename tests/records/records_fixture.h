// What the store's tests share: a job with every field set (no two neighbouring columns alike, so a
// swapped column shows), a cancelled one with the optional parts missing, PDF bytes, a folder of
// their own, and plain SQL on the store's file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/correction.h"
#include "check/job.h"
#include "check/points.h"
#include "check/results.h"
#include "records/store.h"

namespace records_test {

namespace fs = std::filesystem;

inline check::CheckJob FullJob(const std::string& tag = "TT-101",
                               const std::string& start = "2026-12-17T10:42:07+01:00") {
    using namespace check;
    CheckJob job = NewJob(start, "2.0.1.1");
    job.tag = tag;
    job.description = "Reactor inlet, 3-wire Pt100";
    job.location = "Hall 3, rack B";
    job.technician = "Zoë Müller";
    job.standard = {"DB-07", "SN 4711", "2026-12-01"};
    job.expiredStandardReason = "The only dry block on site; checked against the lab's on return.";
    job.ambientC = 21.5;
    job.notes = "Sensor replaced last year.\nSecond line, 温度.";
    job.endTime = "2026-12-17T11:03:59.250+01:00";

    CheckResults& r = job.results;
    const DeviceConfig config{8, -50, 200, AlarmCurrent::High};
    r.plan.upPointsC = {-50, 50, 150};
    r.plan.downPointsC = {50};
    r.plan.tolerance = {0.25, ToleranceUnit::DegreesC};
    r.plan.adjustLimit = Tolerance{1.5, ToleranceUnit::PercentOfSpan};
    r.plan.stability = {0.1, 20, 4};
    r.plan.loopPointsMa = {4, 12.3, 20};
    r.plan.loopUnit = LoopUnit::DegreesC;
    r.plan.loopTolerancePercent = 0.25;
    r.configAtStart = config;
    r.configAtEnd = DeviceConfig{8, -50, 200, AlarmCurrent::Low};
    const double span = config.spanC;
    r.asFound = {EvaluatePoint({-50, Direction::Up}, -49.995, -49.7, r.plan.tolerance, span),
                 EvaluatePoint({50, Direction::Up}, 50.02, 50.31, r.plan.tolerance, span),
                 SkippedPoint({150, Direction::Up}),
                 EvaluatePoint({50, Direction::Down}, 50.0, 50.37, r.plan.tolerance, span)};
    r.asFound[1].early = true;
    r.asFound[0].readingCount = 31;
    r.asFound[0].windowS = 30.125;
    r.proposal = ProposeCorrection(r.asFound, r.plan, span);
    r.correctionSentTenths = -3;
    r.asLeft = {EvaluatePoint({-50, Direction::Up}, -50.0, -50.04, r.plan.tolerance, span),
                EvaluatePoint({50, Direction::Up}, 50.0, 50.01, r.plan.tolerance, span)};
    r.loop = {EvaluateLoopPoint(4, LoopUnit::DegreesC, -49.9, 0.25, config),
              EvaluateLoopPoint(12.3, LoopUnit::DegreesC, 54.1, 0.25, config),
              SkippedLoopPoint(20, LoopUnit::DegreesC, config)};
    r.alarm = {AlarmCurrent::High, AlarmOutcome::Raised};
    r.verdict = DecideVerdict(r);
    return job;
}

// Cancelled before the first point: no configuration at the end, no proposal, nothing sent.
inline check::CheckJob CancelledJob() {
    check::CheckJob job = check::NewJob("2026-12-18T08:00:00-05:00", "2.0.1.1");
    job.tag = "PT-7";
    job.technician = "J. Doe";
    job.standard = {"RTD-2", "", "2027-06-30"};
    job.endTime = "2026-12-18T08:05:00-05:00";
    job.results.configAtStart = check::DeviceConfig{0, 0, 1300, check::AlarmCurrent::Low};
    job.results.cancelled = true;
    job.results.cancelReason = "The transmitter stopped answering.";
    job.results.verdict = check::DecideVerdict(job.results);
    return job;
}

// A small PDF-looking body with a marker, so that every job's certificate has other bytes.
// The kind of the StoreError that `call` throws, and its text in `message`.
template <typename F>
std::optional<records::ErrorKind> ErrorOf(F&& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const records::StoreError& e) {
        if (message != nullptr) {
            *message = e.what();
        }
        return e.Kind();
    }
    return std::nullopt;
}

inline std::vector<std::uint8_t> Pdf(const std::string& marker, std::size_t size = 4096) {
    std::string text = "%PDF-1.4\n% " + marker + "\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((i * 131 + marker.size()) & 0xFF));
    }
    return bytes;
}

inline void ExpectSameJob(const check::CheckJob& a, const check::CheckJob& b) {
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.certificateNumber, b.certificateNumber);
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.technician, b.technician);
    EXPECT_EQ(a.standard.identifier, b.standard.identifier);
    EXPECT_EQ(a.standard.serialNumber, b.standard.serialNumber);
    EXPECT_EQ(a.standard.calibrationDue, b.standard.calibrationDue);
    EXPECT_EQ(a.expiredStandardReason, b.expiredStandardReason);
    EXPECT_EQ(a.ambientC, b.ambientC);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.endTime, b.endTime);
    EXPECT_EQ(a.programVersion, b.programVersion);
    // Every double compared exactly: what was stored is what comes back.
    EXPECT_EQ(a.results, b.results);
}

// A folder of the test's own, removed after it.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("veldrin-records-" + check::NewUuid())) {
        fs::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Plain SQL on a file, as another program (or a person with the sqlite3 shell) would do it.
class RawDb {
public:
    explicit RawDb(const fs::path& file) {
        const std::u8string name = file.u8string();
        EXPECT_EQ(sqlite3_open(reinterpret_cast<const char*>(name.c_str()), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 10'000);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    ~RawDb() { sqlite3_close(db_); }

    // SQLite's result code; the message in `error`.
    int Exec(const std::string& sql, std::string* error = nullptr) {
        char* message = nullptr;
        const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (error != nullptr) {
            *error = message != nullptr ? message : "";
        }
        sqlite3_free(message);
        return result;
    }

    // The first column of the first row, as text ("" when there is none).
    std::string Value(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return value;
    }

    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace records_test
