// The program's resources, handed to the dialog framework at start-up.
#pragma once

#include "platform/ui/resources.h"
#include "res/resource.h"

namespace veldrin_res {

const veldrin_ui::ResourceModule& Module();

// The two dialog templates, for tests that compare the window with them.
const veldrin_ui::DialogTemplate& MainDialogTemplate();
const veldrin_ui::DialogTemplate& AboutDialogTemplate();

}  // namespace veldrin_res
