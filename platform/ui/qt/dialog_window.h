// The Qt window of a dialog: built from its template, it turns Qt's input into the dialog's
// messages (commands, notifications, keyboard, close box, painting, system menu) and runs the
// modal loop. Private to the window layer.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/dialog_units.h"
#include "platform/ui/qt/control_widgets.h"
#include "platform/ui/resources.h"
#include "platform/ui/wnd.h"

class QEventLoop;
class QTimer;

namespace veldrin_ui::detail {

class DialogWindow : public QWidget {
public:
    // Builds the window and its controls; `dialog` receives the dialog's messages.
    static HWND Create(const DialogTemplate& dialogTemplate, CWnd* dialog, HWND owner);
    // Unregisters the dialog and its controls, detaches the objects attached to them and deletes
    // the window.
    static void Destroy(HWND hWnd);

    ~DialogWindow() override;

    void RunModal(bool focusFirstTabStop);
    void QuitModal();
    CMenu* SystemMenu() { return &systemMenu_; }
    void ShowSystemMenu(const QPoint& globalPos);
    // The dialog's timers: WM_TIMER with the timer's ID until it is killed.
    bool SetTimer(UINT_PTR id, UINT elapse);
    bool KillTimer(UINT_PTR id);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit DialogWindow(QWidget* owner);
    void Build(const DialogTemplate& dialogTemplate, HWND self);
    QWidget* CreateControl(const ControlTemplate& control, const QRect& rect, std::vector<AutoRadioButton*>* group);
    void Notify(int id, WORD code, HWND control);
    bool HandleKey(QWidget* target, QKeyEvent* event);
    void FocusFirstTabStop();

    HWND self_ = nullptr;
    BaseUnits base_{};
    CMenu systemMenu_;
    std::vector<QWidget*> controls_;
    std::vector<std::unique_ptr<CWnd>> wrappers_;
    std::vector<std::unique_ptr<std::vector<AutoRadioButton*>>> radioGroups_;
    QEventLoop* loop_ = nullptr;
    bool quit_ = false;
    std::map<UINT_PTR, QTimer*> timers_;  // children of the window
};

}  // namespace veldrin_ui::detail
