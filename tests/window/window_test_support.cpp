/*
 * Lets a test act on a modal dialog while DoModal blocks its caller. RunModal queues the body on a
 * zero timer before it enters the loop, so the loop itself starts the body. WhenModalOpens polls
 * from a timer, so it has to be called before the step that opens the nested window. The other
 * helpers turn dialogs and control ids into Qt widgets.
 */
#include "tests/window/window_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <QtTest>

#include "platform/ui/qt_handles.h"

namespace window_test {

INT_PTR RunModal(CDialogEx& dialog, const std::function<void()>& body) {
    QTimer::singleShot(0, [&dialog, body] {
        // Focus events come only to the active window.
        if (!QTest::qWaitForWindowActive(WindowOf(dialog))) {
            qWarning("the dialog did not become active");
        }
        body();
        // Looked up again because the body may have ended the dialog already.
        QWidget* window = WindowOf(dialog);
        if (window != nullptr && window->isVisible()) {
            dialog.EndDialog(-2);
        }
    });
    return dialog.DoModal();
}

void WhenModalOpens(QWidget* below, const std::function<void(QWidget*)>& inside) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    // 500 fruitless tries at 10 ms make about 5 s.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, below, inside, attempts = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != below) {
            // Stopped first: a loop run in `inside` could otherwise fire the timer again and call
            // it twice.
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

QWidget* WindowOf(const CWnd& window) { return veldrin_ui::WidgetFromHandle(window.m_hWnd); }

QWidget* ControlOf(const CWnd& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    return control != nullptr ? veldrin_ui::WidgetFromHandle(control->m_hWnd) : nullptr;
}

QWidget* FocusedControl(const CWnd& dialog) {
    QWidget* focus = WindowOf(dialog)->focusWidget();
    if (focus != nullptr && qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr) {
        return focus->parentWidget();
    }
    return focus;
}

int FocusedControlId(const CWnd& dialog) {
    QWidget* focus = FocusedControl(dialog);
    // 0 also stands for a focused widget without the property.
    return focus != nullptr ? focus->property("veldrinId").toInt() : 0;
}

void SaveScreenshot(QWidget* window, const char* name) {
    const QString folder = QStringLiteral(VELDRIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

}  // namespace window_test
