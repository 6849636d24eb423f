#include "config/config_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/json_outline.h"
#include "platform/files/atomic_file.h"
#include "transmitter/protocol.h"
#include "transmitter/tables.h"

namespace {

// A configuration is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} * 1024;
// The format nests two levels (the file's object and "sensor"). The margin lets a wrong file be
// refused for what is wrong in it; no file nests deep enough to matter to a stack.
constexpr int kMaxDepth = 16;
// A value quoted in a reason is cut to this many characters: the reason goes into a message box.
constexpr std::size_t kQuotedChars = 40;

using Json = nlohmann::json;

// Narrow texts of our own are ASCII; other bytes show as '?'.
std::wstring Widen(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
    }
    return out;
}

// One character of UTF-8 at the start of `text`: its length in bytes, 0 when the bytes are not
// UTF-8 (also an overlong form, a surrogate or a value beyond U+10FFFF, as JSON readers refuse them).
std::size_t Utf8Length(std::string_view text, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5U) == 0x6  ? 2
                               : (lead >> 4U) == 0xE  ? 3
                               : (lead >> 3U) == 0x1E ? 4
                                                      : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    c = length == 1 ? lead : length == 2 ? lead & 0x1FU : length == 3 ? lead & 0x0FU : lead & 0x07U;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        c = (c << 6U) | (next & 0x3FU);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// UTF-8 (the system's words for an error, a text of the file) as a wide text; a byte that is not
// UTF-8 shows as U+FFFD.
std::wstring WidenUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = Utf8Length(text.substr(i), c);
        if (length == 0) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        i += length;
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10U)));
                out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FFU)));
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// A text of the file as a reason shows it: cut short when long (never inside a surrogate pair).
std::wstring Shown(std::string_view utf8) {
    std::wstring text = WidenUtf8(utf8);
    if (text.size() > kQuotedChars) {
        std::size_t cut = kQuotedChars;
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) {
            --cut;
        }
        text.resize(cut);
        text += L"...";
    }
    return text;
}

// A value of the file as JSON. Its depth is bounded before it gets here, so printing it is cheap.
std::wstring ShownJson(const Json& value) {
    return Shown(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::wstring ShownPath(const JsonKeyPath& path) {
    std::string joined;
    for (const std::string& key : path) {
        joined += (joined.empty() ? "" : ".") + key;
    }
    return Shown(joined);
}

ConfigRead Refuse(int line, std::wstring reason) {
    return ConfigRead{std::nullopt, line, std::move(reason)};
}

// A whole number that fits 64 bits; nothing for any other value (a fraction, 1e300, text).
std::optional<std::int64_t> Integer(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Whole in value, however it is written (-50, -50.0, -5e1) and however large.
bool IsWholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        return true;
    }
    if (!value.is_number_float()) {
        return false;
    }
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

std::wstring SensorList() {
    std::wstring names;
    for (std::string_view name : SENSOR_NAMES) {
        names += (names.empty() ? L"" : L", ") + Widen(name);
    }
    return names;
}

// The reasons of the checks, each in one place: a value of the tree and a number too large to be
// read get the same words.
std::wstring VersionReason(const std::wstring& shown) {
    return L"version " + shown + L" is not known here: this program reads version 1";
}
std::wstring SensorCodeReason(const std::wstring& shown) {
    return L"sensor code " + shown + L" is not one of the list (0 to " + std::to_wstring(SENSOR_NAMES.size() - 1) +
           L")";
}
// The link library's own words for a Zero or Span that it refuses.
std::wstring DegreesReason(std::string_view key, const std::wstring& shown) {
    return key == "zero" ? MakeDownloadFrame(0, shown, L"0").error : MakeDownloadFrame(0, L"0", shown).error;
}
std::wstring AlarmReason() {
    return MakeSetAlarmFrame(-1).error;
}

std::wstring NumberTooLargeReason(const JsonKeyPath& path, const std::string& number) {
    const std::wstring shown = Shown(number);
    if (path == JsonKeyPath{"version"}) {
        return VersionReason(shown);
    }
    if (path == JsonKeyPath{"sensor", "code"}) {
        return SensorCodeReason(shown);
    }
    if (path == JsonKeyPath{"zero"} || path == JsonKeyPath{"span"}) {
        return DegreesReason(path.front(), shown);
    }
    if (path == JsonKeyPath{"alarm_mA"}) {
        return AlarmReason();
    }
    if (path.empty()) {
        return L"the number " + shown + L" is too large to be read";
    }
    return L"\"" + ShownPath(path) + L"\" holds the number " + shown + L", too large to be read";
}

// What the loader would refuse in a configuration; empty when there is nothing.
std::wstring ConfigFault(const TransmitterConfig& config) {
    if (config.sensor >= SENSOR_NAMES.size() || !MakeDownloadFrame(config.sensor, L"0", L"0").ok()) {
        return SensorCodeReason(std::to_wstring(config.sensor));
    }
    if (config.alarm > 1) {
        return L"alarm code " + std::to_wstring(config.alarm) + L" is neither 3.9 mA (0) nor 20.8 mA (1)";
    }
    if (!IsUtf8(config.tag)) {
        return L"the tag is not UTF-8 text";
    }
    if (!config.time.empty() && !IsIsoTimeWithOffset(config.time)) {
        return L"the time \"" + Shown(config.time) + L"\" is no ISO 8601 time with its offset";
    }
    return {};
}

// The checks of a file that is JSON, nests little and names no key twice.
ConfigRead CheckConfig(const Json& root, const std::map<JsonKeyPath, int>& lines) {
    if (!root.is_object()) {
        return Refuse(1, L"the file holds no JSON object, so it is no configuration file");
    }
    auto lineOf = [&](const JsonKeyPath& path) {
        const auto it = lines.find(path);
        return it == lines.end() ? 0 : it->second;
    };

    const auto format = root.find("format");
    if (format == root.end()) {
        return Refuse(1, L"no \"format\": this is no veldrin-config file");
    }
    if (!format->is_string() || format->get<std::string>() != CONFIG_FORMAT) {
        return Refuse(lineOf({"format"}), L"the format is " + ShownJson(*format) + L", not \"veldrin-config\"");
    }
    const auto version = root.find("version");
    if (version == root.end()) {
        return Refuse(1, L"no \"version\"");
    }
    if (Integer(*version) != CONFIG_VERSION) {
        return Refuse(lineOf({"version"}), VersionReason(ShownJson(*version)));
    }
    static const std::vector<std::string> kKnown = {"format", "version",  "sensor", "zero",
                                                    "span",   "alarm_mA", "tag",    "time"};
    for (const auto& [key, value] : root.items()) {
        if (std::find(kKnown.begin(), kKnown.end(), key) == kKnown.end()) {
            return Refuse(lineOf({key}), L"unknown field \"" + Shown(key) + L"\"");
        }
    }
    for (const char* key : {"sensor", "zero", "span", "alarm_mA"}) {
        if (!root.contains(key)) {
            return Refuse(0, L"\"" + Widen(key) + L"\" is missing");
        }
    }

    // Sensor: by name, by code, or both when they agree.
    const Json& sensor = root.at("sensor");
    if (!sensor.is_object() || (!sensor.contains("name") && !sensor.contains("code"))) {
        return Refuse(lineOf({"sensor"}), L"the sensor must be given as {\"name\": \"Pt100\", \"code\": 8}");
    }
    for (const auto& [key, value] : sensor.items()) {
        if (key != "name" && key != "code") {
            return Refuse(lineOf({"sensor", key}), L"unknown field \"sensor." + Shown(key) + L"\"");
        }
    }
    int code = -1;
    if (const auto name = sensor.find("name"); name != sensor.end()) {
        for (std::size_t i = 0; i < SENSOR_NAMES.size() && name->is_string(); ++i) {
            if (name->get<std::string>() == SENSOR_NAMES[i]) {
                code = static_cast<int>(i);
            }
        }
        if (code < 0) {
            return Refuse(lineOf({"sensor", "name"}),
                          L"unknown sensor " + ShownJson(*name) + L"; the sensors are " + SensorList());
        }
    }
    if (const auto given = sensor.find("code"); given != sensor.end()) {
        // The link library decides which codes exist (a zero and span that always fit stand in).
        const std::optional<std::int64_t> number = Integer(*given);
        if (!number || *number < 0 || *number > 255 || !MakeDownloadFrame(static_cast<int>(*number), L"0", L"0").ok()) {
            return Refuse(lineOf({"sensor", "code"}), SensorCodeReason(ShownJson(*given)));
        }
        if (code >= 0 && code != *number) {
            return Refuse(lineOf({"sensor", "code"}), L"sensor code " + ShownJson(*given) + L" is not " +
                                                          Widen(SENSOR_NAMES[static_cast<std::size_t>(code)]) +
                                                          L" (code " + std::to_wstring(code) + L")");
        }
        code = static_cast<int>(*number);
    }

    // Zero and span: whole degrees, through the window's own check of the Download fields.
    for (const char* key : {"zero", "span"}) {
        if (!IsWholeNumber(root.at(key))) {
            return Refuse(lineOf({key}), Widen(key) + L" must be a whole number of \u2103, for example " +
                                             (std::string_view(key) == "zero" ? L"-50" : L"1300"));
        }
    }
    const CommandFrame download = MakeDownloadFrame(code, Widen(root.at("zero").dump()), Widen(root.at("span").dump()));
    if (!download.ok()) {
        return Refuse(lineOf({std::string_view(download.field) == "Zero" ? "zero" : "span"}), download.error);
    }

    // The alarm current: 3.9 or 20.8 mA, the two choices of the window.
    const Json& alarmValue = root.at("alarm_mA");
    int alarm = -1;
    if (alarmValue.is_number()) {
        // The same double as the literal when the file says 3.9, 3.90 or 39e-1.
        const double milliamps = alarmValue.get<double>();
        alarm = milliamps == 3.9 ? 0 : (milliamps == 20.8 ? 1 : -1);
    }
    const CommandFrame setAlarm = MakeSetAlarmFrame(alarm);
    if (!setAlarm.ok()) {
        return Refuse(lineOf({"alarm_mA"}), setAlarm.error);
    }

    TransmitterConfig config;
    config.sensor = download.frame.bytes[3];
    config.zero = ReadInt16LE(&download.frame.bytes[4]);
    config.span = ReadInt16LE(&download.frame.bytes[6]);
    config.alarm = setAlarm.frame.bytes[3];
    if (const auto tag = root.find("tag"); tag != root.end()) {
        if (!tag->is_string()) {
            return Refuse(lineOf({"tag"}), L"the tag must be a text in quotes");
        }
        config.tag = tag->get<std::string>();
    }
    if (const auto time = root.find("time"); time != root.end()) {
        if (!time->is_string() || !IsIsoTimeWithOffset(time->get<std::string>())) {
            return Refuse(lineOf({"time"}),
                          L"the time must be a local ISO 8601 time with its offset, for example "
                          L"\"2026-12-17T10:42:07.125+01:00\"");
        }
        config.time = time->get<std::string>();
    }
    return ConfigRead{config, 0, {}};
}

ConfigRead ParseText(std::string_view text) {
    const JsonOutline outline = OutlineJson(text, kMaxDepth);
    switch (outline.fault) {
        case JsonOutline::Fault::None:
            break;
        case JsonOutline::Fault::NotJson:
            return Refuse(outline.line, L"not valid JSON: " + Shown(outline.text));
        case JsonOutline::Fault::TooDeep:
            return Refuse(outline.line, L"the values are nested deeper than " + std::to_wstring(kMaxDepth) +
                                            L" levels: this is no configuration file");
        case JsonOutline::Fault::KeyTwice:
            return Refuse(outline.line, L"\"" + ShownPath(outline.path) + L"\" is given twice, on lines " +
                                            std::to_wstring(outline.firstLine) + L" and " +
                                            std::to_wstring(outline.line));
        case JsonOutline::Fault::NumberTooLarge:
            return Refuse(outline.line, NumberTooLargeReason(outline.path, outline.text));
    }
    // The outline has seen the whole text, so the tree is built without a fault.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        return Refuse(0, L"not valid JSON");
    }
    return CheckConfig(root, outline.keyLines);
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = Utf8Length(text.substr(i), c);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view AlarmMilliampText(std::uint8_t alarm) {
    return alarm == 1 ? "20.8" : "3.9";
}

bool IsIsoTimeWithOffset(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t count, int low, int high) {
        if (at + count > text.size()) {
            return false;
        }
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value >= low && value <= high;
    };
    auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    if (!(digits(0, 4, 0, 9999) && is(4, '-') && digits(5, 2, 1, 12) && is(7, '-') && digits(8, 2, 1, 31) &&
          is(10, 'T') && digits(11, 2, 0, 23) && is(13, ':') && digits(14, 2, 0, 59) && is(16, ':') &&
          digits(17, 2, 0, 60))) {
        return false;
    }
    std::size_t i = 19;
    if (is(i, '.')) {
        const std::size_t first = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        if (i == first) {
            return false;
        }
    }
    if (is(i, 'Z')) {
        return i + 1 == text.size();
    }
    return (is(i, '+') || is(i, '-')) && digits(i + 1, 2, 0, 23) && is(i + 3, ':') && digits(i + 4, 2, 0, 59) &&
           i + 6 == text.size();
}

ConfigRead ParseConfig(std::string_view text) {
    try {
        return ParseText(text);
    } catch (const std::bad_alloc&) {
        // The only exception left: the tree of a 64 KiB file is small, but memory can still run out.
        return Refuse(0, L"cannot be read: not enough memory");
    }
}

std::string FormatConfig(const TransmitterConfig& config) {
    nlohmann::ordered_json out;
    out["format"] = CONFIG_FORMAT;
    out["version"] = CONFIG_VERSION;
    // A code outside the list has no name; the code alone says what it is (and the loader refuses it).
    if (config.sensor < SENSOR_NAMES.size()) {
        out["sensor"]["name"] = SENSOR_NAMES[config.sensor];
    }
    out["sensor"]["code"] = config.sensor;
    out["zero"] = config.zero;
    out["span"] = config.span;
    out["alarm_mA"] = config.alarm == 1 ? 20.8 : 3.9;
    if (!config.tag.empty()) {
        out["tag"] = config.tag;
    }
    if (!config.time.empty()) {
        out["time"] = config.time;
    }
    // SaveConfigFile refuses a tag that is not UTF-8; here it is written with replacement characters.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::filesystem::path PathFromUtf8(std::string_view path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

ConfigRead LoadConfigFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        return Refuse(0, L"cannot be read: " + WidenUtf8(files::ErrorText(error)));
    }
    if (size > kMaxFileBytes) {
        return Refuse(0, L"is too large for a configuration file (" + std::to_wstring(size) + L" bytes)");
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit shows a file that grew since its size was read.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || (in.fail() && !in.eof())) {
        return Refuse(0, L"cannot be read");
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        return Refuse(
            0, L"is too large for a configuration file (more than " + std::to_wstring(kMaxFileBytes) + L" bytes)");
    }
    return ParseConfig(text);
}

bool SaveConfigFile(const std::filesystem::path& path, const TransmitterConfig& config, std::wstring& error) {
    // A file is written only if it will load: a backup that fails to load fails when it is needed.
    if (const std::wstring fault = ConfigFault(config); !fault.empty()) {
        error = L"not written: " + fault;
        return false;
    }
    const std::string text = FormatConfig(config);
    if (text.size() > kMaxFileBytes) {
        error = L"not written: the configuration takes " + std::to_wstring(text.size()) +
                L" bytes, more than a configuration file may hold (" + std::to_wstring(kMaxFileBytes) + L")";
        return false;
    }
    if (const ConfigRead back = ParseConfig(text); !back.ok() || !(*back.config == config)) {
        error = L"not written: it would not read back as it is" + (back.ok() ? L"" : L" (" + back.reason + L")");
        return false;
    }
    if (const std::error_code written = files::WriteFileAtomically(path, text)) {
        error = L"cannot be written: " + WidenUtf8(files::ErrorText(written));
        return false;
    }
    return true;
}

ConfigFromFields MakeConfigFromFields(int sensorIndex, std::wstring_view zero, std::wstring_view span,
                                      int alarmCurrent) {
    const CommandFrame download = MakeDownloadFrame(sensorIndex, zero, span);
    if (!download.ok()) {
        return {std::nullopt, download};
    }
    const CommandFrame setAlarm = MakeSetAlarmFrame(alarmCurrent);
    if (!setAlarm.ok()) {
        return {std::nullopt, setAlarm};
    }
    TransmitterConfig config;
    config.sensor = download.frame.bytes[3];
    config.zero = ReadInt16LE(&download.frame.bytes[4]);
    config.span = ReadInt16LE(&download.frame.bytes[6]);
    config.alarm = setAlarm.frame.bytes[3];
    return {config, {}};
}
