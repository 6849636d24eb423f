/*
 * Creates check jobs, numbers them and decides whether they are complete enough to be recorded.
 * NewJob draws a UUID and derives the certificate number from it and the start date; ValidateJob
 * later collects the objections to the filled-in job. Both rest on strict text parsers that accept
 * a fixed layout and check the length before they index or slice. Times and dates stay text
 * throughout, so they may be compared as strings only once the parsers have accepted them.
 */
#include "check/job.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

namespace check {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kCertificateUuidDigits = 12;  // 48 bits

// Empty text is blank too, since all_of holds over no characters. The cast matters: isspace is
// undefined for a negative char, which a UTF-8 byte of an accented name can be.
bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

bool Digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Has no check of its own: callers test with Digits first and pass at most four characters, so the
// value stays at or below 9999 and cannot overflow.
int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsTime(std::string_view text) {  // HH:MM:SS
    return text.size() == 8 && Digits(text.substr(0, 2)) && text[2] == ':' && Digits(text.substr(3, 2)) &&
           text[5] == ':' && Digits(text.substr(6, 2)) && Number(text.substr(0, 2)) <= 23 &&
           Number(text.substr(3, 2)) <= 59 && Number(text.substr(6, 2)) <= 60;  // 60: a leap second
}

bool IsOffset(std::string_view text) {  // +HH:MM
    return text.size() == 6 && (text[0] == '+' || text[0] == '-') && Digits(text.substr(1, 2)) && text[3] == ':' &&
           Digits(text.substr(4, 2)) && Number(text.substr(1, 2)) <= 23 && Number(text.substr(4, 2)) <= 59;
}

}  // namespace

bool IsIsoDate(std::string_view text) {
    if (text.size() != 10 || !Digits(text.substr(0, 4)) || text[4] != '-' || !Digits(text.substr(5, 2)) ||
        text[7] != '-' || !Digits(text.substr(8, 2))) {
        return false;
    }
    const int year = Number(text.substr(0, 4));
    const int month = Number(text.substr(5, 2));
    const int day = Number(text.substr(8, 2));
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // 1900-02-29 fails because 1900 divides by 100 and not by 400; 2000-02-29 and 2024-02-29 pass.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

bool IsIsoTimeWithOffset(std::string_view text) {
    // 25 is the shortest form: 10 for the date, 1 for the T, 8 for the time and 6 for the offset.
    // It also guarantees that the rest from position 19 is not empty when front() reads it.
    if (text.size() < 25 || !IsIsoDate(text.substr(0, 10)) || text[10] != 'T' || !IsTime(text.substr(11, 8))) {
        return false;
    }
    std::string_view rest = text.substr(19);
    if (rest.front() == '.') {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            ++digits;
        }
        // The count starts at 1 for the point itself, so 1 here means a point with no digit after
        // it.
        if (digits == 1) {
            return false;
        }
        rest.remove_prefix(digits);
    }
    // What remains must be exactly the offset, so a Z or a trailing character is refused.
    return IsOffset(rest);
}

std::string FormatUuidV4(UuidBytes bytes) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx (RFC 4122)
    std::string text;
    text.reserve(kUuidLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Splits the bytes 4-2-2-2-6, which gives the 8-4-4-4-12 digits that IsUuidV4 expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string NewUuid() {
    std::random_device source;
    UuidBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    return FormatUuidV4(bytes);
}

bool IsUuidV4(std::string_view text) {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // kHexDigits holds lower case only, so a UUID in capitals is refused.
        if (dash ? text[i] != '-' : kHexDigits.find(text[i]) == std::string_view::npos) {
            return false;
        }
    }
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

std::string CertificateNumber(std::string_view uuid, std::string_view startTime) {
    if (!IsUuidV4(uuid) || !IsIsoTimeWithOffset(startTime)) {
        return {};
    }
    std::string hex;
    for (const char c : uuid) {
        // Stops after 12 digits, just before the 13th, which is the fixed version digit and would
        // add nothing random: 3f9ac21b-7d04-4... gives 3F9AC21B7D04.
        if (c != '-' && hex.size() < kCertificateUuidDigits) {
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    std::string number;
    number += startTime.substr(0, 4);
    number += startTime.substr(5, 2);
    number += startTime.substr(8, 2);
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        number += '-';
        number += hex.substr(i, 4);
    }
    return number;
}

CheckJob NewJob(std::string startTime, std::string programVersion) {
    CheckJob job;
    job.uuid = NewUuid();
    // Must come before startTime is moved from. A malformed time leaves the number empty, and
    // ValidateJob then reports both.
    job.certificateNumber = CertificateNumber(job.uuid, startTime);
    job.startTime = std::move(startTime);
    job.programVersion = std::move(programVersion);
    return job;
}

// False also when either date is malformed, so ValidateJob then reports the format and not an
// expiry. A standard due on 2026-12-17 is still valid for a job started that day.
bool StandardExpired(const ReferenceStandard& standard, std::string_view startTime) {
    // Both are checked dates, and YYYY-MM-DD compares as text.
    return IsIsoDate(standard.calibrationDue) && IsIsoTimeWithOffset(startTime) &&
           std::string_view(standard.calibrationDue) < startTime.substr(0, 10);
}

std::vector<std::string> ValidateJob(const CheckJob& job) {
    std::vector<std::string> reasons;
    if (!IsUuidV4(job.uuid)) {
        reasons.emplace_back("The job has no valid UUID.");
    }
    if (Blank(job.certificateNumber)) {
        reasons.emplace_back("The job has no certificate number.");
    }
    if (Blank(job.tag)) {
        reasons.emplace_back("The tag is required: the transmitter's tag number, e.g. TT-101.");
    }
    if (Blank(job.technician)) {
        reasons.emplace_back("The technician's name is required.");
    }
    if (Blank(job.standard.identifier)) {
        reasons.emplace_back("The reference standard's identifier is required.");
    }
    if (!IsIsoDate(job.standard.calibrationDue)) {
        reasons.emplace_back("The reference standard's calibration due date is required, as YYYY-MM-DD.");
    }
    constexpr std::string_view kTimeFormat =
        " must be ISO 8601 with the offset from UTC, e.g. 2026-12-17T10:42:07+01:00.";
    if (!IsIsoTimeWithOffset(job.startTime)) {
        reasons.push_back("The start time" + std::string(kTimeFormat));
    }
    // Unlike the start, the end may be empty, as it is until the check has ended.
    if (!job.endTime.empty() && !IsIsoTimeWithOffset(job.endTime)) {
        reasons.push_back("The end time" + std::string(kTimeFormat));
    }
    if (StandardExpired(job.standard, job.startTime) && Blank(job.expiredStandardReason)) {
        reasons.push_back("The reference standard's calibration was due on " + job.standard.calibrationDue +
                          ", before this check: give a reason to use it anyway.");
    }
    if (job.ambientC && !std::isfinite(*job.ambientC)) {
        reasons.emplace_back("The ambient temperature is not a number.");
    }
    if (Blank(job.programVersion)) {
        reasons.emplace_back("The program's version is missing.");
    }
    return reasons;
}

}  // namespace check
