// The mapping between a DCB and termios line settings. Internal to platform/winapi.
#pragma once

#include <termios.h>

#include "platform/winapi/posix_serial.h"

namespace winapi_posix {

// Fills the DCB fields the program uses from the settings.
void TermiosToDcb(const termios& settings, DCB* dcb);
// Applies the DCB to the settings and keeps them raw; false (settings untouched) when the line
// cannot take the DCB.
bool DcbToTermios(const DCB& dcb, termios* settings);
// Makes the settings a raw byte pipe: no echo, no line editing, no translation, no signals.
void MakeRawSettings(termios* settings);

}  // namespace winapi_posix
