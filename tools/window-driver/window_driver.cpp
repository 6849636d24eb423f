/*
 * Runs dialogs from code by queuing work on Qt's event loop, so that it executes while a modal
 * call blocks the caller. RunModal starts the dialog and its body. From there Click, Select,
 * SetText and ChooseMenuItem act on the controls, which ControlOf finds by id through their window
 * handles. Message boxes are handled by polling timers, which have to be started before the action
 * that opens a box, because that action may not return until the box closes.
 */
#include "tools/window-driver/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "platform/ui/qt/qt_handles.h"

namespace window_driver {

INT_PTR RunModal(CDialogEx& dialog, const std::function<void()>& body) {
    // The zero timer fires only once an event loop runs, which DoModal provides. The body is
    // copied into the callback, while the dialog is held by reference and stays alive because
    // DoModal blocks here.
    QTimer::singleShot(0, [&dialog, body] {
        // Focus events come only to the active window.
        if (!QTest::qWaitForWindowActive(WindowOf(dialog))) {
            qWarning("the dialog did not become active");
        }
        body();
        // The window is looked up again because the body may have ended the dialog already; then
        // its own result stands and -2 is not used.
        QWidget* window = WindowOf(dialog);
        if (window != nullptr && window->isVisible()) {
            dialog.EndDialog(-2);
        }
    });
    return dialog.DoModal();
}

// Polls every 10 ms and gives up after 500 misses, about five seconds. The timer has no parent, so
// each of the two ways out has to delete it.
void WhenModalOpens(QWidget* below, const std::function<void(QWidget*)>& inside) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, below, inside, attempts = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != below) {
            // Stopped before `inside` runs, since `inside` may enter an event loop of its own and
            // the watch must deliver one window at most.
            timer->stop();
            inside(modal);
            timer->deleteLater();
        } else if (++attempts > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void AnswerNextBox(QWidget* owner, QMessageBox::StandardButton answer, QString* text) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, text, attempts = 0]() mutable {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box without the wanted button counts as a miss, so polling goes on until a box offers
        // it or the attempts run out.
        if (box == nullptr || box->button(answer) == nullptr) {
            if (++attempts > 500) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        // The click closes the box, so its text is read first.
        box->button(answer)->click();
    });
    timer->start();
}

QWidget* WindowOf(const CWnd& window) {
    return veldrin_ui::WidgetFromHandle(window.m_hWnd);
}

bool ChooseMenuItem(QWidget* window, const QString& text) {
    bool found = false;
    // Queued before the event is sent: a menu that runs its own loop keeps sendEvent from
    // returning until the menu closes, and only this callback can then choose an item. `found` is
    // therefore set by the time sendEvent returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                found = true;
                // Return triggers the highlighted action, so the item has to be made active first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // With no matching item the menu must still be closed, or its loop would go on holding the
        // caller.
        menu->close();
    });
    // A point five pixels in from the bottom right corner: (395, 295) in a 400 by 300 window.
    const QPoint background(window->width() - 5, window->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, window->mapToGlobal(background));
    QApplication::sendEvent(window, &event);
    return found;
}

QWidget* ControlOf(const CWnd& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    return control != nullptr ? veldrin_ui::WidgetFromHandle(control->m_hWnd) : nullptr;
}

QWidget* FocusedControl(const CWnd& dialog) {
    QWidget* focus = WindowOf(dialog)->focusWidget();
    // In an editable combo box the focus sits in the inner edit field, whose parent is the combo
    // box that carries the control's identity.
    if (focus != nullptr && qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr) {
        return focus->parentWidget();
    }
    return focus;
}

int FocusedControlId(const CWnd& dialog) {
    QWidget* focus = FocusedControl(dialog);
    // The id is read from a dynamic property of the widget. The result is 0 without a focused
    // control, and also when the property is missing, since an invalid QVariant converts to 0.
    return focus != nullptr ? focus->property("veldrinId").toInt() : 0;
}

bool SaveScreenshot(QWidget* window, const QString& path) {
    // QPixmap::save does not create directories, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return window->grab().save(path);
}

namespace {

// Handles one box per watch and arms the next from the callback, after OK is clicked. With
// `remaining` 2, the first box rearms with 1 and the second ends the chain. A modal window that is
// not a message box ends it at once.
void AnswerBoxes(QWidget* dialogWindow, std::vector<Box>* boxes, int remaining) {
    WhenModalOpens(dialogWindow, [dialogWindow, boxes, remaining](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return;
        }
        boxes->push_back({box->text(), box->windowTitle()});
        box->button(QMessageBox::Ok)->click();
        if (remaining > 1) {
            AnswerBoxes(dialogWindow, boxes, remaining - 1);
        }
    });
}

}  // namespace

std::vector<Box> Click(CDialogEx& dlg, int id, int expectedBoxes) {
    std::vector<Box> boxes;
    if (expectedBoxes > 0) {
        // Armed before the click, because the button's handler may sit in a box's modal loop until
        // this watch answers it.
        AnswerBoxes(WindowOf(dlg), &boxes, expectedBoxes);
    }
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(dlg, id));
    if (button == nullptr) {
        qWarning("control %d is not a button", id);
        return boxes;
    }
    button->click();
    if (expectedBoxes > 0) {
        // The handler returns once its boxes are closed; wait for a box that would come late.
        WaitUntil([&] { return static_cast<int>(boxes.size()) >= expectedBoxes; }, std::chrono::seconds(5));
        QWidget* window = WindowOf(dlg);
        QApplication::setActiveWindow(window);
        if (!QTest::qWaitForWindowActive(window)) {
            qWarning("the dialog did not become active again");
        }
    }
    return boxes;
}

void DropDown(CDialogEx& dlg, int id) {
    if (auto* combo = qobject_cast<QComboBox*>(ControlOf(dlg, id))) {
        combo->showPopup();
        combo->hidePopup();
    }
}

bool Select(CDialogEx& dlg, int id, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(ControlOf(dlg, id));
    // findText compares the whole text and is case-sensitive by default. A missing combo box and a
    // missing item both end as -1.
    const int index = combo != nullptr ? combo->findText(text) : -1;
    if (index < 0) {
        return false;
    }
    // Emits currentIndexChanged only if the index really changes, so selecting the current item
    // again sends no such signal.
    combo->setCurrentIndex(index);
    return true;
}

// The id must belong to an existing control, as the pointer is used directly; SetText has the same
// precondition.
QString Text(const CWnd& dlg, int id) {
    CString text;
    dlg.GetDlgItem(id)->GetWindowText(text);
    return QString::fromWCharArray(text.GetString());
}

void SetText(CWnd& dlg, int id, const QString& text) {
    dlg.GetDlgItem(id)->SetWindowText(text.toStdWString().c_str());
}

bool IsChecked(const CWnd& dlg, int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(dlg, id));
    // False covers an unchecked button as well as an id that is missing or not a button.
    return button != nullptr && button->isChecked();
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. qWait processes events between tests, which lets timers and handlers make the condition
// true.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

}  // namespace window_driver

#if defined(__SANITIZE_THREAD__)
// Debian's Qt is not built for ThreadSanitizer: its pooled threads hand memory to and from the window
// thread under Qt's own futex locks, which the checker cannot see, so it would blame allocations and
// copies made inside Qt. Those made by uninstrumented libraries are not judged; every access of our
// own code still is. Every program that drives the window links this file.
extern "C" const char* __tsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    // The ThreadSanitizer runtime finds this hook by its name, hence the C linkage.
    return "ignore_noninstrumented_modules=1";
}
#endif
