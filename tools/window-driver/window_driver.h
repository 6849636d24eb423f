// Driving the program's dialogs as a person does, from tests, the demo and the measuring tools:
// the driving code runs inside the dialog's modal loop, clicks its controls and answers its boxes.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/ui/afxwin.h"

namespace window_driver {

// Runs DoModal and, once the window is up, `body` inside its loop. A body that leaves the dialog
// running (a failed check returns early) ends it with -2, so a failure never hangs the test.
INT_PTR RunModal(CDialogEx& dialog, const std::function<void()>& body);

// Calls `inside` with the next modal window that opens above `below` (a message box, a nested
// dialog), from within that window's own loop. Gives up after a few seconds.
void WhenModalOpens(QWidget* below, const std::function<void(QWidget*)>& inside);

// Answers the next message box that opens while `owner` lives with `answer`, from within the box's
// loop, and keeps its text in `text` (which must outlive `owner`). Other modal windows (a file
// chooser) are passed over. The watch goes with `owner`, so a box that never comes leaves nothing
// behind; it gives up after a few seconds.
void AnswerNextBox(QWidget* owner, QMessageBox::StandardButton answer, QString* text);

// Right-clicks the window and chooses the item with this text from its menu (as the system menu's
// items are reached); false when there is none.
bool ChooseMenuItem(QWidget* window, const QString& text);

QWidget* WindowOf(const CWnd& window);
QWidget* ControlOf(const CWnd& dialog, int id);
// The focused control of the dialog's window (an editable combo box stands for its edit field).
QWidget* FocusedControl(const CWnd& dialog);
int FocusedControlId(const CWnd& dialog);

// Writes a picture of the window to the file (PNG); false when it cannot be written.
bool SaveScreenshot(QWidget* window, const QString& path);

struct Box {
    QString text;
    QString caption;
};

// Clicks a button of the dialog and answers the message boxes it opens, in turn, with OK; returns
// their texts and captions. Afterwards the dialog is the active window again, as after a click on it.
std::vector<Box> Click(CDialogEx& dlg, int id, int expectedBoxes = 0);
// Drops a combo box down (as a click on its arrow does) and closes it again.
void DropDown(CDialogEx& dlg, int id);
// Selects the item with this text in a combo box; false when there is none.
bool Select(CDialogEx& dlg, int id, const QString& text);
QString Text(const CWnd& dlg, int id);
void SetText(CWnd& dlg, int id, const QString& text);
bool IsChecked(const CWnd& dlg, int id);
// Keeps the window working until `done` holds; false after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace window_driver
