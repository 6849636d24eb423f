// A job and its record as JSON (nlohmann's), for `veldrin-cli check --json` and for export: every
// field of the job, enumerations by their names (records/names.h), numbers as the check library
// rounds them (°C to 0.01, % of span to 0.001, currents to 0.001 mA), typed values as typed.
//
// The plan as run is also how the store keeps a plan: PlanFromJson reads back exactly what
// PlanToJson wrote. Texts go in as they are; nlohmann's dump() refuses any that is not UTF-8, which
// a stored job never holds (records/validation.h).
#pragma once

#include <nlohmann/json.hpp>

#include "check/job.h"
#include "records/store.h"

namespace records {

// {"format": "veldrin-job", "version": 1, "uuid": ..., ...}
nlohmann::json JobToJson(const check::CheckJob& job);

// The job's JSON with "revisions": the certificates issued for it, oldest first.
nlohmann::json RecordToJson(const JobRecord& record);

nlohmann::json PlanToJson(const check::CheckPlan& plan);

// Throws std::invalid_argument when the JSON is not a plan as PlanToJson writes it.
check::CheckPlan PlanFromJson(const nlohmann::json& json);

}  // namespace records
