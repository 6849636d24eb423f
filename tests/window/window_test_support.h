// Driving modal dialogs from Qt Test: the test body runs inside the dialog's modal loop.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/ui/afxwin.h"

namespace window_test {

// Runs DoModal and, once the window is up, `body` inside its loop. A body that leaves the dialog
// running (a failed check returns early) ends it with -2, so a failure never hangs the test.
INT_PTR RunModal(CDialogEx& dialog, const std::function<void()>& body);

// Calls `inside` with the next modal window that opens above `below` (a message box, a nested
// dialog), from within that window's own loop. Gives up after a few seconds.
void WhenModalOpens(QWidget* below, const std::function<void(QWidget*)>& inside);

QWidget* WindowOf(const CWnd& window);
QWidget* ControlOf(const CWnd& dialog, int id);
// The focused control of the dialog's window (an editable combo box stands for its edit field).
QWidget* FocusedControl(const CWnd& dialog);
int FocusedControlId(const CWnd& dialog);

// Writes a picture of the window to <build>/screenshots/<name>.png.
void SaveScreenshot(QWidget* window, const char* name);

}  // namespace window_test
