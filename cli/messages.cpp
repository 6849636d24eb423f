#include "cli/messages.h"

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/stop_request.h"

namespace cli {

std::string JsonLine(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void PrintLine(bool json, const std::string& line) {
    std::string reason;
    switch (WriteText(Stream::Out, line + "\n", reason)) {
        case WriteResult::Written:
            break;
        case WriteResult::Closed:
            RequestStop(EXIT_OUTPUT_CLOSED);
            break;
        case WriteResult::Failed:
            // Said once: the first failure ends the command, later lines are not tried for it.
            if (RequestStop(EXIT_FILE)) {
                ReportError(json, "standard output cannot be written: " + reason, EXIT_FILE);
            }
            break;
    }
}

void PrintResult(bool json, const std::string& plain, const Json& object) {
    PrintLine(json, json ? JsonLine(object) : plain);
}

void ReportError(bool json, const std::string& message, int exitCode) {
    const std::string line = json ? JsonLine(Json{{"error", message}, {"exit", exitCode}}) : "veldrin-cli: " + message;
    std::string reason;
    // Standard error that cannot be written has nobody to tell; the exit code still says it.
    WriteText(Stream::Err, line + "\n", reason);
}

void ReportNote(bool json, const std::string& message) {
    const std::string line = json ? JsonLine(Json{{"note", message}}) : "veldrin-cli: note: " + message;
    std::string reason;
    WriteText(Stream::Err, line + "\n", reason);
}

}  // namespace cli
