// The tool's standard output and standard error, written unbuffered in UTF-8. On a Windows console the
// text goes in as UTF-16, so that ℃ and Chinese show whatever the console's code page; into a file or
// a pipe, and on Linux, as the UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace cli {

enum class Stream { Out, Err };

enum class WriteResult {
    Written,  // also when the program has no such stream at all: nobody reads it
    Closed,   // the reader went away (a closed pipe)
    Failed,   // another error (disk full, the terminal gone); `reason` says which
};

WriteResult WriteText(Stream stream, std::string_view utf8, std::string& reason);

// True when the stream is a terminal (a Windows console) that a person reads: a line may be redrawn
// in place there.
bool IsTerminal(Stream stream);

}  // namespace cli
