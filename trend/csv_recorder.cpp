#include "trend/csv_recorder.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// Readings taken from the store per pass of the writer.
constexpr std::size_t kBatch = 256;

std::error_code LastSystemError() {
    return errno != 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
}

// The start of a record of ours: the header, then its line end ("\r\n" too, from an editor on
// Windows) or the end of the file.
bool IsRecordHeader(std::string_view first) {
    const std::string_view header = std::string_view(CSV_HEADER).substr(0, std::string_view(CSV_HEADER).size() - 1);
    if (!first.starts_with(header)) {
        return false;
    }
    const std::string_view rest = first.substr(header.size());
    return rest.empty() || rest.front() == '\n' || rest == "\r" || rest.starts_with("\r\n");
}

}  // namespace

std::string DescribeFailure(const RecordingFailure& failure) {
    const std::u8string name = failure.path.u8string();
    std::string file = name.empty() ? std::string("the file") : std::string(name.begin(), name.end());
    const std::string reason = failure.error ? fmt::format(" ({})", failure.error.message()) : std::string();
    switch (failure.kind) {
        case RecordingFailure::Kind::Open:
            return fmt::format("{} cannot be written{}. Nothing is recorded.", file, reason);
        case RecordingFailure::Kind::NotARecord:
            return fmt::format(
                "{} is not a PV record (its first line is not \"time,pv_c\"), so it is left as it was. "
                "Nothing is recorded: choose another file.",
                file);
        case RecordingFailure::Kind::Write:
            return fmt::format("Writing to {} failed{}. Recording stopped after {} readings.", file, reason,
                               failure.linesWritten);
        case RecordingFailure::Kind::Removed:
            return fmt::format("{} was removed or moved{}. Recording stopped after {} readings.", file, reason,
                               failure.linesWritten);
        case RecordingFailure::Kind::FellBehind:
            return fmt::format(
                "Writing to {} fell too far behind and readings were lost. Recording stopped after "
                "{} readings.",
                file, failure.linesWritten);
    }
    return file;
}

void AppendCsvLine(std::string& out, const PvReading& reading, int utcOffsetMinutes) {
    AppendIsoTime(out, ToLocalTime(reading.timeMs, utcOffsetMinutes));
    out += ',';
    // Two decimals as the window shows the PV, through to_chars: '.' whatever the locale. Huge values
    // stay in fixed form here (a long number is still a number to a spreadsheet); non-finite ones
    // come out as nan, inf and -inf.
    std::array<char, 64> text{};
    const auto [end, error] =
        std::to_chars(text.begin(), text.end(), static_cast<double>(reading.pv), std::chars_format::fixed, 2);
    out.append(text.begin(), error == std::errc{} ? end : text.begin());
    out += '\n';
}

std::string FormatCsvLine(const PvReading& reading, int utcOffsetMinutes) {
    std::string line;
    AppendCsvLine(line, reading, utcOffsetMinutes);
    return line;
}

CCsvRecorder::CCsvRecorder(CReadingsStore& store, UtcOffsetFunction utcOffset)
    : m_store(store), m_utcOffset(std::move(utcOffset)) {}

CCsvRecorder::~CCsvRecorder() {
    Stop();
}

std::optional<RecordingFailure> CCsvRecorder::Start(const std::filesystem::path& path, RecordFile how,
                                                    FailureHandler onFailure) {
    Stop();
    std::error_code absoluteError;
    // The removal check after each line must look at this file even if the working folder changes.
    std::filesystem::path full = std::filesystem::absolute(path, absoluteError);
    m_path = absoluteError ? path : full;
    {
        std::lock_guard lock(m_failureMutex);
        m_failure.reset();
    }
    std::optional<RecordingFailure> failure;
    if (how == RecordFile::Replace) {
        errno = 0;
        m_file.open(m_path, std::ios::out | std::ios::binary | std::ios::trunc);
        m_lead = CSV_HEADER;
        if (!m_file.is_open()) {
            failure = RecordingFailure{RecordingFailure::Kind::Open, m_path, LastSystemError(), 0};
        }
    } else {
        failure = OpenForAppending();
    }
    if (failure.has_value()) {
        std::lock_guard lock(m_failureMutex);
        m_failure = failure;
        return failure;
    }
    m_onFailure = std::move(onFailure);
    m_nLines = 0;
    m_bStop = false;
    m_bRecording = true;
    m_writer = std::thread(&CCsvRecorder::WriterLoop, this, m_store.Count());
    return std::nullopt;
}

std::optional<RecordingFailure> CCsvRecorder::OpenForAppending() {
    const auto refuse = [this](RecordingFailure::Kind kind, std::error_code error) {
        m_file.close();
        return RecordingFailure{kind, m_path, error, 0};
    };
    // One handle for looking and writing ("a+"): created when missing, read from the start, and
    // every write goes to the end.
    errno = 0;
    m_file.open(m_path, std::ios::in | std::ios::app | std::ios::binary);
    if (!m_file.is_open()) {
        return refuse(RecordingFailure::Kind::Open, LastSystemError());
    }
    std::array<char, 11> head{};  // room for "time,pv_c\r\n"
    errno = 0;
    m_file.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::string_view first(head.data(), static_cast<std::size_t>(m_file.gcount()));
    if (m_file.bad()) {
        return refuse(RecordingFailure::Kind::Open, LastSystemError());
    }
    m_file.clear();
    if (first.empty()) {
        m_lead = CSV_HEADER;  // new, or empty: nothing to keep
    } else if (!IsRecordHeader(first)) {
        return refuse(RecordingFailure::Kind::NotARecord, {});
    } else {
        // A record cut off in its last line (a crash, an editor) gets its line end first, so that
        // the first new line is a line of its own.
        char last = '\n';
        errno = 0;
        m_file.seekg(-1, std::ios::end);
        if (!m_file.get(last)) {
            return refuse(RecordingFailure::Kind::Open, LastSystemError());
        }
        m_lead = last == '\n' ? "" : "\n";
    }
    m_file.seekp(0, std::ios::end);
    return std::nullopt;
}

void CCsvRecorder::Stop() {
    if (!m_writer.joinable()) {
        return;
    }
    m_nStopAt = m_store.Count();
    m_bStop = true;
    m_store.WakeWaiters();
    m_writer.join();
    m_file.close();
    m_bRecording = false;
    m_onFailure = nullptr;
}

std::optional<RecordingFailure> CCsvRecorder::LastFailure() const {
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

void CCsvRecorder::WriterLoop(std::uint64_t next) {
    if (!m_lead.empty() && !WriteText(m_lead)) {
        return;
    }
    std::array<PvReading, kBatch> batch{};
    std::string text;
    text.reserve(kBatch * 40);
    for (;;) {
        const std::uint64_t available = m_store.WaitForReadings(next, m_bStop);
        const bool stopping = m_bStop.load();
        // Stopping: every reading added before Stop was called, and no more.
        const std::uint64_t end = stopping ? m_nStopAt.load() : available;
        while (next < end) {
            const CopiedReadings copied = m_store.CopySince(next, batch);
            if (copied.first > next) {
                Fail(RecordingFailure::Kind::FellBehind, {});
                return;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(copied.count, end - next));
            if (n == 0) {
                break;
            }
            // Looked for before writing, so that no line goes into a file that is gone.
            if (!StillThere()) {
                return;
            }
            // Each line goes to the system on its own, so that a killed program loses at most one.
            for (std::size_t i = 0; i < n; ++i) {
                text.clear();
                const PvReading& r = batch[i];
                AppendCsvLine(text, r, m_utcOffset(r.timeMs));
                if (!WriteText(text)) {
                    return;
                }
                m_nLines.fetch_add(1);
            }
            next += n;
        }
        if (stopping) {
            // A file removed since the last line is still worth a word.
            StillThere();
            return;
        }
    }
}

bool CCsvRecorder::WriteText(const std::string& text) {
    errno = 0;
    m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
    m_file.flush();
    if (!m_file.good()) {
        Fail(RecordingFailure::Kind::Write, LastSystemError());
        return false;
    }
    return true;
}

bool CCsvRecorder::StillThere() {
    std::error_code error;
    if (std::filesystem::exists(m_path, error)) {
        return true;
    }
    Fail(RecordingFailure::Kind::Removed, error);
    return false;
}

void CCsvRecorder::Fail(RecordingFailure::Kind kind, std::error_code error) {
    // Only this thread touches the file while it runs; what the file holds stays as it is.
    m_file.close();
    RecordingFailure failure{kind, m_path, error, m_nLines.load()};
    {
        std::lock_guard lock(m_failureMutex);
        m_failure = failure;
    }
    m_bRecording = false;
    if (m_onFailure) {
        m_onFailure(failure);
    }
}
