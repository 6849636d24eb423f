#include "diag/trace.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>

namespace diag {
namespace {

constexpr std::size_t kQueueLines = 8192;
constexpr std::size_t kOlderFiles = 1;

struct Writer {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
};

std::atomic<bool> g_on{false};
// Guards the writer against a line queued while the trace stops; held only to copy the pointer.
std::mutex g_mutex;
std::shared_ptr<Writer> g_writer;

thread_local std::string t_threadName;

std::shared_ptr<Writer> CurrentWriter() {
    std::lock_guard lock(g_mutex);
    return g_writer;
}

}  // namespace

bool TraceOn() noexcept {
    return g_on.load(std::memory_order_relaxed);
}

void SetThreadName(std::string_view name) {
    t_threadName = name;
}

bool StartTrace(const std::string& path, std::string_view program, std::size_t rotateBytes) {
    StopTrace();
    auto writer = std::make_shared<Writer>();
    try {
        // One writer thread; when the queue is full the oldest line gives way, so no caller waits.
        writer->pool = std::make_shared<spdlog::details::thread_pool>(kQueueLines, 1);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, rotateBytes, kOlderFiles);
        writer->logger = std::make_shared<spdlog::async_logger>(std::string(program), std::move(sink), writer->pool,
                                                                spdlog::async_overflow_policy::overrun_oldest);
    } catch (const spdlog::spdlog_ex& e) {
        std::fprintf(stderr, "%.*s: no trace: %s\n", static_cast<int>(program.size()), program.data(), e.what());
        return false;
    }
    // Wall clock with milliseconds, program and process, thread; the writer thread flushes every
    // line, so a program that is killed leaves a complete trace up to its last queued line.
    writer->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %n[%P] %t %v");
    writer->logger->flush_on(spdlog::level::trace);
    writer->logger->set_level(spdlog::level::trace);
    {
        std::lock_guard lock(g_mutex);
        g_writer = writer;
    }
    g_on.store(true, std::memory_order_relaxed);
    TraceLine("trace", fmt::format("started: {}", path));
    return true;
}

bool StartTraceFromEnvironment(std::string_view program) {
    // Read once at start-up, before any thread of ours runs.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* path = std::getenv(TRACE_VARIABLE);
    if (path == nullptr || *path == '\0') {
        return false;
    }
    return StartTrace(path, program);
}

void StopTrace() {
    std::shared_ptr<Writer> writer;
    {
        std::lock_guard lock(g_mutex);
        writer = std::move(g_writer);
    }
    g_on.store(false, std::memory_order_relaxed);
    if (writer == nullptr) {
        return;
    }
    const std::size_t dropped = writer->pool->overrun_counter();
    if (dropped > 0) {
        writer->logger->info("- trace: {} lines dropped while the writer was behind", dropped);
    }
    writer->logger->info("- trace: stopped");
    writer->logger->flush();
    // The last owner of the pool drains its queue and joins its thread.
}

void TraceLine(std::string_view what, std::string text) {
    const std::shared_ptr<Writer> writer = CurrentWriter();
    if (writer == nullptr) {
        return;
    }
    const std::string_view thread = t_threadName.empty() ? std::string_view("-") : std::string_view(t_threadName);
    writer->logger->info("{} {}: {}", thread, what, text);
}

std::string Utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A code unit, not a small number: the check takes wchar_t for a signed char.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        std::uint32_t c = static_cast<std::make_unsigned_t<wchar_t>>(text[i]);
        // UTF-16 (Windows): a surrogate pair is one character outside the basic plane; a lone
        // surrogate is none.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // NOLINTNEXTLINE(bugprone-signed-char-misuse)
            const std::uint32_t low = static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace diag
