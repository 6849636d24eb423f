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

// An entry with no certificate (the override of an expired standard) comes before the job's own at
// the same time; COALESCE, because the two databases sort NULL at opposite ends.
inline constexpr std::string_view SELECT_AUDIT = R"(SELECT
    a.uuid, a.changed_at, a.who, a.os_user, a.station, a.action, a.job_uuid, a.certificate_uuid, a.reason,
    a.program_version
  FROM audit a LEFT JOIN certificates c ON c.uuid = a.certificate_uuid
  WHERE a.job_uuid = ? ORDER BY a.changed_at_utc, COALESCE(c.revision, 0), a.action, a.uuid)";

// --- The register ------------------------------------------------------------------------------------

// The current version of a key is the one no other of the same key outranks: higher generation, then
// greater UUID. The same rows give the same answer everywhere.
inline constexpr std::string_view CURRENT_INSTRUMENT = R"(NOT EXISTS (SELECT 1 FROM instrument_versions w
      WHERE w.tag = v.tag AND (w.generation > v.generation OR (w.generation = v.generation AND w.uuid > v.uuid))))";
inline constexpr std::string_view CURRENT_STANDARD = R"(NOT EXISTS (SELECT 1 FROM standard_versions w
      WHERE w.identifier = v.identifier
        AND (w.generation > v.generation OR (w.generation = v.generation AND w.uuid > v.uuid))))";

inline constexpr std::string_view INSERT_INSTRUMENT_VERSION = R"(INSERT INTO instrument_versions (
    uuid, tag, supersedes_uuid, generation, description, location, interval_months, tolerance_amount, tolerance_unit)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))";
inline constexpr std::string_view INSERT_STANDARD_VERSION = R"(INSERT INTO standard_versions (
    uuid, identifier, supersedes_uuid, generation, description, serial_number, calibration_date, due_date, uncertainty)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))";

// The columns every read of versions starts with, as the store reads them back.
inline constexpr std::string_view INSTRUMENT_COLUMNS = R"(v.uuid, v.tag, v.supersedes_uuid, v.generation,
    v.description, v.location, v.interval_months, v.tolerance_amount, v.tolerance_unit,
    a.uuid, a.changed_at, a.who, a.os_user, a.station, a.reason, a.detail, a.program_version)";
inline constexpr int INSTRUMENT_COLUMN_COUNT = 17;
inline constexpr std::string_view STANDARD_COLUMNS = R"(v.uuid, v.identifier, v.supersedes_uuid, v.generation,
    v.description, v.serial_number, v.calibration_date, v.due_date, v.uncertainty,
    a.uuid, a.changed_at, a.who, a.os_user, a.station, a.reason, a.detail, a.program_version)";

// Current versions; `?` for the key when byKey, the pattern three times when byText.
inline std::string CurrentInstrumentsStatement(bool byKey, bool byText) {
    std::string sql = "SELECT ";
    sql += INSTRUMENT_COLUMNS;
    sql += " FROM instrument_versions v LEFT JOIN store_audit a ON a.version_uuid = v.uuid WHERE ";
    sql += CURRENT_INSTRUMENT;
    if (byKey) {
        sql += " AND v.tag = ?";
    }
    if (byText) {
        sql += R"( AND (LOWER(v.tag) LIKE ? ESCAPE '\' OR LOWER(v.description) LIKE ? ESCAPE '\'
      OR LOWER(v.location) LIKE ? ESCAPE '\'))";
    }
    return sql + " ORDER BY v.tag";
}

inline std::string CurrentStandardsStatement(bool byKey) {
    std::string sql = "SELECT ";
    sql += STANDARD_COLUMNS;
    sql += " FROM standard_versions v LEFT JOIN store_audit a ON a.version_uuid = v.uuid WHERE ";
    sql += CURRENT_STANDARD;
    if (byKey) {
        sql += " AND v.identifier = ?";
    }
    return sql + " ORDER BY v.identifier";
}

// Every version (for sync), oldest generation first so that each one's predecessor goes in before it.
inline std::string AllInstrumentVersionsStatement() {
    std::string sql = "SELECT ";
    sql += INSTRUMENT_COLUMNS;
    return sql +
           " FROM instrument_versions v LEFT JOIN store_audit a ON a.version_uuid = v.uuid"
           " ORDER BY v.generation, v.tag, v.uuid";
}
inline std::string AllStandardVersionsStatement() {
    std::string sql = "SELECT ";
    sql += STANDARD_COLUMNS;
    return sql +
           " FROM standard_versions v LEFT JOIN store_audit a ON a.version_uuid = v.uuid"
           " ORDER BY v.generation, v.identifier, v.uuid";
}

inline constexpr std::string_view SELECT_VERSION_UUIDS =
    "SELECT uuid FROM instrument_versions UNION ALL SELECT uuid FROM standard_versions";
inline constexpr std::string_view SELECT_INSTRUMENT_VERSION_EXISTS = "SELECT 1 FROM instrument_versions WHERE uuid = ?";
inline constexpr std::string_view SELECT_STANDARD_VERSION_EXISTS = "SELECT 1 FROM standard_versions WHERE uuid = ?";

// The current instrument with the tag's latest job and the start of its latest passing one. The
// passing condition is jobs_passes_by_tag's, word for word.
inline std::string StatusesStatement(bool byText) {
    std::string sql = "SELECT ";
    sql += INSTRUMENT_COLUMNS;
    sql += R"(,
    l.uuid, l.certificate_number, l.tag, l.description, l.location, l.technician, l.start_time, l.end_time,
    l.verdict, (SELECT COUNT(*) FROM certificates c WHERE c.job_uuid = l.uuid),
    (SELECT p.start_time FROM jobs p WHERE p.tag = v.tag AND p.verdict IN ('pass', 'pass-after-adjustment')
      ORDER BY p.start_utc DESC LIMIT 1)
  FROM instrument_versions v
  LEFT JOIN store_audit a ON a.version_uuid = v.uuid
  LEFT JOIN jobs l ON l.uuid = (SELECT j.uuid FROM jobs j WHERE j.tag = v.tag ORDER BY j.start_utc DESC LIMIT 1)
  WHERE )";
    sql += CURRENT_INSTRUMENT;
    if (byText) {
        sql += R"( AND (LOWER(v.tag) LIKE ? ESCAPE '\' OR LOWER(v.description) LIKE ? ESCAPE '\'
      OR LOWER(v.location) LIKE ? ESCAPE '\'))";
    }
    return sql;
}

// --- The audit of what is not a job's ------------------------------------------------------------------

inline constexpr std::string_view INSERT_STORE_AUDIT = R"(INSERT INTO store_audit (
    uuid, changed_at, changed_at_utc, who, os_user, station, action, subject, version_uuid, detail, reason,
    program_version)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

inline constexpr std::string_view SELECT_STORE_AUDIT = R"(SELECT
    uuid, changed_at, who, os_user, station, action, subject, version_uuid, detail, reason, program_version
  FROM store_audit ORDER BY changed_at_utc, uuid)";

// --- Sync -----------------------------------------------------------------------------------------------

inline constexpr std::string_view SELECT_DATABASE_ID = "SELECT uuid FROM database_identity ORDER BY made_at, uuid";
inline constexpr std::string_view INSERT_DATABASE_ID = "INSERT INTO database_identity (uuid, made_at) VALUES (?, ?)";

// Jobs with a row (the job, a certificate, an audit entry) that the server has not taken yet; the
// server's UUID three times.
inline constexpr std::string_view SELECT_JOBS_TO_PUSH = R"(SELECT j.uuid FROM jobs j
  WHERE NOT EXISTS (SELECT 1 FROM sync_pushed p WHERE p.server_uuid = ? AND p.row_uuid = j.uuid)
    OR EXISTS (SELECT 1 FROM certificates c WHERE c.job_uuid = j.uuid
      AND NOT EXISTS (SELECT 1 FROM sync_pushed p WHERE p.server_uuid = ? AND p.row_uuid = c.uuid))
    OR EXISTS (SELECT 1 FROM audit a WHERE a.job_uuid = j.uuid
      AND NOT EXISTS (SELECT 1 FROM sync_pushed p WHERE p.server_uuid = ? AND p.row_uuid = a.uuid))
  ORDER BY j.start_utc, j.uuid)";

// Idempotent: the server's UUID, the row's, the time; then the two keys again.
inline constexpr std::string_view INSERT_PUSHED = R"(INSERT INTO sync_pushed (server_uuid, row_uuid, pushed_at)
  SELECT ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM sync_pushed WHERE server_uuid = ? AND row_uuid = ?))";

inline constexpr std::string_view SELECT_JOB_EXISTS = "SELECT 1 FROM jobs WHERE uuid = ?";
inline constexpr std::string_view SELECT_CERTIFICATE_EXISTS = "SELECT 1 FROM certificates WHERE uuid = ?";
inline constexpr std::string_view SELECT_AUDIT_EXISTS = "SELECT 1 FROM audit WHERE uuid = ?";
inline constexpr std::string_view SELECT_STORE_AUDIT_EXISTS = "SELECT 1 FROM store_audit WHERE uuid = ?";
inline constexpr std::string_view SELECT_JOB_CERTIFICATES =
    "SELECT uuid, revision, supersedes_uuid, pdf_sha256, pdf_size, pdf FROM certificates WHERE job_uuid = ? "
    "ORDER BY revision";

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
