// The diagnostic trace: when the environment names a file in VELDRIN_TRACE, the programs write one
// timestamped line per event there (port results, frames, batches and what became of them, refused
// input, thread life), so a technician can send it with a bug report.
//
// Off by default, and then every trace point costs one test of an atomic flag. When on, lines go
// through a bounded queue to a writer thread: a caller never waits for the disk, and when the queue
// is full the oldest lines give way (the trace says how many at its end). The file is rotated at
// 10 MiB, keeping one older file beside it. Numbers are written with '.' whatever the locale.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace diag {

// The environment variable that turns the trace on.
inline constexpr const char* TRACE_VARIABLE = "VELDRIN_TRACE";

// Turns the trace on when VELDRIN_TRACE names a file; `program` starts every line. Returns true when
// the trace runs. A file that cannot be opened leaves the trace off and says so on stderr.
bool StartTraceFromEnvironment(std::string_view program);
// The size at which the trace file is rotated.
inline constexpr std::size_t TRACE_ROTATE_BYTES = std::size_t{10} * 1024 * 1024;

// Turns the trace on into `path` (appended); false when it cannot be opened.
bool StartTrace(const std::string& path, std::string_view program, std::size_t rotateBytes = TRACE_ROTATE_BYTES);
// Writes what is queued, closes the file and turns the trace off. Safe to call when it is off.
void StopTrace();

// True while the trace runs.
bool TraceOn() noexcept;

// The name the calling thread's lines carry ("window", "parser", "watch", ...).
void SetThreadName(std::string_view name);

// Queues one line; `what` names the subject (port, frame, parser, input, thread, dialog, sim).
void TraceLine(std::string_view what, std::string text);

template <class... Args>
void Trace(std::string_view what, fmt::format_string<Args...> format, Args&&... args) {
    if (TraceOn()) {
        TraceLine(what, fmt::format(format, std::forward<Args>(args)...));
    }
}

// Bytes as the trace shows them: "AA 04 08 AA". Cheap to make; formatted only when a line is written.
struct HexBytes {
    std::span<const std::uint8_t> bytes;
};

// A wide text of the window, as UTF-8.
std::string Utf8(std::wstring_view text);

}  // namespace diag

template <>
struct fmt::formatter<diag::HexBytes> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const diag::HexBytes& hex, Context& ctx) const {
        auto out = ctx.out();
        bool first = true;
        for (std::uint8_t b : hex.bytes) {
            if (!first) {
                *out++ = ' ';
            }
            first = false;
            constexpr char digits[] = "0123456789ABCDEF";
            *out++ = digits[b >> 4];
            *out++ = digits[b & 0x0F];
        }
        return out;
    }
};
