// The label a screen reader gives an edit or a combo box of a dialog template: such a control has
// no text of its own, so it is named after the static text a reader sees for it.
#pragma once

#include <cstddef>

#include "platform/ui/resources.h"

namespace veldrin_ui {

// The control that labels control `index` of the template (an edit, a combo box, a list or a
// progress bar; null for others, which have a text of their own):
// 1. the static text just before it in template order, when it stands to its left on its row or
//    above it over its columns;
// 2. else the nearest static text to its left on its row; else the nearest static text above it,
//    over its columns, inside the same group box; else that group box. Null when there is none.
//
// Windows takes the static text that comes before the control in template order, which fits a
// template drawn label first; ours places several labels after their fields, so the reading order
// of the layout gives the names a person reads beside each field. Rule 1 keeps the label a control
// was drawn with where several pages of controls share one place, only one page shown at a time.
const ControlTemplate* FindLabel(const DialogTemplate& dialogTemplate, std::size_t index);

}  // namespace veldrin_ui
