// A dialog template of the application's resources as the in-memory DLGTEMPLATEEX that the
// system's dialog manager runs (DialogBoxIndirectParamW). Private to the window layer.
#pragma once

#include <vector>

#include "platform/ui/resources.h"

namespace veldrin_ui::win32 {

// WORD-aligned as the dialog manager expects (a vector of WORD is); each item DWORD-aligned.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog);

}  // namespace veldrin_ui::win32
