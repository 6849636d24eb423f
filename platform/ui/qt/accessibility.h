// What a screen reader learns about the dialogs' controls. Private to the window layer.
#pragma once

namespace veldrin_ui::detail {

// Makes a dialog known as a dialog, and the auto radio buttons as radio buttons with their checked
// state: Qt calls a checkable button whose exclusivity it does not manage itself a check box.
// Idempotent.
void InstallAccessibility();

}  // namespace veldrin_ui::detail
