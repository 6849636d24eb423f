// Between the common sources of the window layer and its back end (qt/ or win32/): what each side
// gives the other. Private to the window layer.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

class CWnd;

namespace veldrin_ui::detail {

// Given by the back end.

// Runs `call` on the window's thread and returns its result: at once on that thread, otherwise by
// handing it over and waiting. Returns 0 without running it when the window is gone or its dialog
// is ending (see BeginEnding of the back end).
LRESULT InvokeOnWindow(HWND hWnd, const std::function<LRESULT()>& call);
// The executable's file name without its folder and extension.
std::wstring ExecutableName();

// Given by the common sources.

// The owner of a modal dialog: its parent, else the application's main window when that is another
// window than the dialog's, else the dialog whose modal loop runs now (`innermostModal`, may be null).
HWND ModalDialogOwner(const CWnd* parent, const CWnd* dialog, HWND innermostModal);

}  // namespace veldrin_ui::detail
