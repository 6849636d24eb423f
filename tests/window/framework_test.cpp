// The dialog framework on a small fixture dialog: data exchange, radio groups, keyboard, combo box,
// message map, message boxes, the save chooser, dialog units and wide text.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ui/dialog_units.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/qt/qt_handles.h"
#include "tests/window/fixture_dialog.h"
#include "tools/window-driver/window_driver.h"

using namespace fixture;
using window_driver::AnswerNextBox;
using window_driver::ControlOf;
using window_driver::RunModal;
using window_driver::WhenModalOpens;
using window_driver::WindowOf;

namespace {

bool Checked(CWnd& dlg, int id) {
    // Asks through the framework's own message path, not the Qt widget, so the reply is what a
    // dialog's code would get.
    return dlg.GetDlgItem(id)->SendMessage(BM_GETCHECK) == BST_CHECKED;
}

// The result keeps the order of `ids`, so expected lists must name the controls in that same
// order.
QList<int> CheckedOf(CWnd& dlg, std::initializer_list<int> ids) {
    QList<int> checked;
    for (int id : ids) {
        if (Checked(dlg, id)) {
            checked << id;
        }
    }
    return checked;
}

QString Wide(const CString& s) {
    return QString::fromWCharArray(s.GetString());
}

}  // namespace

// Most tests act inside the RunModal lambda, which runs while the dialog is open, since handles
// and widgets exist only then. What is checked later is copied to locals or read from the dialog
// object, which outlives its window.
class FrameworkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseFixtureResources(); }

    // Qt Test calls this first and then runs the function of the same name once for each row; the
    // column names must match its QFETCH names.
    void radioGroupCountsOnlyRadiosUpToTheNextGroup_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("checked");
        // The static inside group A is no radio: index 1 is A2, not the static.
        QTest::newRow("0") << 0 << QList<int>{IDC_A1};
        QTest::newRow("1") << 1 << QList<int>{IDC_A2};
        QTest::newRow("2") << 2 << QList<int>{IDC_A3};
        // The edit with WS_GROUP ends group A: index 3 must not reach B1.
        QTest::newRow("3, past the group") << 3 << QList<int>{};
        // -1 is the value for no checked radio, so loading it clears the group.
        QTest::newRow("-1") << -1 << QList<int>{};
    }
    void radioGroupCountsOnlyRadiosUpToTheNextGroup() {
        QFETCH(int, value);
        QFETCH(QList<int>, checked);
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            dlg.m_nA = value;
            dlg.m_nB = 0;
            // FALSE copies members to controls, TRUE controls to members.
            dlg.UpdateData(FALSE);
            QCOMPARE(CheckedOf(dlg, {IDC_A1, IDC_A2, IDC_A3}), checked);
            // Group B follows its own index 0, whatever was loaded into group A.
            QVERIFY(Checked(dlg, IDC_B1));
            // A value no group can give, so the comparison passes only if the read really stores
            // an index.
            dlg.m_nA = 99;
            dlg.UpdateData(TRUE);
            // With value 1 the checked list is A2, whose index is 1; with value 3 nothing is
            // checked and the member becomes -1.
            QCOMPARE(dlg.m_nA, checked.isEmpty() ? -1 : int(QList<int>{IDC_A1, IDC_A2, IDC_A3}.indexOf(checked[0])));
        });
    }

    void textLoadLeavesAnEqualTextAlone() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            auto* edit = qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_EDIT));
            dlg.m_strEdit = L"abc";
            dlg.UpdateData(FALSE);
            // The selection is the probe: setting a line edit's text drops it. Start 1 and length
            // 2 in "abc" select "bc", which survives only if the second load leaves the edit
            // alone.
            edit->setSelection(1, 2);
            dlg.UpdateData(FALSE);
            QCOMPARE(edit->selectedText(), QStringLiteral("bc"));  // not set again
            // Same length, different text: the comparison must look at the characters.
            dlg.m_strEdit = L"abd";
            dlg.UpdateData(FALSE);
            QCOMPARE(edit->text(), QStringLiteral("abd"));
        });
    }

    void autoRadiosAndArrowKeysStayInTheirGroup() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            // A radio button reacts on its indicator and label, not on its whole rectangle, so the
            // click is aimed near the left edge.
            QTest::mouseClick(ControlOf(dlg, IDC_A2), Qt::LeftButton, {}, QPoint(4, 4));
            // B1 is checked from the start because m_nB is 0. The outer parentheses keep the
            // commas in the braces from splitting the macro's arguments.
            QCOMPARE(CheckedOf(dlg, {IDC_A1, IDC_A2, IDC_A3, IDC_B1, IDC_B2}), (QList<int>{IDC_A2, IDC_B1}));
            QTest::mouseClick(ControlOf(dlg, IDC_A2), Qt::LeftButton, {}, QPoint(4, 4));
            QVERIFY(Checked(dlg, IDC_A2));  // clicking a checked radio keeps it checked

            const struct {
                Qt::Key key;
                int focused;
            } steps[] = {{Qt::Key_Down, IDC_A3}, {Qt::Key_Down, IDC_A1}, {Qt::Key_Up, IDC_A3}, {Qt::Key_Right, IDC_A1}};
            // Starting on A2, Down goes to A3, past the end to A1, Up back to A3 and Right to A1
            // again. Focus and check mark move together, and group B keeps B1.
            for (const auto& step : steps) {
                QTest::keyClick(WindowOf(dlg)->focusWidget(), step.key);
                QCOMPARE(WindowOf(dlg)->focusWidget(), ControlOf(dlg, step.focused));
                QCOMPARE(CheckedOf(dlg, {IDC_A1, IDC_A2, IDC_A3, IDC_B1, IDC_B2}), (QList<int>{step.focused, IDC_B1}));
            }
        });
    }

    void tabSkipsRadiosAndDisabledControls() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            QCOMPARE(WindowOf(dlg)->focusWidget(), ControlOf(dlg, IDC_EDIT));  // the first tab stop
            QTest::keyClick(WindowOf(dlg)->focusWidget(), Qt::Key_Tab);
            QCOMPARE(window_driver::FocusedControl(dlg), ControlOf(dlg, IDC_COMBO));
            QTest::keyClick(WindowOf(dlg)->focusWidget(), Qt::Key_Tab);
            QCOMPARE(window_driver::FocusedControl(dlg), ControlOf(dlg, IDC_GO));
            // The next tab stop after Go is the disabled Off, so the focus wraps round to the
            // edit.
            QTest::keyClick(WindowOf(dlg)->focusWidget(), Qt::Key_Tab);
            QCOMPARE(window_driver::FocusedControl(dlg), ControlOf(dlg, IDC_EDIT));
            // Once when the dialog opened and once after the wrap.
            QCOMPARE(std::count(dlg.events.begin(), dlg.events.end(), "edit focus"), 2);
        });
    }

    void comboBoxKeepsInsertionOrderAndReportsItsSelection() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            CComboBox& combo = dlg.m_combo;
            // The list grows as b; a b; a b c, where -1 appends and returns index 2; then a z b c.
            // Index 9 lies beyond the four items, so it is refused and adds nothing.
            QCOMPARE(combo.InsertString(0, L"b"), 0);
            QCOMPARE(combo.InsertString(0, L"a"), 0);
            QCOMPARE(combo.InsertString(-1, L"c"), 2);
            QCOMPARE(combo.InsertString(1, L"z"), 1);  // CBS_SORT does not sort inserted items
            QCOMPARE(combo.InsertString(9, L"q"), int{CB_ERR});
            QCOMPARE(combo.GetCount(), 4);
            CString item;
            QStringList items;
            for (int i = 0; i < combo.GetCount(); ++i) {
                combo.GetLBText(i, item);
                items << Wide(item);
            }
            QCOMPARE(items, (QStringList{"a", "z", "b", "c"}));
            // Inserting items selects none of them.
            QCOMPARE(combo.GetCurSel(), -1);

            CString text;
            QCOMPARE(combo.SetCurSel(2), 2);
            combo.GetWindowText(text);
            QCOMPARE(Wide(text), QStringLiteral("b"));
            // Valid indexes are 0 to 3. A refused index also clears the selection instead of
            // leaving item 2 selected.
            QCOMPARE(combo.SetCurSel(4), int{CB_ERR});
            QCOMPARE(combo.GetCurSel(), -1);

            // Selects "z"; with the whole field text marked, the typed "x" replaces it.
            combo.SetCurSel(1);
            QLineEdit* field = qobject_cast<QComboBox*>(ControlOf(dlg, IDC_COMBO))->lineEdit();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, "x");
            QCOMPARE(combo.GetCurSel(), -1);  // typed text that is no item

            combo.ResetContent();
            QCOMPARE(combo.GetCount(), 0);
            QCOMPARE(combo.GetCurSel(), -1);
        });
    }

    void dropDownNotificationComesBeforeTheListOpens() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            auto* combo = qobject_cast<QComboBox*>(ControlOf(dlg, IDC_COMBO));
            // Starts as true, so the check below also fails if the handler never runs.
            bool listWasOpen = true;
            dlg.onDropDown = [&] {
                listWasOpen = combo->view()->isVisible();
                // The handler refills the list, and the popup must then show these two rows.
                dlg.m_combo.ResetContent();
                dlg.m_combo.InsertString(0, L"COM3");
                dlg.m_combo.InsertString(1, L"COM7");
            };
            combo->showPopup();
            QCOMPARE(dlg.events.back(), std::string("drop down"));
            QVERIFY(!listWasOpen);
            // Keeps processing events until the list is visible, since it may not appear at once.
            QTRY_VERIFY(combo->view()->isVisible());
            QCOMPARE(combo->view()->model()->rowCount(), 2);
            combo->hidePopup();
        });
    }

    void buttonsAndKeysReachTheMessageMap() {
        FixtureDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] {
            ControlOf(dlg, IDC_GO)->setFocus();
            // Return on a focused push button presses that button; the dialog stays open.
            QTest::keyClick(ControlOf(dlg, IDC_GO), Qt::Key_Return);
            QCOMPARE(dlg.events.back(), std::string("go"));
            // SendMessage waits for the handler and hands back its result, here 41 + 1.
            QCOMPARE(dlg.SendMessage(WM_PING, 41, 5), LRESULT{42});
            QCOMPARE(dlg.lastPingL, LPARAM{5});
            auto* edit = ControlOf(dlg, IDC_EDIT);
            edit->setFocus();
            QTest::keyClicks(edit, "typed");
            QTest::keyClick(edit, Qt::Key_Enter);  // the keypad's Enter as well
        });
        // No button in the template carries IDOK, yet Enter in the edit ends the dialog with it.
        QCOMPARE(result, INT_PTR{IDOK});
        // The test never calls UpdateData, so ending with OK must have copied the edit's text into
        // the member before the window went.
        QCOMPARE(Wide(dlg.m_strEdit), QStringLiteral("typed"));
        QCOMPARE(dlg.events.back(), std::string("destroy"));
    }

    void closeWithoutAHandlerCancels() {
        FixtureDlg dlg;
        // The fixture's message map has no entry for closing, so this shows the framework's
        // default.
        const INT_PTR result = RunModal(dlg, [&] { WindowOf(dlg)->close(); });
        QCOMPARE(result, INT_PTR{IDCANCEL});
    }

    void endDialogDuringInitialisationNeverShowsTheLoop() {
        class EndsAtOnce : public FixtureDlg {
            BOOL OnInitDialog() override {
                FixtureDlg::OnInitDialog();
                // Ends the dialog before its loop has started. DoModal is called directly because
                // no lambda would get a turn inside the dialog.
                EndDialog(7);
                return TRUE;
            }
        } dlg;
        QCOMPARE(dlg.DoModal(), INT_PTR{7});
    }

    void messageBox_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        // A null QString, unlike an empty one, is passed on below as a null caption pointer.
        QTest::newRow("no caption: the application's name") << QString() << QStringLiteral("framework_test");
        QTest::newRow("caption") << QStringLiteral("Smart Transmitter") << QStringLiteral("Smart Transmitter");
    }
    void messageBox() {
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            QString title;
            QString text;
            int buttons = 0;
            int pingsWhileOpen = 0;
            // The box is gone once MessageBox returns, so its title, text and button count are
            // copied out while it is open.
            WhenModalOpens(WindowOf(dlg), [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box != nullptr);
                title = box->windowTitle();
                text = box->text();
                buttons = static_cast<int>(box->buttons().size());
                QTRY_COMPARE(dlg.pings.load(), 1);  // posted messages are dispatched while it is open
                pingsWhileOpen = dlg.pings;
                QTest::keyClick(box, Qt::Key_Return);
            });
            // Posted before the box opens and so still queued; only the box's own loop can deliver
            // it in time for the check inside the handler.
            dlg.PostMessage(WM_PING, 0, 0);
            // Keeps the characters alive for the whole call, which gets only a pointer to them.
            const std::wstring wideCaption = caption.toStdWString();
            const int answer =
                dlg.MessageBox(L"正在监控状态！", caption.isNull() ? nullptr : wideCaption.c_str(), MB_OK);
            QCOMPARE(answer, IDOK);
            QCOMPARE(title, shown);
            QCOMPARE(text, QStringLiteral("正在监控状态！"));
            QCOMPARE(buttons, 1);
            QCOMPARE(pingsWhileOpen, 1);
        });
    }

    // Whatever flags the caller passes, choosing a file that exists asks first: No keeps the chooser
    // open, Yes returns the file.
    void saveChooserAsksBeforeReplacingAFile_data() {
        QTest::addColumn<int>("flags");
        QTest::newRow("no flags") << 0;
        QTest::newRow("OFN_HIDEREADONLY") << static_cast<int>(OFN_HIDEREADONLY);
        QTest::newRow("OFN_OVERWRITEPROMPT") << static_cast<int>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    }
    void saveChooserAsksBeforeReplacingAFile() {
        QFETCH(int, flags);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath(QStringLiteral("pv-record.csv"));
        QFile file(existing);
        // The question comes only for a file that exists, so one is created first.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("time,pv_c\n") > 0);
        file.close();

        FixtureDlg dlg;
        QString afterNo;
        QString afterYes;
        bool openAfterNo = false;
        INT_PTR result = IDCANCEL;
        CString chosen;
        RunModal(dlg, [&] {
            // Registered before the chooser opens further down; DoModal returns only after this
            // handler has answered it.
            WhenModalOpens(WindowOf(dlg), [&](QWidget* modal) {
                auto* chooser = qobject_cast<QFileDialog*>(modal);
                if (chooser == nullptr) {
                    modal->close();
                    return;
                }
                // Each answer is registered just before the accept() that raises the question.
                // That accept() returns after the question is answered, so visibility can be read
                // straight after it.
                AnswerNextBox(chooser, QMessageBox::No, &afterNo);
                chooser->selectFile(existing);
                static_cast<QDialog*>(chooser)->accept();  // as the Save button does
                openAfterNo = chooser->isVisible();
                // If No had closed the chooser, there would be nothing left to accept; the check
                // after the run reports it.
                if (!openAfterNo) {
                    return;
                }
                AnswerNextBox(chooser, QMessageBox::Yes, &afterYes);
                static_cast<QDialog*>(chooser)->accept();
            });
            // FALSE makes this a save chooser. The filter string pairs a description with a
            // pattern, separated by bars and ended by two.
            CFileDialog chooser(FALSE, L"csv", L"pv-record.csv", static_cast<DWORD>(flags),
                                L"CSV files (*.csv)|*.csv||", &dlg);
            result = chooser.DoModal();
            chosen = chooser.GetPathName();
        });
        QVERIFY2(
            afterNo.contains(QStringLiteral("pv-record.csv")) && afterNo.contains(QStringLiteral("already exists")),
            qPrintable(afterNo));
        QVERIFY(openAfterNo);
        // Asking again after No must give the same question, not a shortened one or none.
        QCOMPARE(afterYes, afterNo);
        QCOMPARE(result, INT_PTR{IDOK});
        QCOMPARE(QString::fromWCharArray(chosen.GetString()), existing);
    }

    void mulDivRoundsHalfAwayFromZero_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("result");
        // 602 * 7 = 4214, and 4214 / 4 = 1053.5, so the half goes up.
        QTest::newRow("602 du at base 7") << 602 << 7 << 4 << 1054;   // 1053.5
        QTest::newRow("375 du at base 14") << 375 << 14 << 8 << 656;  // 656.25
        // -3 / 2 = -1.5 goes away from zero to -2; rounding towards plus infinity would give -1.
        QTest::newRow("negative half") << -3 << 1 << 2 << -2;
        QTest::newRow("below half") << 1 << 1 << 3 << 0;
        // A zero denominator gives -1 instead of a division fault.
        QTest::newRow("no denominator") << 5 << 1 << 0 << -1;
        // The product 6000000000 does not fit in 32 bits although the quotient does, so the
        // multiplication needs a wider type.
        QTest::newRow("wide product") << 2000000000 << 3 << 4 << 1500000000;
    }
    void mulDivRoundsHalfAwayFromZero() {
        QFETCH(int, number);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, result);
        QCOMPARE(veldrin_ui::MulDiv(number, numerator, denominator), result);
    }

    void baseUnitsAndTheWindowsSize() {
        QCOMPARE(veldrin_ui::AverageCharWidth(363), 7);  // 6.98 rounds up
        QCOMPARE(veldrin_ui::AverageCharWidth(337), 6);  // 6.48 rounds down
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            QWidget* window = WindowOf(dlg);
            // Taken from the window's own font, so the expected sizes hold whichever font the
            // machine supplies.
            const veldrin_ui::BaseUnits base = veldrin_ui::detail::DialogBaseUnits(window->font());
            QVERIFY(base.x > 0 && base.y > base.x);
            // 140 by 120 is the template's size. Horizontal units are quarters of base.x and
            // vertical ones eighths of base.y: with base.x 7, the width is 140 * 7 / 4 = 245
            // pixels.
            QCOMPARE(window->size(), QSize(veldrin_ui::MulDiv(140, base.x, 4), veldrin_ui::MulDiv(120, base.y, 8)));
            // Both edges are converted and then subtracted, which can differ from converting the
            // size itself. With base.y 13, the edges 66 and 52 give 107 - 85 = 22, while a height
            // of 14 would give 23.
            QCOMPARE(ControlOf(dlg, IDC_EDIT)->geometry(),
                     QRect(veldrin_ui::MulDiv(10, base.x, 4), veldrin_ui::MulDiv(52, base.y, 8),
                           veldrin_ui::MulDiv(70, base.x, 4) - veldrin_ui::MulDiv(10, base.x, 4),
                           veldrin_ui::MulDiv(66, base.y, 8) - veldrin_ui::MulDiv(52, base.y, 8)));
        });
    }

    void wideTextFormatting() {
        CString s;
        s.Format(L"%d", -40);
        QCOMPARE(Wide(s), QStringLiteral("-40"));
        s.Format(L"%.2f", 25.6);
        QCOMPARE(Wide(s), QStringLiteral("25.60"));
        // %s takes a wide string here, as on Windows; in standard C wide formatting it would mean
        // a narrow one.
        s.Format(L"%s=%d%%", L"端口", 7);
        QCOMPARE(Wide(s), QStringLiteral("端口=7%"));
        s.Format(L"SetState(%d, %d, %d, %d), Fail. Code:%d", 1200, 0, 8, 0, 5);
        QCOMPARE(Wide(s), QStringLiteral("SetState(1200, 0, 8, 0), Fail. Code:5"));
        wchar_t buffer[1024];
        // The result counts the characters written without the terminator: four for the prefix and
        // five for COM12.
        QCOMPARE(wsprintfW(buffer, L"\\\\.\\COM%d", 12), 9);
        QCOMPARE(QString::fromWCharArray(buffer), QStringLiteral("\\\\.\\COM12"));

        const CString port(L"\\\\.\\COM12");
        QCOMPARE(Wide(port.Mid(4)), QStringLiteral("COM12"));
        QCOMPARE(Wide(port.Mid(4, 3)), QStringLiteral("COM"));
        // A start past the end gives an empty text, not an error.
        QCOMPARE(Wide(port.Mid(20)), QString());
        QCOMPARE(port.GetLength(), 9);
        QVERIFY(CString().IsEmpty());
        // The fixture's module supplies dialogs alone, so no string has this id. The failed load
        // also empties `s`, which still held the formatted text.
        QVERIFY(!s.LoadString(999));
        QVERIFY(s.IsEmpty());
    }

    void aGoneWindowAnswersNothing() {
        FixtureDlg dlg;
        HWND dialog = nullptr;
        HWND edit = nullptr;
        RunModal(dlg, [&] {
            // The handles are copied while the window lives, because the members are cleared when
            // it goes.
            dialog = dlg.m_hWnd;
            edit = dlg.GetDlgItem(IDC_EDIT)->m_hWnd;
            QVERIFY(IsWindow(edit));
        });
        QCOMPARE(dlg.m_hWnd, HWND{});
        QCOMPARE(dlg.m_combo.m_hWnd, HWND{});
        QVERIFY(!IsWindow(dialog));
        QVERIFY(!IsWindow(edit));
        // Calls through a dead handle must return a plain failure value and touch nothing.
        QCOMPARE(PostMessageW(dialog, WM_PING, 0, 0), FALSE);
        QCOMPARE(SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")), LRESULT{0});
        QCOMPARE(dlg.m_combo.GetCount(), 0);
    }

    // A modeless dialog still open when the dialog that owns it ends goes with it, as on Windows:
    // its OnDestroy runs, its handles lead nowhere and its object may still be used and destroyed.
    void aModelessDialogEndsWithItsOwner() {
        FixtureDlg owner;
        FixtureDlg owned;
        HWND window = nullptr;
        HWND edit = nullptr;
        RunModal(owner, [&] {
            // Create returns with the window open and runs no loop of its own, so both dialogs are
            // open when the owner ends.
            QVERIFY(owned.Create(IDD_FIXTURE, &owner));
            window = owned.m_hWnd;
            edit = owned.GetDlgItem(IDC_EDIT)->m_hWnd;
            QVERIFY(IsWindow(window) && IsWindow(edit));
            owner.EndDialog(IDOK);
        });
        // Exactly one entry: OnDestroy ran once, and no other handler of the owned dialog was
        // called.
        QCOMPARE(owned.events, std::vector<std::string>{"destroy"});
        QCOMPARE(owned.m_hWnd, HWND{});
        QCOMPARE(owned.m_combo.m_hWnd, HWND{});
        QVERIFY(!IsWindow(window));
        QVERIFY(!IsWindow(edit));
        // The lookup from handle to object has forgotten the window too, so a stale handle cannot
        // lead to `owned`.
        QCOMPARE(CWnd::FromHandle(window), nullptr);
        QCOMPARE(owned.ShowWindow(SW_SHOW), FALSE);
        // The window is already gone, so a second destruction is refused and does not run
        // OnDestroy again.
        QCOMPARE(owned.DestroyWindow(), FALSE);
    }
};

// Creates the QApplication. No application name is set here, so Qt uses the executable's, which is
// the title messageBox expects without a caption.
QTEST_MAIN(FrameworkTest)
#include "framework_test.moc"
