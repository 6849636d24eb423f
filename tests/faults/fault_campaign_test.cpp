// The tool against a transmitter and a line that misbehave, driven through the real window. Every
// case ends the same way: no crash, no hang, no value shown that the device did not send, and a
// window that still uploads the configuration afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <thread>

#include "diag/trace.h"
#include "res/resources.h"
#include "tests/faults/port_helper.h"
#include "tests/support/sim_bench.h"

using namespace sim_bench;
using namespace std::chrono_literals;
using window_driver::Click;
using window_driver::ControlOf;
using window_driver::Text;
using window_driver::WaitUntil;
using window_driver::WindowOf;

// What a reply fault lets through to the PV edit.
enum class Shown { kSome, kNone, kMaybe };
Q_DECLARE_METATYPE(Shown)

namespace {

const QString kOpened = QStringLiteral("COM port opened\uFF01");
const QString kOpenFailed = QStringLiteral("COM port open failed\uFF01");
const QString kSetStateFailed = QStringLiteral("SetState(1200, 0, 8, 0), Fail. Code:6");  // no port open

void Press(CDialogEx& dlg, int id) {
    qobject_cast<QAbstractButton*>(ControlOf(dlg, id))->click();
}

// The program is usable: an Upload brings the device's configuration into the window.
bool UploadWorks(CDialogEx& dlg) {
    Click(dlg, IDC_UPLOAD);
    return WaitUntil([&] { return Text(dlg, IDC_ZERO) == QStringLiteral("-50"); }, 3s) &&
           Text(dlg, IDC_SPAN) == QStringLiteral("1300");
}

// Each value shown was sent, and they were shown in the order they were sent.
bool ShownInOrderOfSent(const QStringList& shown, const QStringList& sent) {
    qsizetype next = 0;
    for (const QString& value : shown) {
        while (next < sent.size() && sent[next] != value) {
            ++next;
        }
        if (next == sent.size()) {
            return false;
        }
        ++next;
    }
    return true;
}

// Fills the line's output queue the way a stalled peer leaves it: writes through a descriptor of
// its own (the device is not locked against that) until the queue takes no more.
bool FillOutputQueue(const QString& device) {
    const int fd = ::open(device.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(4096, 0);
    std::size_t total = 0;
    // The kernel moves queued bytes on to the far end's side in the background: fill until a round
    // after a pause takes nothing more.
    for (bool tookSome = true; tookSome && total < (1u << 22);) {
        tookSome = false;
        for (ssize_t n = 0;
             (n = ::write(fd, block.data(), block.size())) > 0 || (n = ::write(fd, block.data(), 1)) > 0;) {
            total += static_cast<std::size_t>(n);
            tookSome = true;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Full: the line takes not one byte more.
    const bool full = ::write(fd, block.data(), 1) < 0 && errno == EAGAIN;
    ::close(fd);
    return full;
}

// Answers every message box that opens while it lives, whoever opened it and however many.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts_ << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start(10);
    }
    const QStringList& Texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList texts_;
};

// Runs this executable as the port helper; returns its first line.
QString StartHelper(QProcess& helper, const QString& mode, const QString& program, const QStringList& args = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELDRIN_PORT_HELPER"), mode);
    helper.setProcessEnvironment(env);
    helper.start(program, args);
    if (!helper.waitForStarted(5000) || !helper.waitForReadyRead(10000)) {
        return {};
    }
    return QString::fromLocal8Bit(helper.readLine()).trimmed();
}

sim::FaultConfig Fault(sim::FaultMode mode) {
    sim::FaultConfig fault;
    fault.mode = mode;
    return fault;
}

}  // namespace

class FaultCampaign : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }

    void replyFaultsShowOnlyWhatTheDeviceSent_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Shown>("shown");
        QTest::newRow("late") << static_cast<int>(sim::FaultMode::kLate) << Shown::kSome;
        QTest::newRow("doubled") << static_cast<int>(sim::FaultMode::kDouble) << Shown::kSome;
        // Both halves may wait in the receive ring together while the parser pauses: then the
        // reply is whole at the start of a batch, and rightly shown.
        QTest::newRow("split") << static_cast<int>(sim::FaultMode::kSplit) << Shown::kMaybe;
        QTest::newRow("stray byte first") << static_cast<int>(sim::FaultMode::kStray) << Shown::kNone;
        QTest::newRow("corrupt length") << static_cast<int>(sim::FaultMode::kCorruptLength) << Shown::kNone;
        QTest::newRow("corrupt end") << static_cast<int>(sim::FaultMode::kCorruptEnd) << Shown::kNone;
    }

    void replyFaultsShowOnlyWhatTheDeviceSent() {
        QFETCH(int, mode);
        QFETCH(Shown, shown);
        sim::FaultConfig fault = Fault(static_cast<sim::FaultMode>(mode));
        fault.late = 400ms;
        Bench bench(fault);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            PvRecorder pv(dlg);
            QCOMPARE(OpenCom3(dlg).size(), std::size_t{1});
            Click(dlg, IDC_START);
            // Monitoring goes on through the fault, request after request.
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 3; }, 10s));
            Click(dlg, IDC_STOP);
            // Every request has had its answer, and the last one has been read: a late answer that
            // lands with the next command's answer would hide it.
            QVERIFY(WaitUntil(
                [&] {
                    const sim::SimCounters counters = bench.Device().Counters();
                    return counters.replies >= counters.frames;
                },
                3s));
            QTest::qWait(300);
            const QStringList sent = bench.SentPvs();
            QVERIFY2(!sent.isEmpty(), "the device sent no reading");
            QVERIFY2(ShownInOrderOfSent(pv.Shown(), sent),
                     qPrintable(pv.Shown().join(' ') + QStringLiteral(" | ") + sent.join(' ')));
            if (shown == Shown::kSome) {
                QVERIFY(!pv.Shown().isEmpty());
            } else if (shown == Shown::kNone) {
                QCOMPARE(pv.Shown(), QStringList{});
            }
            QCOMPARE(dlg.m_nRxDropped.load(), std::uint64_t{0});
            bench.Device().SetFault({});
            QVERIFY2(
                UploadWorks(dlg),
                qPrintable(bench.Lines(QString()).mid(bench.Lines(QString()).size() - 12).join(QLatin1Char('\n'))));
        });
    }

    void hangUpInTheMiddleOfAReply_data() {
        QTest::addColumn<bool>("monitoring");
        QTest::newRow("upload") << false;
        QTest::newRow("monitoring") << true;
    }

    void hangUpInTheMiddleOfAReply() {
        QFETCH(bool, monitoring);
        sim::FaultConfig split = Fault(sim::FaultMode::kSplit);
        split.split_gap = 600ms;
        Bench bench(split);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            PvRecorder pv(dlg);
            QCOMPARE(OpenCom3(dlg).size(), std::size_t{1});
            Click(dlg, monitoring ? IDC_START : IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return !bench.Lines(QStringLiteral("first part")).isEmpty(); }, 5s));
            QVERIFY(bench.Device().HangUp());
            QTest::qWait(800);  // the window goes on while the cable is out
            QCOMPARE(Text(dlg, IDC_ZERO), QString());
            QCOMPARE(pv.Shown(), QStringList{});
            if (monitoring) {
                Click(dlg, IDC_STOP);
            }
            bench.Device().SetFault({});
            QElapsedTimer back;
            back.start();
            QVERIFY(bench.Device().ComeBack());
            const auto boxes = OpenCom3(dlg);
            QCOMPARE(boxes.size(), std::size_t{1});
            QCOMPARE(boxes[0].text, kOpened);
            QVERIFY(UploadWorks(dlg));
            qInfo("from the device's return to the configuration shown: %lld ms", back.elapsed());
        });
    }

    void hangUpWhileThePortOpensOrCloses_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("reopen");  // a second Open closes the port it has first
        QTest::newRow("open, at once") << 0 << false;
        QTest::newRow("open, 2 ms in") << 2 << false;
        QTest::newRow("reopen, at once") << 0 << true;
        QTest::newRow("reopen, 2 ms in") << 2 << true;
    }

    void hangUpWhileThePortOpensOrCloses() {
        QFETCH(int, delayMs);
        QFETCH(bool, reopen);
        Bench bench;
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            window_driver::DropDown(dlg, IDC_PORT);
            QVERIFY(window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3")));
            if (reopen) {
                QCOMPARE(Click(dlg, IDC_OPEN, 1).size(), std::size_t{1});
                Click(dlg, IDC_START);
                QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 1; }, 5s));
            }
            QStringList texts;
            {
                BoxAnswerer answers;
                std::thread cut([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    bench.Device().HangUp();
                });
                Press(dlg, IDC_OPEN);
                cut.join();
                QTest::qWait(100);
                texts = answers.Texts();
            }
            // Whichever came first, the window said so, once: opened, or opened and the line set-up
            // failed on the vanished device, or not opened at all.
            const QString said = texts.join(QStringLiteral(" / "));
            qInfo("the window said: %s", qPrintable(said));
            QVERIFY2(texts.size() == 1 || texts.size() == 2, qPrintable(said));
            QVERIFY2(texts[0] == kOpened || texts[0] == kOpenFailed, qPrintable(said));
            QVERIFY2(texts.size() == 2 || texts[0] == kOpened, qPrintable(said));
            if (texts.size() == 2) {
                QVERIFY2(texts[1].startsWith(QStringLiteral("SetState(1200, 0, 8, 0), Fail. Code:")), qPrintable(said));
            }
            if (reopen) {
                Click(dlg, IDC_STOP);
            }
            QVERIFY(bench.Device().ComeBack());
            const auto boxes = OpenCom3(dlg);
            QCOMPARE(boxes.size(), std::size_t{1});
            QCOMPARE(boxes[0].text, kOpened);
            QVERIFY(UploadWorks(dlg));
        });
    }

    void hangUpWhileTheWindowCloses() {
        Bench bench;
        auto dlg = std::make_unique<CVELDRINDlg>();
        const auto began = std::chrono::steady_clock::now();
        bool ran = false;
        window_driver::RunModal(*dlg, [&] {
            ran = true;
            OpenCom3(*dlg);
            Click(*dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 2; }, 5s));
            std::thread cut([&] { bench.Device().HangUp(); });
            WindowOf(*dlg)->close();
            cut.join();
        });
        QVERIFY(ran);
        dlg.reset();
        QVERIFY(std::chrono::steady_clock::now() - began < 10s);

        QVERIFY(bench.Device().ComeBack());
        CVELDRINDlg again;
        RunModal(again, [&] {
            QCOMPARE(OpenCom3(again).at(0).text, kOpened);
            QVERIFY(UploadWorks(again));
        });
    }

    void closingWhileEveryThreadIsBusy() {
        // A refusal box is up, a reply is half in and the parser waits out its pause: the window
        // is closed with its close box.
        sim::FaultConfig split = Fault(sim::FaultMode::kSplit);
        split.split_gap = 300ms;
        Bench bench(split);
        auto dlg = std::make_unique<CVELDRINDlg>();
        const auto began = std::chrono::steady_clock::now();
        bool ran = false;
        bool boxClosed = false;
        window_driver::RunModal(*dlg, [&] {
            ran = true;
            OpenCom3(*dlg);
            Click(*dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 2; }, 5s));
            QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("first part")).size() >= 2; }, 5s));
            window_driver::WhenModalOpens(WindowOf(*dlg), [&](QWidget* box) {
                WindowOf(*dlg)->close();
                QTest::qWait(400);
                box->close();
                boxClosed = true;
            });
            Press(*dlg, IDC_UPLOAD);
        });
        QVERIFY(ran);
        QVERIFY(boxClosed);
        QVERIFY(!dlg->m_bRunning);
        dlg.reset();
        QVERIFY(std::chrono::steady_clock::now() - began < 15s);

        bench.Device().SetFault({});
        CVELDRINDlg again;
        RunModal(again, [&] {
            QCOMPARE(OpenCom3(again).at(0).text, kOpened);
            QVERIFY(UploadWorks(again));
        });
    }

    // The device stops reading and the line's output queue is full: closing the window while the
    // parser writes its next request, and a click, each cost at most a write's time-out (a frame's
    // line time and a margin), not seconds.
    void stalledLineFreezesNeitherCloseNorClick() {
        QTemporaryDir traceDir;
        const QString tracePath = traceDir.filePath(QStringLiteral("trace.log"));
        QVERIFY(diag::StartTrace(tracePath.toStdString(), "VELDRIN"));
        Bench bench;
        auto dlg = std::make_unique<CVELDRINDlg>();
        QElapsedTimer closing;
        window_driver::RunModal(*dlg, [&] {
            OpenCom3(*dlg);
            Click(*dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 2; }, 5s));
            QElapsedTimer sinceRequest;
            sinceRequest.start();
            bench.Device().SetFault(Fault(sim::FaultMode::kStall));
            QVERIFY(FillOutputQueue(bench.Folder() + QStringLiteral("/COM3")));
            // The reply came about 100 ms after the request; 800 ms later the parser writes the next
            // request into a line that takes nothing: close the window then.
            QTest::qWait(static_cast<int>(std::max<qint64>(0, 1000 - sinceRequest.elapsed())));
            closing.start();
            WindowOf(*dlg)->close();
        });
        dlg.reset();
        const qint64 closeMs = closing.elapsed();

        // The device has read nothing since, and a new Open discards only bytes the port has not
        // sent yet: the line is still full (made sure of once more), and a click writes into it.
        CVELDRINDlg again;
        qint64 clickMs = 0;
        RunModal(again, [&] {
            OpenCom3(again);
            QVERIFY(FillOutputQueue(bench.Folder() + QStringLiteral("/COM3")));
            QElapsedTimer click;
            click.start();
            Click(again, IDC_UPLOAD);
            clickMs = click.elapsed();
        });
        diag::StopTrace();
        qInfo("stalled line: close with the parser writing %lld ms, Upload click %lld ms", closeMs, clickMs);
        // The trace tells that the line did not take the frames.
        QFile trace(tracePath);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(trace.readAll());
        QVERIFY2(text.contains(QStringLiteral("write AA 04 08 AA TIMED OUT")), qPrintable(text.right(2000)));
        QVERIFY(text.contains(QStringLiteral("parser port: COM3 write AA 04 0D AA TIMED OUT")));
        QVERIFY2(closeMs < 2000, qPrintable(QString::number(closeMs)));
        QVERIFY2(clickMs < 2000, qPrintable(QString::number(clickMs)));
    }

    void portHeldByAnotherProcess() {
        Bench bench;
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            window_driver::DropDown(dlg, IDC_PORT);
            QVERIFY(window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3")));
            // After the port list was read, another program takes the port.
            QProcess holder;
            QCOMPARE(StartHelper(holder, QStringLiteral("hold"), QCoreApplication::applicationFilePath()),
                     QStringLiteral("held"));
            const auto refused = Click(dlg, IDC_OPEN, 2);
            QCOMPARE(refused.size(), std::size_t{2});
            QCOMPARE(refused[0].text, kOpenFailed);
            QCOMPARE(refused[1].text, kSetStateFailed);
            QVERIFY(!dlg.m_Comm.IsOpen());

            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(5000));
            QCOMPARE(holder.exitCode(), 0);
            QCOMPARE(Click(dlg, IDC_OPEN, 1).at(0).text, kOpened);
            QVERIFY(UploadWorks(dlg));
        });
    }

    void deviceNodeWithoutPermission() {
        Bench bench;
        const QByteArray node = QByteArray::fromStdString(bench.Device().SlavePath());
        QCOMPARE(::chmod(node.constData(), 0), 0);
        if (::geteuid() != 0) {
            CVELDRINDlg dlg;
            RunModal(dlg, [&] {
                window_driver::DropDown(dlg, IDC_PORT);
                QCOMPARE(qobject_cast<QComboBox*>(ControlOf(dlg, IDC_PORT))->count(), 0);
                const auto refused = Click(dlg, IDC_OPEN, 2);
                QCOMPARE(refused.size(), std::size_t{2});
                QCOMPARE(refused[0].text, kOpenFailed);
                QCOMPARE(::chmod(node.constData(), 0600), 0);
            });
            CVELDRINDlg again;  // the list stays disabled after a drop-down that found nothing
            RunModal(again, [&] {
                QCOMPARE(OpenCom3(again).at(0).text, kOpened);
                QVERIFY(UploadWorks(again));
            });
            return;
        }
        // Root opens any node, so the open is tried by this executable as the user nobody.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            QSKIP("running as root without setpriv: permissions cannot be tried");
        }
        const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()};
        QDir().mkpath(bench.Folder());
        QCOMPARE(::chmod(QFile::encodeName(bench.Folder()).constData(), 0755), 0);
        QProcess denied;
        const QString first = StartHelper(denied, QStringLiteral("open"), setpriv, asNobody);
        denied.waitForFinished(5000);
        if (denied.exitStatus() != QProcess::NormalExit || first.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("the helper could not run as nobody: ") +
                             QString::fromLocal8Bit(denied.readAllStandardError()).left(300)));
        }
        QCOMPARE(first, QStringLiteral("failed 5"));  // ERROR_ACCESS_DENIED
        QCOMPARE(::chown(node.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(node.constData(), 0600), 0);
        QProcess allowed;
        QCOMPARE(StartHelper(allowed, QStringLiteral("open"), setpriv, asNobody), QStringLiteral("opened"));
        QVERIFY(allowed.waitForFinished(5000));
        QCOMPARE(allowed.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    if (const int helper = faults::RunPortHelperIfAsked(); helper >= 0) {
        return helper;
    }
    QApplication app(argc, argv);
    FaultCampaign campaign;
    return QTest::qExec(&campaign, argc, argv);
}

#include "fault_campaign_test.moc"
