// The plant's server's password, asked for at the terminal when the server wants one and the driver
// has none (no DSN with it, no password file). Typed without echo (the terminal's echo off on
// POSIX, the console's on Windows: KeyReader), kept in memory for the command only, never printed,
// never written anywhere. There is deliberately no environment variable for it: a secret in the
// environment is handed to every child process and can be read from /proc by the same user.
#pragma once

#include <optional>
#include <string>

namespace cli {

// Asks on standard error with `prompt` and reads one line from the terminal; nothing when standard
// input is no terminal, when it ended, on Escape, or when the program is asked to end (Ctrl+C).
std::optional<std::string> AskPassword(const std::string& prompt);

// Overwrites the text before it is freed (best effort: the library may have copied it).
void Forget(std::string& secret);

}  // namespace cli
