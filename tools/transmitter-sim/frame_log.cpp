/*
 * Builds the text of a log line and hands it to two receivers: the diagnostic trace first, without
 * a time stamp, then the sink with one. The public methods of the class all end in Line.
 */
#include "tools/transmitter-sim/frame_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "diag/trace.h"

namespace sim {

std::string FrameLog::Escaped(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal one cannot be mistaken for the start of an
        // escape: a tab shows as \x09, a backslash as \x5C.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4U];
            shown += kDigits[byte & 0x0FU];
        }
    }
    return shown;
}

void FrameLog::Line(std::string_view direction, std::string_view hex, std::string_view what) {
    // With the trace on, the device's side of each exchange stands beside the program's.
    diag::Trace("sim", "{} {}{}{}", direction, hex, hex.empty() ? "" : "  ", what);
    // An empty sink skips the formatting, but the trace above has already had the line.
    if (!sink_) {
        return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so the two parts belong together.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));

    std::string line = stamp;
    line += ' ';
    line += direction;
    if (!hex.empty()) {
        line += ' ';
        line += hex;
        line += ' ';
    }
    line += ' ';
    line += what;
    sink_(line);
}

}  // namespace sim
