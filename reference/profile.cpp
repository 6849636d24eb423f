/*
 * Turns the JSON text of a profiles file into checked Profile values, or throws a ReferenceError
 * of kind Refused that names the source, the line where it is known, and the reason. ParseProfiles
 * first has OutlineJson find the line of each key and faults such as a key given twice, then
 * builds the tree and hands it to Reader. The built-in profiles and files from disk take this same
 * path; LoadProfiles adds the reading and the size limit. The first problem ends the work, so a
 * caller gets the whole list or nothing.
 */
#include "reference/profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "config/json_outline.h"
#include "reference/builtin_profiles.h"
#include "reference/instrument.h"
#include "reference/profile_text.h"
#include "reference/reply_text.h"

namespace reference {

namespace {

// The file's object keeps the order of its profiles as written.
using Json = nlohmann::ordered_json;

constexpr std::string_view kFormat = "veldrin-reference-profiles";
// The reason given in Reader::Read spells this number out, so the two must change together.
constexpr int kVersion = 1;
// A profiles file is a few kilobytes; anything much larger is not one.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} * 1024;
// The form nests three levels; the margin lets a wrong file be refused for what is wrong in it.
constexpr int kMaxDepth = 8;
// A value quoted in a reason is cut to this many bytes.
constexpr std::size_t kQuotedBytes = 40;
// The limits from here to kHottestC are written out again as numbers in the reasons of
// ReadProfile; a change here needs one there too.
constexpr std::size_t kMaxNameBytes = 40;
constexpr std::size_t kMaxDescriptionBytes = 300;
constexpr std::size_t kMaxCommandBytes = 64;
constexpr std::array<int, 4> kBaudRates = {2400, 4800, 9600, 19200};
constexpr int kMinTimeoutMs = 100;
constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxDecimals = 6;
constexpr double kAbsoluteZeroC = -273.15;
constexpr double kHottestC = 3000.0;
constexpr std::string_view kValue = "{value}";

// A key that is not in this list is refused, so a new one must be added here, with the array's
// size raised, as well as read in ReadProfile.
const std::array<std::string_view, 14> kKeys = {"description",    "baud",         "line_ending",   "timeout_ms",
                                                "identify",       "set_setpoint", "read_setpoint", "read_temperature",
                                                "read_stability", "stable_reply", "read_error",    "min_setpoint_c",
                                                "max_setpoint_c", "decimals"};
// The keys of kKeys absent from this list may be left out of a profile: "description",
// "read_stability", "stable_reply" and "read_error".
const std::array<std::string_view, 10> kRequired = {
    "baud",          "line_ending",      "timeout_ms",     "identify",       "set_setpoint",
    "read_setpoint", "read_temperature", "min_setpoint_c", "max_setpoint_c", "decimals"};

// A value of the file as a reason shows it.
std::string Shown(const Json& value) {
    // The replace handler puts a substitute character for bytes that are not UTF-8; the default
    // one would throw a JSON exception in the middle of making the reason.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kQuotedBytes) {
        text.resize(kQuotedBytes);
        text += "...";
    }
    return text;
}

std::string ShownKey(std::string_view key) {
    return ShownBytes(key, kQuotedBytes);
}

// Joins the keys from the outside in, so the path to a baud rate of profile "a" reads
// profiles.a.baud.
std::string ShownPath(const JsonKeyPath& path) {
    std::string joined;
    for (const std::string& key : path) {
        joined += (joined.empty() ? "" : ".") + key;
    }
    return ShownBytes(joined, kQuotedBytes);
}

bool IsName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameBytes && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// A whole number that fits an int; nothing for any other value (a fraction, text, 1e300).
std::optional<int> WholeNumber(const Json& value) {
    // The test goes by how the number is written: 9600 is an integer, 9600.0 a floating-point
    // value and so refused. The bounds below keep the cast to int from changing the number.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= -1'000'000'000 && number <= 1'000'000'000) {
            return static_cast<int>(number);
        }
    }
    return std::nullopt;
}

// Checks the parsed tree from the outside in and builds the profiles. It keeps no state between
// calls beyond what the reasons need: the source's name and the lines of the keys.
class Reader {
public:
    Reader(std::string source, const std::map<JsonKeyPath, int>& lines) : source_(std::move(source)), lines_(lines) {}

    [[noreturn]] void Refuse(int line, const std::string& reason) const {
        throw ReferenceError(ErrorKind::Refused,
                             source_ + (line > 0 ? ": line " + std::to_string(line) + ": " : ": ") + reason);
    }

    // Gives 0 for a path the outline did not record, which Refuse takes as no line to show.
    [[nodiscard]] int LineOf(const JsonKeyPath& path) const {
        const auto it = lines_.find(path);
        return it == lines_.end() ? 0 : it->second;
    }

    std::vector<Profile> Read(const Json& root) const {
        if (!root.is_object()) {
            Refuse(1, "the file holds no JSON object, so it is no profiles file");
        }
        const auto format = root.find("format");
        if (format == root.end()) {
            Refuse(1, "no \"format\": this is no veldrin-reference-profiles file");
        }
        if (!format->is_string() || format->get<std::string>() != kFormat) {
            Refuse(LineOf({"format"}), "the format is " + Shown(*format) + ", not \"" + std::string(kFormat) + "\"");
        }
        const auto version = root.find("version");
        if (version == root.end()) {
            Refuse(1, "no \"version\"");
        }
        // An empty optional is unequal to any number, so "1" in quotes or 1.5 is refused here just
        // as 2 is.
        if (WholeNumber(*version) != kVersion) {
            Refuse(LineOf({"version"}),
                   "version " + Shown(*version) + " is not known here: this program reads version 1");
        }
        // Comes after the version check so that a file of another version is refused for its
        // version and not for a key that version may have added.
        for (const auto& [key, value] : root.items()) {
            if (key != "format" && key != "version" && key != "profiles") {
                Refuse(LineOf({key}), "unknown key " + ShownKey(key) + " (the file holds format, version, profiles)");
            }
        }
        const auto profiles = root.find("profiles");
        if (profiles == root.end()) {
            Refuse(1, "no \"profiles\"");
        }
        // Refusing an empty object means that a list returned from here holds at least one
        // profile.
        if (!profiles->is_object() || profiles->empty()) {
            Refuse(LineOf({"profiles"}),
                   "\"profiles\" must be an object of one or more profiles by name, {\"name\": {...}}");
        }
        std::vector<Profile> read;
        for (const auto& [name, value] : profiles->items()) {
            read.push_back(ReadProfile(name, value));
        }
        return read;
    }

private:
    // The order of the checks matters: name, object, unknown keys and missing keys come first, so
    // the value.at() calls further down find the required keys and cannot throw a JSON exception
    // for a missing one.
    Profile ReadProfile(const std::string& name, const Json& value) const {
        const int line = LineOf({"profiles", name});
        if (!IsName(name)) {
            Refuse(line, "the profile name " + ShownKey(name) +
                             " must be 1 to 40 letters, digits, '-', '_' or '.' (it is typed on command lines)");
        }
        const std::string of = " of profile \"" + name + "\"";
        if (!value.is_object()) {
            Refuse(line, "profile \"" + name + "\" must be an object of its keys, {\"baud\": 9600, ...}");
        }
        // A misspelt optional key such as "read_eror" would otherwise pass unnoticed. Running this
        // before the search for missing keys also means that "buad" is reported on its own line,
        // not as a missing "baud".
        for (const auto& [key, member] : value.items()) {
            if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
                Refuse(LineOf({"profiles", name, key}), "unknown key " + ShownKey(key) + of);
            }
        }
        for (const std::string_view key : kRequired) {
            if (!value.contains(std::string(key))) {
                Refuse(line, "profile \"" + name + "\" has no \"" + std::string(key) + "\"");
            }
        }
        auto at = [&](std::string_view key) { return LineOf({"profiles", name, std::string(key)}); };
        // Gives the start of a reason, such as "baud" of profile "x", with the key in quotes.
        auto quoted = [&](std::string_view key) {
            std::string text = "\"";
            text += key;
            text += '"';
            text += of;
            return text;
        };

        Profile profile;
        profile.name = name;
        if (const auto description = value.find("description"); description != value.end()) {
            if (!description->is_string() || description->get<std::string>().size() > kMaxDescriptionBytes) {
                Refuse(at("description"), quoted("description") + " must be a text of at most 300 bytes");
            }
            profile.description = description->get<std::string>();
        }

        const std::optional<int> baud = WholeNumber(value.at("baud"));
        if (!baud || std::find(kBaudRates.begin(), kBaudRates.end(), *baud) == kBaudRates.end()) {
            Refuse(at("baud"), quoted("baud") + " is " + Shown(value.at("baud")) +
                                   ": an instrument's line runs at 2400, 4800, 9600 or 19200 baud here");
        }
        profile.baud = *baud;

        const Json& ending = value.at("line_ending");
        // The parser has already resolved the escapes, so these are the real control characters;
        // Shown escapes them again for the reason.
        if (!ending.is_string() || (ending != "\r\n" && ending != "\n" && ending != "\r")) {
            Refuse(at("line_ending"),
                   quoted("line_ending") + " is " + Shown(ending) + ": it must be \"\\r\\n\", \"\\n\" or \"\\r\"");
        }
        profile.lineEnding = ending.get<std::string>();

        const std::optional<int> timeout = WholeNumber(value.at("timeout_ms"));
        if (!timeout || *timeout < kMinTimeoutMs || *timeout > kMaxTimeoutMs) {
            Refuse(at("timeout_ms"), quoted("timeout_ms") + " is " + Shown(value.at("timeout_ms")) +
                                         ": a whole number of milliseconds from 100 to 60000");
        }
        profile.timeoutMs = *timeout;

        // A command is sent as it stands: printable ASCII, the line ending added by the client.
        auto command = [&](std::string_view key, bool takesValue) {
            const Json& text = value.at(std::string(key));
            // is_string() must come first: get<std::string>() throws a JSON exception for a value
            // of another type.
            if (!text.is_string() || !IsPrintableText(text.get<std::string>()) ||
                text.get<std::string>().size() > kMaxCommandBytes) {
                Refuse(at(key), quoted(key) + " is " + Shown(text) +
                                    ": a command must be 1 to 64 printable ASCII characters in quotes");
            }
            auto written = text.get<std::string>();
            const auto first = written.find(kValue);
            // The second search starts one character after the first hit, so "SET {value},{value}"
            // is refused like a command with no {value} at all. Only one place is left for the
            // number to go.
            if (takesValue && (first == std::string::npos || written.find(kValue, first + 1) != std::string::npos)) {
                Refuse(at(key), quoted(key) + " is " + Shown(text) +
                                    ": it must hold {value} once, where the set point goes (\"SOUR:SPO {value}\")");
            }
            if (!takesValue && first != std::string::npos) {
                Refuse(at(key), quoted(key) + " is " + Shown(text) + ": only the set point's command takes {value}");
            }
            return written;
        };
        profile.identify = command("identify", false);
        profile.setSetpoint = command("set_setpoint", true);
        profile.readSetpoint = command("read_setpoint", false);
        profile.readTemperature = command("read_temperature", false);

        // An empty text stands for none, as leaving the key out does.
        auto optional = [&](std::string_view key) {
            // A value of the wrong type, such as 5, counts as present, so `command` refuses it
            // with a reason; treating it as absent would hide the mistake.
            const auto found = value.find(std::string(key));
            return found != value.end() && !(found->is_string() && found->get<std::string>().empty());
        };
        const bool stability = optional("read_stability");
        if (stability != optional("stable_reply")) {
            // The line shown is that of the key that is present, since its missing partner may
            // have none.
            Refuse(at(stability ? "read_stability" : "stable_reply"),
                   "\"read_stability\" and \"stable_reply\"" + of +
                       " go together: the command and the reply of it that means stable");
        }
        if (stability) {
            profile.readStability = command("read_stability", false);
            // The expected reply keeps the same rules as a command: printable, at most 64 bytes
            // and without {value}.
            profile.stableReply = command("stable_reply", false);
        }
        if (optional("read_error")) {
            profile.readError = command("read_error", false);
        }

        auto limit = [&](std::string_view key) {
            const Json& number = value.at(std::string(key));
            // Whole numbers and fractions are both taken, so 50 and 50.5 will do. The type is
            // tested first because get<double>() throws for a text.
            if (!number.is_number() || !std::isfinite(number.get<double>()) || number.get<double>() < kAbsoluteZeroC ||
                number.get<double>() > kHottestC) {
                Refuse(at(key), quoted(key) + " is " + Shown(number) + ": a temperature in °C from -273.15 to 3000");
            }
            return number.get<double>();
        };
        profile.minSetpointC = limit("min_setpoint_c");
        profile.maxSetpointC = limit("max_setpoint_c");
        // Equal limits are refused as well as reversed ones, so the range of set points has some
        // width.
        if (!(profile.minSetpointC < profile.maxSetpointC)) {
            Refuse(at("max_setpoint_c"), "\"max_setpoint_c\"" + of + " must be above \"min_setpoint_c\"");
        }

        const std::optional<int> decimals = WholeNumber(value.at("decimals"));
        // WholeNumber lets negative numbers through, so the lower bound needs its own test.
        if (!decimals || *decimals < 0 || *decimals > kMaxDecimals) {
            Refuse(at("decimals"), quoted("decimals") + " is " + Shown(value.at("decimals")) +
                                       ": the set point's decimals, a whole number from 0 to 6");
        }
        profile.decimals = *decimals;
        return profile;
    }

    std::string source_;
    // Only a reference: the map must outlive the reader. In ParseProfiles the outline that owns it
    // is declared first and so is destroyed last.
    const std::map<JsonKeyPath, int>& lines_;
};

}  // namespace

// `source` is used only in the reasons; nothing is opened here. Other failures than a refusal,
// such as running out of memory, reach the caller as they are.
std::vector<Profile> ParseProfiles(std::string_view text, const std::string& source) {
    const JsonOutline outline = OutlineJson(text, kMaxDepth);
    const Reader reader(source, outline.keyLines);
    // The fault cases need no break: Refuse throws, so control does not run on into the next case.
    switch (outline.fault) {
        case JsonOutline::Fault::None:
            break;
        case JsonOutline::Fault::NotJson:
            reader.Refuse(outline.line, "not valid JSON: " + ShownBytes(outline.text, 120));
        case JsonOutline::Fault::TooDeep:
            reader.Refuse(outline.line, "the values are nested deeper than " + std::to_string(kMaxDepth) +
                                            " levels: this is no profiles file");
        // The JSON parser accepts a repeated key without complaint, so the outline is the place
        // where it is caught.
        case JsonOutline::Fault::KeyTwice: {
            const std::string lines =
                ", on lines " + std::to_string(outline.firstLine) + " and " + std::to_string(outline.line);
            // A path of two keys under "profiles" is a profile's name, as in profiles, a. A key
            // inside a profile has a longer path and is shown joined by dots.
            if (outline.path.size() == 2 && outline.path.front() == "profiles") {
                reader.Refuse(outline.line,
                              "the profile name " + ShownKey(outline.path.back()) + " is given twice" + lines);
            }
            reader.Refuse(outline.line, ShownPath(outline.path) + " is given twice" + lines);
        }
        case JsonOutline::Fault::NumberTooLarge:
            reader.Refuse(outline.line,
                          "the number " + ShownBytes(outline.text, kQuotedBytes) + " is too large to be read");
    }
    // The outline has seen the whole text, so the tree is built without a fault.
    const Json root = Json::parse(text, nullptr, false);
    // Exceptions are switched off in the call above, so a failed parse arrives as a discarded
    // value and has to be asked for. No line is known at this point, hence the 0.
    if (root.is_discarded()) {
        reader.Refuse(0, "not valid JSON");
    }
    return reader.Read(root);
}

namespace {

// u8string() gives UTF-8 on every system, where string() on Windows would use the local code page.
// The bytes are copied because std::u8string does not convert to std::string.
std::string PathText(const std::filesystem::path& file) {
    const std::u8string text = file.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

// The text is parsed on the first call only, and the language makes that safe when threads call at
// once. If parsing throws, the next call tries again. Each caller gets a copy of its own to keep
// or change.
std::vector<Profile> BuiltInProfiles() {
    static const std::vector<Profile> profiles =
        ParseProfiles(BuiltInProfilesText(), "res/reference-profiles.json (built in)");
    return profiles;
}

std::vector<Profile> LoadProfiles(const std::filesystem::path& file) {
    const std::string source = PathText(file);
    // This lambda only throws; its return type is there so that "return refuse(...)" fits the
    // function.
    auto refuse = [&](const std::string& reason) -> std::vector<Profile> {
        throw ReferenceError(ErrorKind::Refused, source + ": " + reason);
    };
    std::error_code error;
    // The overload with an error_code reports a missing file through `error` instead of throwing
    // filesystem_error, so the user gets a reason in the usual form.
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        return refuse("cannot be read: " + error.message());
    }
    if (size > kMaxFileBytes) {
        return refuse("is too large for a profiles file (" + std::to_string(size) + " bytes)");
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit shows a file that grew since its size was read.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both eof and fail, which is the normal end here; fail
    // without eof is a real fault.
    if (!in.is_open() || in.bad() || (in.fail() && !in.eof())) {
        return refuse("cannot be read");
    }
    // Cuts the buffer to the bytes read; the NULs left over would otherwise reach the parser as
    // part of the file.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        return refuse("is too large for a profiles file (more than " + std::to_string(kMaxFileBytes) + " bytes)");
    }
    // Only a lack of memory is turned into a refusal here; the ReferenceErrors of ParseProfiles
    // already name the source and pass through unchanged.
    try {
        return ParseProfiles(text, source);
    } catch (const std::bad_alloc&) {
        return refuse("cannot be read: not enough memory");
    }
}

// The name must match exactly, upper and lower case included. The pointer leads into the caller's
// vector, so it is good only while that vector lives unchanged: taken from the temporary list of
// BuiltInProfiles(), it would dangle once the statement ends.
const Profile* FindProfile(const std::vector<Profile>& profiles, std::string_view name) {
    const auto found =
        std::find_if(profiles.begin(), profiles.end(), [&](const Profile& profile) { return profile.name == name; });
    return found == profiles.end() ? nullptr : &*found;
}

}  // namespace reference
