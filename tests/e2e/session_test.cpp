// The tool end to end: the real window against the simulated transmitter on a pseudo-terminal,
// published as COM3 through VELDRIN_COM_DIR.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "diag/trace.h"
#include "res/resources.h"
#include "tests/support/sim_bench.h"
#include "tools/window-driver/window_driver.h"
#include "transmitter/tables.h"

using namespace sim_bench;
using namespace std::chrono_literals;
using window_driver::Click;
using window_driver::ControlOf;
using window_driver::IsChecked;
using window_driver::SetText;
using window_driver::Text;
using window_driver::WaitUntil;

namespace {

using TestDlg = CVELDRINDlg;

// Uses click() and not setChecked(), so the button also emits clicked() as it does for a user. The
// id must name a button.
void Check(CDialogEx& dlg, int id) {
    qobject_cast<QAbstractButton*>(ControlOf(dlg, id))->click();
}

QString SensorText(CDialogEx& dlg) {
    return qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->currentText();
}

}  // namespace

// QtTest runs the slots in the order they are declared, after initTestCase, and the last one reads
// a trace that the earlier ones filled, so a new test belongs before it. Each test that needs a
// device builds its own Bench, and declares it before the dialog: the dialog, which holds the port
// open, is then destroyed while the simulated device still exists.
class SessionTest : public QObject {
    Q_OBJECT

private:
    // The whole session runs with the trace on; its last test reads what the trace kept.
    QTemporaryDir traceDir_;
    QString tracePath_;

private slots:
    void initTestCase() {
        veldrin_ui::SetResourceModule(&veldrin_res::Module());
        QVERIFY(traceDir_.isValid());
        tracePath_ = traceDir_.filePath(QStringLiteral("trace.log"));
        QVERIFY(diag::StartTrace(tracePath_.toStdString(), "VELDRIN"));
        // The trace puts this name in front of what the thread writes; the last test looks for
        // "window" on the line of an Upload.
        diag::SetThreadName("window");
    }

    void openingShowsItsBoxesAndASecondOpenWorks() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            window_driver::DropDown(dlg, IDC_PORT);
            auto* combo = qobject_cast<QComboBox*>(ControlOf(dlg, IDC_PORT));
            QCOMPARE(combo->count(), 1);
            QCOMPARE(combo->itemText(0), QStringLiteral("COM3"));
            QCOMPARE(combo->currentIndex(), 0);
            // Row 0 of the list and m_PortNumbers[0] belong together: the row reads COM3, the
            // array holds the plain number 3.
            QCOMPARE(static_cast<int>(dlg.m_PortNumbers[0]), 3);

            // The second round presses Open while the port from the first is still open. It must
            // end the same way, with one success box and an open port.
            for (int round = 0; round < 2; ++round) {
                const auto boxes = Click(dlg, IDC_OPEN, 1);
                QCOMPARE(boxes.size(), std::size_t{1});
                QCOMPARE(boxes[0].text, QStringLiteral("COM port opened\uFF01"));
                QCOMPARE(boxes[0].caption, QStringLiteral("Smart Transmitter"));
                QVERIFY(dlg.m_Comm.IsOpen());
            }
            // The port is held now: a new drop-down does not list it, and the list is disabled.
            window_driver::DropDown(dlg, IDC_PORT);
            QCOMPARE(combo->count(), 0);
            QVERIFY(!combo->isEnabled());
        });
    }

    // The list is never dropped down here, so it has no choice to open. One click then brings two
    // boxes in a fixed order: first the failed open, then the failed SetState with its arguments
    // and code.
    void openWithNothingSelectedShowsBothFailures() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            const auto boxes = Click(dlg, IDC_OPEN, 2);
            QCOMPARE(boxes.size(), std::size_t{2});
            QCOMPARE(boxes[0].text, QStringLiteral("COM port open failed\uFF01"));
            QCOMPARE(boxes[0].caption, QStringLiteral("Smart Transmitter"));
            QCOMPARE(boxes[1].text, QStringLiteral("SetState(1200, 0, 8, 0), Fail. Code:6"));
            QCOMPARE(boxes[1].caption, QString::fromWCharArray(AfxGetAppName()));
        });
    }

    void uploadShowsTheConfigurationAndDownloadChangesIt() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            QCOMPARE(OpenCom3(dlg).size(), std::size_t{1});
            Click(dlg, IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return Text(dlg, IDC_ZERO) == QStringLiteral("-50"); }, 3s));
            QCOMPARE(Text(dlg, IDC_SPAN), QStringLiteral("1300"));
            QCOMPARE(SensorText(dlg), QStringLiteral("Pt100"));
            // One click sends exactly one request; a repeated request would make this 2.
            QCOMPARE(bench.Lines(QStringLiteral("recv AA 04 08 AA")).size(), 1);

            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(4);  // TC J
            // 170 is 0xAA, the byte that also begins and ends a frame. The expected frame below
            // carries it as AA 00, low byte first, so this value shows that an AA inside the data
            // doesn't cut the frame short.
            SetText(dlg, IDC_ZERO, QStringLiteral("170"));
            // The frame carries the span as a whole number, and the fraction is cut off, not
            // rounded: 12.7 arrives as 12, sent as 0C 00.
            SetText(dlg, IDC_SPAN, QStringLiteral("12.7"));
            Click(dlg, IDC_DOWNLOAD);
            // Sensor, zero and span travel in one frame, so once the zero has changed the other
            // two can be compared without a wait of their own.
            QVERIFY(WaitUntil([&] { return bench.Device().State().zero == 170; }, 3s));
            QCOMPARE(bench.Device().State().sensor, std::uint8_t{4});
            QCOMPARE(bench.Device().State().span, std::int16_t{12});
            // The device logs a frame after it has applied it.
            QVERIFY(WaitUntil(
                [&] { return bench.Lines(QStringLiteral("recv AA 09 01 04 AA 00 0C 00 AA")).size() == 1; }, 3s));

            // Clear empties the configuration fields only; a new Upload brings the new values back.
            Click(dlg, IDC_CLEAR);
            QCOMPARE(Text(dlg, IDC_ZERO), QString());
            QCOMPARE(SensorText(dlg), QString());
            Click(dlg, IDC_UPLOAD);
            // Clear has just emptied this field, so 170 can only come from the device's reply and
            // not from what was typed before the Download.
            QVERIFY(WaitUntil([&] { return Text(dlg, IDC_ZERO) == QStringLiteral("170"); }, 3s));
            QCOMPARE(SensorText(dlg), QStringLiteral("TC J"));
        });
    }

    void downloadRefusesFieldsThatAreNoNumbers() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            // The position in the list is the sensor's number in the frame: 8 is Pt100, as 4 is TC
            // J.
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(8);
            SetText(dlg, IDC_ZERO, QStringLiteral("-50"));
            SetText(dlg, IDC_SPAN, QStringLiteral("13OO"));  // letters O, not zeros
            const auto boxes = Click(dlg, IDC_DOWNLOAD, 1);
            QCOMPARE(boxes.size(), std::size_t{1});
            QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Span")), qPrintable(boxes[0].text));
            QCOMPARE(boxes[0].caption, QString::fromWCharArray(AfxGetAppName()));
            // A typed sensor name is not a choice from the list.
            SetText(dlg, IDC_SPAN, QStringLiteral("1300"));
            // The text goes in through the line edit, which keeps it as typed. The space at the
            // end makes it differ from the list's Pt100.
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->lineEdit()->setText(QStringLiteral("Pt100 "));
            const auto sensorBoxes = Click(dlg, IDC_DOWNLOAD, 1);
            QCOMPARE(sensorBoxes.size(), std::size_t{1});
            QVERIFY(sensorBoxes[0].text.contains(QStringLiteral("sensor")));
            // Gives a frame sent by mistake time to reach the device's log. Without the wait the
            // count of zero could pass too early. The text searched for is only the start of a
            // Download frame, so it matches whatever values follow.
            QTest::qWait(200);
            QCOMPARE(bench.Lines(QStringLiteral("recv AA 09 01")).size(), 0);
        });
    }

    void monitoringFollowsTheDeviceEvery800msAndStopEndsIt() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            // Three requests give the two gaps that the loop further down needs at least.
            QVERIFY(WaitUntil([&] { return bench.Arrivals(QStringLiteral("AA 04 0D AA")).size() >= 3; }, 5s));
            // The window shows what the device sent last (the next reply may be on its way).
            QVERIFY(WaitUntil(
                [&] {
                    return Text(dlg, IDC_PV) ==
                           QString::number(static_cast<double>(bench.Device().State().last_pv), 'f', 2);
                },
                3s));

            // While monitoring, the sending buttons refuse with their own texts and send nothing.
            const auto upload = Click(dlg, IDC_UPLOAD, 1);
            QCOMPARE(upload.at(0).text, QStringLiteral("\u6B63\u5728\u76D1\u63A7\u72B6\u6001\uFF01"));
            const auto start = Click(dlg, IDC_START, 1);
            QCOMPARE(start.at(0).text, QStringLiteral("Monitoring!"));
            // The device has seen no Upload request at all, so the refused click really stopped
            // before the port.
            QCOMPARE(bench.Lines(QStringLiteral("recv AA 04 08 AA")).size(), 0);

            Click(dlg, IDC_STOP);
            const auto stoppedAt = bench.Arrivals(QStringLiteral("AA 04 0D AA")).size();
            // Longer than the 800 ms pause, so a request still to come after Stop would show up in
            // the count.
            QTest::qWait(1500);
            QCOMPARE(bench.Arrivals(QStringLiteral("AA 04 0D AA")).size(), stoppedAt);

            // Each request follows the reply before it by the pause plus the read's interval time-out.
            const auto times = bench.Arrivals(QStringLiteral("AA 04 0D AA"));
            // Starts at 1 because each gap needs the arrival before it: requests at 0, 900 and
            // 1850 ms give gaps of 900 and 950 ms, both within the limits. A gap below 800 ms
            // would mean that the pause was cut short.
            for (std::size_t i = 1; i < times.size(); ++i) {
                const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]);
                QVERIFY2(gap >= 800ms && gap < 2500ms, qPrintable(QString::number(gap.count())));
            }
            // After Stop the other buttons work again.
            Click(dlg, IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return Text(dlg, IDC_ZERO) == QStringLiteral("-50"); }, 3s));
        });
    }

    void stopDuringThePauseSendsNothingMoreAndKeepsTheAwaitedReply() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            // The second request has been answered: the parser is now in its pause before the third.
            QVERIFY(WaitUntil([&] { return bench.Device().Counters().FramesWithCode(0x0D) >= 2; }, 5s));
            // The device can have counted the request without having answered it yet, so the reply
            // is awaited separately. The pause begins only after it.
            QVERIFY(WaitUntil([&] { return bench.Device().Counters().replies >= 2; }, 2s));
            // Puts Stop well inside the 800 ms pause: late enough for the parser to have taken the
            // reply, early enough that the third request is not yet due.
            QTest::qWait(250);
            Click(dlg, IDC_STOP);
            Click(dlg, IDC_GET_ALARM);
            // Get alarm sets the awaited reply to 15. The parser wakes from its pause later and
            // must not overwrite that value, so it is compared again after the wait.
            QCOMPARE(static_cast<int>(dlg.m_nPending.load()), 15);
            // More than the whole pause, so the parser has surely passed the point where it would
            // have sent the third request.
            QTest::qWait(1200);
            QCOMPARE(bench.Device().Counters().FramesWithCode(0x0D), std::uint64_t{2});
            QCOMPARE(static_cast<int>(dlg.m_nPending.load()), 15);
        });
    }

    void alarmCorrectionAndLoopTestReachTheDevice() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            Check(dlg, IDC_ALARM_20_8MA);
            Click(dlg, IDC_SET_ALARM);
            QVERIFY(WaitUntil([&] { return bench.Device().State().alarm == 1; }, 3s));

            // Changes only the window, since nothing is sent until Set is pressed. The 20.8 mA
            // choice can therefore come back only through the device's reply.
            Check(dlg, IDC_ALARM_3_9MA);
            Click(dlg, IDC_GET_ALARM);  // the device still says 20.8 mA
            QVERIFY(WaitUntil([&] { return IsChecked(dlg, IDC_ALARM_20_8MA); }, 3s));
            QVERIFY(!IsChecked(dlg, IDC_ALARM_3_9MA));

            SetText(dlg, IDC_CORRECTION, QStringLiteral("-0.1"));
            Click(dlg, IDC_MODIFY);
            // The device keeps the correction in tenths: -0.1 becomes -1. The loop currents below
            // follow the same scale, 20.8 mA as 208 and 12.5 mA as 125.
            QVERIFY(WaitUntil([&] { return bench.Device().State().correction_tenths == -1; }, 3s));

            Check(dlg, IDC_TEST_20_8MA);
            Click(dlg, IDC_TEST);
            QVERIFY(WaitUntil(
                [&] { return bench.Device().State().loop_test && bench.Device().State().loop_current_tenths == 208; },
                3s));

            // A click into Other unchecks the radios, so Test sends the typed value.
            ControlOf(dlg, IDC_OTHER)->setFocus(Qt::MouseFocusReason);
            // The radios must be clear before Test is pressed, as a checked one would decide the
            // current instead of the typed value.
            QVERIFY(WaitUntil([&] { return !IsChecked(dlg, IDC_TEST_20_8MA); }, 3s));
            qobject_cast<QLineEdit*>(ControlOf(dlg, IDC_OTHER))->setText(QStringLiteral("12.5"));
            Click(dlg, IDC_TEST);
            QVERIFY(WaitUntil([&] { return bench.Device().State().loop_current_tenths == 125; }, 3s));

            Click(dlg, IDC_EXIT);
            QVERIFY(WaitUntil([&] { return !bench.Device().State().loop_test; }, 3s));
            // The state changes before the frame is logged, so the log line needs a wait of its
            // own.
            QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("recv AA 05 02 FF AA")).size() == 1; }, 3s));
        });
    }

    void closingWhileMonitoringEndsCleanly() {
        Bench bench;
        // Held by pointer so that the test can destroy the dialog itself and include that in the
        // time it measures.
        auto dlg = std::make_unique<TestDlg>();
        const auto began = std::chrono::steady_clock::now();
        bool ran = false;
        window_driver::RunModal(*dlg, [&] {
            ran = true;
            OpenCom3(*dlg);
            Click(*dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.Arrivals(QStringLiteral("AA 04 0D AA")).size() >= 2; }, 5s));
            // In the middle of the pause the window is closed with its close box.
            window_driver::WindowOf(*dlg)->close();
        });
        // A failed QVERIFY inside the lambda leaves only the lambda, and a lambda that was never
        // called would fail nothing. This flag shows that the steps were at least begun.
        QVERIFY(ran);
        QVERIFY(!dlg->m_bRunning);
        dlg.reset();  // joins nothing more: the parser ended with the window, the port closes here
        // Counts from before the window opened, so the limit covers two monitoring requests, the
        // close and the destruction of the dialog together.
        QVERIFY(std::chrono::steady_clock::now() - began < 10s);
    }

    void hangUpDuringMonitoringKeepsTheWindowUsable() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.Arrivals(QStringLiteral("AA 04 0D AA")).size() >= 2; }, 5s));
            QVERIFY(bench.Device().HangUp());
            QTest::qWait(1000);  // the window keeps working while the line is gone
            Click(dlg, IDC_STOP);
            QVERIFY(bench.Device().ComeBack());
            // OpenCom3 returns no boxes when COM3 cannot be selected, so this shows that the port
            // is listed again. A box may also report a failure, which is why IsOpen is checked
            // next.
            QVERIFY(!OpenCom3(dlg).empty());
            QVERIFY(dlg.m_Comm.IsOpen());
            Click(dlg, IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return Text(dlg, IDC_SPAN) == QStringLiteral("1300"); }, 3s));
        });
    }

    void floodDuringMonitoringIsSurvived() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            // The fault is set after Start, so the flood meets a session that is already
            // monitoring.
            sim::FaultConfig flood;
            flood.mode = sim::FaultMode::kFlood;
            bench.Device().SetFault(flood);
            QTest::qWait(2000);
            // The window still answers at once.
            const auto before = std::chrono::steady_clock::now();
            Click(dlg, IDC_STOP);
            // Stop is handled in the window's own thread, so a slow click here would mean that the
            // flood holds up the window.
            QVERIFY(std::chrono::steady_clock::now() - before < 1s);
            bench.Device().SetFault({});
            // Leaves time for flood bytes still on the way to be read before the Upload's reply
            // has to be picked out.
            QTest::qWait(300);
            Click(dlg, IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return Text(dlg, IDC_ZERO) == QStringLiteral("-50"); }, 5s));
        });
    }

    void aSilentDeviceStallsMonitoringAndStopStillWorks() {
        Bench bench;
        TestDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            sim::FaultConfig silent;
            silent.mode = sim::FaultMode::kSilent;
            bench.Device().SetFault(silent);
            Click(dlg, IDC_START);
            QTest::qWait(1500);
            // The next request waits for a reply, not for a clock: 1500 ms would be enough for a
            // second one at the 800 ms pause, but the device has seen only the first.
            QCOMPARE(bench.Arrivals(QStringLiteral("AA 04 0D AA")).size(), std::size_t{1});
            QCOMPARE(Text(dlg, IDC_PV), QString());
            Click(dlg, IDC_STOP);
            QVERIFY(dlg.m_bMonitoring.load() == FALSE);
            Click(dlg, IDC_GET_ALARM);
            // Get alarm is accepted although the monitoring request was never answered: the
            // awaited reply is now 15.
            QCOMPARE(static_cast<int>(dlg.m_nPending.load()), 15);
        });
    }

    // Runs last: what the trace of the whole session shows of an Upload and a refused value.
    void theTraceShowsFramesRepliesAndRefusals() {
        // Ends the trace before its file is read, so no thread adds lines during the checks.
        diag::StopTrace();
        QFile file(tracePath_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Returns the first line that holds the text, or an empty string, which then fails the
        // check made on it. The lines come from the tests before, so this test cannot pass when
        // run alone.
        auto find = [&](const QString& text) {
            for (const QString& line : lines) {
                if (line.contains(text)) {
                    return line;
                }
            }
            return QString();
        };
        // Every line: wall clock with milliseconds, the program and its process, the thread.
        const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} VELDRIN\[\d+\] \d+ )"));
        for (const QString& line : lines) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        }
        const QString upload = find(QStringLiteral("COM3 write AA 04 08 AA"));
        QVERIFY2(upload.contains(QStringLiteral(" window port: ")), qPrintable(upload));
        // The numbers in the text can be read from the bytes, low byte first: 08 is the sensor, CE
        // FF is 0xFFCE or -50, and 14 05 is 0x0514 or 1300.
        const QString reply =
            find(QStringLiteral("batch AA 09 08 08 CE FF 14 05 AA: configuration reply, sensor 8 (Pt100), zero -50, "
                                "span 1300"));
        QVERIFY2(reply.contains(QStringLiteral(" parser reply: ")), qPrintable(reply));
        QVERIFY(!find(QStringLiteral("input: refused Span \"13OO\": Span must be a number")).isEmpty());
        // The simulator's own log goes into the same trace, so both ends of one Upload can be
        // followed in one file.
        QVERIFY(!find(QStringLiteral("sim: recv AA 04 08 AA  read config")).isEmpty());
        QVERIFY(!find(QStringLiteral("port: COM3 open")).isEmpty());
        QVERIFY(!find(QStringLiteral("thread: parser joined")).isEmpty());
    }
};

QTEST_MAIN(SessionTest)
#include "session_test.moc"
