// The program's resources, handed to the dialog framework at start-up.
#pragma once

#include "platform/ui/resources.h"
#include "res/resource.h"

namespace veldrin_res {

const veldrin_ui::ResourceModule& Module();

// The dialog templates, for tests that compare the window with them.
const veldrin_ui::DialogTemplate& MainDialogTemplate();
const veldrin_ui::DialogTemplate& AboutDialogTemplate();
const veldrin_ui::DialogTemplate& TrendDialogTemplate();
const veldrin_ui::DialogTemplate& CheckDialogTemplate();
const veldrin_ui::DialogTemplate& RecordsDialogTemplate();
const veldrin_ui::DialogTemplate& PasswordDialogTemplate();

// Where the trend window's chart begins, in dialog units: below its two rows of controls.
inline constexpr int TREND_CHART_TOP = 38;

}  // namespace veldrin_res
