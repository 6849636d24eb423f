// The main dialog and the About box, driven as a user drives them.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <set>

#include "app/messages.h"
#include "app/veldrin_app.h"
#include "app/veldrin_dlg.h"
#include "platform/ui/qt/qt_handles.h"
#include "platform/ui/qt/stop_signals.h"
#include "res/resources.h"
#include "tests/support/sim_bench.h"
#include "tools/window-driver/window_driver.h"
#include "transmitter/tables.h"

using window_driver::ControlOf;
using window_driver::RunModal;
using window_driver::WhenModalOpens;
using window_driver::WindowOf;
using namespace std::chrono_literals;

namespace {

// The seven loop-test radios come first, then the two alarm radios. Within a group the position is
// the index the dialog's members hold: 3.9 mA is 0 and 20.8 mA is 6 in m_nTestCurrent, while the
// alarm pair is 0 and 1 in m_nAlarmCurrent.
const std::vector<int> kRadios = {IDC_TEST_3_9MA, IDC_TEST_4MA,    IDC_TEST_8MA,    IDC_TEST_12MA,   IDC_TEST_16MA,
                                  IDC_TEST_20MA,  IDC_TEST_20_8MA, IDC_ALARM_3_9MA, IDC_ALARM_20_8MA};

// Asks the controls themselves, not the dialog's members, so the result shows what is on screen
// whether or not UpdateData has run. It returns a set over both groups, so an unexpected second
// check or an empty group makes a comparison fail.
std::set<int> CheckedRadios(CWnd& dlg) {
    std::set<int> checked;
    for (int id : kRadios) {
        if (dlg.GetDlgItem(id)->SendMessage(BM_GETCHECK) == BST_CHECKED) {
            checked.insert(id);
        }
    }
    return checked;
}

// Reads the control's text through the CWnd interface and leaves the dialog's members alone, so a
// test can tell a changed control from a changed member.
QString Text(CWnd& dlg, int id) {
    CString text;
    dlg.GetDlgItem(id)->GetWindowText(text);
    return QString::fromWCharArray(text.GetString());
}

// Sends the key to the child that holds the window's focus, or to the window itself if no child
// does. QWidget::focusWidget() also answers while the window is not active, so this does not
// depend on the platform's activation.
void PressKey(CWnd& dlg, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = WindowOf(dlg)->focusWidget();
    QTest::keyClick(target != nullptr ? target : WindowOf(dlg), key, modifiers);
}

// The main dialog with probes: a handler for Upload, and the running flag as OnCancel finds it.
class ProbeDlg : public CVELDRINDlg {
public:
    int uploads = 0;
    int cancels = 0;
    // Starts as true, so a test that expects false passes only if OnCancel ran and found the flag
    // cleared.
    bool runningAtCancel = true;

protected:
    // The derived class's message map is searched before the base's, so this takes the place of
    // the dialog's own Upload handler: a click is counted and nothing else happens.
    void OnBnClickedUpload() { ++uploads; }
    void OnCancel() override {
        ++cancels;
        // The flag has to be read before the base call, which ends the dialog.
        runningAtCancel = m_bRunning;
        CVELDRINDlg::OnCancel();
    }
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(ProbeDlg, CVELDRINDlg)
    ON_BN_CLICKED(IDC_UPLOAD, &ProbeDlg::OnBnClickedUpload)
END_MESSAGE_MAP()
// clang-format on

// The main dialog counting the times the focus enters Other.
class OtherProbeDlg : public CVELDRINDlg {
public:
    int entries = 0;

protected:
    void OnEnSetfocusOther() {
        ++entries;
        // The map entry below diverts the notification from the base class, so it must be passed
        // on by hand; otherwise entering Other would no longer load the fields from the members.
        CVELDRINDlg::OnEnSetfocusOther();
    }
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(OtherProbeDlg, CVELDRINDlg)
    ON_EN_SETFOCUS(IDC_OTHER, &OtherProbeDlg::OnEnSetfocusOther)
END_MESSAGE_MAP()
// clang-format on

// The main dialog fed from its port's receive buffer, with a monitoring pause long enough that only
// its early end lets a later batch through.
class PausedDlg : public CVELDRINDlg {
public:
    // Serves as both the port's number and the wParam of the posted message, so the notification
    // names the port the dialog holds.
    static constexpr WPARAM kPort = 3;
    PausedDlg() {
        // One minute is far above the 2 second limits of the tests' waits, so a wait that succeeds
        // cannot have sat the pause out.
        m_monitoringPause = std::chrono::minutes(1);
        m_Comm.m_nPortNumber = kPort;
    }
    // Stands in for the port's reader: one call is one batch, written to the receive buffer and
    // then announced by one message. The dialog handles it only when the event loop runs, so
    // callers must wait for the effect.
    void Arrive(std::initializer_list<std::uint8_t> bytes) {
        {
            // The inner block releases the buffer's lock before the message is posted; the bytes
            // are complete in the buffer by the time the dialog is told of them.
            CCriticalSectionLock lock(m_Comm.m_RxBuffer.m_cs);
            m_Comm.m_RxBuffer.Write(std::data(bytes), static_cast<std::uint32_t>(bytes.size()));
        }
        PostMessage(WM_PORT_RECEIVE, kPort, 0);
    }
};

// Records the paint events of a window's widgets: which widget, which region.
class PaintProbe : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so no child has to be
    // registered one by one. The destructor removes it, which confines the recording to the
    // probe's scope.
    explicit PaintProbe(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintProbe() override { qApp->removeEventFilter(this); }
    std::vector<std::pair<QWidget*, QRegion>> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isWidgetType() must come before the cast, since the filter also receives events for
        // objects that are not widgets. The window() test then drops paints of other top-level
        // windows.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            paints.emplace_back(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->region());
        }
        // Returning false lets the event go on to its widget; the probe watches painting without
        // suppressing it.
        return false;
    }

private:
    QWidget* window_;
};

// Opens the system menu the given way, chooses its last item and returns the items' texts.
QStringList ChooseLastSystemMenuItem(QWidget* window, const QString& how) {
    QStringList items;
    // Armed before the menu is opened, because the call that opens it runs the menu's own event
    // loop and comes back after the menu has closed. The timer fires inside that loop, while the
    // list it captures by reference is still alive.
    QTimer::singleShot(0, [&items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no popup open the list stays empty, and the caller's check of its size reports the
        // failure.
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        // The item is made current first, so that Return triggers it whatever the menu had
        // highlighted.
        menu->setActiveAction(menu->actions().constLast());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    if (how == QLatin1String("right click")) {
        // Five pixels in from the bottom right corner, a spot meant to hit the dialog's own
        // background and not a control.
        const QPoint background(window->width() - 5, window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, background, window->mapToGlobal(background));
        QApplication::sendEvent(window, &event);
    } else if (how == QLatin1String("right click on banner")) {
        // The event goes to the child found at this point, with the position in that child's
        // coordinates, so it tests that a right click on a control still brings up the dialog's
        // menu.
        QWidget* banner = window->childAt(40, 40);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), banner->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(banner, &event);
    } else if (how == QLatin1String("shift+f10")) {
        QTest::keyClick(window->focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    } else {
        // Any other value of how ends here, the "menu key" row included.
        QTest::keyClick(window->focusWidget(), Qt::Key_Menu);
    }
    return items;
}

}  // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for its namesake.
// Most tests build a fresh dialog and hand RunModal a body that runs while the dialog is open. A
// failing QCOMPARE or QVERIFY returns only from the lambda it stands in, so code after RunModal
// still runs; results that must survive the dialog are checked there.
class MainDialogTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheSensorListFilledAndNothingChosen() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            auto* sensor = qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR));
            QVERIFY(sensor != nullptr);
            QStringList expected;
            // The expected list is built from the transmitter's own table, so the order of the
            // items counts as well as their names. The length is passed because a string_view need
            // not end in a null.
            for (std::string_view name : SENSOR_NAMES) {
                expected << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
            }
            QStringList items;
            for (int i = 0; i < sensor->count(); ++i) {
                items << sensor->itemText(i);
            }
            QCOMPARE(items, expected);
            // -1 means that no item is selected, which keeps "nothing chosen" distinct from the
            // first sensor, index 0.
            QCOMPARE(dlg.m_cbSensor.GetCurSel(), -1);
            QCOMPARE(sensor->currentText(), QString());
            QCOMPARE(Text(dlg, IDC_ZERO), QString());
            QCOMPARE(Text(dlg, IDC_SPAN), QString());
            QCOMPARE(Text(dlg, IDC_OTHER), QString());
            // Index 0 of each group is checked at the start, so "nothing chosen" applies to the
            // sensor and the edits but not to the radios.
            QCOMPARE(CheckedRadios(dlg), (std::set<int>{IDC_TEST_3_9MA, IDC_ALARM_3_9MA}));
            QCOMPARE(window_driver::FocusedControl(dlg), sensor);
            QVERIFY(dlg.m_bRunning);
            QCOMPARE(dlg.m_bMonitoring.load(), FALSE);
            QCOMPARE(dlg.m_nPending.load(), 0);
            QCOMPARE(WindowOf(dlg)->windowTitle(), QStringLiteral("Temperature Transmitter"));
            QVERIFY(!WindowOf(dlg)->windowIcon().isNull());
            // The large font of the two temperature edits: 24 points of a CJK sans font.
            for (int id : {IDC_PV, IDC_CORRECTION}) {
                const QFont font = ControlOf(dlg, id)->font();
                QCOMPARE(font.pointSizeF(), 24.0);
                // QFont holds what was asked for, QFontInfo what the system matched to it. The
                // test therefore needs this font installed; a substitute would fail here.
                QCOMPARE(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei"));
            }
        });
    }

    void pvEditIsReadOnlyButSelectable() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            dlg.m_editPV.SetWindowText(L"25.60");
            auto* pv = qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_PV));
            pv->setFocus();
            // The typed digits must be dropped, yet selecting must still work, so that the reading
            // can be copied. A disabled edit would pass the first check but is not what is wanted.
            QTest::keyClicks(pv, "99");
            QCOMPARE(pv->text(), QStringLiteral("25.60"));
            pv->selectAll();
            QCOMPARE(pv->selectedText(), QStringLiteral("25.60"));
        });
    }

    // Rows for the direction from members to controls. An index outside its group, -1 or too
    // large, must leave that group with no radio checked and must not spill into the next group.
    void loadsRadioIndices_data() {
        QTest::addColumn<int>("testCurrent");
        QTest::addColumn<int>("alarmCurrent");
        QTest::addColumn<std::set<int>>("checked");
        QTest::newRow("last loop-test radio") << 6 << 0 << std::set<int>{IDC_TEST_20_8MA, IDC_ALARM_3_9MA};
        QTest::newRow("no loop-test radio") << -1 << 0 << std::set<int>{IDC_ALARM_3_9MA};
        // Seven radios in the group: index 7 would be the alarm radio if the Other edit did not end it.
        QTest::newRow("past the loop-test group") << 7 << 1 << std::set<int>{IDC_ALARM_20_8MA};
        QTest::newRow("second alarm radio") << 0 << 1 << std::set<int>{IDC_TEST_3_9MA, IDC_ALARM_20_8MA};
        // Index 2 is valid in the loop-test group (3.9, 4, 8 mA) but one past the end of the alarm
        // group, so 8 mA is checked and neither alarm radio is.
        QTest::newRow("past the alarm group") << 2 << 2 << std::set<int>{IDC_TEST_8MA};
    }
    void loadsRadioIndices() {
        QFETCH(int, testCurrent);
        QFETCH(int, alarmCurrent);
        QFETCH(std::set<int>, checked);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            dlg.m_nTestCurrent = testCurrent;
            dlg.m_nAlarmCurrent = alarmCurrent;
            dlg.UpdateData(FALSE);
            QCOMPARE(CheckedRadios(dlg), checked);
        });
    }

    // Rows for the opposite direction, from controls to members. Each starts from the dialog's
    // initial state, with both 3.9 mA radios checked; those in unchecked are cleared first, then
    // those in clicked are clicked in order.
    void savesRadioIndices_data() {
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QList<int>>("unchecked");
        QTest::addColumn<int>("testCurrent");
        QTest::addColumn<int>("alarmCurrent");
        // The alarm radio 1024 stays checked: a walk past the Other edit would count it as index 7.
        QTest::newRow("none of the loop-test group") << QList<int>{} << QList<int>{IDC_TEST_3_9MA} << -1 << 0;
        QTest::newRow("clicked 20.8 mA") << QList<int>{IDC_TEST_20_8MA} << QList<int>{} << 6 << 0;
        // The second click takes the check from the first. Counting 3.9, 4, 8, 12, 16 mA from 0
        // gives 4 for 16 mA.
        QTest::newRow("clicked 8 mA then 16 mA") << QList<int>{IDC_TEST_8MA, IDC_TEST_16MA} << QList<int>{} << 4 << 0;
        QTest::newRow("alarm 20.8 mA leaves the loop test")
            << QList<int>{IDC_TEST_12MA, IDC_ALARM_20_8MA} << QList<int>{} << 3 << 1;
    }
    void savesRadioIndices() {
        QFETCH(QList<int>, clicked);
        QFETCH(QList<int>, unchecked);
        QFETCH(int, testCurrent);
        QFETCH(int, alarmCurrent);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            for (int id : unchecked) {
                // A user cannot uncheck a radio by clicking it, so the empty group is made with a
                // message.
                dlg.GetDlgItem(id)->SendMessage(BM_SETCHECK, BST_UNCHECKED);
            }
            for (int id : clicked) {
                // A radio takes clicks on its indicator and label only, and these may end short of
                // the centre, where mouseClick aims by default. A point near the top left corner
                // avoids that.
                QTest::mouseClick(ControlOf(dlg, id), Qt::LeftButton, {}, QPoint(4, 4));
            }
            dlg.UpdateData(TRUE);
            QCOMPARE(dlg.m_nTestCurrent, testCurrent);
            QCOMPARE(dlg.m_nAlarmCurrent, alarmCurrent);
        });
    }

    // Sets two radios of one group by message, without the clicks a user would make. The saved
    // index must be that of the later one, 5 for 20 mA, and not 2 for 8 mA.
    void lastCheckedRadioWins() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            dlg.GetDlgItem(IDC_TEST_8MA)->SendMessage(BM_SETCHECK, BST_CHECKED);
            dlg.GetDlgItem(IDC_TEST_20MA)->SendMessage(BM_SETCHECK, BST_CHECKED);
            dlg.UpdateData(TRUE);
            QCOMPARE(dlg.m_nTestCurrent, 5);
        });
    }

    // The texts are stored exactly as typed: the blanks around " 12.7abc " stay, "1e3 mA" is not
    // read as a number and "-0" is not turned into 0.
    void savesTypedTextsUnchanged() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            // Other first: its focus handler refreshes the other edits from the members.
            const QString typed[] = {QStringLiteral("1e3 mA"), QStringLiteral(" 12.7abc "), QStringLiteral("-0")};
            const int ids[] = {IDC_OTHER, IDC_ZERO, IDC_SPAN};
            for (int i = 0; i < 3; ++i) {
                auto* edit = qobject_cast<QLineEdit*>(ControlOf(dlg, ids[i]));
                edit->setFocus();
                QTest::keyClicks(edit, typed[i]);
            }
            dlg.UpdateData(TRUE);
            QCOMPARE(QString::fromWCharArray(dlg.m_strOther.GetString()), typed[0]);
            QCOMPARE(QString::fromWCharArray(dlg.m_strZero.GetString()), typed[1]);
            QCOMPARE(QString::fromWCharArray(dlg.m_strSpan.GetString()), typed[2]);
        });
    }

    // Only wParam decides the direction: zero loads the controls, anything else saves them. The
    // row 0x10000 has its low 16 bits clear, so cutting the value to 16 bits would wrongly turn it
    // into a load.
    void refreshFieldsMovesDataByWParam_data() {
        QTest::addColumn<WPARAM>("wParam");
        QTest::newRow("0: members to controls") << WPARAM{0};
        QTest::newRow("1: controls to members") << WPARAM{1};
        QTest::newRow("high bits only: controls to members") << WPARAM{0x10000};
    }
    void refreshFieldsMovesDataByWParam() {
        QFETCH(WPARAM, wParam);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            // Members and controls are given different values, so the direction taken is visible:
            // Zero is "-40" in the member and "100" in the control, and the alarm is 1 in the
            // member while its first radio, 0, is checked.
            dlg.m_strZero = L"-40";
            dlg.m_nAlarmCurrent = 1;
            dlg.GetDlgItem(IDC_ZERO)->SetWindowText(L"100");
            // The lParam is an arbitrary number that must have no influence on the result.
            QCOMPARE(dlg.SendMessage(WM_REFRESH_FIELDS, wParam, 12345), LRESULT{0});
            if (wParam == 0) {
                QCOMPARE(Text(dlg, IDC_ZERO), QStringLiteral("-40"));
                QCOMPARE(CheckedRadios(dlg), (std::set<int>{IDC_TEST_3_9MA, IDC_ALARM_20_8MA}));
            } else {
                QCOMPARE(QString::fromWCharArray(dlg.m_strZero.GetString()), QStringLiteral("100"));
                // The save overwrote the 1 set above with the index of the radio that is really
                // checked.
                QCOMPARE(dlg.m_nAlarmCurrent, 0);
            }
        });
    }

    void postedRefreshArrives() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            dlg.m_strSpan = L"850";
            QVERIFY(dlg.PostMessage(WM_REFRESH_FIELDS, 0, 0));
            QCOMPARE(Text(dlg, IDC_SPAN), QString());  // not before the loop gets to it
            // QTRY_COMPARE runs the event loop while it waits, which is what delivers the posted
            // message.
            QTRY_COMPARE(Text(dlg, IDC_SPAN), QStringLiteral("850"));
        });
    }

    // Bytes that come after a Stop form a batch of their own, however long the monitoring pause:
    // otherwise they would stand in front of the next command's reply and hide it.
    void stopEndsTheMonitoringPause() {
        PausedDlg dlg;
        RunModal(dlg, [&] {
            window_driver::Click(dlg, IDC_START);
            // A complete PV frame: its second byte, 08, equals its length in bytes, and 00 00 A0
            // 41 is the little-endian float 0x41A00000, which is 20.0.
            dlg.Arrive({0xAA, 0x08, 0x0D, 0x00, 0x00, 0xA0, 0x41, 0xAA});
            QTRY_COMPARE(Text(dlg, IDC_PV), QStringLiteral("20.00"));  // the parser now pauses
            window_driver::Click(dlg, IDC_STOP);
            // Taken before the bytes are posted, so the next wait can tell that these four have
            // reached the ring.
            const std::uint16_t before = dlg.m_RxWrite.load();
            dlg.Arrive({0x00, 0xA0, 0x41, 0xAA});  // the rest of a late reply
            // The write index wraps at the ring's size, hence the modulo. Waiting for the write
            // first matters: before the batch arrives the two indices may already be equal, and
            // the next check would pass at once.
            QTRY_VERIFY(dlg.m_RxWrite.load() == (before + 4) % RX_RING_SIZE);
            // Equal indices mean the parser has consumed the tail. To manage that within 2 seconds
            // it must have left its one-minute pause early.
            QTRY_VERIFY_WITH_TIMEOUT(dlg.m_RxRead.load() == dlg.m_RxWrite.load(), 2000);
            window_driver::Click(dlg, IDC_GET_ALARM);
            // The reply to the alarm request; its data byte 01 selects the second alarm radio. It
            // can be recognised only if the stray tail is no longer in front of it.
            dlg.Arrive({0xAA, 0x05, 0x0F, 0x01, 0xAA});
            QTRY_VERIFY_WITH_TIMEOUT(CheckedRadios(dlg).count(IDC_ALARM_20_8MA) == 1, 2000);
        });
    }

    // The focus starts on the sensor box, so the first Tab must land on Zero and the eighteenth
    // comes back round to the sensor. The radios are not among the stops. Shift+Tab from there
    // must wrap the other way, to the last stop before it.
    void tabWalksTheTabStopsInTemplateOrder() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            const int order[] = {IDC_ZERO,  IDC_SPAN,       IDC_UPLOAD, IDC_DOWNLOAD,  IDC_CLEAR,     IDC_EXIT,
                                 IDC_OTHER, IDC_TEST,       IDC_PV,     IDC_START,     IDC_STOP,      IDC_PORT,
                                 IDC_OPEN,  IDC_CORRECTION, IDC_MODIFY, IDC_SET_ALARM, IDC_GET_ALARM, IDC_SENSOR};
            for (int id : order) {
                PressKey(dlg, Qt::Key_Tab);
                QCOMPARE(window_driver::FocusedControl(dlg), ControlOf(dlg, id));
            }
            PressKey(dlg, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(window_driver::FocusedControl(dlg), ControlOf(dlg, IDC_GET_ALARM));
        });
    }

    // A popup closing (Other's own context menu, the dialog's menu) gives the focus back to Other
    // without it having left: what the user typed stays. Moving into Other, or the window coming
    // back to the front, loads the fields as before.
    void popupsLeaveWhatWasTypedIntoOther() {
        OtherProbeDlg dlg;
        // Differs from everything typed below, so a reload from the members shows up as "7" in the
        // edit.
        dlg.m_strOther = L"7";
        RunModal(dlg, [&] {
            QWidget* window = WindowOf(dlg);
            auto* other = qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_OTHER));
            // Exit stands directly before Other in the tab order, so the next Tab enters Other the
            // way a user would.
            ControlOf(dlg, IDC_EXIT)->setFocus(Qt::OtherFocusReason);
            PressKey(dlg, Qt::Key_Tab);
            QCOMPARE(window_driver::FocusedControl(dlg), other);
            QCOMPARE(dlg.entries, 1);
            QCOMPARE(other->text(), QStringLiteral("7"));
            // Must be called before the popup is opened, since opening it blocks in the popup's
            // own loop; the timer then closes it from inside.
            const auto closeNextPopup = [] {
                QTimer::singleShot(0, [] {
                    if (QWidget* popup = QApplication::activePopupWidget()) {
                        QTest::keyClick(popup, Qt::Key_Escape);
                    }
                });
            };

            // With the whole text selected, the typing replaces the loaded "7" and does not add to
            // it.
            other->selectAll();
            QTest::keyClicks(other, "12.5");
            closeNextPopup();
            QContextMenuEvent onOther(QContextMenuEvent::Mouse, QPoint(5, 5), other->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(other, &onOther);
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
            QCOMPARE(other->text(), QStringLiteral("12.5"));
            // Still 1: neither the menu opening nor its closing counted as entering Other.
            QCOMPARE(dlg.entries, 1);

            // The offscreen platform leaves no window active after a popup; the window coming back
            // to the front enters Other again, as on Windows.
            window->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), window);
            QCOMPARE(dlg.entries, 2);
            QCOMPARE(other->text(), QStringLiteral("7"));

            other->selectAll();
            QTest::keyClicks(other, "8.5");
            closeNextPopup();
            PressKey(dlg, Qt::Key_Menu);
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
            QCOMPARE(window_driver::FocusedControl(dlg), other);
            QCOMPARE(other->text(), QStringLiteral("8.5"));
            QCOMPARE(dlg.entries, 2);

            window->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), window);
            PressKey(dlg, Qt::Key_Tab);
            PressKey(dlg, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(window_driver::FocusedControl(dlg), other);
            // Two more than before: one for the window's activation, one for leaving with Tab and
            // coming back with Shift+Tab.
            QCOMPARE(dlg.entries, 4);
        });
    }

    // A blink of the focused edit's caret repaints the edit alone: not the combo box, the group box
    // or the dialog behind it (an idle window would otherwise spend its time repainting them).
    void caretBlinkRepaintsOnlyTheEdit_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("combo box field in a group box") << IDC_SENSOR;
        QTest::newRow("edit in a group box") << IDC_OTHER;
        QTest::newRow("edit with a large font") << IDC_CORRECTION;
    }
    void caretBlinkRepaintsOnlyTheEdit() {
        QFETCH(int, id);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            ControlOf(dlg, id)->setFocus(Qt::TabFocusReason);
            QWidget* edit = QApplication::focusWidget();
            // In an editable combo box the focus belongs to the box, while the caret is drawn by
            // the line edit inside it; that inner edit is the one allowed to repaint.
            if (auto* combo = qobject_cast<QComboBox*>(edit)) {
                edit = combo->lineEdit();
            }
            QVERIFY(qobject_cast<QLineEdit*>(edit) != nullptr);
            QTest::qWait(50);  // the window's first paint and the focus change are not blinks
            // The flash time belongs to the whole application. It is put back before the first
            // check that could return early, so a failure here cannot change the blink rate for
            // later tests.
            const int flashTime = QApplication::cursorFlashTime();
            // 100 ms is a full on-and-off cycle, so the caret changes about every 50 ms, some ten
            // times in the 500 ms below. Asking for at least four paints leaves room for a slow
            // machine.
            QApplication::setCursorFlashTime(100);
            std::vector<std::pair<QWidget*, QRegion>> paints;
            {
                PaintProbe probe(WindowOf(dlg));
                QTest::qWait(500);
                paints = probe.paints;
            }
            QApplication::setCursorFlashTime(flashTime);
            QVERIFY2(paints.size() >= 4, "the caret did not blink");
            for (const auto& [widget, region] : paints) {
                QVERIFY2(widget == edit,
                         qPrintable(QStringLiteral("%1 painted").arg(widget->metaObject()->className())));
                // Even within the edit just a narrow strip around the caret may be painted, less
                // than half of its width.
                QVERIFY(region.boundingRect().width() < edit->width() / 2);
            }
        });
    }

    void enterInAnEditSavesAndEndsWithOk() {
        CVELDRINDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] {
            auto* zero = ControlOf(dlg, IDC_ZERO);
            zero->setFocus();
            QTest::keyClicks(zero, "15");
            QTest::keyClick(zero, Qt::Key_Return);
        });
        QCOMPARE(result, INT_PTR{IDOK});
        QCOMPARE(QString::fromWCharArray(dlg.m_strZero.GetString()), QStringLiteral("15"));
        // Ending with OK leaves the running flag set, unlike the close box. The two handle checks
        // that follow show that the dialog and its combo wrapper are detached from their windows.
        QVERIFY(dlg.m_bRunning);
        QCOMPARE(dlg.m_hWnd, HWND{});
        QCOMPARE(dlg.m_cbSensor.m_hWnd, HWND{});
    }

    // Enter on a focused button must press that button and not the default one, which would end
    // the dialog with IDOK.
    void enterOnAButtonClicksIt() {
        ProbeDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] {
            ControlOf(dlg, IDC_UPLOAD)->setFocus();
            PressKey(dlg, Qt::Key_Return);
            QCOMPARE(dlg.uploads, 1);
            QVERIFY(dlg.m_hWnd != nullptr);
        });
        QCOMPARE(result, INT_PTR{-2});  // still running when the test ended it
    }

    void escapeEndsWithCancel() {
        ProbeDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] { PressKey(dlg, Qt::Key_Escape); });
        QCOMPARE(result, INT_PTR{IDCANCEL});
        // Escape goes straight to cancel without clearing the flag; the close box test shows the
        // other path.
        QVERIFY(dlg.m_bRunning);
    }

    // The close box reaches OnCancel exactly once, with m_bRunning already false when it gets
    // there. The probe is needed because the flag's value after the dialog has ended would not
    // show the order.
    void closeBoxClearsRunningBeforeTheDialogEnds() {
        ProbeDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] { WindowOf(dlg)->close(); });
        QCOMPARE(result, INT_PTR{IDCANCEL});
        QCOMPARE(dlg.cancels, 1);
        QVERIFY(!dlg.runningAtCancel);
    }

    // A loop current the window forced does not outlive it: however the dialog ends, the transmitter
    // gets the exit frame before the port closes. Without a Test in force nothing more is sent.
    void endingTheWindowEndsALoopTest_data() {
        // how is the way the window ends, test whether a loop current is forced first, exit
        // whether the Exit button is pressed before the end.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("test");
        QTest::addColumn<bool>("exit");
        QTest::newRow("close box") << QStringLiteral("close box") << true << false;
        QTest::newRow("escape") << QStringLiteral("escape") << true << false;
        QTest::newRow("enter") << QStringLiteral("enter") << true << false;
        // What Qt does when the session manager ends the session: it asks the application to quit.
        QTest::newRow("quit") << QStringLiteral("quit") << true << false;
        // The terminal it was started from closes, or it is told to end.
        QTest::newRow("SIGHUP") << QStringLiteral("SIGHUP") << true << false;
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM") << true << false;
        // The Exit button has already sent the frame, so ending the window must not send it a
        // second time.
        QTest::newRow("exit pressed before") << QStringLiteral("close box") << true << true;
        QTest::newRow("no test") << QStringLiteral("escape") << false << false;
    }
    void endingTheWindowEndsALoopTest() {
        QFETCH(QString, how);
        QFETCH(bool, test);
        QFETCH(bool, exit);
        const bool quits = how == QLatin1String("quit") || how.startsWith(QLatin1String("SIG"));
        // The environment variable must equal the row's own name, so one process runs at most one
        // of the quitting rows and the rest are skipped.
        if (quits && qEnvironmentVariable("VELDRIN_TEST_QUIT") != how) {
            QSKIP("quitting ends every event loop of the process after it: main_dialog_test_quit runs it alone");
        }
        const QString exitFrame = QStringLiteral("recv AA 05 02 FF AA");
        // Declared before the dialog, so it is destroyed after it: the simulated device is still
        // there when the dialog's destruction closes the port.
        sim_bench::Bench bench;
        CVELDRINDlg dlg;
        // Checked after RunModal, because a body that never ran would otherwise leave its checks
        // silently undone.
        bool ran = false;
        window_driver::RunModal(dlg, [&] {
            ran = true;
            QCOMPARE(sim_bench::OpenCom3(dlg).size(), std::size_t{1});
            if (test) {
                window_driver::Click(dlg, IDC_TEST_12MA);
                window_driver::Click(dlg, IDC_TEST);
                // Waits until the device itself reports the loop test. Ending the window earlier
                // could overtake the command and leave nothing to undo.
                QVERIFY(window_driver::WaitUntil([&] { return bench.Device().State().loop_test; }, 3s));
            }
            if (exit) {
                window_driver::Click(dlg, IDC_EXIT);
                QVERIFY(window_driver::WaitUntil([&] { return bench.Lines(exitFrame).size() == 1; }, 3s));
            }
            if (how == QLatin1String("close box")) {
                WindowOf(dlg)->close();
            } else if (how == QLatin1String("escape")) {
                PressKey(dlg, Qt::Key_Escape);
            } else if (how == QLatin1String("quit")) {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
            } else if (how.startsWith(QLatin1String("SIG"))) {
                // The handlers must be in place before the signal is raised; the default action of
                // SIGHUP and SIGTERM would end the test process.
                veldrin_ui::EndOnStopSignals();
                raise(how == QLatin1String("SIGHUP") ? SIGHUP : SIGTERM);
                // The signal itself ends the dialog, not the driver's closing after this body.
                QVERIFY(window_driver::WaitUntil([&] { return !WindowOf(dlg)->isVisible(); }, 3s));
            } else {
                ControlOf(dlg, IDC_ZERO)->setFocus();
                PressKey(dlg, Qt::Key_Return);
            }
        });
        QVERIFY(ran);
        QCOMPARE(dlg.m_hWnd, HWND{});
        // One exit frame, whether the button or the ending window sent it; none if no test was
        // started.
        const qsizetype expected = test || exit ? 1 : 0;
        // When no frame is expected this holds at once and proves little. The count repeated after
        // the sentinel is what rules out a frame that comes late.
        QVERIFY(window_driver::WaitUntil([&] { return bench.Lines(exitFrame).size() == expected; }, 3s));
        QVERIFY(!bench.Device().State().loop_test);
        // The port stays open until the dialog object goes: a frame written now arrives after all the
        // window sent, so a second exit frame would be in the log by the time it is.
        const Frame sentinel = BuildReadAlarm();
        dlg.m_Comm.Write(sentinel.data(), static_cast<DWORD>(sentinel.size));
        QVERIFY(
            window_driver::WaitUntil([&] { return bench.Lines(QStringLiteral("recv AA 04 0F AA")).size() == 1; }, 3s));
        QCOMPARE(bench.Lines(exitFrame).size(), expected);
    }

    // The PV shown came from the device on the port before: a successful Open empties the box, so a
    // silent device on the new port does not seem to read it. The other fields stay as they were.
    void aSuccessfulOpenEmptiesThePvBox() {
        sim_bench::Bench bench;
        PausedDlg dlg;  // after the first PV the parser waits: no request is left unanswered
        sim_bench::RunModal(dlg, [&] {
            QCOMPARE(sim_bench::OpenCom3(dlg).size(), std::size_t{1});
            window_driver::Click(dlg, IDC_UPLOAD);
            // The span comes from the device's answer to Upload. Having it in the box gives the
            // later checks real values that must survive the second Open.
            QVERIFY(window_driver::WaitUntil([&] { return Text(dlg, IDC_SPAN) == QStringLiteral("1300"); }, 3s));
            window_driver::Click(dlg, IDC_START);
            // The PV box has to hold a reading first, or finding it empty after the Open would
            // show nothing.
            QVERIFY(window_driver::WaitUntil([&] { return !Text(dlg, IDC_PV).isEmpty(); }, 3s));
            window_driver::Click(dlg, IDC_STOP);
            QCOMPARE(Text(dlg, IDC_PV), bench.SentPvs().constLast());
            // The port's item is still selected (a new drop-down would not list the port held).
            const auto boxes = window_driver::Click(dlg, IDC_OPEN, 1);
            QCOMPARE(boxes.size(), std::size_t{1});
            QCOMPARE(boxes[0].text, QStringLiteral("COM port opened\uFF01"));
            QCOMPARE(Text(dlg, IDC_PV), QString());
            QCOMPARE(Text(dlg, IDC_ZERO), QStringLiteral("-50"));
            QCOMPARE(Text(dlg, IDC_SPAN), QStringLiteral("1300"));
            QCOMPARE(qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->currentText(), QStringLiteral("Pt100"));
        });
    }

    void aboutItemOfTheSystemMenu_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("right click") << QStringLiteral("right click");
        QTest::newRow("right click on banner") << QStringLiteral("right click on banner");
        QTest::newRow("shift+f10") << QStringLiteral("shift+f10");
        QTest::newRow("menu key") << QStringLiteral("menu key");
    }
    void aboutItemOfTheSystemMenu() {
        QFETCH(QString, how);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            QWidget* main = WindowOf(dlg);
            QString aboutTitle;
            // Registered before the menu is used, because choosing the item opens the About box in
            // a modal loop that returns only when the box is closed.
            WhenModalOpens(main, [&](QWidget* about) {
                aboutTitle = about->windowTitle();
                QTest::keyClick(about->focusWidget(), Qt::Key_Escape);
            });
            const QStringList items = ChooseLastSystemMenuItem(main, how);
            QVERIFY(items.size() >= 2);
            // The items before these two may vary; the About entry must be last and set off by a
            // separator.
            QCOMPARE(items.mid(items.size() - 2),
                     (QStringList{QStringLiteral("-"), QStringLiteral("关于 VELDRIN(&A)...")}));
            QCOMPARE(aboutTitle, QStringLiteral("关于 VELDRIN"));
            QCOMPARE(QApplication::activeModalWidget(), main);
        });
    }

    void aboutBoxShowsItsControlsAndCloses_data() {
        QTest::addColumn<UINT>("command");
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << IDM_ABOUT << int{Qt::Key_Return};
        QTest::newRow("escape") << IDM_ABOUT << int{Qt::Key_Escape};
        // The system uses the low four bits of a WM_SYSCOMMAND value for itself, so a handler has
        // to mask them off before comparing.
        QTest::newRow("low bits of the command ignored") << (IDM_ABOUT | 0x3) << int{Qt::Key_Return};
    }
    void aboutBoxShowsItsControlsAndCloses() {
        QFETCH(UINT, command);
        QFETCH(int, key);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            QWidget* main = WindowOf(dlg);
            // The checks on the box sit in a callback that is not called if no box opens; this
            // flag turns that case into a failure.
            bool opened = false;
            WhenModalOpens(main, [&](QWidget* about) {
                opened = true;
                QCOMPARE(QApplication::activeModalWidget(), about);
                QCOMPARE(about->parentWidget(), main);
                const auto labels = about->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
                const auto buttons = about->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
                QCOMPARE(labels.size(), 2);
                QCOMPARE(buttons.size(), 1);
                QVERIFY(!labels[0]->pixmap().isNull());
                QCOMPARE(labels[1]->text(), QStringLiteral("VELDRIN，1.0 版"));
                QCOMPARE(buttons[0]->text(), QStringLiteral("确定"));
                // The button has the focus from the start, so Return presses it without any Tab
                // before.
                QCOMPARE(about->focusWidget(), buttons[0]);
                QTest::keyClick(about->focusWidget(), static_cast<Qt::Key>(key));
            });
            dlg.SendMessage(WM_SYSCOMMAND, command, 0);  // returns when the About box has closed
            QVERIFY(opened);
            QCOMPARE(QApplication::activeModalWidget(), main);
        });
    }

    void resizingLeavesEveryControlAtItsTemplateRectangle() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            QWidget* window = WindowOf(dlg);
            const veldrin_ui::DialogTemplate& t = veldrin_res::MainDialogTemplate();
            const veldrin_ui::BaseUnits base = veldrin_ui::detail::DialogBaseUnits(window->font());
            // Dialog units scale by a quarter of the horizontal base unit and an eighth of the
            // vertical one. With base units of 8 by 16, for example, 602 by 375 units would make
            // 1204 by 750 pixels.
            QCOMPARE(window->size(), QSize(veldrin_ui::MulDiv(602, base.x, 4), veldrin_ui::MulDiv(375, base.y, 8)));

            std::vector<QWidget*> controls;
            // Walks the siblings from the template's first control on, so position i in the list
            // belongs to entry i of the template.
            for (CWnd* c = dlg.GetDlgItem(IDC_GROUP_CONFIG); c != nullptr; c = c->GetWindow(GW_HWNDNEXT)) {
                controls.push_back(veldrin_ui::WidgetFromHandle(c->m_hWnd));
            }
            // Must hold before checkPlaces runs, since that uses one index for both lists.
            QCOMPARE(controls.size(), t.controls.size());
            auto checkPlaces = [&] {
                for (std::size_t i = 0; i < controls.size(); ++i) {
                    const veldrin_ui::ControlTemplate& c = t.controls[i];
                    const RECT r = veldrin_ui::DialogUnitsToPixels(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, base);
                    const QRect g = controls[i]->geometry();
                    QCOMPARE(g.topLeft(), QPoint(r.left, r.top));
                    if (c.kind == veldrin_ui::ControlKind::ComboBox) {
                        QCOMPARE(g.width(), int(r.right - r.left));  // the height is the closed box's
                    } else if ((c.style & SS_TYPEMASK) == SS_BITMAP && c.kind == veldrin_ui::ControlKind::Static) {
                        QCOMPARE(g.size(), QSize(1039, 180));  // the banner at its own size
                    } else {
                        QCOMPARE(g.size(), QSize(r.right - r.left, r.bottom - r.top));
                    }
                }
            };
            checkPlaces();
            // First larger, then smaller than the controls need: in neither case may a control
            // move, stretch or shrink. The events are processed before each check so that any
            // reaction to the new size has taken place.
            window->resize(window->width() + 300, window->height() + 200);
            QCoreApplication::processEvents();
            checkPlaces();
            window->resize(300, 200);
            QCoreApplication::processEvents();
            checkPlaces();
        });
    }

    // The expected values follow (extent - 32 + 1) / 2 in integers: 37 gives 6 / 2 = 3 and 36
    // gives 5 / 2 = 2. For 30 it is -1 / 2, which C++ truncates to 0, where rounding down would
    // give -1.
    void minimisedIconIsCentred_data() {
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("offset");
        QTest::newRow("37") << 37 << 3;
        QTest::newRow("36") << 36 << 2;
        QTest::newRow("30 truncates toward zero") << 30 << 0;
    }
    void minimisedIconIsCentred() {
        QFETCH(int, extent);
        QFETCH(int, offset);
        QCOMPARE(CenteredIconOffset(extent, 32), offset);
    }

    void screenshots() {
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            QWidget* main = WindowOf(dlg);
            // VELDRIN_SCREENSHOT_DIR must be defined as a string literal, as it is joined to the
            // file name at compile time.
            window_driver::SaveScreenshot(main, QStringLiteral(VELDRIN_SCREENSHOT_DIR "/main.png"));
            WhenModalOpens(main, [](QWidget* about) {
                window_driver::SaveScreenshot(about, QStringLiteral(VELDRIN_SCREENSHOT_DIR "/about.png"));
                about->close();
            });
            dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUT, 0);
        });
        QVERIFY(QFile::exists(QStringLiteral(VELDRIN_SCREENSHOT_DIR "/main.png")));
        QVERIFY(QFile::exists(QStringLiteral(VELDRIN_SCREENSHOT_DIR "/about.png")));
    }

    void initInstanceRunsTheDialogModallyAndReturnsFalse() {
        QString title;
        bool isMainWindow = false;
        // Set up first because InitInstance blocks until its dialog closes. No modal window is
        // open yet, hence nullptr. m_pMainWnd is looked at from inside the callback, while the
        // dialog is still up.
        WhenModalOpens(nullptr, [&](QWidget* window) {
            title = window->windowTitle();
            isMainWindow = AfxGetApp()->m_pMainWnd != nullptr && WindowOf(*AfxGetApp()->m_pMainWnd) == window;
            window->close();
        });
        // FALSE tells the framework not to start the application's message loop: the program is
        // over once the dialog has closed.
        QCOMPARE(theApp.InitInstance(), FALSE);
        QCOMPARE(title, QStringLiteral("Temperature Transmitter"));
        QVERIFY(isMainWindow);
        QCOMPARE(QString::fromWCharArray(theApp.m_pszRegistryKey), QStringLiteral("应用程序向导生成的本地应用程序"));
    }
};

// Generates a main that creates the QApplication and runs the slots. The .moc file has to be
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
