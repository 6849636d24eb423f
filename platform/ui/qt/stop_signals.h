// The signals that ask a program to end (SIGINT from Ctrl+C in its terminal, SIGTERM, SIGHUP when
// that terminal closes, SIGQUIT) end the window as the end of a desktop session does: the
// application is asked to quit, the dialog ends the way its close box ends it (a forced loop current
// is released first) and the program exits normally. A signal ignored when the program started
// (nohup) stays ignored.
#pragma once

namespace veldrin_ui {

// Once, after the QApplication exists.
void EndOnStopSignals();

}  // namespace veldrin_ui
