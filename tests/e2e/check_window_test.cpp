// The check window end to end: the real window against the simulated transmitter, driven as a
// technician drives it, the simulator's temperature set to each point as the window asks for it.
// What reached the device is read from its frame log, what was recorded from the store itself, and
// the certificate from its file and its bytes in the record.
#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <optional>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "check/decimal.h"
#include "records/store.h"
#include "res/resources.h"
#include "tests/support/pty_relay.h"
#include "tests/support/sim_bench.h"
#include "tools/window-driver/window_driver.h"

using namespace sim_bench;
using namespace std::chrono_literals;
using window_driver::ChooseMenuItem;
using window_driver::ControlOf;
using window_driver::SetText;
using window_driver::Text;
using window_driver::WaitUntil;
using window_driver::WindowOf;

namespace {

constexpr auto kExitFrame = "AA 05 02 FF AA";

// A device with a range of 0 to 100 °C whose sensor reads `offset` high, without noise.
std::function<void(sim::SimConfig&)> SensorError(double offset) {
    return [offset](sim::SimConfig& config) {
        config.start.zero = 0;
        config.start.span = 100;
        config.start.sensor_offset_c = offset;
        config.start.noise_c = 0.0;
        config.start.process_c = 50.0;
    };
}

bool Visible(const CWnd& window, int id) {
    QWidget* control = ControlOf(window, id);
    return control != nullptr && control->isVisible();
}

void Press(CWnd& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(window, id));
    QVERIFY2(button != nullptr && button->isVisible() && button->isEnabled(), qPrintable(QString::number(id)));
    button->click();
}

// Presses the button and answers the box it opens; returns the box's text.
QString PressAndAnswer(CWnd& window, int id, QMessageBox::StandardButton answer) {
    QString text;
    window_driver::AnswerNextBox(WindowOf(window), answer, &text);
    Press(window, id);
    WaitUntil([&] { return !text.isEmpty(); }, 5s);
    return text;
}

void SetChecked(CWnd& window, int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(ControlOf(window, id)); button->isChecked() != checked) {
        button->click();
    }
}

struct Job {
    QString tag = QStringLiteral("TT-101");
    QString due = QStringLiteral("2099-12-31");
    QString reason;
};

void FillJob(CWnd& check, const Job& job) {
    SetText(check, IDC_CHECK_TAG, job.tag);
    SetText(check, IDC_CHECK_DESCRIPTION, QStringLiteral("Reactor inlet"));
    SetText(check, IDC_CHECK_LOCATION, QStringLiteral("Unit 2"));
    SetText(check, IDC_CHECK_TECHNICIAN, QStringLiteral("Ada Lovelace"));
    SetText(check, IDC_CHECK_AMBIENT, QStringLiteral("21.5"));
    SetText(check, IDC_CHECK_STD_ID, QStringLiteral("DB-7"));
    SetText(check, IDC_CHECK_STD_SERIAL, QStringLiteral("SN 4411"));
    SetText(check, IDC_CHECK_STD_DUE, job.due);
    SetText(check, IDC_CHECK_STD_REASON, job.reason);
}

struct Plan {
    QString points;
    QString toleranceC;
    QString loopPoints;  // empty: no loop check
    bool alarm = false;
};

// Waits for the plan, types it and starts the points.
void ConfirmPlan(CWnd& check, const Plan& plan) {
    QVERIFY2(WaitUntil([&] { return Visible(check, IDC_CHECK_CONFIRM); }, 8s), "no plan");
    SetText(check, IDC_CHECK_POINTS_UP, plan.points);
    SetText(check, IDC_CHECK_POINTS_DOWN, QString());
    SetText(check, IDC_CHECK_TOLERANCE, plan.toleranceC);
    SetChecked(check, IDC_CHECK_TOL_C, true);
    SetText(check, IDC_CHECK_BAND, QStringLiteral("0.2"));
    SetText(check, IDC_CHECK_SETTLE, QStringLiteral("1"));
    SetChecked(check, IDC_CHECK_LOOP, !plan.loopPoints.isEmpty());
    SetText(check, IDC_CHECK_LOOP_POINTS, plan.loopPoints);
    SetChecked(check, IDC_CHECK_LOOP_MA, true);
    SetChecked(check, IDC_CHECK_ALARM, plan.alarm);
    Press(check, IDC_CHECK_CONFIRM);
    QVERIFY2(WaitUntil([&] { return Visible(check, IDC_CHECK_TAKE_READING); }, 3s), "no point");
}

// The plan of one or two points with a short settle time and no loop check; the points start.
void ConfirmPlanFields(CWnd& check, const QString& points) {
    QVERIFY2(WaitUntil([&] { return Visible(check, IDC_CHECK_CONFIRM); }, 8s), "no plan");
    SetText(check, IDC_CHECK_POINTS_UP, points);
    SetText(check, IDC_CHECK_POINTS_DOWN, QString());
    SetText(check, IDC_CHECK_TOLERANCE, QStringLiteral("0.5"));
    SetChecked(check, IDC_CHECK_TOL_C, true);
    SetText(check, IDC_CHECK_SETTLE, QStringLiteral("1"));
    SetChecked(check, IDC_CHECK_LOOP, false);
    SetChecked(check, IDC_CHECK_ALARM, false);
    Press(check, IDC_CHECK_CONFIRM);
}

double SetPoint(const CWnd& check) {
    static const QRegularExpression setPoint(QStringLiteral("to (-?[0-9]+\\.[0-9]+) \u00B0C"));
    const auto match = setPoint.match(Text(check, IDC_CHECK_INSTRUCTION));
    return match.hasMatch() ? match.captured(1).toDouble() : -1000.0;
}

// At a point: the simulator's sensor is brought to the set point, the PV settles, the reading is
// taken (with the reference the standard shows, when given).
void ReadPoint(Bench& bench, CWnd& check, const QString& reference = {}) {
    QVERIFY(Visible(check, IDC_CHECK_TAKE_READING));
    const QString step = Text(check, IDC_CHECK_STEP);
    bench.Device().SetProcessTemperature(SetPoint(check));
    if (!reference.isEmpty()) {
        SetText(check, IDC_CHECK_REFERENCE, reference);
    }
    auto* progress = qobject_cast<QProgressBar*>(ControlOf(check, IDC_CHECK_PROGRESS));
    QVERIFY2(WaitUntil([&] { return progress->value() == progress->maximum(); }, 15s),
             qPrintable(step + QStringLiteral(": the PV did not settle")));
    QCOMPARE(Text(check, IDC_CHECK_SETTLE_TEXT), QStringLiteral("Settled"));
    Press(check, IDC_CHECK_TAKE_READING);
    QVERIFY2(WaitUntil([&] { return Text(check, IDC_CHECK_STEP) != step; }, 3s), qPrintable(step));
}

// Frames the device received, in order, from the log ("AA 05 02 78 AA").
QStringList Received(const Bench& bench) {
    static const QRegularExpression frame(QStringLiteral("recv ((?:[0-9A-F]{2} )*AA)"));
    QStringList frames;
    for (const QString& line : bench.Lines(QStringLiteral("recv "))) {
        if (const auto match = frame.match(line); match.hasMatch()) {
            frames << match.captured(1);
        }
    }
    return frames;
}

QStringList LoopFrames(const Bench& bench) {
    return Received(bench).filter(QStringLiteral("AA 05 02 "));
}

std::unique_ptr<records::Store> OpenStore() {
    return records::OpenSqliteStore(records::DefaultStorePath());
}

// The only job of this tag in the store, or nothing.
std::optional<records::JobRecord> RecordedJob(const std::string& tag) {
    records::ListQuery query;
    query.tag = tag;
    const auto jobs = OpenStore()->ListJobs(query);
    if (jobs.size() != 1) {
        return std::nullopt;
    }
    return OpenStore()->FindJob(jobs.front().uuid);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString PdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the URLs the desktop is asked to open, instead of starting a viewer.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    UrlCatcher(const UrlCatcher&) = delete;
    UrlCatcher& operator=(const UrlCatcher&) = delete;
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls << url; }
};

// The transmitter (0 to 100 °C, its sensor 0.8 °C high) with its sensor in the well of a simulated dry
// block (COM6 through a cable the test can pull), whose time runs `speed` times faster.
struct BlockBench {
    explicit BlockBench(double speed)
        : bench({},
                [speed](sim::SimConfig& config) {
                    config.start.zero = 0;
                    config.start.span = 100;
                    config.start.sensor_offset_c = 0.8;
                    config.start.noise_c = 0.0;
                    sim::BlockConfig block;
                    block.speed = speed;
                    block.noise_c = 0.0;
                    config.block = block;
                }),
          cable(bench.Device().BlockSlavePath(), bench.Folder().toStdString() + "/COM6") {}
    Bench bench;
    test_support::PtyRelay cable;
};

// The dry block's command lines ("SOUR:SPO 30.00") and replies ("30.00"), in order, from the twin's log.
struct BlockLine {
    bool command;
    QString text;
};
QList<BlockLine> BlockLines(const Bench& bench) {
    static const QRegularExpression line(QStringLiteral(" block([<>]) (.*?)(  |$)"));
    QList<BlockLine> lines;
    for (const QString& entry : bench.Lines(QStringLiteral(" block"))) {
        if (const auto match = line.match(entry); match.hasMatch()) {
            lines.append({match.captured(1) == QStringLiteral("<"), match.captured(2)});
        }
    }
    return lines;
}
QStringList BlockCommands(const Bench& bench) {
    QStringList commands;
    for (const BlockLine& line : BlockLines(bench)) {
        if (line.command) {
            commands << line.text;
        }
    }
    return commands;
}

// On the job page: the reference read from the dry block on COM6, left at `safe` at the end.
void ChooseBlock(CCheckWnd& check, const QString& safe) {
    Press(check, IDC_CHECK_REF_BLOCK);
    window_driver::DropDown(check, IDC_CHECK_BLOCK_PORT);
    QVERIFY(window_driver::Select(check, IDC_CHECK_BLOCK_PORT, QStringLiteral("COM6")));
    QCOMPARE(Text(check, IDC_CHECK_BLOCK_PROFILE), QStringLiteral("scpi-dry-block"));
    SetText(check, IDC_CHECK_BLOCK_SAFE, safe);
}

// The check up to its first loop point: one point read, the correction declined.
void RunToLoop(Bench& bench, CVELDRINDlg& dlg, CCheckWnd*& check) {
    OpenCom3(dlg);
    QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
    check = dlg.CheckWnd();
    QVERIFY(check != nullptr && check->IsOpen());
    FillJob(*check, {});
    Press(*check, IDC_CHECK_START);
    ConfirmPlan(*check, {QStringLiteral("50"), QStringLiteral("1.0"), QStringLiteral("4, 12, 20"), true});
    ReadPoint(bench, *check);
    QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_DONT_SEND); }, 3s));
    Press(*check, IDC_CHECK_DONT_SEND);
    QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_ENTER); }, 3s));
    QVERIFY(WaitUntil([&] { return LoopFrames(bench) == QStringList{QStringLiteral("AA 05 02 28 AA")}; }, 3s));
}

}  // namespace

class CheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }

    void init() {
        // Each case has a store and certificates of its own.
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid());
        qputenv("XDG_DATA_HOME", data_->path().toLocal8Bit());
    }

    void aSensorErrorIsCorrectedAndTheCheckPassesAfterAdjustment() {
        Bench bench({}, SensorError(0.8));
        CVELDRINDlg dlg;
        UrlCatcher viewer;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            // The item opens the window, and a second time brings the same one to the front.
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            QVERIFY(check != nullptr && check->IsOpen());
            QWidget* window = WindowOf(*check);
            QCOMPARE(window->windowTitle(), QStringLiteral("Calibration check"));
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            QCOMPARE(WindowOf(*check), window);

            // The technician is the system's user until another name is typed.
            QVERIFY(!Text(*check, IDC_CHECK_TECHNICIAN).isEmpty());
            FillJob(*check, {});
            Press(*check, IDC_CHECK_START);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_CONFIRM); }, 8s));
            // The plan the session proposes for the range read: 0, 25, 50, 75 and 100 % of 0..100 °C.
            QCOMPARE(Text(*check, IDC_CHECK_CONFIG_TEXT),
                     QStringLiteral("Transmitter: Pt100, 0 to 100 \u00B0C, alarm 3.9 mA"));
            QCOMPARE(Text(*check, IDC_CHECK_POINTS_UP), QStringLiteral("0, 25, 50, 75, 100"));
            ConfirmPlan(*check,
                        {QStringLiteral("20, 50, 80"), QStringLiteral("0.5"), QStringLiteral("4, 12, 20"), true});

            // As found: 0.8 °C high everywhere; at 50 °C the standard shows 50.02.
            QCOMPARE(Text(*check, IDC_CHECK_INSTRUCTION), QStringLiteral("Set the reference to 20.00 \u00B0C"));
            ReadPoint(bench, *check);
            ReadPoint(bench, *check, QStringLiteral("50.02"));
            ReadPoint(bench, *check);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_SEND); }, 3s));
            QVERIFY2(Text(*check, IDC_CHECK_PROPOSAL).startsWith(QStringLiteral("Proposed correction: -0.8 \u00B0C")),
                     qPrintable(Text(*check, IDC_CHECK_PROPOSAL)));
            Press(*check, IDC_CHECK_SEND);
            // The correction goes out as Modify sends it: -8 tenths.
            QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("recv AA 06 0C F8 FF AA")).size() == 1; }, 3s));
            QCOMPARE(bench.Device().State().correction_tenths, -8);

            // As left, after the transmitter took the correction in.
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_TAKE_READING); }, 5s));
            for (int i = 0; i < 3; ++i) {
                ReadPoint(bench, *check);
            }

            // The loop points: each current forced as Test forces Other; the meter shows it.
            for (const char* shown : {"4.000", "12.000", "20.010"}) {
                QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_ENTER); }, 3s));
                SetText(*check, IDC_CHECK_SHOWN, QString::fromLatin1(shown));
                Press(*check, IDC_CHECK_ENTER);
            }
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_ALARM_YES); }, 3s));
            QVERIFY(Text(*check, IDC_CHECK_INSTRUCTION).contains(QStringLiteral("3.9 mA")));
            Press(*check, IDC_CHECK_ALARM_YES);

            // The end: the configuration read again, the verdict, the certificate and the record.
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_VERDICT); }, 8s));
            QCOMPARE(Text(*check, IDC_CHECK_VERDICT), QStringLiteral("PASS after adjustment"));
            QVERIFY(WaitUntil(
                [&] { return Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("Recorded in")); }, 20s));
            QCOMPARE(LoopFrames(bench), (QStringList{QStringLiteral("AA 05 02 28 AA"), QStringLiteral("AA 05 02 78 AA"),
                                                     QStringLiteral("AA 05 02 C8 AA"), QStringLiteral("AA 05 02 27 AA"),
                                                     QString::fromLatin1(kExitFrame)}));
            QVERIFY(!bench.Device().State().loop_test);

            // The table holds every point as read.
            auto* table = qobject_cast<QTableWidget*>(ControlOf(*check, IDC_CHECK_TABLE));
            QCOMPARE(table->rowCount(), 9);
            QCOMPARE(table->item(1, 2)->text(), QStringLiteral("50.02 \u00B0C"));
            QCOMPARE(table->item(1, 3)->text(), QStringLiteral("50.80 \u00B0C"));
            QCOMPARE(table->item(1, 4)->text(), QStringLiteral("+0.78 \u00B0C"));
            QCOMPARE(table->item(1, 6)->text(), QStringLiteral("FAIL"));
            QCOMPARE(table->item(4, 4)->text(), QStringLiteral("0.00 \u00B0C"));
            QCOMPARE(table->item(8, 3)->text(), QStringLiteral("20.010 mA"));

            // The record holds the numbers; the certificate file is its revision's bytes.
            const auto record = RecordedJob("TT-101");
            QVERIFY(record.has_value());
            const check::CheckJob& job = record->job;
            QCOMPARE(job.technician, std::string("Ada Lovelace"));
            QCOMPARE(job.standard.identifier, std::string("DB-7"));
            QCOMPARE(job.ambientC, std::optional<double>(21.5));
            QCOMPARE(job.results.verdict.verdict, check::Verdict::PassAfterAdjustment);
            QCOMPARE(job.results.correctionSentTenths, std::optional<int>(-8));
            QCOMPARE(job.results.asFound.size(), std::size_t{3});
            QCOMPARE(job.results.asFound[0].readingC, 20.80);
            QCOMPARE(job.results.asFound[1].referenceC, 50.02);
            QCOMPARE(job.results.asFound[1].errorC, 0.78);
            QCOMPARE(job.results.asFound[2].errorC, 0.80);
            QCOMPARE(job.results.asLeft.size(), std::size_t{3});
            for (const check::PointResult& point : job.results.asLeft) {
                QCOMPARE(point.errorC, 0.0);
                QCOMPARE(point.status, check::PointStatus::Pass);
                QVERIFY(!point.early);
            }
            QCOMPARE(job.results.loop.size(), std::size_t{3});
            QCOMPARE(job.results.loop[2].shown, 20.01);
            QCOMPARE(job.results.alarm.outcome, check::AlarmOutcome::Raised);
            QVERIFY(!job.endTime.empty());
            QCOMPARE(record->revisions.size(), std::size_t{1});

            const QString pdfPath = data_->filePath(
                QStringLiteral("veldrin/certificates/%1.pdf").arg(QString::fromStdString(job.certificateNumber)));
            const QByteArray pdf = ReadFile(pdfPath);
            QVERIFY(pdf.startsWith("%PDF-"));
            QCOMPARE(QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex().toStdString(),
                     record->revisions[0].pdfSha256);
            const auto stored = OpenStore()->ReadPdf(record->revisions[0].uuid);
            QVERIFY(stored.has_value());
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(stored->data()), static_cast<qsizetype>(stored->size())),
                     pdf);
            const QString text = PdfText(pdfPath);
            QVERIFY2(text.contains(QStringLiteral("TT-101")) && text.contains(QStringLiteral("PASS after adjustment")),
                     qPrintable(text.left(2000)));
            QVERIFY(Text(*check, IDC_CHECK_RECORD_TEXT).contains(pdfPath));

            // Open certificate hands the file to the desktop's viewer.
            Press(*check, IDC_CHECK_OPEN);
            QCOMPARE(viewer.urls, QList<QUrl>{QUrl::fromLocalFile(pdfPath)});
            // The dialog's buttons work again.
            QVERIFY(!dlg.m_bCheckRunning);
        });
    }

    // An expired standard is refused until a reason is given, which the record keeps; a check
    // cancelled in the middle of a point stops the monitoring, forces nothing and is recorded.
    void cancellingInTheMiddleOfAPointRecordsACancelledCheck() {
        Bench bench({}, SensorError(0.3));
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            FillJob(*check, {QStringLiteral("TT-102"), QStringLiteral("2020-01-31"), QString()});
            const QString refusal = PressAndAnswer(*check, IDC_CHECK_START, QMessageBox::Ok);
            QVERIFY2(refusal.contains(QStringLiteral("due on 2020-01-31")), qPrintable(refusal));
            QVERIFY(Visible(*check, IDC_CHECK_START));
            QCOMPARE(bench.Lines(QStringLiteral("recv ")).size(), 0);

            SetText(*check, IDC_CHECK_STD_REASON, QStringLiteral("The only block on site; sent away next week."));
            Press(*check, IDC_CHECK_START);
            ConfirmPlan(*check, {QStringLiteral("20, 80"), QStringLiteral("0.5"), QStringLiteral("4, 20"), true});
            bench.Device().SetProcessTemperature(20.0);
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 2; }, 5s));

            const QString question = PressAndAnswer(*check, IDC_CHECK_CANCEL, QMessageBox::Yes);
            QVERIFY2(question.startsWith(QStringLiteral("Cancel the check?")), qPrintable(question));
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_VERDICT); }, 3s));
            QCOMPARE(Text(*check, IDC_CHECK_VERDICT), QStringLiteral("CANCELLED"));
            QVERIFY(WaitUntil([&] { return RecordedJob("TT-102").has_value(); }, 20s));
            const check::CheckJob job = RecordedJob("TT-102")->job;
            QVERIFY(job.results.cancelled);
            QCOMPARE(job.results.cancelReason, std::string("Cancelled by the technician."));
            QCOMPARE(job.results.verdict.verdict, check::Verdict::Cancelled);
            QCOMPARE(job.expiredStandardReason, std::string("The only block on site; sent away next week."));
            // No current was forced; once monitoring stopped nothing more was sent.
            QVERIFY(LoopFrames(bench).isEmpty());
            const auto sent = Received(bench).size();
            QTest::qWait(2500);
            QCOMPARE(Received(bench).size(), sent);
        });
    }

    // However a check ends during the loop check, the exit frame follows the forced current, the
    // record says cancelled, and nothing is sent after the exit frame.
    void endingDuringTheLoopCheckReleasesTheLoop_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel check") << 0;
        QTest::newRow("the check window's close box") << 1;
        QTest::newRow("the main window's close box") << 2;
    }
    void endingDuringTheLoopCheckReleasesTheLoop() {
        QFETCH(int, how);
        Bench bench({}, SensorError(0.0));
        auto dlg = std::make_unique<CVELDRINDlg>();
        CCheckWnd* check = nullptr;
        const INT_PTR result = window_driver::RunModal(*dlg, [&] {
            RunToLoop(bench, *dlg, check);
            if (how == 0) {
                PressAndAnswer(*check, IDC_CHECK_CANCEL, QMessageBox::Yes);
            } else if (how == 1) {
                // The close box asks; No keeps the check, Yes cancels it and closes the window.
                QString question;
                window_driver::AnswerNextBox(WindowOf(*check), QMessageBox::No, &question);
                WindowOf(*check)->close();
                QVERIFY(WaitUntil([&] { return !question.isEmpty(); }, 5s));
                QVERIFY2(question.startsWith(QStringLiteral("A check is running. Cancel it?")), qPrintable(question));
                QVERIFY(check->Running());
                QCOMPARE(LoopFrames(bench).size(), 1);
                question.clear();
                window_driver::AnswerNextBox(WindowOf(*check), QMessageBox::Yes, &question);
                WindowOf(*check)->close();
                QVERIFY(WaitUntil([&] { return !check->IsOpen(); }, 5s));
            } else {
                // The dialog ends once this returns.
                WindowOf(*dlg)->close();
                return;
            }
            QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("recv ") + kExitFrame).size() == 1; }, 5s));
        });
        QCOMPARE(result, INT_PTR{how == 2 ? IDCANCEL : -2});
        dlg.reset();
        QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("recv ") + kExitFrame).size() == 1; }, 5s));
        QCOMPARE(LoopFrames(bench), (QStringList{QStringLiteral("AA 05 02 28 AA"), QString::fromLatin1(kExitFrame)}));
        QCOMPARE(Received(bench).last(), QString::fromLatin1(kExitFrame));
        QVERIFY(!bench.Device().State().loop_test);
        const auto record = RecordedJob("TT-101");
        QVERIFY(record.has_value());
        QVERIFY(record->job.results.cancelled);
        QCOMPARE(record->job.results.loop.size(), std::size_t{0});
        QVERIFY2(record->job.results.cancelReason.starts_with(how == 2 ? "The check was ended" : "Cancelled by"),
                 record->job.results.cancelReason.c_str());
        QCOMPARE(record->revisions.size(), std::size_t{1});
    }

    // While a check runs, the main window's buttons that would disturb it refuse and send nothing.
    void theDialogsButtonsRefuseWhileACheckRuns() {
        Bench bench({}, SensorError(0.0));
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            FillJob(*check, {});
            Press(*check, IDC_CHECK_START);
            ConfirmPlan(*check, {QStringLiteral("50"), QStringLiteral("0.5"), QString(), false});
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 1; }, 5s));
            SetText(dlg, IDC_CORRECTION, QStringLiteral("1.0"));
            SetText(dlg, IDC_OTHER, QStringLiteral("12"));
            for (const int id : {IDC_START, IDC_STOP, IDC_MODIFY, IDC_UPLOAD, IDC_DOWNLOAD, IDC_TEST, IDC_EXIT,
                                 IDC_GET_ALARM, IDC_SET_ALARM}) {
                const auto boxes = window_driver::Click(dlg, id, 1);
                QCOMPARE(boxes.size(), std::size_t{1});
                QCOMPARE(boxes[0].text, QStringLiteral("A check is running: finish or cancel it first."));
            }
            // Only the check's PV requests reached the device, and it still monitors.
            const QStringList frames = Received(bench);
            QCOMPARE(frames.filter(QStringLiteral("AA 04 0D AA")).size() + 2,
                     frames.size());  // + the configuration reads
            QVERIFY(dlg.m_bMonitoring.load() != FALSE);
            PressAndAnswer(*check, IDC_CHECK_CANCEL, QMessageBox::Yes);
            QVERIFY(!dlg.m_bCheckRunning);
            // Once the check has ended, the buttons are the dialog's again.
            window_driver::Click(dlg, IDC_UPLOAD);
            QVERIFY(WaitUntil([&] { return bench.Lines(QStringLiteral("recv AA 04 08 AA")).size() == 2; }, 3s));
            QVERIFY(WaitUntil([&] { return RecordedJob("TT-101").has_value(); }, 20s));
        });
    }

    // A transmitter that falls silent while it is monitored ends the check with the reason.
    void aSilentTransmitterEndsTheCheckWithTheReason() {
        Bench bench({}, SensorError(0.0));
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            FillJob(*check, {});
            Press(*check, IDC_CHECK_START);
            ConfirmPlan(*check, {QStringLiteral("50"), QStringLiteral("0.5"), QString(), false});
            QVERIFY(WaitUntil([&] { return bench.PvRequests() >= 2; }, 5s));
            bench.Device().SetFault({.mode = sim::FaultMode::kSilent});
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_VERDICT); }, 8s));
            QCOMPARE(Text(*check, IDC_CHECK_VERDICT), QStringLiteral("CANCELLED"));
            QCOMPARE(Text(*check, IDC_CHECK_REASONS),
                     QStringLiteral("The transmitter sent no PV for 2.8 s while it was monitored."));
            QVERIFY(!dlg.m_bCheckRunning);
            QVERIFY(dlg.m_bMonitoring.load() == FALSE);
            QVERIFY(WaitUntil([&] { return RecordedJob("TT-101").has_value(); }, 20s));
            QCOMPARE(RecordedJob("TT-101")->job.results.cancelReason,
                     std::string("The transmitter sent no PV for 2.8 s while it was monitored."));
        });
    }

    // A record that cannot be written is shown with the reason and kept for another try.
    void aRecordThatCannotBeWrittenIsKeptForAnotherTry() {
        Bench bench({}, SensorError(0.0));
        // The data folder lies under a file: neither the certificate nor the store can be written.
        const QString blocked = data_->filePath(QStringLiteral("blocked"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_DATA_HOME", blocked.toLocal8Bit());
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            FillJob(*check, {});
            Press(*check, IDC_CHECK_START);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_CONFIRM); }, 8s));
            PressAndAnswer(*check, IDC_CHECK_CANCEL, QMessageBox::Yes);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_RETRY); }, 20s));
            const QString failed = Text(*check, IDC_CHECK_RECORD_TEXT);
            QVERIFY2(failed.contains(QStringLiteral("could not be written")) &&
                         failed.contains(QStringLiteral("Not recorded")),
                     qPrintable(failed));
            QVERIFY(!Visible(*check, IDC_CHECK_OPEN) || !ControlOf(*check, IDC_CHECK_OPEN)->isEnabled());

            // The way is clear again: another try makes what is missing, in the same place.
            QVERIFY(QFile::remove(blocked));
            Press(*check, IDC_CHECK_RETRY);
            QVERIFY(WaitUntil(
                [&] { return Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("Recorded in")); }, 20s));
            QVERIFY(!Visible(*check, IDC_CHECK_RETRY));
        });
        const auto record = RecordedJob("TT-101");
        QVERIFY(record.has_value());
        QVERIFY(record->job.results.cancelled);
    }

    // A check against the dry block, with no key pressed until the loop check: the block goes to each
    // point, the as-found readings fail by the sensor's 0.8 °C, the correction goes out by itself, the
    // as-left readings pass; the references in the record are the block's own readings as the twin
    // sent them, the standard names the block, and at the end the block is at its safe set point with
    // nothing sent to either device afterwards.
    void aCheckAgainstADryBlockRunsItsPointsAlone() {
        BlockBench twin(500.0);
        Bench& bench = twin.bench;
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            FillJob(*check, {});
            ChooseBlock(*check, QStringLiteral("25"));
            Press(*check, IDC_CHECK_START);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_CONFIRM); }, 8s));
            // Nothing goes to the block before the plan is confirmed.
            QVERIFY(BlockCommands(bench).isEmpty());
            SetText(*check, IDC_CHECK_POINTS_UP, QStringLiteral("30, 70"));
            SetText(*check, IDC_CHECK_POINTS_DOWN, QString());
            SetText(*check, IDC_CHECK_TOLERANCE, QStringLiteral("0.5"));
            SetChecked(*check, IDC_CHECK_TOL_C, true);
            SetText(*check, IDC_CHECK_SETTLE, QStringLiteral("1"));
            SetChecked(*check, IDC_CHECK_LOOP, true);
            SetText(*check, IDC_CHECK_LOOP_POINTS, QStringLiteral("4, 20"));
            SetChecked(*check, IDC_CHECK_ALARM, true);
            Press(*check, IDC_CHECK_CONFIRM);

            // The points run alone: the block beside the PV, no button but Cancel check.
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_BLOCK); }, 3s));
            QVERIFY(!Visible(*check, IDC_CHECK_TAKE_READING) && !Visible(*check, IDC_CHECK_REFERENCE));
            QVERIFY(Visible(*check, IDC_CHECK_CANCEL));
            QVERIFY2(Text(*check, IDC_CHECK_INSTRUCTION).startsWith(QStringLiteral("The dry block goes to 30.00")),
                     qPrintable(Text(*check, IDC_CHECK_INSTRUCTION)));
            QVERIFY(WaitUntil([&] { return Text(*check, IDC_CHECK_BLOCK).contains(QStringLiteral(", at ")); }, 5s));
            QVERIFY2(Text(*check, IDC_CHECK_BLOCK).startsWith(QStringLiteral("Dry block: set point 30.00 \u00B0C")),
                     qPrintable(Text(*check, IDC_CHECK_BLOCK)));

            // Through the correction to the loop check, which stays with the technician.
            QVERIFY2(WaitUntil([&] { return Visible(*check, IDC_CHECK_ENTER); }, 60s),
                     qPrintable(Text(*check, IDC_CHECK_STEP) + QStringLiteral(": ") + Text(*check, IDC_CHECK_BLOCK)));
            for (const char* shown : {"4.000", "20.000"}) {
                QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_ENTER); }, 3s));
                SetText(*check, IDC_CHECK_SHOWN, QString::fromLatin1(shown));
                Press(*check, IDC_CHECK_ENTER);
            }
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_ALARM_YES); }, 3s));
            Press(*check, IDC_CHECK_ALARM_YES);
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_VERDICT); }, 8s));
            QCOMPARE(Text(*check, IDC_CHECK_VERDICT), QStringLiteral("PASS after adjustment"));
            QVERIFY(WaitUntil(
                [&] {
                    return Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("Recorded in")) &&
                           Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("safe set point"));
                },
                20s));
            QVERIFY2(Text(*check, IDC_CHECK_RECORD_TEXT)
                         .contains(QStringLiteral("The dry block was set to its safe set point, 25.00 \u00B0C.")),
                     qPrintable(Text(*check, IDC_CHECK_RECORD_TEXT)));
        });

        // The record: failed as found, the correction sent, passed as left, each reference the block's mean
        // over the settle time (of the twin's replies between that set point and the next).
        const auto record = RecordedJob("TT-101");
        QVERIFY(record.has_value());
        const check::CheckResults& results = record->job.results;
        QCOMPARE(results.verdict.verdict, check::Verdict::PassAfterAdjustment);
        QCOMPARE(results.correctionSentTenths, std::optional<int>(-8));
        QCOMPARE(results.asFound.size(), std::size_t{2});
        QCOMPARE(results.asLeft.size(), std::size_t{2});
        QList<QStringList> temperatures;  // the block's temperature replies, a list for each set point
        QStringList setpoints;
        QString asked;
        for (const BlockLine& line : BlockLines(bench)) {
            if (line.command) {
                asked = line.text;
                if (asked.startsWith(QStringLiteral("SOUR:SPO "))) {
                    setpoints << asked.mid(9);
                    temperatures.append(QStringList());
                }
            } else if (asked == QStringLiteral("SOUR:SENS:DATA?") && !temperatures.isEmpty()) {
                temperatures.last() << line.text;
            }
        }
        QCOMPARE(setpoints, (QStringList{QStringLiteral("30.00"), QStringLiteral("70.00"), QStringLiteral("30.00"),
                                         QStringLiteral("70.00"), QStringLiteral("25.00")}));
        for (int i = 0; i < 4; ++i) {
            const check::PointResult& point =
                i < 2 ? results.asFound[static_cast<std::size_t>(i)] : results.asLeft[static_cast<std::size_t>(i - 2)];
            QVERIFY2(temperatures[i].size() >= 2, qPrintable(temperatures[i].join(QStringLiteral(" "))));
            // With a settle time of 1 s and a poll a second, the mean holds the last one or two readings.
            const double last = temperatures[i].last().toDouble();
            const double before = temperatures[i][temperatures[i].size() - 2].toDouble();
            QVERIFY2(point.referenceC == check::RoundTo(last, 2) ||
                         point.referenceC == check::RoundTo((before + last) / 2.0, 2),
                     qPrintable(QStringLiteral("%1 from %2, %3").arg(point.referenceC).arg(before).arg(last)));
            QCOMPARE(point.status, i < 2 ? check::PointStatus::Fail : check::PointStatus::Pass);
        }
        QVERIFY2(record->job.standard.identifier == "DB-7 — reference read from the instrument \"" +
                                                        std::string(sim::DryBlock::kIdentity) +
                                                        "\" (profile scpi-dry-block)",
                 record->job.standard.identifier.c_str());
        QCOMPARE(record->job.standard.serialNumber, std::string("SN 4411"));
        // The block at its safe set point; after it nothing but its error query, and the transmitter's
        // last frames the configuration read at the end.
        QCOMPARE(bench.Device().Block()->setpoint_c, 25.0);
        const QStringList commands = BlockCommands(bench);
        QCOMPARE(commands.first(), QStringLiteral("*IDN?"));
        const auto last = commands.lastIndexOf(QStringLiteral("SOUR:SPO 25.00"));
        QVERIFY(commands.mid(last + 1).isEmpty() || commands.mid(last + 1) == QStringList{QStringLiteral("SYST:ERR?")});
        QCOMPARE(Received(bench).mid(Received(bench).size() - 3),
                 (QStringList{QString::fromLatin1(kExitFrame), QStringLiteral("AA 04 08 AA"),
                              QStringLiteral("AA 04 0F AA")}));
    }

    // However a check against the block ends in the middle of a point, it is recorded as cancelled with
    // the reason; no current was forced; the block is left at its safe set point where it can still be
    // reached (through its port opened anew after a cancel), and then nothing more goes to either device.
    void endingAgainstADryBlockInTheMiddleOfAPoint_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("Cancel check") << 0 << QStringLiteral("Cancelled by the technician.") << true;
        QTest::newRow("the main window's close box") << 1 << QStringLiteral("The check was ended") << true;
        QTest::newRow("the block's cable pulled") << 2 << QStringLiteral("The dry block on COM6 failed") << false;
        QTest::newRow("the block falls silent") << 3 << QStringLiteral("The dry block on COM6 failed") << true;
        QTest::newRow("the transmitter's cable pulled") << 4 << QStringLiteral("The transmitter") << true;
    }
    void endingAgainstADryBlockInTheMiddleOfAPoint() {
        QFETCH(int, how);
        QFETCH(QString, reason);
        QFETCH(bool, reachable);
        BlockBench twin(2.0);
        Bench& bench = twin.bench;
        auto dlg = std::make_unique<CVELDRINDlg>();
        CCheckWnd* check = nullptr;
        qsizetype framesAtStrike = 0;
        qsizetype commandsAtStrike = 0;
        window_driver::RunModal(*dlg, [&] {
            OpenCom3(*dlg);
            QVERIFY(ChooseMenuItem(WindowOf(*dlg), QStringLiteral("Check...")));
            check = dlg->CheckWnd();
            FillJob(*check, {});
            ChooseBlock(*check, QStringLiteral("25"));
            Press(*check, IDC_CHECK_START);
            ConfirmPlanFields(*check, QStringLiteral("60"));
            // In the middle of the point: the block on its way to 60 °C, polled.
            QVERIFY(WaitUntil([&] { return BlockCommands(bench).contains(QStringLiteral("SOUR:STAB:TEST?")); }, 5s));
            framesAtStrike = Received(bench).size();
            switch (how) {
                case 0:
                    PressAndAnswer(*check, IDC_CHECK_CANCEL, QMessageBox::Yes);
                    break;
                case 1:
                    WindowOf(*dlg)->close();
                    return;
                case 2:
                    twin.cable.Pull();
                    break;
                case 3:
                    twin.cable.Mute();
                    break;
                default:
                    QVERIFY(bench.Device().HangUp());
                    break;
            }
            commandsAtStrike = BlockCommands(bench).size();
            QVERIFY(WaitUntil([&] { return Visible(*check, IDC_CHECK_VERDICT); }, 10s));
            QCOMPARE(Text(*check, IDC_CHECK_VERDICT), QStringLiteral("CANCELLED"));
            QVERIFY2(Text(*check, IDC_CHECK_REASONS).startsWith(reason), qPrintable(Text(*check, IDC_CHECK_REASONS)));
            QVERIFY(WaitUntil([&] { return Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("dry block")); },
                              10s));
            WindowOf(*dlg)->close();
        });
        dlg.reset();  // the block has been left by now: its worker is joined before the dialog goes
        const auto record = RecordedJob("TT-101");
        QVERIFY(record.has_value());
        QVERIFY(record->job.results.cancelled);
        QVERIFY2(QString::fromStdString(record->job.results.cancelReason).startsWith(reason),
                 record->job.results.cancelReason.c_str());
        QVERIFY(record->job.results.asFound.empty());
        // The transmitter: nothing but PV requests (already on their way) after the strike, no current.
        QVERIFY(LoopFrames(bench).isEmpty());
        for (const QString& frame : Received(bench).mid(framesAtStrike)) {
            QCOMPARE(frame, QStringLiteral("AA 04 0D AA"));
        }
        // The block: its safe set point where it can be reached, then nothing.
        QTest::qWait(500);
        const QStringList commands = BlockCommands(bench);
        if (!reachable) {
            QCOMPARE(commands.size(), commandsAtStrike);
            QCOMPARE(bench.Device().Block()->setpoint_c, 60.0);
            return;
        }
        const auto last = commands.lastIndexOf(QStringLiteral("SOUR:SPO 25.00"));
        QVERIFY2(last >= 0, qPrintable(commands.join(QStringLiteral(", "))));
        QVERIFY2(commands.mid(last + 1).isEmpty() || commands.mid(last + 1) == QStringList{QStringLiteral("SYST:ERR?")},
                 qPrintable(commands.mid(last + 1).join(QStringLiteral(", "))));
        QCOMPARE(bench.Device().Block()->setpoint_c, 25.0);
    }

private:
    std::unique_ptr<QTemporaryDir> data_;
};

QTEST_MAIN(CheckTest)
#include "check_window_test.moc"
