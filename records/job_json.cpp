/*
 * Writes a check job, its plan and its certificates as JSON, and reads a plan back. On the writing
 * side small converters are nested by JobToJson and RecordToJson, and an absent optional becomes
 * null, so its key is still there. On the reading side PlanFromJson goes through Member and the
 * typed readers built on it, which throw at the first value that does not fit, so the caller gets
 * a whole plan or none. The plan's keys are spelled out on both sides and have to change together.
 */
#include "records/job_json.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "check/decimal.h"
#include "records/names.h"

namespace records {

namespace {

using Json = nlohmann::json;

// Written into each job as "version". The plan object carries no version of its own, and
// PlanFromJson checks none.
constexpr int kJobFormatVersion = 1;

// NameOf gives an empty view for a value its table lacks, so such a value would be written as ""
// and a plan holding it could not be read back.
template <typename E>
std::string Name(E value) {
    return std::string(NameOf(value));
}

// nlohmann takes a braced list as an object when each element is a pair that begins with a string;
// the converters below rely on this too.
Json ToleranceToJson(const check::Tolerance& tolerance) {
    return {{"amount", tolerance.amount}, {"unit", Name(tolerance.unit)}};
}

// The alarm is written as its current in mA, not by a name as the other enumerations are.
Json ConfigToJson(const std::optional<check::DeviceConfig>& config) {
    if (!config) {
        return nullptr;
    }
    return {{"sensor", {{"code", config->sensorCode}, {"name", std::string(check::SensorName(config->sensorCode))}}},
            {"zero_c", config->zeroC},
            {"span_c", config->spanC},
            {"alarm_ma", AlarmMilliamperes(config->alarm)}};
}

Json PointsToJson(const std::vector<check::PointResult>& points) {
    // Begun as an array so that a job without points gives [] and not null.
    Json list = Json::array();
    for (const check::PointResult& p : points) {
        // The reading and the errors are rounded here, on the way out; reference_c and window_s go
        // in as they are held.
        list.push_back({{"nominal_c", p.point.nominalC},
                        {"direction", Name(p.point.direction)},
                        {"status", Name(p.status)},
                        {"reference_c", p.referenceC},
                        {"reading_c", check::RoundTo(p.readingC, check::DECIMALS_C)},
                        {"error_c", check::RoundTo(p.errorC, check::DECIMALS_C)},
                        {"error_percent_of_span", check::RoundTo(p.errorPercentOfSpan, check::DECIMALS_PERCENT)},
                        {"early", p.early},
                        {"reading_count", p.readingCount},
                        {"window_s", p.windowS}});
    }
    return list;
}

Json LoopToJson(const std::vector<check::LoopPointResult>& points) {
    Json list = Json::array();
    for (const check::LoopPointResult& p : points) {
        // The expected value is in the point's own unit, so its rounding follows that unit; the
        // error is in % of span either way.
        const int decimals = p.unit == check::LoopUnit::Milliampere ? check::DECIMALS_MA : check::DECIMALS_C;
        list.push_back({{"current_ma", p.currentMa},
                        {"unit", Name(p.unit)},
                        {"expected", check::RoundTo(p.expected, decimals)},
                        {"shown", p.shown},
                        {"error_percent_of_span", check::RoundTo(p.errorPercentOfSpan, check::DECIMALS_PERCENT)},
                        {"status", Name(p.status)}});
    }
    return list;
}

// Null means that the job holds no proposal. A proposal that advises against a correction is still
// an object, with the reason in "advice".
Json ProposalToJson(const std::optional<check::CorrectionProposal>& proposal) {
    if (!proposal) {
        return nullptr;
    }
    return {{"advice", Name(proposal->advice)},
            {"tenths", proposal->tenths},
            {"brings_into_tolerance", proposal->bringsIntoTolerance}};
}

// Marked as never returning because the readers below use the value right after their check, as
// Named does when it dereferences its optional.
[[noreturn]] void NotAPlan(const std::string& what) {
    throw std::invalid_argument("not a plan: " + what);
}

// Returns a reference into object, which must outlive its use. A key that is present with null
// passes, so "adjust_limit" may be null but may not be left out.
const Json& Member(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        NotAPlan(std::string("no \"") + key + "\"");
    }
    return object.at(key);
}

double Number(const Json& object, const char* key) {
    const Json& value = Member(object, key);
    // Whole numbers pass as well, so 4 and 4.0 both read as 4.0; a number in quotes does not.
    if (!value.is_number()) {
        NotAPlan(std::string("\"") + key + "\" is not a number");
    }
    return value.get<double>();
}

// Keeps the order of the list. An empty list is accepted and gives an empty vector, so a plan
// without loop points can be read back.
std::vector<double> Numbers(const Json& object, const char* key) {
    const Json& value = Member(object, key);
    if (!value.is_array()) {
        NotAPlan(std::string("\"") + key + "\" is not a list");
    }
    std::vector<double> numbers;
    for (const Json& item : value) {
        if (!item.is_number()) {
            NotAPlan(std::string("\"") + key + "\" holds something other than numbers");
        }
        numbers.push_back(item.get<double>());
    }
    return numbers;
}

template <typename E>
E Named(const Json& object, const char* key) {
    const Json& value = Member(object, key);
    // Anything but a string is treated like an unknown name; get<std::string>() on it would throw
    // nlohmann's own exception instead of std::invalid_argument.
    const auto named = value.is_string() ? FromName<E>(value.get<std::string>()) : std::nullopt;
    if (!named) {
        NotAPlan(std::string("\"") + key + "\" is not one of its names");
    }
    return *named;
}

// Serves "tolerance" and "adjust_limit" alike, so an error in either names only the inner key,
// such as "amount".
check::Tolerance ToleranceFromJson(const Json& json) {
    return {Number(json, "amount"), Named<check::ToleranceUnit>(json, "unit")};
}

}  // namespace

Json PlanToJson(const check::CheckPlan& plan) {
    // The numbers go in unrounded, unlike the results of a job, because PlanFromJson has to give
    // the same ones back. Json(nullptr) gives both branches of the conditional one type.
    return {{"up_points_c", plan.upPointsC},
            {"down_points_c", plan.downPointsC},
            {"tolerance", ToleranceToJson(plan.tolerance)},
            {"adjust_limit", plan.adjustLimit ? ToleranceToJson(*plan.adjustLimit) : Json(nullptr)},
            {"stability",
             {{"band_c", plan.stability.bandC},
              {"settle_s", plan.stability.settleS},
              {"max_gap_s", plan.stability.maxGapS}}},
            {"loop_points_ma", plan.loopPointsMa},
            {"loop_unit", Name(plan.loopUnit)},
            {"loop_tolerance_percent", plan.loopTolerancePercent},
            {"alarm_step", plan.alarmStep}};
}

check::CheckPlan PlanFromJson(const Json& json) {
    check::CheckPlan plan;
    plan.upPointsC = Numbers(json, "up_points_c");
    plan.downPointsC = Numbers(json, "down_points_c");
    plan.tolerance = ToleranceFromJson(Member(json, "tolerance"));
    const Json& limit = Member(json, "adjust_limit");
    // Null leaves adjustLimit empty, which is how a plan without a limit was written.
    if (!limit.is_null()) {
        plan.adjustLimit = ToleranceFromJson(limit);
    }
    const Json& stability = Member(json, "stability");
    // Filled by position from three doubles, so a wrong order would still compile; it has to
    // follow the members of the struct.
    plan.stability = {Number(stability, "band_c"), Number(stability, "settle_s"), Number(stability, "max_gap_s")};
    plan.loopPointsMa = Numbers(json, "loop_points_ma");
    plan.loopUnit = Named<check::LoopUnit>(json, "loop_unit");
    plan.loopTolerancePercent = Number(json, "loop_tolerance_percent");
    const Json& alarmStep = Member(json, "alarm_step");
    // Tested before get<bool>(), which would throw nlohmann's own exception for another type; 0
    // and 1 are refused too.
    if (!alarmStep.is_boolean()) {
        NotAPlan("\"alarm_step\" is not true or false");
    }
    plan.alarmStep = alarmStep.get<bool>();
    return plan;
}

// Absent values and zero stay apart: a correction of 0 that was sent is written as 0, none sent as
// null. Texts that were left blank are written as "".
Json JobToJson(const check::CheckJob& job) {
    const check::CheckResults& r = job.results;
    // nlohmann's default object sorts its keys, so the order here is for the reader of the code
    // and does not show in the output.
    return {
        {"format", "veldrin-job"},
        {"version", kJobFormatVersion},
        {"uuid", job.uuid},
        {"certificate_number", job.certificateNumber},
        {"tag", job.tag},
        {"description", job.description},
        {"location", job.location},
        {"technician", job.technician},
        {"standard",
         {{"identifier", job.standard.identifier},
          {"serial_number", job.standard.serialNumber},
          {"calibration_due", job.standard.calibrationDue}}},
        {"expired_standard_reason", job.expiredStandardReason},
        {"ambient_c", job.ambientC ? Json(*job.ambientC) : Json(nullptr)},
        {"notes", job.notes},
        {"start_time", job.startTime},
        {"end_time", job.endTime},
        {"program_version", job.programVersion},
        {"plan", PlanToJson(r.plan)},
        {"config_at_start", ConfigToJson(r.configAtStart)},
        {"config_at_end", ConfigToJson(r.configAtEnd)},
        {"as_found", PointsToJson(r.asFound)},
        {"proposal", ProposalToJson(r.proposal)},
        {"correction_sent_tenths", r.correctionSentTenths ? Json(*r.correctionSentTenths) : Json(nullptr)},
        {"as_left", PointsToJson(r.asLeft)},
        {"loop", LoopToJson(r.loop)},
        {"alarm", {{"current_ma", AlarmMilliamperes(r.alarm.current)}, {"outcome", Name(r.alarm.outcome)}}},
        {"cancelled", r.cancelled},
        {"cancel_reason", r.cancelReason},
        {"verdict",
         {{"verdict", Name(r.verdict.verdict)},
          {"text", std::string(check::VerdictText(r.verdict.verdict))},
          {"as_found_passed", r.verdict.asFoundPassed},
          {"reasons", r.verdict.reasons}}},
    };
}

// Adds one key to the job's own JSON, so whatever is added to JobToJson appears here as well. A
// job without certificates gets an empty list.
Json RecordToJson(const JobRecord& record) {
    Json json = JobToJson(record.job);
    Json revisions = Json::array();
    for (const Revision& revision : record.revisions) {
        // The revisions keep the order they have in the record. One that replaces no earlier
        // certificate has an empty supersedes, written as null.
        revisions.push_back({{"uuid", revision.uuid},
                             {"number", revision.number},
                             {"supersedes", revision.supersedes.empty() ? Json(nullptr) : Json(revision.supersedes)},
                             {"pdf_sha256", revision.pdfSha256},
                             {"pdf_size", revision.pdfSize},
                             {"issued_at", revision.issuedAt},
                             {"issued_by", revision.issuedBy},
                             {"reason", revision.reason}});
    }
    json["revisions"] = std::move(revisions);
    return json;
}

}  // namespace records
