// What the tool prints: result lines on standard output, errors and notes on standard error; plain
// text, or with --json one JSON object per line on either stream.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace cli {

using Json = nlohmann::ordered_json;

// One result line: `plain`, or with --json the object. A reader that went away, or an output that
// cannot be written, becomes a request to end (the loop test still releases the current first).
void PrintResult(bool json, const std::string& plain, const Json& object);
// One line as it is (the caller made it plain or JSON).
void PrintLine(bool json, const std::string& line);

// "veldrin-cli: MESSAGE", or {"error": MESSAGE, "exit": CODE}.
void ReportError(bool json, const std::string& message, int exitCode);
// "veldrin-cli: note: MESSAGE", or {"note": MESSAGE}: something a script may want to know that is no
// failure.
void ReportNote(bool json, const std::string& message);

// The JSON text of an object on one line; invalid UTF-8 in a text becomes U+FFFD.
std::string JsonLine(const Json& object);

}  // namespace cli
