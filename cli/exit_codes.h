// The exit codes of veldrin-cli, as the manual page and the README list them.
#pragma once

namespace cli {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_DEVICE = 1;  // no answer, another answer, a verify found a difference, or a
                                       // setting that cannot be kept in a file
inline constexpr int EXIT_USAGE = 2;   // a usage error or a value out of range: nothing was sent
inline constexpr int EXIT_PORT = 3;    // the port cannot be opened
inline constexpr int EXIT_FILE = 4;    // a file (or standard output) cannot be written; for a check, its
                                       // certificate's file (the record holds the certificate)
// The check: the transmitter failed it (FAIL or FAIL after adjustment).
inline constexpr int EXIT_CHECK_FAILED = 5;
// The check's record could not be stored (the certificate's file was still written, the job printed);
// for the record commands, the records cannot be opened, read or written.
inline constexpr int EXIT_RECORD = 6;
// No certificate could be made (a font missing): the record, which holds it, could not be stored either.
inline constexpr int EXIT_CERTIFICATE = 7;
// The record commands: no job, revision, instrument or standard by that name.
inline constexpr int EXIT_NOT_FOUND = 8;
// The plant's server cannot be reached, or the connection was lost: nothing more was changed.
inline constexpr int EXIT_UNREACHABLE = 9;
// The plant's server asks for a password that could not be asked for (no terminal), or refused it.
inline constexpr int EXIT_PASSWORD = 10;
// Asked to end: Ctrl+C, and on Windows also Ctrl+Break, the console closing, log-off and shut-down.
// On Linux another signal N that ends a program ends it with 128 + N, as the shell reports it.
inline constexpr int EXIT_INTERRUPTED = 130;
// The reader of standard output went away (a pipe into `head -1`): as the shell reports SIGPIPE.
inline constexpr int EXIT_OUTPUT_CLOSED = 141;
inline constexpr int EXIT_SIGNAL_BASE = 128;

}  // namespace cli
