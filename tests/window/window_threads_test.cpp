// Threads meeting a window: posted messages from workers, calls made from workers, and a worker
// that calls into the window while the window thread ends the dialog and waits for that worker.
#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/qt_handles.h"
#include "tests/window/fixture_dialog.h"
#include "tests/window/window_test_support.h"

using namespace fixture;
using window_test::ControlOf;
using window_test::RunModal;

class WindowThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseFixtureResources(); }

    void postFromAWorkerArrivesOnTheWindowThread() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            BOOL posted = FALSE;
            std::thread worker([&] { posted = PostMessageW(dlg.m_hWnd, WM_PING, 7, 9); });
            worker.join();
            QCOMPARE(posted, TRUE);
            QTRY_COMPARE(dlg.pings.load(), 1);
            QVERIFY(!dlg.pingOnOtherThread);
            QCOMPARE(dlg.lastPingW, WPARAM{7});
            QCOMPARE(dlg.lastPingL, LPARAM{9});
        });
    }

    void postsAroundTheWindowsEndAreDroppedSafely() {
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::atomic<HWND> target{nullptr};
        // Posts all the time: before, while and after the window goes.
        std::thread worker([&] {
            while (!stop) {
                if (HWND h = target.load(); h != nullptr && PostMessageW(h, WM_PING, 0, 0) == FALSE) {
                    ++refused;
                }
                std::this_thread::yield();
            }
        });
        int pingsWhenEnded = 0;
        {
            FixtureDlg dlg;
            RunModal(dlg, [&] {
                target = dlg.m_hWnd;
                QTRY_VERIFY(dlg.pings > 0);
                dlg.EndDialog(IDOK);
            });
            pingsWhenEnded = dlg.pings;
            QCoreApplication::processEvents();
            QCOMPARE(dlg.pings.load(), pingsWhenEnded);  // nothing is delivered to a gone window
        }
        QTRY_VERIFY(refused > 0);
        stop = true;
        worker.join();
    }

    void aCallFromAWorkerRunsOnTheWindowThreadAndReturnsWhenApplied() {
        FixtureDlg dlg;
        RunModal(dlg, [&] {
            std::atomic<bool> done{false};
            QString seenByWorker;
            LRESULT answer = 0;
            std::thread worker([&] {
                CWnd* edit = dlg.GetDlgItem(IDC_EDIT);
                edit->SetWindowText(L"from the worker");
                CString text;
                edit->GetWindowText(text);
                seenByWorker = QString::fromWCharArray(text.GetString());
                answer = dlg.SendMessage(WM_PING, 1, 0);
                done = true;
            });
            QTRY_VERIFY(done);
            worker.join();
            QCOMPARE(seenByWorker, QStringLiteral("from the worker"));
            QCOMPARE(answer, LRESULT{2});
            QVERIFY(!dlg.pingOnOtherThread);
            QCOMPARE(qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_EDIT))->text(), QStringLiteral("from the worker"));
        });
    }

    void aWorkerBlockedInACallIsReleasedWhenTheDialogEnds() {
        FixtureDlg dlg;
        std::atomic<bool> calling{false};
        std::atomic<int> callsReturned{0};
        std::thread worker;
        // The window thread waits for the worker in OnDestroy, as a dialog stops its threads.
        dlg.onDestroy = [&] { worker.join(); };
        const INT_PTR result = RunModal(dlg, [&] {
            worker = std::thread([&] {
                CWnd* edit = dlg.GetDlgItem(IDC_EDIT);
                calling = true;
                edit->SetWindowText(L"late");  // waits for the window thread, which is busy below
                ++callsReturned;
                edit->SetWindowText(L"later");  // the dialog is ending: returns at once
                ++callsReturned;
            });
            while (!calling) {
                std::this_thread::yield();
            }
            // Keep the window thread away from its loop while the worker's call waits for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QCOMPARE(callsReturned.load(), 0);
            dlg.EndDialog(IDOK);
        });
        QCOMPARE(result, INT_PTR{IDOK});
        QCOMPARE(callsReturned.load(), 2);
        QVERIFY(!worker.joinable());
    }
};

QTEST_MAIN(WindowThreadsTest)
#include "window_threads_test.moc"
