#include "config/config_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/files/atomic_file.h"
#include "transmitter/protocol.h"
#include "transmitter/tables.h"

namespace {

// A configuration is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} * 1024;

using Json = nlohmann::json;

// Narrow texts of our own are ASCII; other bytes (from the file) show as '?'.
std::wstring Widen(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
    }
    return out;
}

ConfigRead Refuse(int line, std::wstring reason) {
    return ConfigRead{std::nullopt, line, std::move(reason)};
}

// The line of every key of the (valid) JSON text, nested keys as "sensor.name"; the first one wins.
std::map<std::string, int> KeyLines(std::string_view text) {
    std::map<std::string, int> lines;
    std::vector<std::string> containers;  // the key whose value each open container is
    std::string lastKey;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            std::string s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                s.push_back(text[i]);
            }
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
                ++j;
            }
            if (j < text.size() && text[j] == ':') {
                std::string full;
                for (std::size_t k = 1; k < containers.size(); ++k) {
                    full += containers[k] + ".";
                }
                lines.emplace(full + s, line);
                lastKey = s;
            }
        } else if (c == '{' || c == '[') {
            containers.push_back(lastKey);
            lastKey.clear();
        } else if ((c == '}' || c == ']') && !containers.empty()) {
            containers.pop_back();
        }
    }
    return lines;
}

int LineAtByte(std::string_view text, std::size_t byte) {
    int line = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

// nlohmann's message without its prefixes: "syntax error while parsing value - ...".
std::string ParseErrorText(const Json::parse_error& e) {
    std::string what = e.what();
    if (const auto at = what.find(": "); at != std::string::npos && what.find("parse error") < at) {
        what.erase(0, at + 2);
    }
    if (const auto end = what.find("] "); what.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
        what.erase(0, end + 2);
    }
    return what;
}

bool IsWholeNumber(const Json& value) {
    return value.is_number_integer() ||
           (value.is_number_float() &&
            value.get<double>() == static_cast<double>(static_cast<long long>(value.get<double>())));
}

std::wstring SensorList() {
    std::wstring names;
    for (std::string_view name : SENSOR_NAMES) {
        names += (names.empty() ? L"" : L", ") + Widen(name);
    }
    return names;
}

// UTF-8 (the system's words for an error) as a wide text; a byte that is not UTF-8 shows as U+FFFD.
std::wstring WidenUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1FU : length == 3 ? lead & 0x0FU : lead & 0x07U;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0U) == 0x80U;
            c = (c << 6U) | (next & 0x3FU);
        }
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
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

}  // namespace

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
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        return Refuse(LineAtByte(text, e.byte == 0 ? 0 : e.byte - 1), L"not valid JSON: " + Widen(ParseErrorText(e)));
    }
    if (!root.is_object()) {
        return Refuse(1, L"the file holds no JSON object, so it is no configuration file");
    }
    const std::map<std::string, int> lines = KeyLines(text);
    auto lineOf = [&](const std::string& key) {
        const auto it = lines.find(key);
        return it == lines.end() ? 0 : it->second;
    };

    const auto format = root.find("format");
    if (format == root.end()) {
        return Refuse(1, L"no \"format\": this is no veldrin-config file");
    }
    if (!format->is_string() || format->get<std::string>() != CONFIG_FORMAT) {
        return Refuse(lineOf("format"), L"the format is " + Widen(format->dump()) + L", not \"veldrin-config\"");
    }
    const auto version = root.find("version");
    if (version == root.end()) {
        return Refuse(1, L"no \"version\"");
    }
    if (!version->is_number_integer() || version->get<long long>() != CONFIG_VERSION) {
        return Refuse(lineOf("version"),
                      L"version " + Widen(version->dump()) + L" is not known here: this program reads version 1");
    }
    static const std::vector<std::string> kKnown = {"format", "version",  "sensor", "zero",
                                                    "span",   "alarm_mA", "tag",    "time"};
    for (const auto& [key, value] : root.items()) {
        if (std::find(kKnown.begin(), kKnown.end(), key) == kKnown.end()) {
            return Refuse(lineOf(key), L"unknown field \"" + Widen(key) + L"\"");
        }
    }
    for (const char* key : {"sensor", "zero", "span", "alarm_mA"}) {
        if (!root.contains(key)) {
            return Refuse(0, L"\"" + Widen(key) + L"\" is missing");
        }
    }

    // Sensor: by name, by code, or both when they agree.
    const Json& sensor = root["sensor"];
    if (!sensor.is_object() || (!sensor.contains("name") && !sensor.contains("code"))) {
        return Refuse(lineOf("sensor"), L"the sensor must be given as {\"name\": \"Pt100\", \"code\": 8}");
    }
    for (const auto& [key, value] : sensor.items()) {
        if (key != "name" && key != "code") {
            return Refuse(lineOf("sensor." + key), L"unknown field \"sensor." + Widen(key) + L"\"");
        }
    }
    int code = -1;
    if (sensor.contains("name")) {
        const Json& name = sensor["name"];
        for (std::size_t i = 0; i < SENSOR_NAMES.size() && name.is_string(); ++i) {
            if (name.get<std::string>() == SENSOR_NAMES[i]) {
                code = static_cast<int>(i);
            }
        }
        if (code < 0) {
            return Refuse(lineOf("sensor.name"),
                          L"unknown sensor " + Widen(name.dump()) + L"; the sensors are " + SensorList());
        }
    }
    if (sensor.contains("code")) {
        const Json& given = sensor["code"];
        // The link library decides which codes exist (a zero and span that always fit stand in).
        const bool known = given.is_number_integer() && given.get<long long>() >= 0 && given.get<long long>() <= 255 &&
                           MakeDownloadFrame(static_cast<int>(given.get<long long>()), L"0", L"0").ok();
        if (!known) {
            return Refuse(lineOf("sensor.code"), L"sensor code " + Widen(given.dump()) +
                                                     L" is not one of the list (0 to " +
                                                     std::to_wstring(SENSOR_NAMES.size() - 1) + L")");
        }
        if (code >= 0 && code != given.get<int>()) {
            return Refuse(lineOf("sensor.code"), L"sensor code " + Widen(given.dump()) + L" is not " +
                                                     Widen(sensor["name"].get<std::string>()) + L" (code " +
                                                     std::to_wstring(code) + L")");
        }
        code = given.get<int>();
    }

    // Zero and span: whole degrees, through the window's own check of the Download fields.
    for (const char* key : {"zero", "span"}) {
        if (!IsWholeNumber(root[key])) {
            return Refuse(lineOf(key), Widen(key) + L" must be a whole number of \u2103, for example " +
                                           (std::string_view(key) == "zero" ? L"-50" : L"1300"));
        }
    }
    const CommandFrame download = MakeDownloadFrame(code, Widen(root["zero"].dump()), Widen(root["span"].dump()));
    if (!download.ok()) {
        return Refuse(lineOf(std::string_view(download.field) == "Zero" ? "zero" : "span"), download.error);
    }

    // The alarm current: 3.9 or 20.8 mA, the two choices of the window.
    const Json& alarmValue = root["alarm_mA"];
    int alarm = -1;
    if (alarmValue.is_number()) {
        // The same double as the literal when the file says 3.9, 3.90 or 39e-1.
        const double milliamps = alarmValue.get<double>();
        alarm = milliamps == 3.9 ? 0 : (milliamps == 20.8 ? 1 : -1);
    }
    const CommandFrame setAlarm = MakeSetAlarmFrame(alarm);
    if (!setAlarm.ok()) {
        return Refuse(lineOf("alarm_mA"), setAlarm.error);
    }

    TransmitterConfig config;
    config.sensor = download.frame.bytes[3];
    config.zero = ReadInt16LE(&download.frame.bytes[4]);
    config.span = ReadInt16LE(&download.frame.bytes[6]);
    config.alarm = setAlarm.frame.bytes[3];
    if (const auto tag = root.find("tag"); tag != root.end()) {
        if (!tag->is_string()) {
            return Refuse(lineOf("tag"), L"the tag must be a text in quotes");
        }
        config.tag = tag->get<std::string>();
    }
    if (const auto time = root.find("time"); time != root.end()) {
        if (!time->is_string() || !IsIsoTimeWithOffset(time->get<std::string>())) {
            return Refuse(lineOf("time"),
                          L"the time must be a local ISO 8601 time with its offset, for example "
                          L"\"2026-12-17T10:42:07.125+01:00\"");
        }
        config.time = time->get<std::string>();
    }
    return ConfigRead{config, 0, {}};
}

std::string FormatConfig(const TransmitterConfig& config) {
    nlohmann::ordered_json out;
    out["format"] = CONFIG_FORMAT;
    out["version"] = CONFIG_VERSION;
    out["sensor"]["name"] = config.sensor < SENSOR_NAMES.size() ? SENSOR_NAMES[config.sensor] : "";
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
    // A tag that is not valid UTF-8 is written with replacement characters rather than refused.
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
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        return Refuse(0, L"cannot be read");
    }
    return ParseConfig(text.str());
}

bool SaveConfigFile(const std::filesystem::path& path, const TransmitterConfig& config, std::wstring& error) {
    if (const std::error_code written = files::WriteFileAtomically(path, FormatConfig(config))) {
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
