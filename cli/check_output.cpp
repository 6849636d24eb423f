#include "cli/check_output.h"

#include "cli/exit_codes.h"
#include "cli/stop_request.h"

namespace cli {

namespace {

// Off a terminal the PV's progress is a line this often: enough to see that the check is alive.
constexpr std::chrono::seconds kProgressEvery{5};

// The width of a line on a terminal: its characters (the progress line holds no wide ones).
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

}  // namespace

CheckOutput::CheckOutput(bool json, bool interactive)
    : json_(json),
      interactive_(interactive),
      conversation_(interactive ? Stream::Err : Stream::Out),
      progressInPlace_(IsTerminal(interactive ? Stream::Err : Stream::Out) && (interactive || !json)) {}

void CheckOutput::Write(Stream stream, const std::string& text) {
    std::string reason;
    const WriteResult result = WriteText(stream, text, reason);
    if (stream == Stream::Err || result == WriteResult::Written) {
        return;  // standard error that cannot be written has nobody to tell
    }
    if (result == WriteResult::Closed) {
        RequestStop(EXIT_OUTPUT_CLOSED);
    } else if (RequestStop(EXIT_FILE)) {
        ReportError(json_, "standard output cannot be written: " + reason, EXIT_FILE);
    }
}

void CheckOutput::ClearProgress() {
    if (progressShown_ > 0) {
        // Appended piece by piece: "\r" + std::string&& sets off a false -Wrestrict in MinGW's GCC 12.
        std::string blank(1, '\r');
        blank.append(progressShown_, ' ');
        blank += '\r';
        Write(conversation_, blank);
        progressShown_ = 0;
    }
}

void CheckOutput::Event(const std::string& plain, const cli::Json& object) {
    ClearProgress();
    Write(Stream::Out, (json_ ? JsonLine(object) : plain) + "\n");
}

void CheckOutput::Say(const std::string& line) {
    ClearProgress();
    if (interactive_) {
        Write(conversation_, line + "\n");
    } else {
        // Nobody to talk to: standard output stays the results, what is said is a note.
        ReportNote(json_, line);
    }
}

void CheckOutput::Ask(const std::string& question) {
    ClearProgress();
    Write(conversation_, question);
}

void CheckOutput::Echo(const std::string& typed) {
    std::string shown;
    for (const char c : typed) {
        shown += c == '\b' ? std::string("\b \b") : std::string(1, c);
    }
    Write(conversation_, shown);
}

void CheckOutput::EndAnswer() {
    Write(conversation_, "\n");
}

void CheckOutput::Progress(const std::string& line, const cli::Json& object) {
    const auto now = std::chrono::steady_clock::now();
    const bool due = now - lastProgress_ >= kProgressEvery;
    if (progressInPlace_) {
        const std::size_t columns = Columns(line);
        const std::size_t wiped = progressShown_ > columns ? progressShown_ - columns : 0;
        Write(conversation_, "\r" + line + std::string(wiped, ' ') + std::string(wiped, '\b'));
        progressShown_ = columns;
    } else if (due && !json_) {
        Write(conversation_, line + "\n");
    }
    if (due && json_) {
        ClearProgress();
        Write(Stream::Out, JsonLine(object) + "\n");
    }
    if (due) {
        lastProgress_ = now;
    }
}

void CheckOutput::EndProgress() {
    if (progressShown_ > 0) {
        Write(conversation_, "\n");
        progressShown_ = 0;
    }
}

}  // namespace cli
