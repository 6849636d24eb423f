// The register (instruments and standards as versions that are only ever added), the due list, and
// the audit of every change that is not a job's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/due_dates.h"
#include "records/schema.h"
#include "records/store.h"
#include "records/sync.h"
#include "tests/records/records_fixture.h"
#include "tests/records/test_database.h"

namespace {

using namespace records;
using namespace records_test;

// Turns the outcome of a call into text, so a test needs just one substring search: the message of
// a refusal, the prefixed message of a StoreError of another kind, or "accepted". None of the
// expected reasons occurs in "accepted", so a call that goes through fails its case.
template <typename F>
std::string RefusalOf(F&& call) {
    try {
        call();
    } catch (const StoreError& e) {
        return e.Kind() == ErrorKind::Refused ? e.what() : std::string("not refused: ") + e.what();
    }
    return "accepted";
}

// An instrument the store accepts as it stands; tests then change single fields. The tag is
// repeated in the description, so two instruments differ there too while a search for "reactor"
// still finds both.
Instrument MakeInstrument(const std::string& tag, int months = 12) {
    Instrument i;
    i.tag = tag;
    i.description = "Reactor inlet " + tag;
    i.location = "Hall 3";
    i.intervalMonths = months;
    i.tolerance = {0.25, check::ToleranceUnit::DegreesC};
    return i;
}

// Filled by position: identifier first, calibration date fourth, due date fifth, uncertainty
// sixth. A change in the order of Standard's fields has to be followed here, since they would
// still compile as strings.
Standard MakeStandard(const std::string& identifier) {
    return {identifier, "Dry block", "SN 4711", "2026-01-10", "2027-01-10", "±0.05 °C (k=2)", "", ""};
}

// A stored job of `tag` that started at `start` with this verdict.
check::CheckJob JobOf(const std::string& tag, const std::string& start, check::Verdict verdict) {
    // The results stay those of FullJob and the verdict is simply written over them, so it need
    // not agree with the points.
    check::CheckJob job = FullJob(tag, start);
    // FullJob's end is a fixed time in December 2026, which would not fit the other starts used
    // here.
    job.endTime = start;
    // Due far after each start used here, so the job counts as done with a valid standard and gets
    // no override entry in its audit trail.
    job.standard.calibrationDue = "2099-12-31";
    job.expiredStandardReason.clear();
    job.results.verdict.verdict = verdict;
    return job;
}

// On the laptop's SQLite file and on the plant's server.
class RegisterTest : public ::testing::TestWithParam<Backend> {
protected:
    // A skip in SetUp also keeps the test body from running, so the bodies may call Open() without
    // asking whether the server is there.
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), folder_.Path() / "records.sqlite3");
        if (!db_->Unavailable().empty()) {
            GTEST_SKIP() << db_->Unavailable();
        }
    }
    // Each call opens the same database anew, which lets a test read back through a second store
    // what the first one wrote.
    std::unique_ptr<Store> Open() { return db_->Open(); }

    // Declared before db_ and so destroyed after it: the database is let go before its folder is
    // deleted.
    TempFolder folder_;
    std::unique_ptr<TestDatabase> db_;
};

// The SQLite file's own guards.
class SqliteRegisterTest : public ::testing::Test {
protected:
    // The name lets one test keep two separate files in the folder, such as a laptop's store and
    // the one it syncs to.
    std::unique_ptr<Store> Open(const std::string& name = "records.sqlite3") {
        return OpenSqliteStore(folder_.Path() / name);
    }
    TempFolder folder_;
};

// Five writes make five versions: TT-101 twice, PT-7 once, DB-07 twice. The lists and lookups show
// the newest of each key, while the version ids and the audit trail keep all five; trail[0] to
// trail[4] follow the order of the writes below.
TEST_P(RegisterTest, InstrumentsAndStandardsRoundTripAndKeepEveryVersion) {
    auto store = Open();
    Instrument tt = MakeInstrument("TT-101");
    store->SetInstrument(tt, {"Zoë Müller", "new line"});
    Instrument changed = tt;
    changed.intervalMonths = 6;
    changed.location = "Hall 4";
    store->SetInstrument(changed, {"", "moved, checked more often"});
    store->SetInstrument(MakeInstrument("PT-7"), {});
    Standard db = MakeStandard("DB-07");
    store->SetStandard(db, {"", "bought"});
    Standard recalibrated = db;
    recalibrated.calibrationDate = "2027-01-05";
    recalibrated.dueDate = "2028-01-05";
    store->SetStandard(recalibrated, {"", "back from the lab"});

    // Read back through another connection: the current versions, by key and in the lists.
    auto reader = Open();
    // The spaces around the tag are deliberate: a lookup has to ignore them.
    const std::optional<Instrument> found = reader->FindInstrument(" TT-101 ");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->intervalMonths, 6);
    EXPECT_EQ(found->location, "Hall 4");
    EXPECT_EQ(found->description, tt.description);
    EXPECT_EQ(found->tolerance, tt.tolerance);
    EXPECT_TRUE(check::IsIsoTimeWithOffset(found->changedAt)) << found->changedAt;
    // Two entries, not three, because the older TT-101 is superseded. They come sorted by tag, so
    // PT-7 is first although it was written last.
    const std::vector<Instrument> all = reader->ListInstruments("");
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].tag, "PT-7");
    EXPECT_EQ(all[1], *found);
    // The search ignores case and looks at the location as well; PT-7 is still in Hall 3, so one
    // instrument matches.
    EXPECT_EQ(reader->ListInstruments("hall 4").size(), 1U);
    EXPECT_EQ(reader->ListInstruments("REACTOR").size(), 2U);
    // As a LIKE pattern "t_1" would match the "T-1" inside TT-101, so a count of zero shows that
    // the underscore is escaped.
    EXPECT_EQ(reader->ListInstruments("t_1").size(), 0U) << "_ is a character, not a wildcard";
    EXPECT_FALSE(reader->FindInstrument("TT-102"));

    const std::optional<Standard> standard = reader->FindStandard("DB-07");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->dueDate, "2028-01-05");
    EXPECT_EQ(standard->uncertainty, "±0.05 °C (k=2)");
    EXPECT_EQ(reader->ListStandards(), std::vector<Standard>{*standard});

    // Every version stays, each with its entry: who, where, when, what and why.
    auto* peer = dynamic_cast<SyncPeer*>(reader.get());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->RegisterVersionIds().size(), 5U);
    const std::vector<AuditEntry> trail = reader->StoreAuditTrail();
    ASSERT_EQ(trail.size(), 5U);
    EXPECT_EQ(trail[0].action, "set-instrument");
    EXPECT_EQ(trail[0].subject, "TT-101");
    EXPECT_EQ(trail[0].who, "Zoë Müller");
    EXPECT_EQ(trail[0].reason, "new line");
    // A first version has nothing to be compared with, so its entry lists the values themselves
    // after "new:".
    EXPECT_EQ(
        trail[0].detail,
        "new: description: \"Reactor inlet TT-101\"; location: \"Hall 3\"; interval: 12 months; tolerance: 0.25 °C");
    // Later versions name just the fields that differ, old value then new; description and
    // tolerance were left alone and do not appear.
    EXPECT_EQ(trail[1].detail, "location: \"Hall 3\" → \"Hall 4\"; interval: 12 months → 6 months");
    EXPECT_EQ(trail[1].who, trail[1].osUser);
    EXPECT_EQ(trail[4].action, "set-standard");
    EXPECT_EQ(trail[4].detail, "calibrated: 2026-01-10 → 2027-01-05; due: 2027-01-10 → 2028-01-05");
    EXPECT_EQ(trail[4].reason, "back from the lab");
    // These entries belong to the register and not to a job: the version id is set and the job id
    // stays empty.
    for (const AuditEntry& e : trail) {
        EXPECT_FALSE(e.station.empty());
        EXPECT_FALSE(e.versionUuid.empty());
        EXPECT_TRUE(e.jobUuid.empty());
        EXPECT_EQ(e.programVersion, "2.0.1.1");
    }
    // trail[1] is the entry of TT-101's second version, the current one, so the time and the name
    // in the instrument must be those of that entry.
    EXPECT_EQ(found->changedAt, trail[1].at);
    EXPECT_EQ(found->changedBy, trail[1].osUser) << "no technician named: the system's user";
}

// The two valid entries stored first serve the "nothing changed" cases, which need a current
// version to be equal to. They are also the two versions and two audit entries counted at the end.
TEST_P(RegisterTest, RefusesWhatIsOutOfRangeOrChangesNothing) {
    auto store = Open();
    store->SetInstrument(MakeInstrument("TT-101"), {});
    store->SetStandard(MakeStandard("DB-07"), {});
    struct InstrumentCase {
        const char* name;
        Instrument instrument;
        const char* reason;
    };
    // Each case starts from a valid TT-9, which is not in the store, and spoils one field, so the
    // refusal can be traced to that field.
    const auto with = [](auto change) {
        Instrument i = MakeInstrument("TT-9");
        change(i);
        return i;
    };
    // 0 and 121 lie just outside the allowed 1 to 120 months. NaN has its own case because each
    // ordering comparison with it is false: a test for "amount <= 0" would let it pass. The lone
    // byte C4 starts a UTF-8 sequence that never continues. The last case puts spaces around a
    // stored tag, which must be trimmed before the comparison or it would count as a new
    // instrument.
    const InstrumentCase instruments[] = {
        {"blank tag", with([](Instrument& i) { i.tag = "  "; }), "The tag is required"},
        {"interval 0", with([](Instrument& i) { i.intervalMonths = 0; }), "1 to 120 months, not 0"},
        {"interval 121", with([](Instrument& i) { i.intervalMonths = 121; }), "1 to 120 months, not 121"},
        {"tolerance 0", with([](Instrument& i) { i.tolerance.amount = 0; }), "greater than zero"},
        {"tolerance negative", with([](Instrument& i) { i.tolerance.amount = -0.1; }), "greater than zero"},
        {"tolerance not a number", with([](Instrument& i) { i.tolerance.amount = std::nan(""); }), "greater than zero"},
        {"tolerance of 30 % of span", with([](Instrument& i) {
             // The upper limit depends on the unit: 30 is too much as a percentage of span, though
             // it would be under the 50 allowed in °C.
             i.tolerance = {30, check::ToleranceUnit::PercentOfSpan};
         }),
         "at most 25 % of span"},
        {"tolerance of 60 °C", with([](Instrument& i) { i.tolerance.amount = 60; }), "at most 50 °C"},
        {"not UTF-8", with([](Instrument& i) { i.location = "Halle \xC4"; }), "The location cannot be stored"},
        {"nothing changed", with([](Instrument& i) { i = MakeInstrument("TT-101"), i.tag = " TT-101 "; }),
         "changes nothing"},
    };
    for (const InstrumentCase& c : instruments) {
        const std::string message = RefusalOf([&] { store->SetInstrument(c.instrument, {}); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    struct StandardCase {
        const char* name;
        Standard standard;
        const char* reason;
    };
    const auto standard = [](auto change) {
        Standard s = MakeStandard("RTD-2");
        change(s);
        return s;
    };
    // February 30 has the right shape but is no day of the calendar. The due date 2025-01-01 is a
    // real one and fails just because the calibration was on 2026-01-10.
    const StandardCase standards[] = {
        {"blank identifier", standard([](Standard& s) { s.identifier.clear(); }), "identifier is required"},
        {"February 30", standard([](Standard& s) { s.calibrationDate = "2026-02-30"; }),
         "calibration date must be a real"},
        {"due not a date", standard([](Standard& s) { s.dueDate = "next year"; }), "due date must be a real"},
        {"due before calibration", standard([](Standard& s) { s.dueDate = "2025-01-01"; }), "must come after"},
        {"nothing changed", MakeStandard("DB-07"), "changes nothing"},
    };
    for (const StandardCase& c : standards) {
        const std::string message = RefusalOf([&] { store->SetStandard(c.standard, {}); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    // A refused call must leave neither a version nor an audit entry behind, so both counts stay
    // at two.
    EXPECT_EQ(dynamic_cast<SyncPeer&>(*store).RegisterVersionIds().size(), 2U) << "nothing refused was stored";
    EXPECT_EQ(store->StoreAuditTrail().size(), 2U);
}

TEST(DueDates, MonthsAreAddedWithTheEndOfTheMonthClamped) {
    struct Case {
        const char* date;
        int months;
        const char* expected;
    };
    // January 31 plus one month would be February 31, which becomes the 28th, or the 29th in the
    // leap year 2028. November 30 plus three months also crosses into the next year, and 120
    // months is the longest interval the register takes.
    const Case cases[] = {
        {"2026-01-31", 1, "2026-02-28"},   {"2028-01-31", 1, "2028-02-29"}, {"2026-03-31", 1, "2026-04-30"},
        {"2026-05-15", 12, "2027-05-15"},  {"2026-11-30", 3, "2027-02-28"}, {"2024-02-29", 12, "2025-02-28"},
        {"2026-12-01", 120, "2036-12-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddMonths(c.date, c.months), c.expected) << c.date << " + " << c.months;
    }
    EXPECT_EQ(AddDays("2026-12-31", 1), "2027-01-01");
    EXPECT_EQ(AddDays("2028-02-28", 1), "2028-02-29");
    // An impossible start date gives no result; clamping applies to the day that comes out, not to
    // the one put in.
    EXPECT_FALSE(AddMonths("2026-02-30", 1));
}

// The due date is the last passing check plus the interval. A later failed or cancelled check
// becomes the last check but does not move the due date, and an instrument that never passed has
// no due date and counts as overdue.
TEST_P(RegisterTest, TheDueListFollowsTheLastPassingCheck) {
    auto store = Open();
    using check::Verdict;
    struct Case {
        const char* tag;
        int months;
        // Oldest first: the checks below take the last element as the instrument's latest check.
        std::vector<std::pair<const char*, Verdict>> jobs;  // start, verdict
        const char* lastPass;
        const char* due;
        bool overdue;
    };
    // Today is 2027-03-15.
    const Case cases[] = {
        {"A-NEVER", 12, {}, "", "", true},
        {"B-PASSED", 12, {{"2026-06-01T09:00:00+02:00", Verdict::Pass}}, "2026-06-01", "2027-06-01", false},
        {"C-FAILED-AFTER-PASS",
         12,
         {{"2026-05-01T09:00:00+02:00", Verdict::PassAfterAdjustment}, {"2026-09-01T09:00:00+02:00", Verdict::Fail}},
         "2026-05-01",
         "2027-05-01",
         false},
        {"D-CLAMPED", 1, {{"2027-01-31T10:00:00+01:00", Verdict::Pass}}, "2027-01-31", "2027-02-28", true},
        {"E-WITHIN", 6, {{"2026-09-30T10:00:00+02:00", Verdict::Pass}}, "2026-09-30", "2027-03-30", false},
        {"F-ONLY-FAILED", 12, {{"2027-03-01T10:00:00+01:00", Verdict::FailAfterAdjustment}}, "", "", true},
        // Local date as recorded: 23:30 on the 14th at -05:00 is the 15th in UTC, but the 14th there.
        {"G-DUE-TODAY", 1, {{"2027-02-14T23:30:00-05:00", Verdict::Pass}}, "2027-02-14", "2027-03-14", true},
        {"H-DUE-TODAY-EXACTLY", 1, {{"2027-02-15T08:00:00+01:00", Verdict::Pass}}, "2027-02-15", "2027-03-15", false},
        {"I-CANCELLED-LAST",
         24,
         {{"2026-01-10T08:00:00+01:00", Verdict::Pass}, {"2027-03-01T08:00:00+01:00", Verdict::Cancelled}},
         "2026-01-10",
         "2028-01-10",
         false},
    };
    for (const Case& c : cases) {
        store->SetInstrument(MakeInstrument(c.tag, c.months), {});
        for (const auto& [start, verdict] : c.jobs) {
            store->StoreJob(JobOf(c.tag, start, verdict), Pdf(std::string(c.tag) + start), {});
        }
    }
    // A job of a tag that is not in the register, which the list leaves out.
    store->StoreJob(JobOf("Z-UNREGISTERED", "2026-01-01T08:00:00+01:00", Verdict::Pass), Pdf("z"), {});

    // The arguments are today, whether to list just what is due soon, within how many days, a
    // search text and a maximum count. With the flag off the 30 days leave nothing out, and a
    // count of 0 sets no limit.
    const std::vector<InstrumentStatus> statuses = store->Statuses({"2027-03-15", false, 30, "", 0});
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (const Case& c : cases) {
        // Looked up by tag because the list is ordered by due date, not in the order of the cases.
        const auto it = std::find_if(statuses.begin(), statuses.end(),
                                     [&](const InstrumentStatus& s) { return s.instrument.tag == c.tag; });
        ASSERT_NE(it, statuses.end()) << c.tag;
        EXPECT_EQ(it->lastPassDate, c.lastPass) << c.tag;
        EXPECT_EQ(it->dueDate, c.due) << c.tag;
        EXPECT_EQ(it->overdue, c.overdue) << c.tag;
        // A check with any verdict counts here: F-ONLY-FAILED has a last check but no last pass.
        EXPECT_EQ(it->lastCheck.has_value(), !c.jobs.empty()) << c.tag;
        if (it->lastCheck) {
            EXPECT_EQ(it->lastCheck->startTime, c.jobs.back().first) << c.tag;
            EXPECT_EQ(it->lastCheck->verdict, c.jobs.back().second) << c.tag;
            EXPECT_EQ(it->lastCheck->revisions, 1) << c.tag;
        }
    }
    const auto tags = [](const std::vector<InstrumentStatus>& list) {
        std::vector<std::string> out;
        for (const InstrumentStatus& s : list) {
            out.push_back(s.instrument.tag);
        }
        return out;
    };
    // Never passed first of all, then soonest due.
    EXPECT_EQ(tags(statuses),
              (std::vector<std::string>{"A-NEVER", "F-ONLY-FAILED", "D-CLAMPED", "G-DUE-TODAY", "H-DUE-TODAY-EXACTLY",
                                        "E-WITHIN", "C-FAILED-AFTER-PASS", "B-PASSED", "I-CANCELLED-LAST"}));
    // Due within 15 days of today (through 2027-03-30), or within 60 (through 2027-05-14).
    EXPECT_EQ(tags(store->Statuses({"2027-03-15", true, 15, "", 0})),
              (std::vector<std::string>{"A-NEVER", "F-ONLY-FAILED", "D-CLAMPED", "G-DUE-TODAY", "H-DUE-TODAY-EXACTLY",
                                        "E-WITHIN"}));
    // One day fewer reaches 2027-03-29, so E-WITHIN, due on the 30th, drops out. Together with the
    // call above this shows that the last day is included.
    EXPECT_EQ(
        tags(store->Statuses({"2027-03-15", true, 14, "", 0})),
        (std::vector<std::string>{"A-NEVER", "F-ONLY-FAILED", "D-CLAMPED", "G-DUE-TODAY", "H-DUE-TODAY-EXACTLY"}));
    // C-FAILED-AFTER-PASS, due 2027-05-01, joins the six; B-PASSED, due 2027-06-01, and
    // I-CANCELLED-LAST remain outside.
    EXPECT_EQ(tags(store->Statuses({"2027-03-15", true, 60, "", 0})).size(), 7U);
    EXPECT_EQ(tags(store->Statuses({"2027-03-15", false, 30, "due-today", 0})),
              (std::vector<std::string>{"G-DUE-TODAY", "H-DUE-TODAY-EXACTLY"}));
    // The limit is applied after sorting, so it keeps the most urgent instruments.
    EXPECT_EQ(tags(store->Statuses({"2027-03-15", false, 30, "", 2})),
              (std::vector<std::string>{"A-NEVER", "F-ONLY-FAILED"}));
    EXPECT_NE(RefusalOf([&] {
                  store->Statuses({"15.03.2027", false, 30, "", 0});
              }).find("YYYY-MM-DD"),
              std::string::npos);
}

TEST_P(RegisterTest, AJobWithAnExpiredStandardKeepsTheOverrideAndItsReason) {
    auto store = Open();
    check::CheckJob expired = FullJob();  // its standard was due 2026-12-01, the check ran 2026-12-17
    ASSERT_TRUE(check::StandardExpired(expired.standard, expired.startTime));
    store->StoreJob(expired, Pdf("expired"), {"Zoë Müller", "check finished"});
    check::CheckJob valid = JobOf("TT-2", "2026-12-17T10:00:00+01:00", check::Verdict::Pass);
    store->StoreJob(valid, Pdf("valid"), {});

    const std::vector<AuditEntry> trail = store->AuditTrail(expired.uuid);
    // The override is recorded before the job itself, with the reason from the job; the reason
    // given to StoreJob goes to the revision instead.
    ASSERT_EQ(trail.size(), 2U);
    EXPECT_EQ(trail[0].action, "override-expired-standard");
    EXPECT_EQ(trail[0].reason, expired.expiredStandardReason);
    EXPECT_EQ(trail[0].who, "Zoë Müller");
    EXPECT_EQ(trail[0].jobUuid, expired.uuid);
    EXPECT_TRUE(trail[0].revisionUuid.empty());
    EXPECT_EQ(trail[1].action, "add-job");
    EXPECT_EQ(store->FindJob(expired.uuid)->revisions.at(0).reason, "check finished");
    const std::vector<AuditEntry> validTrail = store->AuditTrail(valid.uuid);
    ASSERT_EQ(validTrail.size(), 1U);
    EXPECT_EQ(validTrail[0].action, "add-job");
}

TEST_F(SqliteRegisterTest, TheNewTablesRefuseChangesAndDeletionsMadeWithPlainSql) {
    const fs::path file = folder_.Path() / "records.sqlite3";
    {
        // The inner scope closes both stores before the file is opened with plain SQL.
        auto store = Open();
        store->SetInstrument(MakeInstrument("TT-1"), {});
        store->SetStandard(MakeStandard("DB-1"), {});
        store->StoreJob(JobOf("TT-1", "2026-12-17T10:00:00+01:00", check::Verdict::Pass), Pdf("j"), {});
        auto server = Open("server.sqlite3");
        // The sync is what puts rows into sync_pushed, so that this table has something to protect
        // as well.
        SyncStores(*store, *server, {});
    }
    RawDb raw(file);
    for (const char* table :
         {"instrument_versions", "standard_versions", "store_audit", "database_identity", "sync_pushed"}) {
        // An UPDATE or DELETE on an empty table touches no row and would succeed, so each table
        // must hold something first.
        ASSERT_NE(raw.Value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
        // Row count and smallest id in one string: a deletion changes the count, and an update to
        // 'x' changes the id. The key column of sync_pushed is called row_uuid, so a subquery
        // renames it.
        const std::string before =
            raw.Value(std::string("SELECT COUNT(*) || MIN(uuid) FROM ") +
                      (std::string(table) == "sync_pushed" ? "(SELECT row_uuid AS uuid FROM sync_pushed)" : table));
        for (const std::string& sql : {std::string("UPDATE ") + table + " SET " +
                                           (std::string(table) == "sync_pushed" ? "row_uuid" : "uuid") + " = 'x'",
                                       std::string("DELETE FROM ") + table}) {
            std::string error;
            EXPECT_EQ(raw.Exec(sql, &error), SQLITE_CONSTRAINT) << sql;
            EXPECT_NE(error.find("records are append-only"), std::string::npos) << sql << ": " << error;
        }
        EXPECT_EQ(
            raw.Value(std::string("SELECT COUNT(*) || MIN(uuid) FROM ") +
                      (std::string(table) == "sync_pushed" ? "(SELECT row_uuid AS uuid FROM sync_pushed)" : table)),
            before)
            << table;
    }
}

// Runs each RegisterTest once per backend, with BackendName supplying the suffix of the test's
// name. The DueDates and SqliteRegisterTest tests take no parameter and run once.
INSTANTIATE_TEST_SUITE_P(Databases, RegisterTest, ::testing::ValuesIn(Backends()), BackendName);

}  // namespace
