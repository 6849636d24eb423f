// The SQL of the records, in standard SQL with '?' placeholders as both SQLite and ODBC take them:
// the same text serves the plant's server. Values are always bound; the few statements put
// together here are put together from these fixed fragments only. The columns of a SELECT are read
// by position, in the order written.
#pragma once

#include <string>
#include <string_view>

namespace records {

inline constexpr std::string_view SELECT_SCHEMA_VERSION = "SELECT MAX(version) FROM schema_versions";
inline constexpr std::string_view INSERT_SCHEMA_VERSION =
    "INSERT INTO schema_versions (version, applied_at) VALUES (?, ?)";

inline constexpr std::string_view INSERT_JOB = R"(INSERT INTO jobs (
    uuid, certificate_number, tag, description, location, technician,
    standard_identifier, standard_serial_number, standard_calibration_due, expired_standard_reason,
    ambient_c, notes, start_time, start_utc, end_time, program_version, plan_json,
    start_sensor_code, start_zero_c, start_span_c, start_alarm_ma,
    end_sensor_code, end_zero_c, end_span_c, end_alarm_ma,
    proposal_advice, proposal_tenths, proposal_brings_into_tolerance, correction_sent_tenths,
    alarm_current_ma, alarm_outcome, cancelled, cancel_reason, verdict, as_found_passed, verdict_reasons_json)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

// The columns of INSERT_JOB but start_utc, which only orders.
inline constexpr std::string_view SELECT_JOB = R"(SELECT
    uuid, certificate_number, tag, description, location, technician,
    standard_identifier, standard_serial_number, standard_calibration_due, expired_standard_reason,
    ambient_c, notes, start_time, end_time, program_version, plan_json,
    start_sensor_code, start_zero_c, start_span_c, start_alarm_ma,
    end_sensor_code, end_zero_c, end_span_c, end_alarm_ma,
    proposal_advice, proposal_tenths, proposal_brings_into_tolerance, correction_sent_tenths,
    alarm_current_ma, alarm_outcome, cancelled, cancel_reason, verdict, as_found_passed, verdict_reasons_json
  FROM jobs WHERE uuid = ? OR certificate_number = ?)";

inline constexpr std::string_view SELECT_JOB_CLASH = "SELECT uuid FROM jobs WHERE uuid = ? OR certificate_number = ?";

inline constexpr std::string_view INSERT_POINT = R"(INSERT INTO points (
    job_uuid, phase, position, nominal_c, direction, status, reference_c, reading_c, error_c,
    error_percent_of_span, early, reading_count, window_s)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

inline constexpr std::string_view SELECT_POINTS = R"(SELECT
    phase, nominal_c, direction, status, reference_c, reading_c, error_c, error_percent_of_span, early,
    reading_count, window_s
  FROM points WHERE job_uuid = ? ORDER BY phase, position)";

inline constexpr std::string_view INSERT_LOOP_POINT = R"(INSERT INTO loop_points (
    job_uuid, position, current_ma, unit, expected, shown, error_percent_of_span, status)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?))";

inline constexpr std::string_view SELECT_LOOP_POINTS = R"(SELECT
    current_ma, unit, expected, shown, error_percent_of_span, status
  FROM loop_points WHERE job_uuid = ? ORDER BY position)";

inline constexpr std::string_view INSERT_CERTIFICATE = R"(INSERT INTO certificates (
    uuid, job_uuid, revision, supersedes_uuid, pdf_sha256, pdf_size, pdf)
  VALUES (?, ?, ?, ?, ?, ?, ?))";

inline constexpr std::string_view INSERT_AUDIT = R"(INSERT INTO audit (
    uuid, changed_at, changed_at_utc, who, os_user, station, action, job_uuid, certificate_uuid, reason,
    program_version)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

// A revision with who issued it, when and why (from the entry that added it; by the job first, which
// the audit's index holds).
inline constexpr std::string_view SELECT_REVISIONS = R"(SELECT
    c.uuid, c.job_uuid, c.revision, c.supersedes_uuid, c.pdf_sha256, c.pdf_size, a.changed_at, a.who, a.reason
  FROM certificates c
  LEFT JOIN audit a ON a.job_uuid = c.job_uuid AND a.certificate_uuid = c.uuid
    AND a.action IN ('add-job', 'add-revision')
  WHERE c.job_uuid = ? ORDER BY c.revision)";

// The columns of SELECT_REVISIONS, the job's certificate number and the revision that supersedes it.
inline constexpr std::string_view SELECT_REVISION_BY_SHA256 = R"(SELECT
    c.uuid, c.job_uuid, c.revision, c.supersedes_uuid, c.pdf_sha256, c.pdf_size, a.changed_at, a.who, a.reason,
    j.certificate_number, s.uuid
  FROM certificates c
  JOIN jobs j ON j.uuid = c.job_uuid
  LEFT JOIN audit a ON a.job_uuid = c.job_uuid AND a.certificate_uuid = c.uuid
    AND a.action IN ('add-job', 'add-revision')
  LEFT JOIN certificates s ON s.supersedes_uuid = c.uuid
  WHERE c.pdf_sha256 = ? ORDER BY c.revision DESC)";

inline constexpr std::string_view SELECT_REVISION_FOR_SUCCESSOR =
    "SELECT job_uuid, revision, pdf_sha256 FROM certificates WHERE uuid = ?";
inline constexpr std::string_view SELECT_SUCCESSOR = "SELECT revision FROM certificates WHERE supersedes_uuid = ?";
inline constexpr std::string_view SELECT_PDF = "SELECT pdf_sha256, pdf FROM certificates WHERE uuid = ?";

inline constexpr std::string_view SELECT_AUDIT = R"(SELECT
    a.uuid, a.changed_at, a.who, a.os_user, a.station, a.action, a.job_uuid, a.certificate_uuid, a.reason,
    a.program_version
  FROM audit a LEFT JOIN certificates c ON c.uuid = a.certificate_uuid
  WHERE a.job_uuid = ? ORDER BY a.changed_at_utc, c.revision)";

// The columns the text filter looks in, each bound to the same pattern.
inline constexpr int LIST_TEXT_COLUMNS = 5;

// Newest first; then `?` for the tag when byTag, LIST_TEXT_COLUMNS times the pattern when byText,
// then the limit and the offset.
inline std::string ListJobsStatement(bool byTag, bool byText) {
    std::string sql = R"(SELECT
    j.uuid, j.certificate_number, j.tag, j.description, j.location, j.technician, j.start_time, j.end_time,
    j.verdict, (SELECT COUNT(*) FROM certificates c WHERE c.job_uuid = j.uuid)
  FROM jobs j)";
    if (byTag) {
        sql += " WHERE j.tag = ?";
    }
    if (byText) {
        sql += byTag ? " AND" : " WHERE";
        // Lower case on both sides: SQLite's LIKE ignores the case of A to Z, PostgreSQL's does not.
        sql += R"( (LOWER(j.tag) LIKE ? ESCAPE '\' OR LOWER(j.certificate_number) LIKE ? ESCAPE '\'
      OR LOWER(j.description) LIKE ? ESCAPE '\' OR LOWER(j.location) LIKE ? ESCAPE '\'
      OR LOWER(j.technician) LIKE ? ESCAPE '\'))";
    }
    return sql + " ORDER BY j.start_utc DESC, j.uuid DESC LIMIT ? OFFSET ?";
}

}  // namespace records
