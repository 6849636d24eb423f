// veldrin-cli standards and instruments: the register of reference standards and of the instruments
// the plant checks. A change adds a new version with its audit entry; nothing is written over.
#include <fmt/format.h>

#include "check/job.h"
#include "check/plan.h"
#include "cli/check_options.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/records_command.h"
#include "cli/table_output.h"
#include "records/store.h"

namespace cli {

namespace {

// Both ends are allowed: InstrumentsSet accepts 1 and 120 and refuses 0 and 121. The test runs
// before the number is narrowed to int, so the cast there cannot overflow.
constexpr std::uint64_t kMinInterval = 1;
constexpr std::uint64_t kMaxInterval = 120;

// Every problem of the arguments said, before anything is opened.
int ReportUsageProblems(const Context& context, const std::vector<std::string>& problems) {
    // One report per problem, so a user who got three options wrong learns of all three in one
    // run. The caller returns this code as its own.
    for (const std::string& problem : problems) {
        ReportError(context.json, problem, EXIT_USAGE);
    }
    return EXIT_USAGE;
}

// Strips only spaces, tabs and line ends from both ends; blanks inside the text stay. Text of
// nothing but blanks comes back empty, so callers can use empty() to catch an option given as "
// ".
std::string Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// "expired" compares the dates as text, which gives date order only because both are written
// YYYY-MM-DD. A standard due 2025-03-31 is still good on that day and expired on 2025-04-01.
Json StandardJson(const records::Standard& s, const std::string& today) {
    return Json{{"identifier", s.identifier},      {"description", s.description},
                {"serial_number", s.serialNumber}, {"calibration_date", s.calibrationDate},
                {"due_date", s.dueDate},           {"uncertainty", s.uncertainty},
                {"expired", s.dueDate < today},    {"changed_at", s.changedAt},
                {"changed_by", s.changedBy}};
}

std::string ToleranceText(const check::Tolerance& tolerance) {
    return check::DescribeTolerance(tolerance);
}

Json InstrumentJson(const records::Instrument& i) {
    // The tolerance goes out as a number and a unit name, so a script need not take apart the text
    // shown in the table. Every unit other than DegreesC is named percent-of-span, so a new unit
    // needs its own case here.
    return Json{
        {"tag", i.tag},
        {"description", i.description},
        {"location", i.location},
        {"interval_months", i.intervalMonths},
        {"tolerance", i.tolerance.amount},
        {"tolerance_unit", i.tolerance.unit == check::ToleranceUnit::DegreesC ? "degrees-c" : "percent-of-span"},
        {"changed_at", i.changedAt},
        {"changed_by", i.changedBy}};
}

void PrintStandards(const Context& context, const std::vector<records::Standard>& standards, const std::string& empty) {
    // Read once, so that all rows are judged against the same day even when midnight passes during
    // the listing.
    const std::string today = LocalToday();
    if (context.json) {
        // One JSON object per line, not an array. An empty list prints nothing at all: the
        // sentence in `empty` goes to the table branch only.
        for (const records::Standard& s : standards) {
            PrintLine(true, JsonLine(StandardJson(s, today)));
        }
        return;
    }
    Table table({"STANDARD", "DESCRIPTION", "SERIAL", "CALIBRATED", "DUE", "UNCERTAINTY", "STATE"});
    for (const records::Standard& s : standards) {
        // The same test as "expired" in StandardJson; change both together, or the table and the
        // JSON will disagree.
        table.Add({s.identifier, s.description, s.serialNumber, s.calibrationDate, s.dueDate, s.uncertainty,
                   s.dueDate < today ? "EXPIRED" : ""});
    }
    PrintTable(context, table, empty);
}

void PrintInstruments(const Context& context, const std::vector<records::Instrument>& instruments,
                      const std::string& empty) {
    if (context.json) {
        for (const records::Instrument& i : instruments) {
            PrintLine(true, JsonLine(InstrumentJson(i)));
        }
        return;
    }
    Table table({"TAG", "DESCRIPTION", "LOCATION", "INTERVAL", "TOLERANCE", "CHANGED", "BY"});
    for (const records::Instrument& i : instruments) {
        // The table shows only the first ten characters of the change time, its date when it is an
        // ISO timestamp: 2025-03-04T10:15 becomes 2025-03-04. A shorter or empty value is shown
        // whole, since substr from position 0 does not throw.
        table.Add({i.tag, i.description, i.location,
                   fmt::format("{} {}", i.intervalMonths, i.intervalMonths == 1 ? "month" : "months"),
                   ToleranceText(i.tolerance), i.changedAt.substr(0, 10), i.changedBy});
    }
    PrintTable(context, table, empty);
}

}  // namespace

int StandardsList(const Context& context, const RecordsWhere& where) {
    OpenedRecords opened = OpenRecords(context, where);
    // Without a store there is nothing to query; the exit code from OpenRecords becomes the
    // command's own. Each command here makes this test before it uses the store.
    if (!opened.store) {
        return opened.exit;
    }
    std::vector<records::Standard> standards;
    try {
        standards = opened.store->ListStandards();
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the reference standards cannot be listed", e);
    }
    PrintStandards(context, standards,
                   fmt::format("the register in {} has no reference standard yet (add one: veldrin-cli standards add).",
                               opened.name));
    return EXIT_DONE;
}

// Checks every option before the register is opened, so a usage mistake never touches it. The
// identifier and dates are trimmed because they are compared and looked up; description, serial
// number and uncertainty are kept as typed.
int StandardsAdd(const Context& context, const RecordsWhere& where, const StandardAddOptions& options) {
    records::Standard standard;
    standard.identifier = Trimmed(options.identifier);
    standard.description = options.description;
    standard.serialNumber = options.serial;
    standard.calibrationDate = Trimmed(options.calibrated);
    standard.dueDate = Trimmed(options.due);
    standard.uncertainty = options.uncertainty;
    std::vector<std::string> problems;
    if (standard.identifier.empty()) {
        problems.emplace_back("--id must name the standard, e.g. DB-07");
    }
    if (!check::IsIsoDate(standard.calibrationDate)) {
        problems.push_back(fmt::format("--calibrated must be a date, YYYY-MM-DD, not \"{}\"", options.calibrated));
    }
    // The order of the two dates is compared only when both are valid, so a mistyped calibration
    // date is not reported a second time as a wrong order. Due 2025-01-10 with calibrated
    // 2025-02-01 is refused; the same day for both passes.
    if (!check::IsIsoDate(standard.dueDate)) {
        problems.push_back(fmt::format("--due must be a date, YYYY-MM-DD, not \"{}\"", options.due));
    } else if (check::IsIsoDate(standard.calibrationDate) && standard.dueDate < standard.calibrationDate) {
        problems.push_back(
            fmt::format("--due {} is before --calibrated {}", standard.dueDate, standard.calibrationDate));
    }
    // Trimmed only for the test: an uncertainty of blanks is refused, but an accepted one is
    // stored with its spaces.
    if (Trimmed(standard.uncertainty).empty()) {
        problems.emplace_back("--uncertainty must say it as the calibration certificate does, e.g. \"±0.05 °C (k=2)\"");
    }
    if (!problems.empty()) {
        return ReportUsageProblems(context, problems);
    }
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    std::optional<records::Standard> stored;
    try {
        // Writes, then reads the standard back by its identifier. The row shown is therefore what
        // the register holds, including the change time and author, which the local `standard`
        // never has set.
        opened.store->SetStandard(standard, records::Change{{}, options.reason});
        stored = opened.store->FindStandard(standard.identifier);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the standard " + standard.identifier + " is not added", e);
    }
    PrintStandards(context, stored ? std::vector<records::Standard>{*stored} : std::vector<records::Standard>{}, "");
    return EXIT_DONE;
}

int InstrumentsList(const Context& context, const RecordsWhere& where, const std::string& text) {
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    std::vector<records::Instrument> instruments;
    try {
        instruments = opened.store->ListInstruments(text);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "the instruments cannot be listed", e);
    }
    // An empty filter means the whole register was asked for, so an empty result then means there
    // are no instruments; with a filter it only means that none matched.
    PrintInstruments(context, instruments,
                     text.empty() ? fmt::format("the register in {} has no instrument yet (add one: veldrin-cli "
                                                "instruments set TAG ...).",
                                                opened.name)
                                  : fmt::format("no instrument in {} matches \"{}\".", opened.name, text));
    return EXIT_DONE;
}

// Updates an instrument by reading its current record, replacing the fields that were given and
// storing the whole record. The options are parsed and checked first, so one bad value stops the
// command before anything is changed.
int InstrumentsSet(const Context& context, const RecordsWhere& where, const InstrumentSetOptions& options) {
    const std::string tag = Trimmed(options.tag);
    std::vector<std::string> problems;
    if (tag.empty()) {
        problems.emplace_back("instruments set needs the instrument's TAG, e.g. TT-101");
    }
    // Stays empty both when the option is absent and when it is wrong. The wrong case returns with
    // the problems below, so by the time the record is built, empty can only mean "leave the field
    // alone".
    std::optional<int> interval;
    if (options.interval) {
        const auto months = ParseWholeNumber(Trimmed(*options.interval));
        if (!months || *months < kMinInterval || *months > kMaxInterval) {
            problems.push_back(fmt::format("--interval must be a whole number of months from {} to {}, not \"{}\"",
                                           kMinInterval, kMaxInterval, *options.interval));
        } else {
            interval = static_cast<int>(*months);
        }
    }
    std::optional<check::Tolerance> tolerance;
    if (options.tolerance) {
        tolerance = ParseTolerance(*options.tolerance);
        // A text that cannot be parsed and an amount of 0 or less get the same message; the null
        // test comes first because the amount exists only after a successful parse.
        if (!tolerance || tolerance->amount <= 0) {
            problems.push_back(
                fmt::format("--tolerance must be more than 0, in °C or % of span: 0.5C or 0.25%, not "
                            "\"{}\"",
                            *options.tolerance));
        }
    }
    // Looks at the options as given, not at the parsed values, so a bad --interval on its own is
    // reported once and not also as "nothing to set".
    if (!options.description && !options.location && !options.interval && !options.tolerance) {
        problems.emplace_back(
            "instruments set needs what to set: --description, --location, --interval MONTHS or --tolerance");
    }
    if (!problems.empty()) {
        return ReportUsageProblems(context, problems);
    }
    OpenedRecords opened = OpenRecords(context, where);
    if (!opened.store) {
        return opened.exit;
    }
    std::optional<records::Instrument> stored;
    try {
        // Only the fields given change; a new tag starts from the register's defaults.
        records::Instrument instrument = opened.store->FindInstrument(tag).value_or(records::Instrument{});
        // Needed for a new tag, whose default record does not carry it; for a known one it is the
        // tag just looked up.
        instrument.tag = tag;
        // Tests whether the option was given, not whether it has text: an empty --description
        // clears the stored one.
        if (options.description) {
            instrument.description = *options.description;
        }
        if (options.location) {
            instrument.location = *options.location;
        }
        if (interval) {
            instrument.intervalMonths = *interval;
        }
        if (tolerance) {
            instrument.tolerance = *tolerance;
        }
        // The record goes in whole, so the fields not given must already hold the values read
        // above; building it from the options alone would reset them.
        opened.store->SetInstrument(instrument, records::Change{{}, options.reason});
        stored = opened.store->FindInstrument(tag);
    } catch (const records::StoreError& e) {
        return ReportStoreError(context, "instrument " + tag + " is not set", e);
    }
    // Prints the record as read back, in the same form as the list. If the lookup finds nothing,
    // the list and its message are both empty and the command still ends with EXIT_DONE.
    PrintInstruments(context, stored ? std::vector<records::Instrument>{*stored} : std::vector<records::Instrument>{},
                     "");
    return EXIT_DONE;
}

}  // namespace cli
