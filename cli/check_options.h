// The options of `veldrin-cli check`: the job (who checks which transmitter against which standard),
// the plan (points, tolerance, stability, loop check) and where the results go. Every value is read
// and checked here, before the port is opened; what depends on the transmitter's range is checked
// once the range has been read (check::ValidatePlan).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/job.h"
#include "check/plan.h"
#include "reference/profile.h"

namespace cli {

// The options as given on the command line; nothing where an option was not given.
struct CheckOptions {
    std::string tag;
    std::optional<std::string> description;
    std::optional<std::string> location;
    std::optional<std::string> technician;
    std::string standard;
    std::optional<std::string> standardSerial;
    std::string standardDue;
    std::optional<std::string> overrideReason;
    std::optional<std::string> ambient;
    std::optional<std::string> notes;

    std::optional<std::string> points;
    bool down = false;
    std::optional<std::string> tolerance;
    std::optional<std::string> adjustLimit;
    std::optional<std::string> band;
    std::optional<std::string> settle;
    bool loop = false;
    std::optional<std::string> loopUnit;
    std::optional<std::string> loopTolerance;
    bool noAlarm = false;

    std::optional<std::string> pdf;
    std::optional<std::string> records;
    std::optional<std::string> readings;

    // The reference read from a dry block on a port of its own.
    std::optional<std::string> block;
    std::optional<std::string> blockProfile;
    std::optional<std::string> blockProfiles;
    std::optional<std::string> blockSafe;
};

// The profile of a block when --block-profile does not name another.
inline constexpr std::string_view DEFAULT_BLOCK_PROFILE = "scpi-dry-block";

// The dry block that gives the reference at each point (--block).
struct BlockRequest {
    unsigned port = 0;
    reference::Profile profile;
    // Where the block is left when the check ends, however it ends; nothing: where it is.
    std::optional<double> safeSetpointC;
};

// The check to run.
struct CheckRequest {
    // Identity, people, standard, conditions; the UUID, number and times are the run's.
    check::CheckJob job;
    // Without --points the up points are empty: the default points of the range read.
    check::CheckPlan plan;
    // --down: the down points that go with the up points, once those are known.
    bool downPoints = false;
    std::optional<std::filesystem::path> pdf;
    std::optional<std::filesystem::path> records;
    std::optional<std::filesystem::path> readings;
    std::optional<BlockRequest> block;
};

struct CheckRequestRead {
    CheckRequest request;
    std::vector<std::string> problems;  // one sentence each, naming the option; empty when it can run
};

// `technicianDefault` stands in when --technician is not given (the system's user name); the
// standard's due date is judged against `startTime`, when the check starts; `transmitterPort` is the
// tool's --port, which the block's port must not be. With --block the standard's identifier may be
// left to the instrument's identification.
CheckRequestRead ReadCheckOptions(const CheckOptions& options, const std::string& technicianDefault,
                                  const std::string& startTime, unsigned transmitterPort = 0);

// "0.5C", "0.5°C" or "0.25%"; nothing for anything else.
std::optional<check::Tolerance> ParseTolerance(const std::string& text);

// The number of points the plan runs, up and down, which the default points' count gives without
// --points: it does not depend on the range.
std::size_t PlanPointCount(const CheckRequest& request);

// The plan to confirm for the range read: the up points given or the defaults of the range, and the
// down points with --down.
check::CheckPlan PlanForRange(const CheckRequest& request, const check::CheckPlan& proposed);

// Where the record store lives when --records is not given (cli/records_path_*.cpp).
std::filesystem::path DefaultRecordsPath();

// The record store on this computer: the file the records' settings name, or DefaultRecordsPath().
// Throws records::StoreError when the settings cannot be read (cli/records_store.cpp).
std::filesystem::path LocalRecordsPath();

}  // namespace cli
