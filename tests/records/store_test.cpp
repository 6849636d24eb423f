// The store as its callers use it: a job and its certificate go in and come back as they were; a
// revision supersedes and keeps the old one; lists, look-ups and the PDF check; what is refused and
// what a failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/sha256.h"
#include "records/store.h"
#include "tests/records/records_fixture.h"
#include "tests/records/test_database.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

using namespace records;
using namespace records_test;

// The same tests on the laptop's SQLite file and on the plant's server: plain SQL from outside the
// program goes to whichever database the store is on.
class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    // A fresh database is made before each test. GTEST_SKIP in SetUp also keeps the test body from
    // running, so the bodies use db_ without asking whether the backend was reachable.
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), folder_.Path() / "records.sqlite3");
        if (!db_->Unavailable().empty()) {
            GTEST_SKIP() << db_->Unavailable();
        }
    }
    // Each call opens another store on the same database, so a test can write through one and read
    // through a second, which shows that the data reached the database and not just the first
    // store's memory.
    std::unique_ptr<Store> Open(StoreOptions options = {}) { return db_->Open(options); }
    std::string Value(const std::string& sql) { return db_->Value(sql); }
    void Exec(const std::string& sql) { db_->Exec(sql); }

    // Declared before db_, so it is constructed first and destroyed last: the path given to
    // TestDatabase lies inside this folder.
    TempFolder folder_;
    std::unique_ptr<TestDatabase> db_;
};

// What only the SQLite file has: its locks, the file itself.
class SqliteStoreTest : public ::testing::Test {
protected:
    fs::path File() const { return folder_.Path() / "records.sqlite3"; }
    // Opens the file directly rather than through TestDatabase, so a test can put a raw
    // connection, a lock or a size limit on the very file the store uses.
    std::unique_ptr<Store> Open(StoreOptions options = {}) { return OpenSqliteStore(File(), options); }

    TempFolder folder_;
};

TEST_P(StoreTest, AJobRoundTripsWithEveryFieldAndItsPdf) {
    struct Case {
        const char* name;
        check::CheckJob job;
    };
    const Case cases[] = {{"full", FullJob()}, {"cancelled, optional parts missing", CancelledJob()}};
    auto store = Open();
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> pdf = Pdf(c.name, 100 * 1024);
        const Revision stored = store->StoreJob(c.job, pdf, {"", "check finished"});
        EXPECT_EQ(stored.number, 1) << c.name;
        EXPECT_EQ(stored.pdfSha256, Sha256Hex(pdf)) << c.name;
        EXPECT_TRUE(check::IsUuidV4(stored.uuid)) << c.name;

        // Read back through a new connection, by UUID and by the certificate number in lower case.
        auto reader = Open();
        // The certificate number is wrapped in blanks and both keys are lowered below, so the
        // look-up has to ignore surrounding spaces and letter case.
        for (const std::string& key : {c.job.uuid, " " + c.job.certificateNumber + " "}) {
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) { return std::tolower(ch); });
            const std::optional<JobRecord> record = reader->FindJob(lower);
            // An assertion that ends the test, because the next lines dereference the optional.
            ASSERT_TRUE(record) << c.name << ": " << key;
            ExpectSameJob(record->job, c.job);
            ASSERT_EQ(record->revisions.size(), 1U) << c.name;
            EXPECT_EQ(record->revisions[0], stored) << c.name;
        }
        EXPECT_EQ(reader->ReadPdf(stored.uuid), pdf) << c.name;
        EXPECT_EQ(stored.pdfSize, static_cast<std::int64_t>(pdf.size())) << c.name;
    }
    // An unknown UUID is an ordinary answer, an empty optional, and not an error.
    EXPECT_FALSE(store->FindJob(check::NewUuid()));
    EXPECT_FALSE(store->ReadPdf(check::NewUuid()));
}

// Each case starts from a job that could be stored and spoils one thing, two in the "two faults"
// case, so that the refusal can only come from there. The counts at the end then show that no
// refused call left a row behind.
TEST_P(StoreTest, RefusesWhatCannotBeRecordedAndStoresNothing) {
    auto store = Open();
    const check::CheckJob first = FullJob();
    // This job gives the duplicate cases something to collide with, and it is the single row that
    // the counts below expect.
    store->StoreJob(first, Pdf("first"), {});
    struct Case {
        const char* name;
        check::CheckJob job;
        std::vector<std::uint8_t> pdf;
        const char* reason;
    };
    check::CheckJob noTag = FullJob();
    noTag.tag = " ";
    // The expected text spans the end of one fault and the start of the next, so it matches only
    // if both are reported in one message, in that order.
    check::CheckJob twoFaults = FullJob();
    twoFaults.technician.clear();
    twoFaults.startTime = "2026-12-17 10:42";
    check::CheckJob notEnded = FullJob();
    notEnded.endTime.clear();
    check::CheckJob nanPlan = FullJob();
    nanPlan.results.plan.upPointsC[1] = std::nan("");
    // FullJob gives each job its own UUID and certificate number, so copying the number makes this
    // job collide on the number alone.
    check::CheckJob sameNumber = FullJob();
    sameNumber.certificateNumber = first.certificateNumber;
    check::CheckJob nul = FullJob();
    // The explicit length matters: 6 characters, the NUL and 5 more make 12. Built from the
    // literal alone, the string would end at the NUL and hold just "before", which is valid text.
    nul.notes = std::string("before\0after", 12);
    check::CheckJob latin1 = FullJob();
    latin1.location = "Halle \xC4";  // Latin-1, as a Windows code page would give it
    const Case cases[] = {
        {"no tag", noTag, Pdf("a"), "tag is required"},
        {"two faults", twoFaults, Pdf("a"), "technician's name is required.\n- The start time must be"},
        {"not ended", notEnded, Pdf("a"), "no end time"},
        {"plan not a number", nanPlan, Pdf("a"), "not a number"},
        {"empty PDF", FullJob(), {}, "PDF is empty"},
        {"not a PDF", FullJob(), {'P', 'K', 3, 4, 0, 0}, "not a PDF"},
        {"same UUID", first, Pdf("b"), "recorded already"},
        {"same certificate number", sameNumber, Pdf("c"), "recorded already"},
        {"a NUL in the notes", nul, Pdf("d"), "The notes cannot be stored: it holds a NUL"},
        {"not UTF-8", latin1, Pdf("e"), "The location cannot be stored"},
    };
    for (const Case& c : cases) {
        std::string message;
        // ErrorOf runs the call and hands back the kind of error and its message, so one case that
        // is wrongly accepted or refused for another reason does not stop the rest of the table.
        EXPECT_EQ(ErrorOf([&] { store->StoreJob(c.job, c.pdf, {}); }, &message), ErrorKind::Refused) << c.name;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    // Counted twice, through the store and by plain SQL, so a stray row that the store's own list
    // would not show is noticed too.
    EXPECT_EQ(store->ListJobs({}).size(), 1U);
    for (const char* table : {"jobs", "certificates"}) {
        EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM ") + table), "1") << table;
    }
    // The first job's entries: add-job, and the override of the fixture's expired standard.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM audit"), "2");
}

TEST_P(StoreTest, RevisionsSupersedeTheLatestAndKeepTheOldOnes) {
    auto store = Open();
    const check::CheckJob job = FullJob();
    const std::vector<std::uint8_t> pdf1 = Pdf("revision 1");
    const std::vector<std::uint8_t> pdf2 = Pdf("revision 2");
    const std::vector<std::uint8_t> pdf3 = Pdf("revision 3");
    // Each revision is stored against the UUID of the one before it, so the three calls build a
    // chain r1, r2, r3. The middle one leaves the name empty to exercise the fallback to the
    // system's user.
    const Revision r1 = store->StoreJob(job, pdf1, {"Zoë Müller", "check finished"});
    const Revision r2 = store->StoreRevision(r1.uuid, pdf2, {"", "Tag misspelt on the certificate."});
    const Revision r3 = store->StoreRevision(r2.uuid, pdf3, {"A. Lead", "Customer's order number added."});

    const std::optional<JobRecord> record = store->FindJob(job.certificateNumber);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->revisions.size(), 3U);
    // Whole revisions are compared, oldest first: what StoreJob and StoreRevision returned must
    // equal what is read back.
    EXPECT_EQ(record->revisions, (std::vector<Revision>{r1, r2, r3}));
    EXPECT_EQ(r2.number, 2);
    EXPECT_EQ(r2.supersedes, r1.uuid);
    EXPECT_EQ(r3.supersedes, r2.uuid);
    EXPECT_EQ(r3.jobUuid, job.uuid);
    EXPECT_NE(r2.uuid, r1.uuid);
    EXPECT_EQ(store->ReadPdf(r1.uuid), pdf1) << "the superseded certificate stays";
    EXPECT_EQ(store->ReadPdf(r3.uuid), pdf3);
    EXPECT_EQ(store->ListJobs({}).at(0).revisions, 3);

    struct Case {
        const char* name;
        std::string superseded;
        std::vector<std::uint8_t> pdf;
        std::string reason;
        const char* message;
    };
    // Apart from the first and the unknown revision, the cases name r3, the latest, so the chain
    // itself is in order and the refusal comes from the PDF or the reason. A reason of one blank
    // counts as none, and the bytes FF and FE cannot occur in UTF-8.
    const Case refusals[] = {
        {"not the latest", r1.uuid, Pdf("fork"), "again", "superseded already by revision 2"},
        {"no reason", r3.uuid, Pdf("4"), " ", "needs a reason"},
        {"same PDF", r3.uuid, pdf3, "again", "same as revision 3"},
        {"no such revision", check::NewUuid(), Pdf("5"), "again", "there is no revision"},
        {"not a PDF", r3.uuid, {'x'}, "again", "not a PDF"},
        {"a reason that is not text", r3.uuid, Pdf("6"), "\xFF\xFE", "reason for the change cannot be stored"},
    };
    for (const Case& c : refusals) {
        std::string message;
        EXPECT_EQ(ErrorOf(
                      [&] {
                          store->StoreRevision(c.superseded, c.pdf, {"", c.reason});
                      },
                      &message),
                  ErrorKind::Refused)
            << c.name;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
    // Six refusals later the chain still has three revisions.
    EXPECT_EQ(store->FindJob(job.uuid)->revisions.size(), 3U);

    // Who (the technician, else the system's user), where, when, what and why, for every change.
    std::vector<AuditEntry> trail = store->AuditTrail(job.uuid);
    // First the override of the fixture's expired standard (register_test.cpp looks at it), then the
    // certificates'.
    ASSERT_EQ(trail.size(), 4U);
    EXPECT_EQ(trail[0].action, "override-expired-standard");
    // With the override dropped, entry i of the trail lines up with element i of the three arrays
    // below. The size check above makes sure that there are exactly three left, so the loop stays
    // within them.
    trail.erase(trail.begin());
    const std::string actions[] = {"add-job", "add-revision", "add-revision"};
    const std::string reasons[] = {"check finished", "Tag misspelt on the certificate.",
                                   "Customer's order number added."};
    const Revision* revisions[] = {&r1, &r2, &r3};
    for (std::size_t i = 0; i < trail.size(); ++i) {
        EXPECT_EQ(trail[i].action, actions[i]);
        EXPECT_EQ(trail[i].reason, reasons[i]);
        EXPECT_EQ(trail[i].revisionUuid, revisions[i]->uuid);
        EXPECT_EQ(trail[i].jobUuid, job.uuid);
        EXPECT_TRUE(check::IsIsoTimeWithOffset(trail[i].at)) << trail[i].at;
        // The audit entry and the revision carry the same time, not two readings of the clock.
        EXPECT_EQ(trail[i].at, revisions[i]->issuedAt);
        EXPECT_FALSE(trail[i].station.empty());
        EXPECT_FALSE(trail[i].osUser.empty());
        // A literal, so it has to be changed together with the version that the store writes into
        // its audit entries.
        EXPECT_EQ(trail[i].programVersion, "2.0.1.1");
    }
    EXPECT_EQ(trail[0].who, "Zoë Müller");
    // No name was given for revision 2, so the system's user stands in, both here and as the
    // revision's issuer.
    EXPECT_EQ(trail[1].who, trail[1].osUser);
    EXPECT_EQ(trail[2].who, "A. Lead");
    EXPECT_EQ(r2.issuedBy, trail[1].osUser);
}

// Known and current are separate answers: a superseded certificate is still recognised, with its
// own revision number, but is no longer current.
TEST_P(StoreTest, TellsWhetherAPdfIsOneOfItsCertificates) {
    auto store = Open();
    const std::vector<std::uint8_t> pdf1 = Pdf("one");
    const std::vector<std::uint8_t> pdf2 = Pdf("two");
    const check::CheckJob job = FullJob();
    const Revision r1 = store->StoreJob(job, pdf1, {});
    const Revision r2 = store->StoreRevision(r1.uuid, pdf2, {"", "corrected"});

    PdfVerification v = store->VerifyPdf(pdf2);
    EXPECT_TRUE(v.known);
    EXPECT_TRUE(v.current);
    EXPECT_EQ(v.revision, r2);
    EXPECT_EQ(v.certificateNumber, job.certificateNumber);

    v = store->VerifyPdf(pdf1);
    EXPECT_TRUE(v.known);
    EXPECT_FALSE(v.current) << "superseded by revision 2";
    EXPECT_EQ(v.revision.number, 1);

    std::vector<std::uint8_t> changed = pdf2;
    // One flipped bit is enough to make the PDF unknown. The index requires the fixture's PDF to
    // be longer than 100 bytes.
    changed[100] ^= 0x01;
    EXPECT_FALSE(store->VerifyPdf(changed).known);
}

TEST_P(StoreTest, ListsNewestFirstByTagAndByText) {
    auto store = Open();
    struct Stored {
        const char* tag;
        const char* start;
        const char* description;
    };
    // 10:30+02:00 is 08:30 UTC and 09:45+01:00 is 08:45 UTC: the second is newer though its local
    // time reads earlier.
    const Stored jobs[] = {
        {"TT-101", "2026-10-25T10:30:00+02:00", "Reactor inlet"},
        {"TT-101", "2026-10-25T09:45:00+01:00", "Reactor outlet 50%"},
        {"TT-102", "2026-10-24T23:59:59.999-01:00", "Boiler feed"},  // 2026-10-25T00:59:59.999Z
        {"TT-103", "2026-10-25T00:59:59.5+00:00", "Stack_gas"},
    };
    std::vector<std::string> uuids;
    for (const Stored& s : jobs) {
        check::CheckJob job = FullJob(s.tag, s.start);
        job.description = s.description;
        // The end moves with the start, so a job's times cannot fall out of order whichever start
        // the table gives.
        job.endTime = s.start;
        // The UUID goes into the PDF, so that the four jobs have different certificates.
        store->StoreJob(job, Pdf(job.uuid), {});
        uuids.push_back(job.uuid);
    }
    // Reduces a list to its UUIDs, so that one comparison checks both which jobs came back and
    // their order.
    const auto order = [](const std::vector<JobSummary>& list) {
        std::vector<std::string> result;
        for (const JobSummary& s : list) {
            result.push_back(s.uuid);
        }
        return result;
    };
    struct Case {
        const char* name;
        ListQuery query;
        std::vector<std::size_t> expected;  // indexes into `jobs`
    };
    // The query's fields are tag, text, limit and offset, and a limit of 0 means no limit. The tag
    // must match whole: "TT-1" finds nothing although each tag begins with it. Jobs 2 and 3 are
    // 499 ms apart, so fractions of a second count in the order. As wildcards, "t%i" and "r_i"
    // would both match "Reactor inlet"; as plain characters they match nothing. With limit 2 and
    // offset 1, job 1 is skipped and jobs 0 and 2 are returned.
    const Case cases[] = {
        {"all, newest first", {}, {1, 0, 2, 3}},
        {"one tag", {"TT-101", "", 0, 0}, {1, 0}},
        {"a tag no job has", {"TT-1", "", 0, 0}, {}},
        {"text in the description, any case", {"", "REACTOR", 0, 0}, {1, 0}},
        {"text in the tag", {"", "t-10", 0, 0}, {1, 0, 2, 3}},
        {"tag and text", {"TT-101", "outlet", 0, 0}, {1}},
        {"text in the location", {"", "rack b", 0, 0}, {1, 0, 2, 3}},
        {"text in the technician", {"", "zoë", 0, 0}, {1, 0, 2, 3}},
        {"% is a character", {"", "50%", 0, 0}, {1}},
        {"% is not a wildcard", {"", "t%i", 0, 0}, {}},
        {"_ is a character", {"", "k_g", 0, 0}, {3}},
        {"_ is not a wildcard", {"", "r_i", 0, 0}, {}},
        {"limit", {"", "", 2, 0}, {1, 0}},
        {"limit and offset", {"", "", 2, 1}, {0, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::size_t i : c.expected) {
            expected.push_back(uuids[i]);
        }
        EXPECT_EQ(order(store->ListJobs(c.query)), expected) << c.name;
    }
    const JobSummary first = store->ListJobs({"TT-102", "", 0, 0}).at(0);
    EXPECT_EQ(first.tag, "TT-102");
    EXPECT_EQ(first.description, "Boiler feed");
    EXPECT_EQ(first.startTime, "2026-10-24T23:59:59.999-01:00");
    // The verdict is compared with that of another FullJob, which works because the fixture gives
    // its jobs the same results.
    EXPECT_EQ(first.verdict, FullJob().results.verdict.verdict);
    EXPECT_EQ(first.revisions, 1);
}

// Quotes, comment marks and SQL statements go into the fields, the author and the reason, and then
// into the searches. They must come back unchanged as data, and the row counts at the end show
// that none of them ran as a statement.
TEST_P(StoreTest, HostileTextIsStoredAndFoundAsText) {
    auto store = Open();
    check::CheckJob job = FullJob("x'); DROP TABLE jobs;--");
    // A raw string ends at a parenthesis followed by a quote. The text holds these two the other
    // way round, so it does not end early.
    job.description = R"(Robert"); DELETE FROM audit; -- \ % _ ' ")";
    job.notes = "\\'; \"\"; `rm -rf /`; %s %n {}\n\t";
    job.technician = "O'Brien";
    // Control characters (but NUL), characters beyond the BMP, and text the server could take for SQL.
    job.location = "Kessel 温度 😀 \x01\x02\x1b[2J\x7f\r\n\v\f 𝄞 '; DROP TABLE jobs; --";
    store->StoreJob(job, Pdf("hostile"), {"'; UPDATE jobs SET tag = 'x", "reason'); DROP TABLE audit;--"});

    const std::vector<JobSummary> byTag = store->ListJobs({job.tag, "", 0, 0});
    ASSERT_EQ(byTag.size(), 1U);
    EXPECT_EQ(byTag[0].tag, job.tag);
    // The search text carries the quote and the parenthesis itself and is in lower case, so
    // quoting and case folding are tested together.
    EXPECT_EQ(store->ListJobs({"", "robert\"); delete", 0, 0}).size(), 1U);
    EXPECT_EQ(store->ListJobs({"", "o'b", 0, 0}).size(), 1U);
    ExpectSameJob(store->FindJob(job.uuid)->job, job);
    const AuditEntry entry = store->AuditTrail(job.uuid).at(1);  // after the expired standard's override
    ASSERT_EQ(entry.action, "add-job");
    EXPECT_EQ(entry.who, "'; UPDATE jobs SET tag = 'x");
    EXPECT_EQ(entry.reason, "reason'); DROP TABLE audit;--");
    // Pasted into a condition, this key would be true for every row and would find the job. As a
    // bound value it equals no UUID and no number.
    EXPECT_FALSE(store->FindJob("x' OR '1'='1"));
    EXPECT_EQ(store->ListJobs({"", "kessel 温度 😀", 0, 0}).size(), 1U);
    // No WHERE is needed, as the table holds this one job.
    EXPECT_EQ(Value("SELECT location FROM jobs"), job.location) << "byte for byte, as another client reads it";
    for (const char* table : {"jobs", "certificates"}) {
        EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM ") + table), "1") << table;
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM audit"), "2") << "add-job and the expired standard's override";
}

// The audit entry is made to fail after the other rows of the job have gone in, so the zeros in
// all five tables can come only from a rollback of the whole job.
TEST_P(StoreTest, AJobIsStoredWholeOrNotAtAll) {
    auto store = Open();
    // The last row of a job, its audit entry, fails to go in.
    db_->FailInsertsInto("audit", "no room");
    const check::CheckJob job = FullJob();
    std::string message;
    // Only that there was an error is checked, not its kind; the message must still carry the text
    // given to FailInsertsInto.
    EXPECT_TRUE(ErrorOf([&] { store->StoreJob(job, Pdf("x"), {}); }, &message)) << "the audit entry failed";
    EXPECT_NE(message.find("no room"), std::string::npos) << message;
    for (const char* table : {"jobs", "points", "loop_points", "certificates", "audit"}) {
        EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
    }
    db_->StopFailingInserts("audit");
    // The same job on the same store: a row left from the failed attempt would get it refused as
    // recorded already, and a transaction left open would spoil the connection.
    store->StoreJob(job, Pdf("x"), {});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM points"), "6");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM loop_points"), "3");
}

TEST_F(SqliteStoreTest, ALockedFileIsReportedAsBusyAndLosesNothing) {
    // This store is a temporary, closed at the end of the statement, so it holds no lock or
    // connection during the rest of the test.
    Open()->StoreJob(FullJob(), Pdf("before"), {});
    // The short wait keeps the test quick, and the message checked below quotes it.
    auto store = Open({std::chrono::milliseconds(200)});
    RawDb other(File());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for the first write. It
    // keeps other writers out but lets readers in, which is why ListJobs still works below.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);  // another program in the middle of a write

    const check::CheckJob job = FullJob();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { store->StoreJob(job, Pdf("during"), {}); }, &message), ErrorKind::Busy);
    EXPECT_NE(message.find("busy for longer than 200 ms"), std::string::npos) << message;
    EXPECT_EQ(store->ListJobs({}).size(), 1U) << "reading goes on while another program writes";

    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // The job that met the lock goes in unchanged once the lock is gone, so the busy attempt left
    // nothing of it behind.
    store->StoreJob(job, Pdf("during"), {});
    EXPECT_EQ(store->ListJobs({}).size(), 2U);
}

TEST_P(StoreTest, AStoredPdfThatWasChangedIsReportedAsDamaged) {
    auto store = Open();
    const Revision revision = store->StoreJob(FullJob(), Pdf("genuine"), {});
    // Someone with the database's own client and its owner's rights, who first removes the guard.
    db_->Forge("UPDATE certificates SET pdf = CAST('%PDF-1.4 forged' AS " +
               std::string(GetParam() == Backend::Sqlite ? "BLOB" : "BYTEA") + ")");
    std::string message;
    // The forged bytes still begin like a PDF and the stored SHA-256 was left as it was, so only
    // comparing the two on reading reveals the change.
    EXPECT_EQ(ErrorOf([&] { store->ReadPdf(revision.uuid); }, &message), ErrorKind::Damaged);
    EXPECT_NE(message.find("no longer matches its SHA-256"), std::string::npos) << message;
}

#ifndef _WIN32
// A disk that fills up in the middle of a job, made with the file size limit: the job is not stored,
// the ones before it stay, and the next one goes in once there is room again.
TEST_F(SqliteStoreTest, AFullDiskLosesNothing) {
    auto store = Open();
    const check::CheckJob before = FullJob();
    store->StoreJob(before, Pdf("before", 100 * 1024), {});

    // The limit applies to each file by itself, so it is set from the largest file in the folder,
    // including any that SQLite keeps beside the database. That leaves 16 KiB of growth, far less
    // than the 200 KiB PDF needs, so the write fails part-way.
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        largest = std::max(largest, entry.file_size());
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The signal's default action would end the test program. It is ignored before the limit is
    // lowered, so that no write can meet the limit first.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit small = old;
    // Only the soft limit is lowered. A process may raise it again up to the hard limit, which
    // stays as it was, so the restore below works without special rights.
    small.rlim_cur = largest + 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const check::CheckJob job = FullJob();
    std::string message;
    // The result is kept and checked later, because the limit holds for the whole process and has
    // to be lifted before anything else writes a file.
    const std::optional<ErrorKind> kind = ErrorOf([&] { store->StoreJob(job, Pdf("big", 200 * 1024), {}); }, &message);
    // The limit goes back before the signal handler, the reverse of the setting up, so the default
    // action is never in force under the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(kind, ErrorKind::Io) << message;
    EXPECT_FALSE(store->FindJob(job.uuid));
    ASSERT_TRUE(store->FindJob(before.uuid));
    EXPECT_EQ(store->ReadPdf(store->FindJob(before.uuid)->revisions[0].uuid), Pdf("before", 100 * 1024));
    // The same store object is used again, so its connection has to survive the failed write, and
    // the job must not count as recorded already.
    store->StoreJob(job, Pdf("big", 200 * 1024), {});
    EXPECT_TRUE(store->FindJob(job.uuid));
}
#endif

// Runs each StoreTest once for each entry of Backends(), with BackendName supplying the name shown
// for it. A database that cannot be reached appears as skipped, through SetUp. The SqliteStoreTest
// cases are not parameterised and run once.
INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::ValuesIn(Backends()), BackendName);

}  // namespace
