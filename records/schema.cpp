#include "records/schema.h"

#include <array>
#include <tuple>
#include <utility>

namespace records {

namespace {

// The first six are layout 1's; the rest came with the register and sync (layout 3).
constexpr std::array<std::string_view, 11> kAppendOnlyTables = {"schema_versions",
                                                                "jobs",
                                                                "points",
                                                                "loop_points",
                                                                "certificates",
                                                                "audit",
                                                                "instrument_versions",
                                                                "standard_versions",
                                                                "store_audit",
                                                                "database_identity",
                                                                "sync_pushed"};
constexpr std::size_t kLayout1Tables = 6;

struct TypeWords {
    std::string_view placeholder;
    std::string_view sqlite;
    std::string_view postgreSql;
};

// PostgreSQL's INTEGER is 32 bits and its REAL a float: the 64-bit and double types are named.
constexpr std::array<TypeWords, 4> kTypeMap = {{
    {"{text}", "TEXT", "TEXT"},
    {"{int}", "INTEGER", "BIGINT"},
    {"{real}", "REAL", "DOUBLE PRECISION"},
    {"{bytes}", "BLOB", "BYTEA"},
}};

// Refuses every UPDATE and DELETE on a table; REPLACE's implicit deletes too, with recursive triggers
// on (the store turns them on for each connection).
std::vector<std::string> AppendOnlyGuards(std::span<const std::string_view> tables) {
    std::vector<std::string> guards;
    for (const std::string_view table : tables) {
        for (const auto& [what, word, verb] :
             {std::tuple{"UPDATE", "update", "changed"}, {"DELETE", "delete", "deleted"}}) {
            std::string guard = "CREATE TRIGGER ";
            guard.append(table).append("_append_only_").append(word);
            guard.append(" BEFORE ").append(what).append(" ON ").append(table);
            guard.append(" BEGIN SELECT RAISE(ABORT, 'records are append-only: a row of ").append(table);
            guard.append(" is never ").append(verb).append("'); END");
            guards.push_back(std::move(guard));
        }
    }
    return guards;
}

std::vector<Migration> MakeMigrations() {
    std::vector<Migration> migrations;

    // 1: the record of a job. A job's scalar results are columns (what a plant queries: tag, times,
    // verdict, configurations, correction); its points and loop points are rows; the plan as run and
    // the verdict's reasons, read only as a whole, are JSON text. A certificate's PDF comes last in
    // its row, so that reading the other columns never reads through the PDF.
    Migration first;
    first.version = 1;
    first.statements = {
        R"(CREATE TABLE schema_versions (
            version {int} PRIMARY KEY,
            applied_at {text} NOT NULL))",
        R"(CREATE TABLE jobs (
            uuid {text} PRIMARY KEY,
            certificate_number {text} NOT NULL UNIQUE,
            tag {text} NOT NULL,
            description {text} NOT NULL,
            location {text} NOT NULL,
            technician {text} NOT NULL,
            standard_identifier {text} NOT NULL,
            standard_serial_number {text} NOT NULL,
            standard_calibration_due {text} NOT NULL,
            expired_standard_reason {text} NOT NULL,
            ambient_c {real},
            notes {text} NOT NULL,
            start_time {text} NOT NULL,
            start_utc {text} NOT NULL,
            end_time {text} NOT NULL,
            program_version {text} NOT NULL,
            plan_json {text} NOT NULL,
            start_sensor_code {int},
            start_zero_c {int},
            start_span_c {int},
            start_alarm_ma {real},
            end_sensor_code {int},
            end_zero_c {int},
            end_span_c {int},
            end_alarm_ma {real},
            proposal_advice {text},
            proposal_tenths {int},
            proposal_brings_into_tolerance {int},
            correction_sent_tenths {int},
            alarm_current_ma {real} NOT NULL,
            alarm_outcome {text} NOT NULL,
            cancelled {int} NOT NULL,
            cancel_reason {text} NOT NULL,
            verdict {text} NOT NULL,
            as_found_passed {int} NOT NULL,
            verdict_reasons_json {text} NOT NULL))",
        R"(CREATE TABLE points (
            job_uuid {text} NOT NULL REFERENCES jobs (uuid),
            phase {text} NOT NULL,
            position {int} NOT NULL,
            nominal_c {real} NOT NULL,
            direction {text} NOT NULL,
            status {text} NOT NULL,
            reference_c {real} NOT NULL,
            reading_c {real} NOT NULL,
            error_c {real} NOT NULL,
            error_percent_of_span {real} NOT NULL,
            early {int} NOT NULL,
            reading_count {int} NOT NULL,
            window_s {real} NOT NULL,
            PRIMARY KEY (job_uuid, phase, position)))",
        R"(CREATE TABLE loop_points (
            job_uuid {text} NOT NULL REFERENCES jobs (uuid),
            position {int} NOT NULL,
            current_ma {real} NOT NULL,
            unit {text} NOT NULL,
            expected {real} NOT NULL,
            shown {real} NOT NULL,
            error_percent_of_span {real} NOT NULL,
            status {text} NOT NULL,
            PRIMARY KEY (job_uuid, position)))",
        // A revision supersedes one of the same job (the composite key), and at most one revision
        // supersedes any other: two stations revising the same certificate at once cannot both win.
        R"(CREATE TABLE certificates (
            uuid {text} PRIMARY KEY,
            job_uuid {text} NOT NULL REFERENCES jobs (uuid),
            revision {int} NOT NULL CHECK (revision >= 1),
            supersedes_uuid {text} UNIQUE,
            pdf_sha256 {text} NOT NULL,
            pdf_size {int} NOT NULL,
            pdf {bytes} NOT NULL,
            UNIQUE (job_uuid, revision),
            UNIQUE (job_uuid, uuid),
            FOREIGN KEY (job_uuid, supersedes_uuid) REFERENCES certificates (job_uuid, uuid)))",
        R"(CREATE TABLE audit (
            uuid {text} PRIMARY KEY,
            changed_at {text} NOT NULL,
            changed_at_utc {text} NOT NULL,
            who {text} NOT NULL,
            os_user {text} NOT NULL,
            station {text} NOT NULL,
            action {text} NOT NULL,
            job_uuid {text} NOT NULL REFERENCES jobs (uuid),
            certificate_uuid {text} REFERENCES certificates (uuid),
            reason {text} NOT NULL,
            program_version {text} NOT NULL))",
    };
    first.sqliteGuards = AppendOnlyGuards(std::span(kAppendOnlyTables).first(kLayout1Tables));
    migrations.push_back(std::move(first));

    // 2: what the list and the check of a PDF look up: a tag's jobs newest first, all jobs newest
    // first, a certificate by its SHA-256, a job's audit trail.
    Migration second;
    second.version = 2;
    second.statements = {
        "CREATE INDEX jobs_by_start ON jobs (start_utc)",
        "CREATE INDEX jobs_by_tag ON jobs (tag, start_utc)",
        "CREATE INDEX certificates_by_sha256 ON certificates (pdf_sha256)",
        "CREATE INDEX audit_by_job ON audit (job_uuid, changed_at_utc)",
    };
    migrations.push_back(std::move(second));

    // 3: the register, the audit of what is not a job's, and what sync remembers.
    //
    // An instrument or a standard is a chain of versions: each row names the version it supersedes
    // (of the same key, by the composite foreign key) and its generation, one more than that one's.
    // Two laptops offline may both supersede the same version: both rows stay, and the current one is
    // the highest generation, then the greatest UUID: the same answer on every copy of the rows,
    // whatever the clocks said.
    //
    // store_audit holds the entries that are not a job's (set-instrument, set-standard, sync); a
    // version's entry names it. database_identity is made once when a database is laid out: a server
    // is known to a laptop by it. sync_pushed is the laptop's memory of which rows a server has taken
    // (an optimisation only: a row pushed again is found there and counted as already there).
    Migration third;
    third.version = 3;
    third.statements = {
        R"(CREATE TABLE instrument_versions (
            uuid {text} PRIMARY KEY,
            tag {text} NOT NULL,
            supersedes_uuid {text},
            generation {int} NOT NULL CHECK (generation >= 1),
            description {text} NOT NULL,
            location {text} NOT NULL,
            interval_months {int} NOT NULL CHECK (interval_months BETWEEN 1 AND 120),
            tolerance_amount {real} NOT NULL CHECK (tolerance_amount > 0),
            tolerance_unit {text} NOT NULL,
            UNIQUE (tag, uuid),
            FOREIGN KEY (tag, supersedes_uuid) REFERENCES instrument_versions (tag, uuid)))",
        R"(CREATE TABLE standard_versions (
            uuid {text} PRIMARY KEY,
            identifier {text} NOT NULL,
            supersedes_uuid {text},
            generation {int} NOT NULL CHECK (generation >= 1),
            description {text} NOT NULL,
            serial_number {text} NOT NULL,
            calibration_date {text} NOT NULL,
            due_date {text} NOT NULL,
            uncertainty {text} NOT NULL,
            UNIQUE (identifier, uuid),
            FOREIGN KEY (identifier, supersedes_uuid) REFERENCES standard_versions (identifier, uuid)))",
        R"(CREATE TABLE store_audit (
            uuid {text} PRIMARY KEY,
            changed_at {text} NOT NULL,
            changed_at_utc {text} NOT NULL,
            who {text} NOT NULL,
            os_user {text} NOT NULL,
            station {text} NOT NULL,
            action {text} NOT NULL,
            subject {text} NOT NULL,
            version_uuid {text} UNIQUE,
            detail {text} NOT NULL,
            reason {text} NOT NULL,
            program_version {text} NOT NULL))",
        R"(CREATE TABLE database_identity (
            uuid {text} PRIMARY KEY,
            made_at {text} NOT NULL))",
        R"(CREATE TABLE sync_pushed (
            server_uuid {text} NOT NULL,
            row_uuid {text} NOT NULL,
            pushed_at {text} NOT NULL,
            PRIMARY KEY (server_uuid, row_uuid)))",
        // The current version of a key, and a key's history.
        "CREATE INDEX instrument_versions_by_tag ON instrument_versions (tag, generation, uuid)",
        "CREATE INDEX standard_versions_by_identifier ON standard_versions (identifier, generation, uuid)",
        // The due list: a tag's latest passing check is one step into this index (the list's query
        // repeats its condition word for word, which SQLite needs to use it).
        "CREATE INDEX jobs_passes_by_tag ON jobs (tag, start_utc) WHERE verdict IN ('pass', 'pass-after-adjustment')",
        "CREATE INDEX store_audit_by_time ON store_audit (changed_at_utc)",
    };
    third.sqliteGuards = AppendOnlyGuards(std::span(kAppendOnlyTables).subspan(kLayout1Tables));
    migrations.push_back(std::move(third));

    return migrations;
}

}  // namespace

std::span<const Migration> Migrations() {
    static const std::vector<Migration> migrations = MakeMigrations();
    return migrations;
}

int LatestSchemaVersion() {
    return Migrations().back().version;
}

std::span<const std::string_view> AppendOnlyTables() {
    return kAppendOnlyTables;
}

std::string InDialect(std::string_view statement, Dialect dialect) {
    std::string out(statement);
    for (const TypeWords& words : kTypeMap) {
        const std::string_view replacement = dialect == Dialect::Sqlite ? words.sqlite : words.postgreSql;
        for (std::size_t at = out.find(words.placeholder); at != std::string::npos;
             at = out.find(words.placeholder, at + replacement.size())) {
            out.replace(at, words.placeholder.size(), replacement);
        }
    }
    return out;
}

}  // namespace records
