// Threads meeting a window: posted messages from workers, calls made from workers, and a worker
// that calls into the window while the window thread ends the dialog and waits for that worker.
// GoogleTest rather than Qt Test here: Qt Test's watchdog thread is not built for ThreadSanitizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/qt/qt_handles.h"
#include "tests/window/fixture_dialog.h"
#include "tools/window-driver/window_driver.h"

using namespace fixture;
using window_driver::ControlOf;
using window_driver::RunModal;

TEST(WindowThreads, PostFromAWorkerArrivesOnTheWindowThread) {
    FixtureDlg dlg;
    RunModal(dlg, [&] {
        BOOL posted = FALSE;
        std::thread worker([&] { posted = PostMessageW(dlg.m_hWnd, WM_PING, 7, 9); });
        worker.join();
        EXPECT_EQ(posted, TRUE);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.pings.load() == 1; }));
        EXPECT_TRUE(!dlg.pingOnOtherThread);
        EXPECT_EQ(dlg.lastPingW, WPARAM{7});
        EXPECT_EQ(dlg.lastPingL, LPARAM{9});
    });
}

TEST(WindowThreads, PostsAroundTheWindowsEndAreDroppedSafely) {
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
            EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.pings.load() > 0; }));
            dlg.EndDialog(IDOK);
        });
        pingsWhenEnded = dlg.pings;
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.pings.load(), pingsWhenEnded);  // nothing is delivered to a gone window
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.load() > 0; }));
    stop = true;
    worker.join();
}

TEST(WindowThreads, ACallFromAWorkerRunsOnTheWindowThreadAndReturnsWhenApplied) {
    FixtureDlg dlg;
    RunModal(dlg, [&] {
        std::atomic<bool> done{false};
        std::wstring seenByWorker;
        LRESULT answer = 0;
        std::thread worker([&] {
            CWnd* edit = dlg.GetDlgItem(IDC_EDIT);
            edit->SetWindowText(L"from the worker");
            CString text;
            edit->GetWindowText(text);
            seenByWorker = text.str();
            answer = dlg.SendMessage(WM_PING, 1, 0);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(seenByWorker, L"from the worker");
        EXPECT_EQ(answer, LRESULT{2});
        EXPECT_TRUE(!dlg.pingOnOtherThread);
        EXPECT_EQ(qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_EDIT))->text().toStdWString(), L"from the worker");
    });
}

TEST(WindowThreads, AWorkerBlockedInACallIsReleasedWhenTheDialogEnds) {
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
        EXPECT_EQ(callsReturned.load(), 0);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(result, INT_PTR{IDOK});
    EXPECT_EQ(callsReturned.load(), 2);
    EXPECT_TRUE(!worker.joinable());
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    UseFixtureResources();
    return RUN_ALL_TESTS();
}
