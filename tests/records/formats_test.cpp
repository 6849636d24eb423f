// The record's formats: a job as JSON (every field, enumerations by name, computed numbers as the
// check library rounds them, typed ones as typed; the plan reads back exactly), SHA-256 against the
// standard's vectors, and the times of the record.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/job_json.h"
#include "records/names.h"
#include "records/sha256.h"
#include "records/times.h"
#include "records/validation.h"
#include "tests/records/records_fixture.h"

namespace {

using namespace records;
using namespace records_test;
using Json = nlohmann::json;

// Only the top level's keys; a set makes the comparison independent of their order.
std::set<std::string> Keys(const Json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    return keys;
}

// The key sets are compared whole, so a key dropped and a key added both fail: a new field of the
// record has to be listed here as well.
TEST(JobJson, HoldsEveryFieldOfTheJob) {
    const check::CheckJob job = FullJob();
    const Json json = JobToJson(job);
    const std::set<std::string> expected = {"format",
                                            "version",
                                            "uuid",
                                            "certificate_number",
                                            "tag",
                                            "description",
                                            "location",
                                            "technician",
                                            "standard",
                                            "expired_standard_reason",
                                            "ambient_c",
                                            "notes",
                                            "start_time",
                                            "end_time",
                                            "program_version",
                                            "plan",
                                            "config_at_start",
                                            "config_at_end",
                                            "as_found",
                                            "proposal",
                                            "correction_sent_tenths",
                                            "as_left",
                                            "loop",
                                            "alarm",
                                            "cancelled",
                                            "cancel_reason",
                                            "verdict"};
    EXPECT_EQ(Keys(json), expected);
    EXPECT_EQ(json["format"], "veldrin-job");
    EXPECT_EQ(json["technician"], "Zoë Müller");
    EXPECT_EQ(json["notes"], job.notes);
    EXPECT_EQ(json["standard"]["calibration_due"], "2026-12-01");
    EXPECT_EQ(json["ambient_c"], 21.5);
    EXPECT_EQ(json["config_at_start"]["sensor"]["name"], "Pt100");
    EXPECT_EQ(json["config_at_start"]["alarm_ma"], 20.8);
    // The alarm current differs between start and end, so one configuration written in both places
    // would show.
    EXPECT_EQ(json["config_at_end"]["alarm_ma"], 3.9);
    EXPECT_EQ(json["as_found"].size(), 4U);
    EXPECT_EQ(json["as_found"][0]["reference_c"], -49.995) << "a reference as typed, to 0.001 °C";
    EXPECT_EQ(json["as_found"][0]["reading_c"], -49.7);
    // Compared as doubles without tolerance: 0.295 left unrounded fails, and so does
    // 0.30000000000000004.
    EXPECT_EQ(json["as_found"][0]["error_c"], 0.3) << "-49.70 - -49.995 = 0.295, shown as 0.30";
    EXPECT_EQ(json["as_found"][0]["window_s"], 30.125);
    EXPECT_EQ(json["as_found"][1]["early"], true);
    EXPECT_EQ(json["as_found"][2]["status"], "skipped");
    EXPECT_EQ(json["as_found"][3]["direction"], "down");
    // The names of the advice and the verdict are taken from the job itself, so these lines check
    // that the JSON agrees with it, not which advice the check library gives. The arrow needs a
    // proposal, which FullJob must supply.
    EXPECT_EQ(json["proposal"]["advice"], std::string(NameOf(job.results.proposal->advice)));
    EXPECT_EQ(json["correction_sent_tenths"], -3);
    EXPECT_EQ(json["loop"][1]["unit"], "degrees-c");
    EXPECT_EQ(json["loop"][1]["shown"], 54.1);
    EXPECT_EQ(json["alarm"]["outcome"], "raised");
    EXPECT_EQ(json["verdict"]["verdict"], std::string(NameOf(job.results.verdict.verdict)));
    EXPECT_EQ(json["verdict"]["text"], std::string(check::VerdictText(job.results.verdict.verdict)));
    EXPECT_EQ(json["verdict"]["reasons"], Json(job.results.verdict.reasons));

    const Json cancelled = JobToJson(CancelledJob());
    // Values the job lacks are written as null, with their keys kept: operator[] on a const object
    // requires the key to exist.
    for (const char* missing : {"config_at_end", "proposal", "correction_sent_tenths", "ambient_c"}) {
        EXPECT_TRUE(cancelled[missing].is_null()) << missing;
    }
    EXPECT_EQ(cancelled["cancelled"], true);
}

// Searches the dumped text because that is where surplus digits would show. Each needle ends in
// the comma that follows the number, so 0.3 with its comma does not match 0.30000000000000004.
TEST(JobJson, ComputedNumbersAreWrittenAsTheCertificateShowsThem) {
    check::CheckJob job = CancelledJob();
    const check::DeviceConfig config{8, 0, 100, check::AlarmCurrent::High};
    check::PointResult point = check::EvaluatePoint({20, check::Direction::Up}, 20.1, 20.6, {0.5}, 100);
    point.errorC = 0.1 + 0.2;  // 0.30000000000000004, as arithmetic leaves it
    job.results.asFound = {point};
    // 0 + 100 * (12.3 - 4) / 16 = 51.875000000000007 °C, shown to 0.01 °C.
    job.results.loop = {check::EvaluateLoopPoint(12.3, check::LoopUnit::DegreesC, 51.9, 0.5, config),
                        check::EvaluateLoopPoint(12.3, check::LoopUnit::Milliampere, 12.3041, 0.5, config)};
    const std::string text = JobToJson(job).dump();
    EXPECT_NE(text.find(R"("error_c":0.3,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("expected":51.88,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("expected":12.3,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("shown":12.3041,)"), std::string::npos) << "typed, kept as typed: " << text;
    // From the second loop point: (12.3041 - 12.3) / 16 * 100 = 0.025625, written to three
    // decimals.
    EXPECT_NE(text.find(R"("error_percent_of_span":0.026,)"), std::string::npos) << text;
}

TEST(JobJson, ThePlanReadsBackExactlyAndAnythingElseIsRefused) {
    const check::CheckPlan plan = FullJob().results.plan;
    // Goes through text, so equality also shows that the numbers survive printing and parsing.
    EXPECT_EQ(PlanFromJson(Json::parse(PlanToJson(plan).dump())), plan);
    EXPECT_EQ(PlanFromJson(PlanToJson(check::CheckPlan{})), check::CheckPlan{});

    struct Case {
        const char* name;
        void (*spoil)(Json&);
    };
    const Case cases[] = {
        {"not an object", [](Json& j) { j = Json::array(); }},
        {"a key missing", [](Json& j) { j.erase("stability"); }},
        {"text for a number", [](Json& j) { j["loop_tolerance_percent"] = "0.5"; }},
        {"null in a list", [](Json& j) { j["up_points_c"][0] = nullptr; }},
        {"an unknown unit", [](Json& j) { j["tolerance"]["unit"] = "kelvin"; }},
        {"a number for a flag", [](Json& j) { j["alarm_step"] = 1; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one case's damage does not reach the next.
        Json json = PlanToJson(plan);
        c.spoil(json);
        // The type matters: the JSON library's own exceptions do not derive from
        // std::invalid_argument, so one that got through PlanFromJson unchanged would fail here.
        EXPECT_THROW(PlanFromJson(json), std::invalid_argument) << c.name;
    }
}

TEST(JobJson, TheRecordAddsItsRevisions) {
    JobRecord record{FullJob(), {}};
    record.revisions.push_back({"r1", record.job.uuid, 1, "", "ab", 10, "2026-12-17T11:04:00+01:00", "Zoë", "done"});
    record.revisions.push_back(
        {"r2", record.job.uuid, 2, "r1", "cd", 11, "2026-12-18T09:00:00+01:00", "A. Lead", "typo"});
    const Json json = RecordToJson(record);
    // Asserted, since the lines below index both elements and a const array has no check for one
    // that is missing.
    ASSERT_EQ(json["revisions"].size(), 2U);
    // The first revision supersedes none: its empty string becomes null in the JSON, while r2
    // names r1.
    EXPECT_TRUE(json["revisions"][0]["supersedes"].is_null());
    EXPECT_EQ(json["revisions"][1]["supersedes"], "r1");
    EXPECT_EQ(json["revisions"][1]["pdf_sha256"], "cd");
    EXPECT_EQ(json["revisions"][1]["reason"], "typo");
    EXPECT_EQ(json["uuid"], record.job.uuid);
}

// FIPS 180-2's examples and the common extra vectors, on the system's own implementation (libcrypto
// on Linux, CNG on Windows).
TEST(Sha256, MatchesTheStandardsVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The lengths exercise the padding to 64-byte blocks: the 56-byte text plus at least 9 bytes
    // of padding makes 65 and so takes a second block, and a million bytes fill 15625 blocks
    // exactly, with the padding in a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
        // The input is cut to 20 characters in the message, or a failure of the last case would
        // print a million.
        EXPECT_EQ(Sha256Hex(bytes), c.digest) << c.input.substr(0, 20) << " (" << c.input.size() << " bytes)";
    }
}

// What PostgreSQL and JSON take: UTF-8, and no NUL.
TEST(StorableText, IsUtf8WithoutNul) {
    struct Case {
        // A std::string with its own length, as a char pointer would end at the NUL and turn that
        // case into a plain "a".
        std::string text;
        bool storable;
    };
    // The overlong, surrogate and out-of-range cases have lead and continuation bytes in the right
    // pattern; only the value they decode to rules them out, so counting bytes is not enough.
    const Case cases[] = {
        {"", true},
        {"TT-101 °C 温度 \U0001F321", true},
        {"\x7F\xC2\x80\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},  // the ends of each length
        {std::string("a\0b", 3), false},
        {"Halle \xC4", false},            // Latin-1
        {"\xC3", false},                  // cut short
        {"\x80", false},                  // a continuation byte alone
        {"\xC0\xAF", false},              // overlong '/'
        {"\xE0\x80\xAF", false},          // overlong in three bytes
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},  // five bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsStorableText(c.text), c.storable) << testing::PrintToString(c.text);
    }
}

// The key has a fixed width and one offset, so comparing keys as text compares the instants.
TEST(Times, TheUtcKeyOrdersInstantsWhateverTheirOffset) {
    struct Case {
        const char* local;
        const char* utc;
    };
    // The offset is subtracted: 10:42:07+01:00 gives 09:42:07, and 23:45 at -00:30 gives 00:15 the
    // next day. The fraction is filled or cut to three digits, not rounded: .9999 becomes .999,
    // where rounding would move on to 01:00:00.000. Second 60 becomes the first second of the next
    // minute, so it shares its key with that one.
    const Case cases[] = {
        {"2026-12-17T10:42:07+01:00", "2026-12-17T09:42:07.000+00:00"},
        {"2026-01-01T00:30:00.5+02:00", "2025-12-31T22:30:00.500+00:00"},     // the year before
        {"2026-12-31T23:59:59.9999-01:00", "2027-01-01T00:59:59.999+00:00"},  // beyond a millisecond
        {"2024-02-28T23:45:00-00:30", "2024-02-29T00:15:00.000+00:00"},       // a leap day, half an hour
        {"2016-12-31T23:59:60+00:00", "2017-01-01T00:00:00.000+00:00"},       // a leap second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcSortKey(c.local), c.utc) << c.local;
    }
}

TEST(Times, NowIsTheLocalTimeWithItsOffset) {
#ifndef _WIN32
    // A zone three and a half hours behind UTC, named without the time zone database.
    const char* saved = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): one thread
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::optional<std::string> oldZone = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    // POSIX counts offsets west of Greenwich as positive, so +3:30 here reads -03:30 in the
    // record's time.
    setenv("TZ", "XST+3:30", 1);
    tzset();
#endif
    const auto before = std::chrono::system_clock::now();
    const std::string now = LocalTimeNow();
    const auto after = std::chrono::system_clock::now();
#ifndef _WIN32
    // The zone is put back before the first expectation, and a variable that was not set is
    // removed rather than left empty, which is a different setting.
    if (oldZone) {
        setenv("TZ", oldZone->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(now.substr(now.size() - 6), "-03:30") << now;
#endif
    EXPECT_TRUE(check::IsIsoTimeWithOffset(now)) << now;
    // The same instant as the system's clock, read back through its offset.
    const auto utcText = [](std::chrono::system_clock::time_point t) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
        std::tm utc{};
#ifdef _WIN32
        // Takes the result first and the time second, the reverse of gmtime_r.
        gmtime_s(&utc, &seconds);
#else
        gmtime_r(&seconds, &utc);
#endif
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        return std::string(text);
    };
    // The second can change between the clock readings, so the key may match either one; 19
    // characters reach up to the seconds and drop the milliseconds.
    const std::string key = UtcSortKey(now).substr(0, 19);
    EXPECT_TRUE(key == utcText(before) || key == utcText(after)) << now << " is not " << utcText(before);
}

}  // namespace
