// Configuration files: the transmitter's settings (sensor, zero, span, alarm current) in a small,
// versioned JSON format that the window and the command-line tool both read and write.
//
//   {
//     "format": "veldrin-config",
//     "version": 1,
//     "sensor": { "name": "Pt100", "code": 8 },
//     "zero": -50,
//     "span": 1300,
//     "alarm_mA": 3.9,
//     "tag": "TT-101 boiler inlet",
//     "time": "2026-12-17T10:42:07.125+01:00"
//   }
//
// Zero and span are whole °C, the alarm current 3.9 or 20.8 mA. "tag" (free text) and "time" (when
// the settings were read, local time with its offset from UTC) are optional; the sensor may be given
// by name, by code or both, and then they must agree. A file is checked whole before anything is
// taken from it: its values go through the same checks as the window's fields, so a file never holds
// what the window would refuse. A refusal names the line and the reason; no file, however made,
// ends the program (no exception leaves the loader, and a file cannot nest deep enough to matter).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "transmitter/command_input.h"

inline constexpr std::string_view CONFIG_FORMAT = "veldrin-config";
inline constexpr int CONFIG_VERSION = 1;

struct TransmitterConfig {
    std::uint8_t sensor = 0;  // sensor code, the position in the window's sensor list
    std::int16_t zero = 0;    // °C
    std::int16_t span = 0;    // °C
    std::uint8_t alarm = 0;   // 0 = 3.9 mA, 1 = 20.8 mA
    std::string tag;          // UTF-8, may be empty
    std::string time;         // ISO 8601 with offset, may be empty

    bool operator==(const TransmitterConfig&) const = default;
};

struct ConfigRead {
    std::optional<TransmitterConfig> config;
    int line = 0;         // where the fault is (1-based); 0 when it is not on one line
    std::wstring reason;  // empty when the file was taken

    [[nodiscard]] bool ok() const { return config.has_value(); }
};

// Reads the text of a configuration file.
ConfigRead ParseConfig(std::string_view text);
// The text of a configuration file (UTF-8, two-space indent, ending with a line end).
std::string FormatConfig(const TransmitterConfig& config);

// Reads a file; a file that cannot be read is refused like a bad one, with line 0.
ConfigRead LoadConfigFile(const std::filesystem::path& path);
// Writes a file whole: a temporary file beside it, flushed to the disk, then put in its place, so an
// interrupted save leaves the old file as it was. A configuration that would not load back the same
// (a sensor code or alarm code outside the lists, a tag that is not UTF-8, a time that is not ISO
// 8601 with its offset, more than 64 KiB) is refused and nothing is written. False and the reason
// (the field, or the system's words) when it fails.
bool SaveConfigFile(const std::filesystem::path& path, const TransmitterConfig& config, std::wstring& error);

// True when the text is UTF-8 (what a tag must be to be written).
bool IsUtf8(std::string_view text);

// A path given in UTF-8 (an argument, a text of the program).
std::filesystem::path PathFromUtf8(std::string_view path);

// The window's fields as a configuration, through the same checks as Download and Set AlarmCur:
// the sensor list's selection, the Zero and Span texts, the alarm radio (0, 1, -1 for none). On a
// refusal `config` is empty and `refusal` tells which field and why.
struct ConfigFromFields {
    std::optional<TransmitterConfig> config;
    CommandFrame refusal;
};
ConfigFromFields MakeConfigFromFields(int sensorIndex, std::wstring_view zero, std::wstring_view span,
                                      int alarmCurrent);

// "3.9" or "20.8" for the alarm codes.
std::string_view AlarmMilliampText(std::uint8_t alarm);

// True for "2026-12-17T10:42:07+01:00", with or without a fraction of a second, "Z" for UTC allowed.
bool IsIsoTimeWithOffset(std::string_view text);
