/*
 * Turns the texts of the check command's options into a CheckRequest, gathering every complaint
 * instead of stopping at the first. ReadCheckOptions passes one request and one list of problems
 * through the job, the plan and the block, then reads the file paths. A refused value is left out
 * of the request, which then holds a default or nothing in its place, so the request counts only
 * when the list is empty. What depends on the transmitter's range waits: PlanPointCount works
 * without it, and PlanForRange completes the plan proposed later.
 */
#include "cli/check_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "check/decimal.h"
#include "cli/commands.h"
#include "cli/numbers.h"
#include "config/config_file.h"
#include "records/validation.h"
#include "reference/instrument.h"

namespace cli {

namespace {

// The --settle message spells this limit out as 3600, so the two must change together.
constexpr double kLongestSettleS = 3600.0;
// The widest range a transmitter can hold: zero and span are 16-bit numbers of °C.
constexpr int kLowestZero = std::numeric_limits<std::int16_t>::min();
// The --points message repeats this value as 32767.
constexpr int kWidestSpan = std::numeric_limits<std::int16_t>::max();

// Strips spaces and tabs only. A text of nothing else gives an empty one; past that test a
// non-blank character exists, so the search from the end must find one too.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The size is compared first because the subtraction is unsigned: with a text shorter than the
// ending it would wrap to a huge offset.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "0,25, 50" into its numbers; nothing when an item is not a decimal number.
std::optional<std::vector<double>> NumberList(const std::string& text, std::string& bad) {
    std::vector<double> numbers;
    std::size_t start = 0;
    for (;;) {
        // The comma always separates items and is never a decimal sign: "0,5" reads as the two
        // points 0 and 5. At the last item npos serves as the length, which takes the rest of the
        // text.
        const std::size_t comma = text.find(',', start);
        const std::string item = Trimmed(text.substr(start, comma == std::string::npos ? comma : comma - start));
        const auto value = ParseDecimal(item);
        if (!value) {
            // The trimmed item goes back to the caller for its message; the numbers read so far
            // are dropped, so a list is taken whole or not at all.
            bad = item;
            return std::nullopt;
        }
        numbers.push_back(*value);
        if (comma == std::string::npos) {
            return numbers;
        }
        start = comma + 1;
    }
}

// What check::ValidatePlan says about the points alone, before the range is known: in a range that
// holds them all, every reason left is about the points themselves (their decimals, their order, the
// down points), in the check library's words.
void CheckPoints(const check::CheckPlan& plan, std::vector<std::string>& problems) {
    // Starting from 0 to 1 keeps the span at 1 or more whatever the points are. Floor and ceil
    // widen it to whole degrees, since the configuration below takes integers: -10.5 and 80.2 give
    // low -11 and high 81, so a zero of -11 and a span of 92.
    double low = 0.0;
    double high = 1.0;
    for (const auto* points : {&plan.upPointsC, &plan.downPointsC}) {
        for (const double p : *points) {
            if (p < kLowestZero || p > kLowestZero + 2.0 * kWidestSpan) {
                problems.push_back(fmt::format("--points: {} °C lies beyond any range a transmitter can hold.",
                                               check::FormatFixed(p, check::DECIMALS_C)));
                return;
            }
            low = std::min(low, std::floor(p));
            high = std::max(high, std::ceil(p));
        }
    }
    if (high - low > kWidestSpan) {
        problems.emplace_back(
            "--points: the points lie further apart than the widest range a transmitter can hold "
            "(32767 °C).");
        return;
    }
    check::CheckPlan points;
    points.upPointsC = plan.upPointsC;
    points.downPointsC = plan.downPointsC;
    // Only the points are on trial here: loop points left in the plan could bring reasons that
    // would then be reported under --points.
    points.loopPointsMa.clear();
    // Past the test above the span is at most 32767 and high is at least 1, so low is no less than
    // -32766 and both casts fit an int.
    const check::DeviceConfig holdingAll{8, static_cast<int>(low), static_cast<int>(high - low),
                                         check::AlarmCurrent::Low};
    for (const std::string& reason : check::ValidatePlan(points, holdingAll)) {
        problems.push_back("--points: " + reason);
    }
}

// Writes `into` only when the text passes every test. An option that is absent or refused leaves
// it as it was, and only the refusal adds a problem.
void ReadTolerance(const std::optional<std::string>& text, const char* option, std::optional<check::Tolerance>& into,
                   std::vector<std::string>& problems) {
    if (!text) {
        return;
    }
    const auto tolerance = ParseTolerance(*text);
    if (!tolerance || tolerance->amount <= 0.0) {
        problems.push_back(fmt::format(
            "{} must be a number above zero with C for °C or % for % of span, e.g. 0.5C or 0.25% (not \"{}\").", option,
            *text));
        return;
    }
    const bool degrees = tolerance->unit == check::ToleranceUnit::DegreesC;
    // The two units allow different precision: 0.125% passes, while 0.125C is refused for its
    // third decimal. The message names the same limits in words, so it has to follow the
    // constants.
    if (!check::HasAtMostDecimals(tolerance->amount, degrees ? check::DECIMALS_C : check::DECIMALS_PERCENT)) {
        problems.push_back(fmt::format("{} is given to {} at most, as the certificate shows it (not \"{}\").", option,
                                       degrees ? "0.01 °C" : "0.001 %", *text));
        return;
    }
    into = tolerance;
}

// Fills the plan over its defaults, one option at a time. A refused option adds its problem and
// the reading goes on, so the technician sees all the mistakes in one run.
void ReadPlan(const CheckOptions& options, CheckRequest& request, std::vector<std::string>& problems) {
    check::CheckPlan& plan = request.plan;
    if (options.points) {
        std::string bad;
        if (const auto points = NumberList(*options.points, bad)) {
            plan.upPointsC = *points;
            // Down points can be derived here only from points that were given. Without --points
            // the wish is kept in request.downPoints, and PlanForRange derives them once up points
            // have been proposed.
            if (options.down) {
                plan.downPointsC = check::DownPointsFor(plan.upPointsC);
            }
            CheckPoints(plan, problems);
        } else {
            problems.push_back(fmt::format(
                "--points must be temperatures in °C separated by commas, e.g. 0,25,50,75,100: \"{}\" is no number.",
                bad));
        }
    }
    request.downPoints = options.down;

    // Read into an optional of its own because plan.tolerance is a plain value: the plan's default
    // stays when the option is absent or refused, and the comparison with the adjust limit then
    // uses that default.
    std::optional<check::Tolerance> tolerance;
    ReadTolerance(options.tolerance, "--tolerance", tolerance, problems);
    if (tolerance) {
        plan.tolerance = *tolerance;
    }
    ReadTolerance(options.adjustLimit, "--adjust-limit", plan.adjustLimit, problems);
    // Both in the same unit: which is wider does not depend on the span, so it is said now.
    if (plan.adjustLimit && plan.adjustLimit->unit == plan.tolerance.unit &&
        !(plan.adjustLimit->amount > plan.tolerance.amount)) {
        problems.push_back(fmt::format("--adjust-limit ({}) must be wider than the tolerance ({}).",
                                       check::DescribeTolerance(*plan.adjustLimit),
                                       check::DescribeTolerance(plan.tolerance)));
    }

    if (options.band) {
        const auto band = ParseDecimal(*options.band);
        if (!band || *band <= 0.0 || !check::HasAtMostDecimals(*band, check::DECIMALS_C)) {
            problems.push_back(fmt::format(
                "--band must be a number of °C above zero, to 0.01 °C at most, e.g. 0.2 (not \"{}\").", *options.band));
        } else {
            plan.stability.bandC = *band;
        }
    }
    if (options.settle) {
        const auto settle = ParseWholeNumber(*options.settle);
        if (!settle || *settle < 1 || static_cast<double>(*settle) > kLongestSettleS) {
            problems.push_back(
                fmt::format("--settle must be whole seconds from 1 to 3600 (not \"{}\").", *options.settle));
        } else {
            plan.stability.settleS = static_cast<double>(*settle);
        }
    }

    // Without --loop the plan must carry no loop points. The unit and tolerance are still read
    // below, so a mistake in their values is reported along with the missing --loop.
    if (!options.loop) {
        plan.loopPointsMa.clear();
        if (options.loopUnit || options.loopTolerance) {
            problems.emplace_back("--loop-unit and --loop-tolerance belong to the loop check: give --loop too.");
        }
    }
    if (options.loopUnit) {
        std::string unit = *options.loopUnit;
        // The lambda takes an unsigned char because tolower is undefined for negative values other
        // than EOF, and the bytes of "°" are negative where char is signed.
        std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
        if (unit == "ma") {
            plan.loopUnit = check::LoopUnit::Milliampere;
        } else if (unit == "c" || unit == "°c") {
            plan.loopUnit = check::LoopUnit::DegreesC;
        } else {
            problems.push_back(fmt::format(
                "--loop-unit must be mA (a meter in the loop) or C (the control system's reading), not \"{}\".",
                *options.loopUnit));
        }
    }
    if (options.loopTolerance) {
        // The percent sign is optional and may follow a blank: "0.5", "0.5%" and "0.5 %" all give
        // 0.5. The second trim removes the blank left in front of the sign.
        std::string text = Trimmed(*options.loopTolerance);
        if (EndsWith(text, "%")) {
            text.pop_back();
        }
        const auto percent = ParseDecimal(Trimmed(text));
        if (!percent || *percent <= 0.0 || !check::HasAtMostDecimals(*percent, check::DECIMALS_PERCENT)) {
            problems.push_back(fmt::format(
                "--loop-tolerance must be a number of % of span above zero, to 0.001 % at most, e.g. 0.5 (not \"{}\").",
                *options.loopTolerance));
        } else {
            plan.loopTolerancePercent = *percent;
        }
    }
    // The alarm step belongs to the loop check: without --loop it is off whether or not --no-alarm
    // was given.
    plan.alarmStep = options.loop && !options.noAlarm;
}

// A text the record takes: UTF-8 without a NUL.
void ReadText(const std::optional<std::string>& text, const char* option, std::string& into,
              std::vector<std::string>& problems) {
    // An absent or refused text leaves `into` untouched, which is what lets a caller set a default
    // first.
    if (!text) {
        return;
    }
    if (!records::IsStorableText(*text)) {
        problems.push_back(fmt::format("{} must be UTF-8 text without a NUL character.", option));
        return;
    }
    into = *text;
}

// Stores the texts first and judges them afterwards, because the rules at the end look at the
// combined result: the technician may come from the default, and an expired standard is accepted
// only with a reason already read.
void ReadJob(const CheckOptions& options, const std::string& technicianDefault, const std::string& startTime,
             CheckRequest& request, std::vector<std::string>& problems) {
    check::CheckJob& job = request.job;
    ReadText(std::optional<std::string>(options.tag), "--tag", job.tag, problems);
    ReadText(options.description, "--description", job.description, problems);
    ReadText(options.location, "--location", job.location, problems);
    // The default must be set before the option is read; the other way round it would overwrite
    // the name given.
    job.technician = technicianDefault;
    ReadText(options.technician, "--technician", job.technician, problems);
    ReadText(std::optional<std::string>(options.standard), "--standard", job.standard.identifier, problems);
    ReadText(options.standardSerial, "--standard-serial", job.standard.serialNumber, problems);
    ReadText(options.overrideReason, "--override-reason", job.expiredStandardReason, problems);
    ReadText(options.notes, "--notes", job.notes, problems);
    if (options.ambient) {
        const auto ambient = ParseDecimal(Trimmed(*options.ambient));
        if (!ambient) {
            problems.push_back(
                fmt::format("--ambient must be a temperature in °C, e.g. 21.5 (not \"{}\").", *options.ambient));
        } else {
            job.ambientC = *ambient;
        }
    }

    // The job's own rules, said with the options that mend them.
    auto blank = [](const std::string& text) { return Trimmed(text).empty(); };
    if (blank(job.tag)) {
        problems.emplace_back("--tag must name the transmitter, e.g. TT-101.");
    }
    if (blank(job.technician)) {
        problems.emplace_back("--technician must name who checks (the system names no user).");
    }
    // A block names itself when it is asked (*IDN?); a standard read by the technician must be named.
    if (blank(job.standard.identifier) && !options.block) {
        problems.emplace_back("--standard must name the reference standard, e.g. \"DB-07 dry block\".");
    }
    // The date's form is settled first, and only a well-formed date is stored and compared with
    // the start time. A malformed one gives a single problem, with no word about expiry.
    if (!check::IsIsoDate(options.standardDue)) {
        problems.push_back(fmt::format(
            "--standard-due must be the standard's calibration due date as YYYY-MM-DD, e.g. 2027-03-31 (not \"{}\").",
            options.standardDue));
    } else {
        job.standard.calibrationDue = options.standardDue;
        if (check::StandardExpired(job.standard, startTime) && blank(job.expiredStandardReason)) {
            problems.push_back(fmt::format(
                "the reference standard's calibration was due on {}: give --override-reason TEXT to use it anyway.",
                job.standard.calibrationDue));
        }
    }
}

// --block COMn with its profile and the safe set point, or a word that these options need it.
void ReadBlock(const CheckOptions& options, unsigned transmitterPort, CheckRequest& request,
               std::vector<std::string>& problems) {
    if (!options.block) {
        if (options.blockProfile || options.blockProfiles || options.blockSafe) {
            problems.emplace_back(
                "--block-profile, --block-profiles and --block-safe belong to a check against a dry block: give "
                "--block COMn too.");
        }
        return;
    }
    // Built in a local and put into the request at the very end. Without a usable profile the
    // function returns early and request.block stays unset; a bad port or safe set point is only
    // reported, so that the remaining options are still looked at.
    BlockRequest block;
    const auto port = ParsePortName(*options.block);
    if (!port) {
        problems.push_back(
            fmt::format("--block must name the dry block's port, COM1 ... COM255 (not \"{}\").", *options.block));
    } else if (*port == transmitterPort) {
        problems.push_back(
            fmt::format("--block COM{} is the transmitter's port: the dry block needs a port of its own.", *port));
    } else {
        block.port = *port;
    }
    // The file's profiles are added to the built-in ones, so --block-profile can name one of
    // either kind, and the message for an unknown name lists both.
    std::vector<reference::Profile> profiles = reference::BuiltInProfiles();
    if (options.blockProfiles) {
        if (options.blockProfiles->empty() || !IsUtf8(*options.blockProfiles)) {
            problems.emplace_back("--block-profiles must name a file.");
            return;
        }
        // A ReferenceError becomes a problem naming the file. Any other exception passes through
        // to the caller.
        try {
            std::vector<reference::Profile> more = reference::LoadProfiles(PathFromUtf8(*options.blockProfiles));
            profiles.insert(profiles.end(), more.begin(), more.end());
        } catch (const reference::ReferenceError& e) {
            problems.push_back(fmt::format("--block-profiles {}: {}", *options.blockProfiles, e.what()));
            return;
        }
    }
    const std::string name = options.blockProfile.value_or(std::string(DEFAULT_BLOCK_PROFILE));
    const reference::Profile* profile = reference::FindProfile(profiles, name);
    if (profile == nullptr) {
        std::string names;
        for (const reference::Profile& known : profiles) {
            names += (names.empty() ? "" : ", ") + known.name;
        }
        problems.push_back(fmt::format("--block-profile: no profile is named \"{}\" (the profiles: {}).", name, names));
        return;
    }
    // Copied, since the list of profiles ends with this function while the request lives on.
    block.profile = *profile;
    // "leave" does the same as omitting the option: no safe set point is stored. It must be in
    // lower case, or it is read as a number. The profile's own limits are allowed values.
    if (options.blockSafe && Trimmed(*options.blockSafe) != "leave") {
        const auto safe = ParseDecimal(Trimmed(*options.blockSafe));
        if (!safe) {
            problems.push_back(fmt::format(
                "--block-safe must be a set point in °C, e.g. 25, or \"leave\" (not \"{}\").", *options.blockSafe));
        } else if (*safe < profile->minSetpointC || *safe > profile->maxSetpointC) {
            problems.push_back(
                fmt::format("--block-safe {} °C lies beyond the set points of the profile {}, {} to {} °C.",
                            check::FormatFixed(*safe, check::DECIMALS_C), profile->name,
                            check::FormatFixed(profile->minSetpointC, check::DECIMALS_C),
                            check::FormatFixed(profile->maxSetpointC, check::DECIMALS_C)));
        } else {
            block.safeSetpointC = *safe;
        }
    }
    request.block = block;
}

}  // namespace

// Takes a number with its unit, and refuses one without: "0.5" gives nothing, since °C and % of
// span cannot be told apart. Sign and decimals are not judged here; ReadTolerance does that.
std::optional<check::Tolerance> ParseTolerance(const std::string& text) {
    std::string number = Trimmed(text);
    check::ToleranceUnit unit = check::ToleranceUnit::DegreesC;
    if (EndsWith(number, "%")) {
        unit = check::ToleranceUnit::PercentOfSpan;
        // "°C" is tried before the bare "C", which would also match and leave the degree sign
        // behind in the number. The length removed is counted in bytes, as "°" takes more than
        // one.
        number.pop_back();
    } else if (EndsWith(number, "°C") || EndsWith(number, "°c")) {
        number.resize(number.size() - std::string_view("°C").size());
    } else if (EndsWith(number, "C") || EndsWith(number, "c")) {
        number.pop_back();
    } else {
        return std::nullopt;
    }
    const auto amount = ParseDecimal(Trimmed(number));
    if (!amount) {
        return std::nullopt;
    }
    return check::Tolerance{*amount, unit};
}

// The order of the calls sets the order in which problems are listed: job, plan, block, then
// files. None of the steps is skipped because an earlier one found something.
CheckRequestRead ReadCheckOptions(const CheckOptions& options, const std::string& technicianDefault,
                                  const std::string& startTime, unsigned transmitterPort) {
    CheckRequestRead read;
    ReadJob(options, technicianDefault, startTime, read.request, read.problems);
    ReadPlan(options, read.request, read.problems);
    ReadBlock(options, transmitterPort, read.request, read.problems);
    // An option not given yields no path and no problem. An empty or non-UTF-8 text is refused
    // before the conversion; whether the file exists is not looked at here.
    const auto path = [&](const std::optional<std::string>& text, const char* option) {
        std::optional<std::filesystem::path> result;
        if (!text) {
            return result;
        }
        if (text->empty() || !IsUtf8(*text)) {
            read.problems.push_back(fmt::format("{} must name a file.", option));
            return result;
        }
        result = PathFromUtf8(*text);
        return result;
    };
    read.request.pdf = path(options.pdf, "--pdf");
    read.request.records = path(options.records, "--records");
    read.request.readings = path(options.readings, "--readings");
    return read;
}

// Gives the number of points before the range is known. With no points given it counts the default
// percentages, and derives down points from those percentages, as only their number matters here.
std::size_t PlanPointCount(const CheckRequest& request) {
    const check::CheckPlan& plan = request.plan;
    if (!plan.upPointsC.empty()) {
        return plan.upPointsC.size() + plan.downPointsC.size();
    }
    const std::vector<double> percents(check::DEFAULT_POINT_PERCENTS.begin(), check::DEFAULT_POINT_PERCENTS.end());
    return percents.size() + (request.downPoints ? check::DownPointsFor(percents).size() : 0);
}

// Adds the down points asked for to a copy of the proposed plan. Down points already there are
// kept, so those derived from --points are not replaced.
check::CheckPlan PlanForRange(const CheckRequest& request, const check::CheckPlan& proposed) {
    check::CheckPlan plan = proposed;
    if (request.downPoints && plan.downPointsC.empty()) {
        plan.downPointsC = check::DownPointsFor(plan.upPointsC);
    }
    return plan;
}

}  // namespace cli
