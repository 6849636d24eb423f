// The answers of a scripted check (`veldrin-cli check --readings FILE`): what a technician would type,
// written down before the check, in a small versioned JSON file.
//
//   {
//     "format": "veldrin-readings",
//     "version": 1,
//     "as_found": ["setpoint", 25.02, "skip"],   one answer a point, in the order the points run:
//                                                 the reference's temperature in °C, "setpoint" when
//                                                 the reference is at the point's set point, "skip"
//     "correction": "if-failed",                  "send" whenever the check offers one, "if-failed"
//                                                 only when an as-found point failed, "decline"
//     "as_left": ["setpoint", 25.01, "setpoint"], the same, after a correction (not with "decline")
//     "loop": [4.002, 8.001, "skip", 16.0, 20.003],  with --loop: what the meter (mA) or the
//                                                 control system (°C) shows at each loop point
//     "alarm": "raised"                           with the alarm step: "raised", "not-raised", "skip"
//   }
//
// The file is checked whole against the plan's shape before anything is sent: a count that does not
// match, an answer that is no number or word, a key that is not known or given twice is refused with
// its line. In a check against a dry block (--block) the block gives every point's reference: the file
// holds no as_found or as_left, and "correction" may be left out ("if-failed").
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr std::string_view READINGS_FORMAT = "veldrin-readings";
inline constexpr int READINGS_VERSION = 1;

struct PointAnswer {
    enum class Kind { SetPoint, Reference, Skip };
    Kind kind = Kind::SetPoint;
    double referenceC = 0.0;  // for Reference
};

enum class CorrectionAnswer { Send, IfFailed, Decline };

struct LoopAnswer {
    bool skip = false;
    double shown = 0.0;
};

enum class AlarmAnswer { Raised, NotRaised, Skip };

struct ScriptedReadings {
    std::vector<PointAnswer> asFound;
    CorrectionAnswer correction = CorrectionAnswer::Decline;
    std::vector<PointAnswer> asLeft;
    std::vector<LoopAnswer> loop;
    std::optional<AlarmAnswer> alarm;
};

// What the plan asks for, as far as it is known before the range is read.
struct ReadingsShape {
    std::size_t points = 0;
    std::size_t loopPoints = 0;
    bool alarm = false;
    bool referencesFromBlock = false;
};

struct ReadingsRead {
    std::optional<ScriptedReadings> readings;
    int line = 0;        // where the fault is (1-based); 0 when it is not on one line
    std::string reason;  // empty when the file was taken
};

ReadingsRead ParseReadings(std::string_view text, const ReadingsShape& shape);
ReadingsRead LoadReadingsFile(const std::filesystem::path& path, const ReadingsShape& shape);

}  // namespace cli
