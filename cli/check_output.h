// What `veldrin-cli check` shows. Results and events go to standard output, as plain lines or with
// --json as one JSON object a line; in an interactive run the conversation with the technician
// (questions, what is typed, the PV settling) goes to standard error, so that standard output stays
// what a script may keep. The PV's progress is one line redrawn in place on a terminal, and a line
// now and then elsewhere.
#pragma once

#include <chrono>
#include <string>

#include "cli/console.h"
#include "cli/messages.h"

namespace cli {

class CheckOutput {
public:
    CheckOutput(bool json, bool interactive);

    [[nodiscard]] bool Json() const { return json_; }
    [[nodiscard]] bool Interactive() const { return interactive_; }

    // A result or an event: the plain line, or with --json the object.
    void Event(const std::string& plain, const cli::Json& object);

    // The conversation (interactive runs; in a scripted run a line is a note on standard error): a
    // line; a question whose answer is typed after it; what is
    // typed, echoed (a '\b' takes the last character back); the end of the typed line.
    void Say(const std::string& line);
    void Ask(const std::string& question);
    void Echo(const std::string& typed);
    void EndAnswer();

    // The PV settling: `line` redrawn in place on a terminal, else written now and then (and then
    // with --json as the object).
    void Progress(const std::string& line, const cli::Json& object);
    // The progress line is done with: what follows starts on a line of its own.
    void EndProgress();

private:
    void Write(Stream stream, const std::string& text);
    void ClearProgress();

    bool json_;
    bool interactive_;
    Stream conversation_;            // where questions and the progress line go
    bool progressInPlace_;           // the progress stream is a terminal
    std::size_t progressShown_ = 0;  // the width of the progress line on the screen; 0: none shown
    std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace cli
