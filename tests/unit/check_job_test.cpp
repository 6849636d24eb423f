/*
 * Checks the record that describes one check job: its validation, its random identifier, the
 * certificate number derived from that, and the date and time formats all of these rest on.
 * Validation is tested by taking a job known to be valid, changing one thing and expecting exactly
 * one matching reason. The identifier and format tests call the helper functions directly, with
 * accepted and refused strings side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "check/job.h"

namespace {

using namespace check;

// The baseline must pass validation, or each case below would report a second reason. The standard
// is due on 2027-03-31, after the start on 2026-12-17, so it has not expired.
CheckJob Valid() {
    CheckJob job = NewJob("2026-12-17T10:42:07+01:00", "2.0.1.1");
    job.tag = "TT-101";
    job.technician = "A. Technician";
    job.standard = {"DB-07", "SN 4711", "2027-03-31"};
    return job;
}

struct JobCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(CheckJob&);
    const char* reason;  // a part of the one reason expected; "" for none
};

TEST(CheckJob, ValidationGivesItsReasons) {
    // Expiry goes by whole days: against a start on 2026-12-17, a due date of 2026-12-16 needs a
    // reason and 2026-12-17 does not. Text made only of spaces or tabs counts as missing, both for
    // the tag and for the reason.
    const JobCase cases[] = {
        {"valid", [](CheckJob&) {}, ""},
        {"missing tag", [](CheckJob& j) { j.tag.clear(); }, "tag is required"},
        {"blank tag", [](CheckJob& j) { j.tag = " \t"; }, "tag is required"},
        {"missing technician", [](CheckJob& j) { j.technician.clear(); }, "technician's name"},
        {"missing standard", [](CheckJob& j) { j.standard.identifier.clear(); }, "standard's identifier"},
        {"due date not a date", [](CheckJob& j) { j.standard.calibrationDue = "31.03.2027"; }, "as YYYY-MM-DD"},
        {"expired standard without a reason", [](CheckJob& j) { j.standard.calibrationDue = "2026-12-16"; },
         "was due on 2026-12-16, before this check: give a reason"},
        {"expired standard with a reason",
         [](CheckJob& j) {
             j.standard.calibrationDue = "2025-01-31";
             j.expiredStandardReason = "The only block on site; checked against the lab's on return.";
         },
         ""},
        {"expired standard with a blank reason",
         [](CheckJob& j) {
             j.standard.calibrationDue = "2025-01-31";
             j.expiredStandardReason = "  ";
         },
         "give a reason"},
        {"due on the day of the check", [](CheckJob& j) { j.standard.calibrationDue = "2026-12-17"; }, ""},
        {"start time without offset", [](CheckJob& j) { j.startTime = "2026-12-17T10:42:07"; },
         "The start time must be"},
        {"bad end time", [](CheckJob& j) { j.endTime = "2026-12-17 11:00"; }, "The end time must be"},
        {"end time", [](CheckJob& j) { j.endTime = "2026-12-17T11:03:59.250+01:00"; }, ""},
        {"ambient not a number", [](CheckJob& j) { j.ambientC = std::nan(""); }, "ambient temperature"},
        {"ambient", [](CheckJob& j) { j.ambientC = 21.5; }, ""},
        {"no version", [](CheckJob& j) { j.programVersion.clear(); }, "version"},
        {"bad UUID", [](CheckJob& j) { j.uuid = "not-a-uuid"; }, "UUID"},
    };
    for (const auto& c : cases) {
        CheckJob job = Valid();
        c.change(job);
        const std::vector<std::string> reasons = ValidateJob(job);
        // Valid cases need their own branch, since searching for an empty string succeeds in any
        // text and would prove nothing.
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(reasons.empty()) << c.name << ": " << (reasons.empty() ? "" : reasons[0]);
        } else {
            // Exactly one reason shows that a fault does not set off unrelated complaints; a
            // malformed due date, for example, is not reported as expired too. The assertion also
            // guards the access to reasons[0] below.
            ASSERT_EQ(reasons.size(), 1U) << c.name << ": " << (reasons.empty() ? "" : reasons[0]);
            EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << c.name << ": " << reasons[0];
        }
    }
    EXPECT_EQ(ValidateJob(CheckJob{}).size(), 8U);  // every required field of an empty job
}

TEST(CheckJob, UuidsAreRandomVersion4) {
    // Formatting overwrites the version digit with 4 and the top two bits of byte 8 with binary
    // 10. All ones therefore give 4fff and bfff, and all zeros give 4000 and 8000.
    UuidBytes ones{};
    ones.fill(0xFF);
    EXPECT_EQ(FormatUuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(FormatUuidV4(UuidBytes{}), "00000000-0000-4000-8000-000000000000");
    // Byte 6 turns from 66 into 46, while byte 8 stays 88 because its top bits are already 10. The
    // other bytes keep their order.
    const UuidBytes counting = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(FormatUuidV4(counting), "00112233-4455-4677-8899-aabbccddeeff");

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = NewUuid();
        EXPECT_TRUE(IsUuidV4(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100U);
    // Both jobs get the same start time, so the date part of their certificate numbers is equal
    // and the difference has to come from the UUIDs.
    const CheckJob a = NewJob("2026-12-17T10:42:07+01:00", "2.0.1.1");
    const CheckJob b = NewJob("2026-12-17T10:42:07+01:00", "2.0.1.1");
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_NE(a.certificateNumber, b.certificateNumber);

    // In order: capital letters, version 3, a variant digit whose top bits are 11, a plus in place
    // of a hyphen, one digit too few, and a hyphen one place early with the total length
    // unchanged.
    for (const char* bad : {"00112233-4455-4677-8899-AABBCCDDEEFF", "00112233-4455-3677-8899-aabbccddeeff",
                            "00112233-4455-4677-c899-aabbccddeeff", "00112233+4455-4677-8899-aabbccddeeff",
                            "00112233-4455-4677-8899-aabbccddeef", "0011223-34455-4677-8899-aabbccddeeff"}) {
        EXPECT_FALSE(IsUuidV4(bad)) << bad;
    }
}

TEST(CheckJob, CertificateNumbersAreTheLocalDateAndTheUuidsFirst48Bits) {
    // The first 12 hex digits, 3f9ac21b and 7d04, are regrouped in fours and written in capitals.
    // The date is copied from the local time: 23:30 at -05:00 is already 1 January in UTC, yet the
    // number says 20261231.
    const std::string uuid = "3f9ac21b-7d04-4e2a-9b1c-0123456789ab";
    EXPECT_EQ(CertificateNumber(uuid, "2026-12-17T10:42:07+01:00"), "20261217-3F9A-C21B-7D04");
    // The date is the one on the technician's clock, not UTC's.
    EXPECT_EQ(CertificateNumber(uuid, "2026-12-31T23:30:00.5-05:00"), "20261231-3F9A-C21B-7D04");
    // Input that is not in the expected form gives an empty string; a start without a time and a
    // UUID in capitals both count as such.
    EXPECT_EQ(CertificateNumber(uuid, "2026-12-17"), "");
    EXPECT_EQ(CertificateNumber("3F9AC21B-7D04-4E2A-9B1C-0123456789AB", "2026-12-17T10:42:07+01:00"), "");
    const CheckJob job = Valid();
    EXPECT_EQ(job.certificateNumber, CertificateNumber(job.uuid, job.startTime));
    EXPECT_EQ(job.certificateNumber.substr(0, 9), "20261217-");
}

TEST(CheckJob, DatesAndTimes) {
    // 2000 is a leap year because 400 divides it; 1900, among the refused dates below, is not.
    for (const char* good : {"2024-02-29", "2000-02-29", "2026-12-31", "2026-01-01"}) {
        EXPECT_TRUE(IsIsoDate(good)) << good;
    }
    for (const char* bad : {"2023-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-4-30",
                            "2026-04-3a", "20260430", ""}) {
        EXPECT_FALSE(IsIsoDate(bad)) << bad;
    }
    // Second 60 is accepted, as in a leap second, and so are fractions of a second and negative
    // offsets.
    for (const char* good : {"2026-12-17T10:42:07+01:00", "2026-12-17T10:42:07.125+01:00", "2026-06-30T23:59:60-09:30",
                             "2026-12-17T00:00:00+00:00"}) {
        EXPECT_TRUE(IsIsoTimeWithOffset(good)) << good;
    }
    // The offset must be numeric with a colon, so Z and +0100 are refused. So are hour 24, a
    // decimal point without digits, a trailing space and a day the month does not have.
    for (const char* bad : {"2026-12-17T10:42:07", "2026-12-17T10:42:07Z", "2026-12-17 10:42:07+01:00",
                            "2026-12-17T24:00:00+01:00", "2026-12-17T10:42:07.+01:00", "2026-12-17T10:42:07+0100",
                            "2026-12-17T10:42:07+01:00 ", "2026-02-30T10:42:07+01:00"}) {
        EXPECT_FALSE(IsIsoTimeWithOffset(bad)) << bad;
    }
    // The due date is compared with the local date: ten past midnight at +01:00 is still the 16th
    // in UTC, yet the standard counts as expired. It remains valid through the whole of its due
    // day.
    EXPECT_TRUE(StandardExpired({"DB-07", "", "2026-12-16"}, "2026-12-17T00:10:00+01:00"));
    EXPECT_FALSE(StandardExpired({"DB-07", "", "2026-12-17"}, "2026-12-17T23:59:00+01:00"));
}

}  // namespace
