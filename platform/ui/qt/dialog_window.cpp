/*
 * Builds a dialog's widgets from a template and reports what happens to them as window messages
 * sent to self_. Create registers a handle for the window before Build makes and registers a
 * widget for each control, since the controls name that handle as their root. Keys are caught by a
 * filter on the whole application and pass through HandleKey before the focused control sees them.
 * RunModal blocks in a nested event loop until QuitModal. The window ends through Destroy or
 * together with its owner widget, and either way the objects attached to it lose their handles.
 */
#include "platform/ui/qt/dialog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "platform/ui/control_labels.h"
#include "platform/ui/qt/accessibility.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/window_registry.h"

namespace veldrin_ui::detail {
namespace {

// Dynamic properties in which Build leaves each control's handle and template ID, so that event
// code holding only a QWidget can get back to them.
const char* const kHandleProperty = "veldrinHandle";
const char* const kIdProperty = "veldrinId";

// Null for a widget that Build did not register, such as the inner parts of a composite control.
HWND HandleOf(const QObject* object) {
    const QVariant v = object->property(kHandleProperty);
    return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

// Static texts show "&x" as an access key unless SS_NOPREFIX is set; "&&" is a literal ampersand.
QString StaticText(const wchar_t* text, DWORD style) {
    QString value = QString::fromWCharArray(text != nullptr ? text : L"");
    if ((style & SS_NOPREFIX) != 0) {
        return value;
    }
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        // The character after an ampersand is copied unexamined, so "R&&D &x" becomes "R&D x". An
        // ampersand at the very end has nothing after it and is kept.
        if (value[i] == QLatin1Char('&') && i + 1 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

}  // namespace

DialogWindow::DialogWindow(QWidget* owner) : QWidget(owner) {}

DialogWindow::~DialogWindow() {
    // Deleted with the window that owns it (Qt deletes a widget's children with it) while still
    // registered: it ends as DestroyWindow ends it, so that no handle leads to the deleted widgets
    // and its objects no longer refer to them.
    WindowInfo info;
    // After Destroy the handle is no longer registered, so the destructor stops here and sends no
    // second WM_DESTROY. self_ is null if Build never ran.
    if (self_ == nullptr || !FindWindow(self_, &info) || info.widget != this) {
        return;
    }
    BeginEnding(self_);
    SendMessageW(self_, WM_DESTROY, 0, 0);
    for (CWnd* handler : UnregisterDialog(self_)) {
        if (handler != nullptr) {
            // A cleared handle keeps ~CDialogEx from calling Destroy for a window that is already
            // gone. The control objects in wrappers_ still exist here, because members are
            // destroyed after this body.
            handler->m_hWnd = nullptr;
        }
    }
}

HWND DialogWindow::Create(const DialogTemplate& t, CWnd* dialog, HWND owner) {
    QWidget* ownerWidget = owner != nullptr ? WidgetFromHandle(owner) : nullptr;
    // The owner handle may be that of a control, so its top-level window becomes the parent. Qt
    // then deletes this window together with that parent.
    auto* window = new DialogWindow(ownerWidget != nullptr ? ownerWidget->window() : nullptr);
    WindowInfo info;
    info.widget = window;
    info.handler = dialog;
    info.receiver = window;
    info.style = t.style;
    const HWND self = RegisterWindow(info);
    dialog->m_hWnd = self;
    window->Build(t, self);
    return self;
}

void DialogWindow::Destroy(HWND hWnd) {
    WindowInfo info;
    // An unknown handle is ignored, and so is a control's handle, whose root is the dialog and not
    // itself.
    if (!FindWindow(hWnd, &info) || info.root != hWnd) {
        return;
    }
    for (CWnd* handler : UnregisterDialog(hWnd)) {
        if (handler != nullptr) {
            handler->m_hWnd = nullptr;
        }
    }
    // Deleted only after unregistering, so the destructor finds no entry and sends nothing. A
    // caller that wants WM_DESTROY delivered sends it beforehand, as DoModal does.
    delete info.widget;
}

void DialogWindow::Build(const DialogTemplate& t, HWND self) {
    self_ = self;
    setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(self)));

    Qt::WindowFlags flags = (parentWidget() != nullptr ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be present; a test
    // for non-zero would give a title bar to a window that only has a border.
    if ((t.style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if ((t.style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((t.style & WS_MINIMIZEBOX) != 0) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if ((t.style & WS_MAXIMIZEBOX) != 0) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    setWindowFlags(flags);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromWCharArray(t.caption != nullptr ? t.caption : L""));

    // The order matters: the dialog units are measured from the font, and the client size and each
    // control rectangle are converted with those units.
    const QFont font = MapFont(t.fontFace != nullptr ? t.fontFace : L"MS Shell Dlg", t.pointSize);
    setFont(font);
    base_ = DialogBaseUnits(font);
    const RECT client = DialogUnitsToPixels(RECT{0, 0, t.cx, t.cy}, base_);
    resize(client.right, client.bottom);
    if ((t.style & WS_THICKFRAME) == 0) {
        setFixedSize(client.right, client.bottom);
    }

    InstallAccessibility();
    std::vector<AutoRadioButton*>* group = nullptr;
    for (const ControlTemplate& c : t.controls) {
        // A control with WS_GROUP opens a new list that lasts until the next such control. With
        // radio A (WS_GROUP), radio B, a button (WS_GROUP) and radio C, the lists are {A, B} and
        // {C}. The lists are held by pointer, so the addresses given to the radios stay valid
        // while radioGroups_ grows.
        if ((c.style & WS_GROUP) != 0 || group == nullptr) {
            radioGroups_.push_back(std::make_unique<std::vector<AutoRadioButton*>>());
            group = radioGroups_.back().get();
        }
        const RECT r = DialogUnitsToPixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, base_);
        QWidget* widget = CreateControl(c, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), group);

        // The registry gets bare pointers to this object, while wrappers_ owns it. Moving the
        // unique_ptr later does not move the object, so those pointers stay good.
        auto wrapper = std::make_unique<CWnd>();
        WindowInfo info;
        info.widget = widget;
        info.handler = wrapper.get();
        info.wrapper = wrapper.get();
        info.root = self;
        info.receiver = this;
        info.id = c.id;
        info.style = c.style;
        info.kind = c.kind;
        wrapper->m_hWnd = RegisterWindow(info);
        widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(wrapper->m_hWnd)));
        widget->setProperty(kIdProperty, c.id);
        widget->setEnabled((c.style & WS_DISABLED) == 0);
        // The dialog itself is still hidden, so this only settles whether the control appears once
        // the dialog is shown.
        widget->setVisible((c.style & WS_VISIBLE) != 0);
        // Kept in template order with one entry per control: the label loop below indexes
        // controls_ like t.controls, and the default button and first tab stop are searched in
        // this order.
        controls_.push_back(widget);
        wrappers_.push_back(std::move(wrapper));
    }
    // An edit or a combo box has no text of its own to be known by: a screen reader names it after
    // its label.
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        if (const ControlTemplate* label = FindLabel(t, i)) {
            controls_[i]->setAccessibleName(
                StaticText(label->text, label->kind == ControlKind::Static ? label->style : 0));
        }
    }
    // Keys reach the focused control first; the dialog keys (Enter, Escape, arrows in a radio
    // group, the menu key) are taken before it, as the dialog manager does.
    qApp->installEventFilter(this);
}

// Creates the widget without registering it; the caller does that afterwards. Combo boxes and
// pictures set their own geometry and return early, while the other kinds leave the switch and
// take the template rectangle at the end.
QWidget* DialogWindow::CreateControl(const ControlTemplate& c, const QRect& rect,
                                     std::vector<AutoRadioButton*>* group) {
    // Qt::StrongFocus includes focus by Tab, Qt::ClickFocus does not. FocusFirstTabStop relies on
    // this difference to recognise the tab stops.
    const bool tabStop = (c.style & WS_TABSTOP) != 0;
    QWidget* widget = nullptr;
    switch (c.kind) {
        case ControlKind::Button: {
            // The button type is a number within the masked bits, not a set of flags:
            // BS_DEFPUSHBUTTON is 1 and BS_AUTOCHECKBOX is 3, so testing single bits would confuse
            // them. A type not named below becomes a push button.
            const DWORD type = c.style & BS_TYPEMASK;
            const QString text = QString::fromWCharArray(c.text != nullptr ? c.text : L"");
            if (type == BS_GROUPBOX) {
                auto* box = new QGroupBox(text, this);
                box->setFocusPolicy(Qt::NoFocus);
                widget = box;
                break;
            }
            QAbstractButton* button = nullptr;
            if (type == BS_AUTORADIOBUTTON) {
                auto* radio = new AutoRadioButton(text, this);
                radio->SetGroup(group);
                group->push_back(radio);
                button = radio;
            } else if (type == BS_AUTOCHECKBOX) {
                button = new QCheckBox(text, this);
            } else {
                auto* push = new QPushButton(text, this);
                push->setAutoDefault(false);
                // HandleKey finds the button for Enter through isDefault(), so this flag carries
                // the template's choice.
                push->setDefault(type == BS_DEFPUSHBUTTON);
                button = push;
            }
            button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            // The handle is looked up at the click, because the control is registered only after
            // this method returns. The ID is copied, so the lambda does not depend on the template
            // reference.
            QObject::connect(button, &QAbstractButton::clicked, this,
                             [this, button, id = c.id] { Notify(id, BN_CLICKED, HandleOf(button)); });
            widget = button;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly((c.style & ES_READONLY) != 0);
            if ((c.style & ES_PASSWORD) != 0) {
                edit->setEchoMode(QLineEdit::Password);
            }
            edit->setFrame((c.style & WS_BORDER) != 0);
            edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            // The edit fills its corners outside the frame with the dialog's colour, as the dialog
            // would: being opaque, a blink of its caret repaints the edit alone, not the group box
            // and the dialog behind it.
            edit->setBackgroundRole(QPalette::Window);
            edit->setAutoFillBackground(true);
            widget = edit;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new ComboBoxWidget(this);
            combo->SetOnDropDown([this, combo, id = c.id] { Notify(id, CBN_DROPDOWN, HandleOf(combo)); });
            widget = combo;
            widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            // A combo box template's height covers the opened list as well, so only its position
            // and width are used and the closed height comes from Qt.
            widget->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
            return widget;
        }
        case ControlKind::ListView: {
            // A list in report view: rows of texts under column headings, read only, one row chosen.
            auto* list = new QTableWidget(this);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setShowGrid(false);
            list->setWordWrap(false);
            list->verticalHeader()->hide();
            list->horizontalHeader()->setSectionsClickable(false);
            list->horizontalHeader()->setHighlightSections(false);
            list->horizontalHeader()->setStretchLastSection(true);
            list->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            widget = list;
            break;
        }
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(this);
            bar->setRange(0, 100);  // the control's default range
            bar->setValue(0);
            bar->setTextVisible(false);
            bar->setFocusPolicy(Qt::NoFocus);
            widget = bar;
            break;
        }
        case ControlKind::Static: {
            const DWORD type = c.style & SS_TYPEMASK;
            if (type == SS_ICON || type == SS_BITMAP) {
                auto* label = new QLabel(this);
                QPixmap pixmap;
                if (type == SS_ICON) {
                    pixmap = IconFromHandle(LoadIconResource(c.image)).pixmap(32, 32);
                } else if (const char* path = FindBitmapPath(c.image)) {
                    pixmap = QPixmap(QString::fromLatin1(path));
                }
                label->setPixmap(pixmap);
                label->setFocusPolicy(Qt::NoFocus);
                // The control takes the picture's own size in pixels.
                const QSize size = pixmap.isNull() ? rect.size() : pixmap.size() / pixmap.devicePixelRatio();
                // A picture that could not be loaded leaves the template's size in place. One of
                // 64 by 64 pixels with a device pixel ratio of 2 gives a label of 32 by 32.
                label->setGeometry(QRect(rect.topLeft(), size));
                return label;
            }
            if (type == SS_BLACKFRAME) {
                auto* frame = new QFrame(this);
                frame->setFrameShape(QFrame::Box);
                frame->setFrameShadow((c.style & SS_SUNKEN) != 0 ? QFrame::Sunken : QFrame::Plain);
                frame->setLineWidth(1);
                widget = frame;
                break;
            }
            auto* label = new QLabel(StaticText(c.text, c.style), this);
            // Without this QLabel guesses the format, and a text that looks like markup would be
            // rendered as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            break;
        }
    }
    widget->setGeometry(rect);
    return widget;
}

void DialogWindow::Notify(int id, WORD code, HWND control) {
    // The low word holds the ID and the high word the code: ID 1001 (0x3E9) with CBN_DROPDOWN (7)
    // gives 0x000703E9. The cast keeps 16 bits, so an ID of -1 arrives as 0xFFFF.
    SendMessageW(self_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
}

bool DialogWindow::event(QEvent* event) {
    // An event that DeliverEvent claims ends here; the others take Qt's usual path to handlers
    // such as closeEvent and paintEvent.
    if (DeliverEvent(event)) {
        return true;
    }
    return QWidget::event(event);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    // The filter sees events for the whole application. Other windows are passed over, including
    // popups such as an open menu, which need their own arrow and Escape keys. The dialog itself
    // is left to keyPressEvent and contextMenuEvent.
    if (target->window() != this || target == this) {
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            return HandleKey(target, static_cast<QKeyEvent*>(event));
        case QEvent::ContextMenu:
            // Only a request from the keyboard opens the dialog's menu here, just below the
            // control. A right click stays with the control, so that an edit can show its own
            // menu.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
                ShowSystemMenu(target->mapToGlobal(QPoint(0, target->height())));
                return true;
            }
            return false;
        case QEvent::FocusIn:
            // A popup closing (a context menu, the dialog's menu) gives the focus back to where it
            // was; for the dialog the focus never left, so the edit is not entered again.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
                qobject_cast<QLineEdit*>(target) != nullptr && HandleOf(target) != nullptr) {
                // The handle test above leaves out a line edit that is only part of a control,
                // such as the edit field inside a combo box, since it carries no handle.
                Notify(target->property(kIdProperty).toInt(), EN_SETFOCUS, HandleOf(target));
            }
            return false;
        default:
            return false;
    }
}

bool DialogWindow::HandleKey(QWidget* target, QKeyEvent* event) {
    // The keypad flag is dropped so that Enter and the arrows on the keypad count as unmodified
    // keys.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        ShowSystemMenu(target->mapToGlobal(QPoint(0, target->height())));
        return true;
    }
    // Other modified keys belong to the control. Shift+F10 therefore has to be tested before this
    // point.
    if (modifiers != Qt::NoModifier) {
        return false;
    }
    if (key == Qt::Key_Escape) {
        // Sent whether or not the dialog has a button with this ID; the zero lParam names no
        // control.
        SendMessageW(self_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A focused push button takes Enter for itself, and its click reaches Notify through the
        // clicked signal. Check boxes and radio buttons are not QPushButtons and fall through to
        // the default button.
        if (auto* button = qobject_cast<QPushButton*>(target); button != nullptr && button->isEnabled()) {
            button->click();
            return true;
        }
        // Enter elsewhere is the default button's command.
        int id = IDOK;
        // IDOK stands if no button is marked as default. The search does not stop at a match, so
        // the last default button in template order counts.
        for (QWidget* control : controls_) {
            if (auto* button = qobject_cast<QPushButton*>(control); button != nullptr && button->isDefault()) {
                id = button->property(kIdProperty).toInt();
            }
        }
        SendMessageW(self_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
        return true;
    }
    auto* radio = dynamic_cast<AutoRadioButton*>(target);
    if (radio != nullptr && radio->Group() != nullptr &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
        const auto& group = *radio->Group();
        const int n = static_cast<int>(group.size());
        // Going back is done by adding n - 1, which avoids a negative remainder: with three
        // radios, Up from index 0 gives (0 + 2) % 3 = 2.
        const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : n - 1;
        int i = static_cast<int>(std::find(group.begin(), group.end(), radio) - group.begin());
        // Disabled and hidden radios are skipped: if the second of three is disabled, Down from
        // index 0 passes 1 and stops at 2. After n tries the index is back at its start, so the
        // loop ends even if no other radio can be used.
        for (int tries = 0; tries < n; ++tries) {
            i = (i + step) % n;
            if (group[static_cast<std::size_t>(i)]->isEnabled() && group[static_cast<std::size_t>(i)]->isVisible()) {
                break;
            }
        }
        AutoRadioButton* next = group[static_cast<std::size_t>(i)];
        next->setFocus(Qt::OtherFocusReason);
        // A click, unlike setChecked, runs CheckInGroup to clear the rest of the group and also
        // emits the signal that sends BN_CLICKED.
        next->click();
        return true;
    }
    return false;
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // Keys with the focus on no control (the dialog itself).
    if (!HandleKey(this, event)) {
        QWidget::keyPressEvent(event);
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The close box is a system command; the dialog decides whether and how it ends.
    event->ignore();
    SendMessageW(self_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Sent from inside the paint event because that is when Qt allows painting on a widget.
    SendMessageW(self_, WM_PAINT, 0, 0);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    ShowSystemMenu(event->globalPos());
}

void DialogWindow::ShowSystemMenu(const QPoint& globalPos) {
    if (systemMenu_.Items().empty()) {
        return;
    }
    QMenu menu(this);
    for (const CMenu::Item& item : systemMenu_.Items()) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu.addSeparator();
        } else {
            menu.addAction(QString::fromStdWString(item.text))->setData(QVariant::fromValue(item.id));
        }
    }
    // Blocks in a loop of its own until the menu closes, and gives null if nothing was chosen. The
    // action belongs to the local menu, so its data is read before this method returns.
    const QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr) {
        SendMessageW(self_, WM_SYSCOMMAND, chosen->data().value<UINT_PTR>(), 0);
    }
}

bool DialogWindow::SetTimer(UINT_PTR id, UINT elapse) {
    // An unknown ID adds a null entry, which is filled through the reference. A known ID restarts
    // its existing timer with the new interval, so the signal is connected once and WM_TIMER is
    // not doubled.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, id] { SendMessageW(self_, WM_TIMER, id, 0); });
    }
    // QTimer takes a signed int. An elapse of 0xFFFFFFFF would turn negative, so it is held at
    // 0x7FFFFFFF milliseconds, about 24.8 days.
    timer->start(static_cast<int>(std::min<UINT>(elapse, 0x7FFFFFFF)));
    return true;
}

bool DialogWindow::KillTimer(UINT_PTR id) {
    const auto it = timers_.find(id);
    // A stopped timer stays in the map for SetTimer to reuse, so killing it a second time is
    // recognised by its being inactive.
    if (it == timers_.end() || !it->second->isActive()) {
        return false;
    }
    // Stopped, not deleted: this may run inside the timer's own signal.
    it->second->stop();
    return true;
}

void DialogWindow::FocusFirstTabStop() {
    for (QWidget* control : controls_) {
        // isVisible() is false while the dialog itself is hidden, so this finds a control only
        // after show(), which RunModal calls first.
        if ((control->focusPolicy() & Qt::TabFocus) != 0 && control->isEnabled() && control->isVisible()) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void DialogWindow::RunModal(bool focusFirstTabStop) {
    show();
    raise();
    activateWindow();
    if (focusFirstTabStop) {
        FocusFirstTabStop();
    }
    // EndDialog may already have been called, for example from OnInitDialog. No loop existed to be
    // stopped then, and starting one now would wait for an end that has already happened.
    if (quit_) {
        return;
    }
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so the pointer is cleared before a later QuitModal could
    // use it.
    loop_ = nullptr;
}

void DialogWindow::QuitModal() {
    // Remembered for the case that no loop is running yet. It is not reset, so a window serves one
    // modal run; DoModal creates a new one for each call.
    quit_ = true;
    hide();
    if (loop_ != nullptr) {
        // This only asks the loop to finish: the handler that ended the dialog first runs to its
        // end, and then RunModal returns.
        loop_->exit(0);
    }
}

QWidget* WidgetFromHandleImpl(HWND hWnd) {
    WindowInfo info;
    // The registry is asked on each call, so the handle of a dialog that has been unregistered
    // gives null and not a pointer to a deleted widget.
    return FindWindow(hWnd, &info) ? info.widget : nullptr;
}

}  // namespace veldrin_ui::detail

namespace veldrin_ui {
QWidget* WidgetFromHandle(HWND hWnd) {
    return detail::WidgetFromHandleImpl(hWnd);
}
}  // namespace veldrin_ui
