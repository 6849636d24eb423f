// The dialects of reference instruments (dry blocks, baths, furnaces): how each is reached and what
// it is asked, as data. The profiles that come with the program are res/reference-profiles.json,
// compiled in; a file of the same form adds others:
//
//   {
//     "format": "veldrin-reference-profiles",
//     "version": 1,
//     "profiles": {
//       "scpi-dry-block": {
//         "description": "...", "baud": 9600, "line_ending": "\r\n", "timeout_ms": 1000,
//         "identify": "*IDN?", "set_setpoint": "SOUR:SPO {value}", "read_setpoint": "SOUR:SPO?",
//         "read_temperature": "SOUR:SENS:DATA?", "read_stability": "SOUR:STAB:TEST?", "stable_reply": "1",
//         "read_error": "SYST:ERR?", "min_setpoint_c": -30, "max_setpoint_c": 660, "decimals": 2
//       }
//     }
//   }
//
// A profile's name is its key. "description", "read_stability" with "stable_reply", and "read_error"
// may be left out (none); every other key is required.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Profile {
    std::string name;  // "scpi-dry-block" is the default profile
    std::string description;
    int baud = 9600;                  // 2400..19200
    std::string lineEnding = "\r\n";  // sent after each command; a reply ends with LF (a CR before it is dropped)
    int timeoutMs = 1000;             // how long a reply may take
    std::string identify = "*IDN?";
    std::string setSetpoint = "SOUR:SPO {value}";  // {value} is the set point in °C, '.' decimal
    std::string readSetpoint = "SOUR:SPO?";
    std::string readTemperature = "SOUR:SENS:DATA?";
    std::string readStability;    // empty: the instrument reports no stability flag
    std::string stableReply;      // the reply of readStability that means stable (e.g. "1")
    std::string readError;        // e.g. "SYST:ERR?" ("0,..." means no error); empty: none
    double minSetpointC = -30.0;  // the instrument's limits
    double maxSetpointC = 660.0;
    int decimals = 2;  // of the set point sent
};

// The profiles that come with the program (data: a JSON file under res/, compiled in at build time).
std::vector<Profile> BuiltInProfiles();
// More profiles from a JSON file of the same form; a bad file gives ReferenceError (Refused) naming line and reason.
std::vector<Profile> LoadProfiles(const std::filesystem::path& file);
const Profile* FindProfile(const std::vector<Profile>& profiles, std::string_view name);

}  // namespace reference
