/*
 * Turns the JSON text of a scripted check's answers into a `ScriptedReadings`, or into a refusal
 * with a reason and, where one is known, a line. `LoadReadingsFile` bounds the size and hands the
 * text to `ParseReadings`, which scans it for an outline (faults, lines of keys) before parsing it
 * into values. The answers are then held against the `ReadingsShape`, which says how many points
 * there are and which steps the check has. One `ScriptedReadings` is filled along the way; both
 * routes, with and without a dry block, end in `ReadLoop`, which returns it. The first problem
 * found ends the reading, so a half-filled result is not handed out.
 */
#include "cli/check_readings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "config/json_outline.h"
#include "platform/files/atomic_file.h"

namespace cli {

namespace {

using Json = nlohmann::json;

// The file is a handful of answers; anything near this size is something else.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} * 1024;
// The top object, its lists, and their items.
constexpr int kMaxDepth = 3;

// A key has to stand here before `ParseReadings` gets to read it. The refusal of an unknown key
// spells the same list out in its text, so the two change together.
const char* const kKeys[] = {"format", "version", "as_found", "correction", "as_left", "loop", "alarm"};

// Ties a refusal to the line of the key it is about. It keeps a reference, so the outline must
// outlive it.
class Reader {
public:
    explicit Reader(const JsonOutline& outline) : outline_(outline) {}

    // The line of a key of the top object, 0 when it is not there.
    int Line(const std::string& key) const {
        // The path has one element, so only keys of the top object are found, not keys nested
        // deeper.
        const auto found = outline_.keyLines.find(JsonKeyPath{key});
        return found == outline_.keyLines.end() ? 0 : found->second;
    }

    ReadingsRead Refuse(const std::string& key, std::string reason) const {
        return ReadingsRead{std::nullopt, key.empty() ? 0 : Line(key), std::move(reason)};
    }

private:
    const JsonOutline& outline_;
};

// With `replace`, bytes that are not valid UTF-8 are substituted; the default handler would throw
// while a refusal is being worded. Strings keep their quotes, so "5" and 5 look different in the
// message.
std::string Shown(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The answers of one phase; the reason when one is neither a temperature nor a word.
std::optional<std::vector<PointAnswer>> PointAnswers(const Json& list, const std::string& key, std::string& reason) {
    // An empty list gives an empty vector, not a refusal here; the caller compares the count with
    // the plan.
    std::vector<PointAnswer> answers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        // Whole numbers count as well as fractions, but a number in quotes does not: "100" falls
        // through to the refusal.
        if (item.is_number() && std::isfinite(item.get<double>())) {
            answers.push_back({PointAnswer::Kind::Reference, item.get<double>()});
        } else if (item == "setpoint") {
            answers.push_back({PointAnswer::Kind::SetPoint, 0.0});
        } else if (item == "skip") {
            answers.push_back({PointAnswer::Kind::Skip, 0.0});
        } else {
            // Answers are counted from 1 for the reader: [0.0, "skp"] is refused with `as_found,
            // answer 2: "skp" is neither...`.
            reason =
                fmt::format("{}, answer {}: {} is neither the reference's temperature in °C, \"setpoint\" nor \"skip\"",
                            key, i + 1, Shown(item));
            return std::nullopt;
        }
    }
    return answers;
}

std::string Points(std::size_t count) {
    return count == 1 ? "1 point" : fmt::format("{} points", count);
}

std::string Answers(std::size_t count) {
    return count == 1 ? "1 answer" : fmt::format("{} answers", count);
}

// "send", "if-failed" or "decline"; false for anything else.
bool ReadCorrection(const Json& value, CorrectionAnswer& answer) {
    // A value that is not a string equals none of the words, so null, which callers pass for a
    // missing key, ends in false. `answer` is then left as it was.
    if (value == "send") {
        answer = CorrectionAnswer::Send;
    } else if (value == "if-failed") {
        answer = CorrectionAnswer::IfFailed;
    } else if (value == "decline") {
        answer = CorrectionAnswer::Decline;
    } else {
        return false;
    }
    return true;
}

// The loop check's answers and the alarm step's, into `readings`.
ReadingsRead ReadLoop(const Json& root, const Reader& reader, const ReadingsShape& shape, ScriptedReadings& readings) {
    // An answer to a step the check does not have is refused, not ignored: the file and the
    // options disagree.
    if (shape.loopPoints == 0 && root.contains("loop")) {
        return reader.Refuse("loop", "loop is given, but the check has no loop check (--loop)");
    }
    if (shape.loopPoints > 0) {
        // `contains` has to come first: `[]` on a const object is undefined for a key that is not
        // there.
        if (!root.contains("loop") || !root["loop"].is_array()) {
            return reader.Refuse(root.contains("loop") ? "loop" : "",
                                 "\"loop\" must be a list of what the meter or the control system shows, one a loop "
                                 "point: the check has a loop check (--loop)");
        }
        const Json& loop = root["loop"];
        for (std::size_t i = 0; i < loop.size(); ++i) {
            if (loop[i].is_number() && std::isfinite(loop[i].get<double>())) {
                readings.loop.push_back({false, loop[i].get<double>()});
            } else if (loop[i] == "skip") {
                readings.loop.push_back({true, 0.0});
            } else {
                return reader.Refuse(
                    "loop", fmt::format("loop, answer {}: {} is neither a number nor \"skip\"", i + 1, Shown(loop[i])));
            }
        }
        // Counted after the items are read, so a bad item is reported ahead of a wrong count.
        if (readings.loop.size() != shape.loopPoints) {
            return reader.Refuse("loop", fmt::format("loop holds {}, but the loop check has {}",
                                                     Answers(readings.loop.size()), Points(shape.loopPoints)));
        }
    }

    if (!shape.alarm && root.contains("alarm")) {
        return reader.Refuse("alarm",
                             "alarm is given, but the check has no alarm step (it comes with --loop, "
                             "unless --no-alarm)");
    }
    if (shape.alarm) {
        // A missing alarm becomes null, which matches none of the three words and so reaches the
        // refusal below.
        const Json alarm = root.contains("alarm") ? root["alarm"] : Json();
        if (alarm == "raised") {
            readings.alarm = AlarmAnswer::Raised;
        } else if (alarm == "not-raised") {
            readings.alarm = AlarmAnswer::NotRaised;
        } else if (alarm == "skip") {
            readings.alarm = AlarmAnswer::Skip;
        } else {
            return reader.Refuse(root.contains("alarm") ? "alarm" : "",
                                 "\"alarm\" must be \"raised\", \"not-raised\" or \"skip\": the check has an alarm "
                                 "step");
        }
    }
    return {readings, 0, {}};
}

}  // namespace

ReadingsRead ParseReadings(std::string_view text, const ReadingsShape& shape) {
    // The outline comes before the parse because the parser would silently keep just one of two
    // equal keys and gives no lines for the values it returns.
    const JsonOutline outline = OutlineJson(text, kMaxDepth);
    switch (outline.fault) {
        case JsonOutline::Fault::None:
            break;
        case JsonOutline::Fault::NotJson:
            return {std::nullopt, outline.line, "not valid JSON: " + outline.text};
        case JsonOutline::Fault::TooDeep:
            return {std::nullopt, outline.line, "the values are nested too deep: this is no readings file"};
        case JsonOutline::Fault::KeyTwice:
            return {std::nullopt, outline.line,
                    fmt::format("\"{}\" is given twice, on lines {} and {}",
                                outline.path.empty() ? std::string() : outline.path.back(), outline.firstLine,
                                outline.line)};
        case JsonOutline::Fault::NumberTooLarge:
            return {std::nullopt, outline.line, fmt::format("{} is no temperature", outline.text)};
    }
    // Exceptions are off: a failed parse gives a discarded value, which is not an object and is
    // refused by the next check.
    const Json root = Json::parse(text, nullptr, false);
    const Reader reader(outline);
    if (!root.is_object()) {
        return reader.Refuse("", "not a readings file: a JSON object is expected");
    }
    // A misspelt key is refused here instead of being passed over. This runs before format and
    // version are looked at, so a file with an unknown key is refused for the key even if its
    // version is wrong too.
    for (const auto& [key, value] : root.items()) {
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            return reader.Refuse(key, fmt::format("\"{}\" is no key of a readings file (the keys: format, version, "
                                                  "as_found, correction, as_left, loop, alarm)",
                                                  key));
        }
    }
    if (!root.contains("format") || root["format"] != std::string(READINGS_FORMAT)) {
        return reader.Refuse("format", fmt::format("not a readings file: \"format\" must be \"{}\"", READINGS_FORMAT));
    }
    if (!root.contains("version") || root["version"] != READINGS_VERSION) {
        return reader.Refuse(
            "version", fmt::format("version {} is not known here: this program reads version {}",
                                   root.contains("version") ? Shown(root["version"]) : "(none)", READINGS_VERSION));
    }

    ScriptedReadings readings;
    std::string reason;
    // With a dry block the file has no point lists: `shape.points` is not consulted, and the
    // branch returns before the lists are demanded.
    if (shape.referencesFromBlock) {
        for (const char* key : {"as_found", "as_left"}) {
            if (root.contains(key)) {
                return reader.Refuse(
                    key, fmt::format("{} is given, but the dry block gives every point's reference "
                                     "(--block): the file holds the correction and the loop check's answers",
                                     key));
            }
        }
        // The default holds only on this route; without a block a missing correction is refused.
        readings.correction = CorrectionAnswer::IfFailed;
        if (root.contains("correction") && !ReadCorrection(root["correction"], readings.correction)) {
            return reader.Refuse("correction", "\"correction\" must be \"send\", \"if-failed\" or \"decline\"");
        }
        return ReadLoop(root, reader, shape, readings);
    }
    if (!root.contains("as_found") || !root["as_found"].is_array()) {
        return reader.Refuse("as_found", "\"as_found\" must be a list of answers, one a point");
    }
    const auto asFound = PointAnswers(root["as_found"], "as_found", reason);
    if (!asFound) {
        return reader.Refuse("as_found", reason);
    }
    // With 4 answers for a plan of 5 points the reason reads "as_found holds 4 answers, but the
    // plan has 5 points".
    if (asFound->size() != shape.points) {
        return reader.Refuse("as_found", fmt::format("as_found holds {}, but the plan has {}", Answers(asFound->size()),
                                                     Points(shape.points)));
    }
    readings.asFound = *asFound;

    if (!ReadCorrection(root.contains("correction") ? root["correction"] : Json(), readings.correction)) {
        return reader.Refuse(root.contains("correction") ? "correction" : "",
                             "\"correction\" must be \"send\", \"if-failed\" or \"decline\"");
    }
    // "if-failed" counts too: whether a correction follows is still open here, so the second list
    // must be ready.
    const bool mayAdjust = readings.correction != CorrectionAnswer::Decline;
    if (root.contains("as_left") && !mayAdjust) {
        return reader.Refuse("as_left", "as_left is given, but the correction is declined: no point is read again");
    }
    if (mayAdjust) {
        if (!root.contains("as_left") || !root["as_left"].is_array()) {
            // When the list is missing, the refusal points at the correction's line, since that
            // answer is what calls for it. The key is known to be present by now.
            return reader.Refuse(root.contains("as_left") ? "as_left" : "correction",
                                 "\"as_left\" must be a list of answers, one a point: the points are read again "
                                 "after a correction");
        }
        const auto asLeft = PointAnswers(root["as_left"], "as_left", reason);
        if (!asLeft) {
            return reader.Refuse("as_left", reason);
        }
        if (asLeft->size() != shape.points) {
            return reader.Refuse("as_left", fmt::format("as_left holds {}, but the plan has {}",
                                                        Answers(asLeft->size()), Points(shape.points)));
        }
        readings.asLeft = *asLeft;
    }

    return ReadLoop(root, reader, shape, readings);
}

ReadingsRead LoadReadingsFile(const std::filesystem::path& path, const ReadingsShape& shape) {
    std::error_code error;
    // The `error_code` overload reports a missing or unreadable file as a refusal instead of
    // throwing.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return {std::nullopt, 0, "cannot be read: " + files::ErrorText(error)};
    }
    if (size > kMaxFileBytes) {
        return {std::nullopt, 0, fmt::format("is too large for a readings file ({} bytes)", size)};
    }
    std::ifstream in(path, std::ios::binary);
    // One byte more than the limit, 262145 in all: if the file has grown since its size was asked,
    // the extra byte shows it without reading the rest.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both fail and eof, which is the normal case. Fail
    // without eof is a real failure, such as a file that did not open.
    if (in.bad() || (in.fail() && !in.eof())) {
        return {std::nullopt, 0, "cannot be read"};
    }
    // Cuts off the unused '\0' padding, which would otherwise reach the parser as part of the
    // text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        return {std::nullopt, 0, "is too large for a readings file"};
    }
    return ParseReadings(text, shape);
}

}  // namespace cli
