// A second process that opens COM3 as the program does: to hold the port while the window tries it,
// or to try it as another user. The fault test's own executable, started with VELDRIN_PORT_HELPER.
#pragma once

namespace faults {

// "hold": opens COM3, prints "held" and keeps it until its standard input ends.
// "open": opens COM3 once and prints "opened", or "failed <Windows error code>".
// Returns the exit code when the variable names a mode, -1 when this is no helper run.
int RunPortHelperIfAsked();

}  // namespace faults
