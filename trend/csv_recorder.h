// Recording the session's PV to a CSV file, as evidence of a check:
//
//   time,pv_c
//   2026-12-17T10:42:07.125+01:00,21.37
//
// one line per PV, with the local time (milliseconds and the UTC offset) and the value with two
// decimals and '.', whatever the user's locale. Lines end in "\n" on every system. A non-finite PV is
// written as the window shows it: nan, inf or -inf.
//
// A writer thread of the recorder takes the readings from the store and writes each line, flushed to
// the system, as soon as it comes: a program that is killed loses at most the line being written
// (nothing is forced to the disk itself, so a power cut may lose what the system had not yet stored).
// Neither the parser thread nor the window thread ever waits for the disk.
//
// A file that exists is never emptied unasked: Start appends to a record of ours (its first line is
// the header "time,pv_c") and refuses any other file, unless the caller says the user chose to
// replace it (see RecordFile).
//
// A failure stops recording, closes the file and is reported once, to the handler given to Start,
// on the writer thread (the window posts itself a message and shows a box); monitoring and the
// store go on untouched. Failures:
// - Open: the file cannot be created (no permission, a folder that does not exist or is a file);
//   Start reports this one itself, at once, and calls no handler.
// - NotARecord: appending, the file exists and holds something that is not a record of ours; it is
//   left as it was. Reported by Start, at once, as Open is.
// - Write: the system refused a line (disk full, device gone).
// - Removed: the file's name no longer leads to a file. On Linux an open file that is deleted or
//   renamed goes on taking lines that nobody can read any more, so this counts as a failure; the
//   recorder looks for its file before each write and when it stops. (Windows does not let the file
//   be deleted while it is open.) A file replaced by another of the same name is not noticed.
// - FellBehind: the recorder could not keep up and the store dropped readings before they were
//   written (it holds more than a day: only a system that blocked the writes for that long).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "trend/local_time.h"
#include "trend/readings_store.h"

inline constexpr const char* CSV_HEADER = "time,pv_c\n";

struct RecordingFailure {
    enum class Kind { Open, NotARecord, Write, Removed, FellBehind };
    Kind kind = Kind::Open;
    std::filesystem::path path;
    std::error_code error;           // the system's reason, where it gave one
    std::uint64_t linesWritten = 0;  // lines of readings written before the failure
};

// One English sentence for a failure, for the trace and as the body of the window's message box.
std::string DescribeFailure(const RecordingFailure& failure);

// One line of the file for a reading, time in the given offset from UTC; and the same appended to
// `out` for the writer, which reuses its buffer.
std::string FormatCsvLine(const PvReading& reading, int utcOffsetMinutes);
void AppendCsvLine(std::string& out, const PvReading& reading, int utcOffsetMinutes);

// What Start does with a file that exists.
enum class RecordFile {
    // Continue it: a record of ours gets the new lines after its own (no second header; a last line
    // without its line end gets one first). A missing or empty file gets the header. Any other file
    // is refused and not touched.
    Append,
    // Start from an empty file whatever it held: only for a file the user confirmed to replace.
    Replace,
};

class CCsvRecorder {
public:
    using FailureHandler = std::function<void(const RecordingFailure&)>;

    // The store outlives the recorder. The offset function gives the time zone of the lines.
    explicit CCsvRecorder(CReadingsStore& store, UtcOffsetFunction utcOffset = SystemUtcOffsetMinutes);
    // Stops recording as Stop does.
    ~CCsvRecorder();
    CCsvRecorder(const CCsvRecorder&) = delete;
    CCsvRecorder& operator=(const CCsvRecorder&) = delete;

    // Opens the file as `how` says and records every reading added from now on. Returns the failure
    // when the file cannot be opened or is refused; then nothing runs. A recording that runs is
    // stopped first. `onFailure` (may be empty) is called at most once, on the writer thread; it
    // must not block nor call Stop or Start: it is meant to post a message.
    std::optional<RecordingFailure> Start(const std::filesystem::path& path, RecordFile how,
                                          FailureHandler onFailure = {});
    // Writes the readings added before this call, closes the file and ends the writer thread.
    // Waits for those lines only (normally none or one); safe to call when nothing runs.
    void Stop();

    // True from a successful Start until Stop or a failure.
    bool Recording() const { return m_bRecording.load(); }
    // The failure that ended the last recording, if one did.
    std::optional<RecordingFailure> LastFailure() const;
    std::uint64_t LinesWritten() const { return m_nLines.load(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    // Opens m_path for appending and sets m_lead; the failure when it cannot or must not.
    std::optional<RecordingFailure> OpenForAppending();
    void WriterLoop(std::uint64_t next);
    bool WriteText(const std::string& text);
    bool StillThere();
    void Fail(RecordingFailure::Kind kind, std::error_code error);

    CReadingsStore& m_store;
    const UtcOffsetFunction m_utcOffset;
    std::filesystem::path m_path;
    std::fstream m_file;
    // Written before the first line: the header for a new file, a line end for an old record whose
    // last line lacks one, or nothing.
    std::string m_lead;
    FailureHandler m_onFailure;
    std::thread m_writer;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nStopAt{0};
    std::atomic<bool> m_bRecording{false};
    std::atomic<std::uint64_t> m_nLines{0};
    mutable std::mutex m_failureMutex;
    std::optional<RecordingFailure> m_failure;
};
