// A check job: who checked which transmitter, when, against which standard, and what was found. Plain
// data that the record and the certificate hold; the session fills in `results`, the driver the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/results.h"

namespace check {

struct ReferenceStandard {
    std::string identifier;  // the lab's or plant's number for it
    std::string serialNumber;
    std::string calibrationDue;  // YYYY-MM-DD: valid through that day
};

struct CheckJob {
    std::string uuid;  // random, version 4: identifies the job across every laptop
    std::string certificateNumber;
    std::string tag;  // required
    std::string description;
    std::string location;
    std::string technician;  // required
    ReferenceStandard standard;
    std::string expiredStandardReason;  // why a standard past its due date was used
    std::optional<double> ambientC;
    std::string notes;
    std::string startTime;  // ISO 8601 with the UTC offset: 2026-12-17T10:42:07+01:00
    std::string endTime;    // the same, once the check has ended
    std::string programVersion;
    CheckResults results;
};

// A new job started at `startTime`, with a fresh UUID and its certificate number.
CheckJob NewJob(std::string startTime, std::string programVersion);

// What keeps the job from being recorded, one reason a line; empty when it may be.
std::vector<std::string> ValidateJob(const CheckJob& job);

// True when the standard's calibration was due before the day the job started.
bool StandardExpired(const ReferenceStandard& standard, std::string_view startTime);

using UuidBytes = std::array<std::uint8_t, 16>;

// The random bytes as a version 4 UUID, "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" in lower case (V is 8,
// 9, a or b): the version and variant bits are set, the other 122 bits are the bytes'.
std::string FormatUuidV4(UuidBytes bytes);
// A version 4 UUID from std::random_device (the system's random source; std::runtime_error when the
// system has none).
std::string NewUuid();
bool IsUuidV4(std::string_view text);

// "20261217-3F9A-C21B-7D04": the local date the job started and the UUID's first 48 bits (all
// random). It needs no counter shared between laptops; two jobs get the same number only when they
// start on the same day and draw the same 48 random bits: with 1000 jobs on one day, anywhere, the
// chance is about 1 in 500 million. Empty when the UUID or the time is not valid.
std::string CertificateNumber(std::string_view uuid, std::string_view startTime);

// YYYY-MM-DD, a real date.
bool IsIsoDate(std::string_view text);
// YYYY-MM-DDTHH:MM:SS, optionally with a fraction of a second, then +HH:MM or -HH:MM.
bool IsIsoTimeWithOffset(std::string_view text);

}  // namespace check
