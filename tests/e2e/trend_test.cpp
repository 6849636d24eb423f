// The PV trend end to end: the real window against the simulated transmitter, with the session
// recorded to CSV from the start (as --record does, after an old record in the file), the trend
// window opened during monitoring, recordings that are refused or fail while monitoring goes on, and
// the two choosers: a record replaced on purpose, pictures written whole.
#include <sys/resource.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numeric>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/trend_wnd.h"
#include "res/resources.h"
#include "tests/support/sim_bench.h"
#include "tools/window-driver/window_driver.h"

using namespace sim_bench;
using namespace std::chrono_literals;
using window_driver::ChooseMenuItem;
using window_driver::Click;
using window_driver::Text;
using window_driver::WaitUntil;
using window_driver::WindowOf;

namespace {

// The values of a CSV record ("time,pv_c" and one line per PV); fails on a line of another form.
QStringList CsvValues(const QString& path, bool* wellFormed) {
    QFile file(path);
    *wellFormed = file.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,(-?\\d+\\.\\d\\d)$"));
    QStringList values;
    if (lines.isEmpty() || lines[0] != QStringLiteral("time,pv_c")) {
        *wellFormed = false;
        return values;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto match = line.match(lines[i]);
        if (!match.hasMatch()) {
            *wellFormed = false;
            return values;
        }
        values << match.captured(1);
    }
    return values;
}

// Answers the next message box above `below` (it may be open already) and returns its text. The
// answer comes from a timer, so that it also reaches a box whose loop runs inside this wait.
QString AnswerBox(QWidget* below) {
    QString text;
    bool answered = false;
    window_driver::WhenModalOpens(below, [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
        answered = true;
    });
    WaitUntil([&] { return answered; }, 6s);
    return text;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next file chooser with this file, as a user who typed the name and pressed Save, and
// the question whether to replace it with `answer` (its text into `question`).
void ChooseFile(QWidget* below, const QString& path, QMessageBox::StandardButton answer, QString* question) {
    window_driver::WhenModalOpens(below, [=](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr) {
            modal->close();
            return;
        }
        window_driver::AnswerNextBox(chooser, answer, question);
        chooser->selectFile(path);
        static_cast<QDialog*>(chooser)->accept();
        if (chooser->isVisible()) {
            chooser->reject();
        }
    });
}

QString Fixed2(double value) {
    return QString::number(value, 'f', 2);
}

}  // namespace

class TrendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }

    void recordFromTheStartAndTheTrendWindowShowTheDevicesValues() {
        Bench bench;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Yesterday's record in the file: the session goes on after it.
        const QString csv = dir.filePath(QStringLiteral("session.csv"));
        QVERIFY(WriteFile(csv, "time,pv_c\n2026-12-16T17:00:00.000+01:00,19.50\n"));
        const CommandLine commandLine = ParseCommandLine({"--record", csv.toStdString()});
        QVERIFY(commandLine.ok);
        CVELDRINDlg dlg;
        dlg.m_recordAtStart = commandLine.recordPath;
        RunModal(dlg, [&] {
            QVERIFY(dlg.m_Recorder.Recording());
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.SentPvs().size() >= 2; }, 5s));

            // Opened during monitoring from the window's menu; it has the readings from the first one.
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("PV trend...")));
            CTrendWnd* trend = dlg.TrendWnd();
            QVERIFY(trend != nullptr && trend->IsOpen());
            QWidget* trendWindow = WindowOf(*trend);
            QVERIFY(trendWindow->isVisible());
            QCOMPARE(trendWindow->windowTitle(), QStringLiteral("PV trend"));
            // A second choice of the item brings the same window to the front.
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("PV trend...")));
            QCOMPARE(WindowOf(*trend), trendWindow);

            QVERIFY(WaitUntil([&] { return dlg.m_Readings.Count() >= 4; }, 8s));
            Click(dlg, IDC_STOP);
            // A reply that comes after Stop is not shown (monitoring is off): the record and the trend
            // hold the PVs shown, which are the device's replies in order.
            QTest::qWait(1500);
            const auto count = static_cast<qsizetype>(dlg.m_Readings.Count());
            const QStringList all = bench.SentPvs();
            QVERIFY2(count >= 4 && (count == all.size() || count == all.size() - 1),
                     qPrintable(QStringLiteral("%1 readings of %2 replies").arg(count).arg(all.size())));
            const QStringList sent = all.mid(0, count);
            QVERIFY(WaitUntil(
                [&] {
                    return Text(*trend, IDC_TREND_CURRENT) == QStringLiteral("Current: %1 \u00B0C").arg(sent.last());
                },
                3s));
            std::vector<double> values;
            for (const QString& v : sent) {
                values.push_back(v.toDouble());
            }
            // The statistics of the default ten minutes: every reading of this session. The window
            // takes the transmitter's floats; the device's log rounds them to the same two decimals.
            QCOMPARE(Text(*trend, IDC_TREND_MIN),
                     QStringLiteral("Min: %1 \u00B0C").arg(Fixed2(*std::min_element(values.begin(), values.end()))));
            QCOMPARE(Text(*trend, IDC_TREND_MAX),
                     QStringLiteral("Max: %1 \u00B0C").arg(Fixed2(*std::max_element(values.begin(), values.end()))));
            const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
            const QString meanText = Text(*trend, IDC_TREND_MEAN);
            QVERIFY2(meanText.startsWith(QStringLiteral("Mean: ")) &&
                         std::abs(meanText.mid(6).section(QLatin1Char(' '), 0, 0).toDouble() - mean) <= 0.0101,
                     qPrintable(meanText));
            QVERIFY2(Text(*trend, IDC_TREND_RATE).endsWith(QStringLiteral(" \u00B0C/min")),
                     qPrintable(Text(*trend, IDC_TREND_RATE)));
            QCOMPARE(window_driver::Text(*trend, IDC_TREND_RECORD), QStringLiteral("Stop recording"));

            // The CSV holds the same values in order, after the old one.
            bool wellFormed = false;
            QVERIFY(WaitUntil([&] { return CsvValues(csv, &wellFormed).size() == sent.size() + 1; }, 3s));
            QVERIFY(wellFormed);
            QCOMPARE(CsvValues(csv, &wellFormed), QStringList{QStringLiteral("19.50")} + sent);

            // The picture of the chart: a PNG that shows the curve (in its colour) on white.
            const QString picture = dir.filePath(QStringLiteral("chart.png"));
            QVERIFY(!trend->SavePicture(picture.toStdString()));
            QImage image;
            QVERIFY(image.load(picture, "PNG"));
            QVERIFY(image.width() >= 320 && image.height() >= 200);
            int curvePixels = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    curvePixels += image.pixel(x, y) == qRgb(0, 90, 200) ? 1 : 0;
                }
            }
            QVERIFY2(curvePixels > 20, qPrintable(QString::number(curvePixels)));
            QCOMPARE(image.pixel(2, image.height() / 2), qRgb(255, 255, 255));

            // The span choice redraws the statistics for the new span; the close box ends the window.
            auto* span = qobject_cast<QComboBox*>(window_driver::ControlOf(*trend, IDC_TREND_SPAN));
            QCOMPARE(span->currentText(), QStringLiteral("10 min"));
            span->setCurrentIndex(3);
            emit span->activated(3);
            QCOMPARE(trend->Span(), TrendSpan::All);
            trendWindow->close();
            QVERIFY(!trend->IsOpen());
            QVERIFY(dlg.m_hTrendWnd.load() == nullptr);
        });
        QVERIFY(!dlg.m_Recorder.Recording());
    }

    void aRecordThatCannotBeWrittenSaysSoAndMonitoringGoesOn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before");  // null: in a folder that does not exist
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder") << QStringLiteral("/nonexistent-folder/session.csv") << QByteArray()
                                        << QStringLiteral("cannot be written");
        QTest::newRow("a file of another kind")
            << QStringLiteral("notes.csv") << QByteArray("Calibration notes\n") << QStringLiteral("is not a PV record");
    }
    void aRecordThatCannotBeWrittenSaysSoAndMonitoringGoesOn() {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(QString, reason);
        Bench bench;
        QTemporaryDir dir;
        const QString path = before.isNull() ? name : dir.filePath(name);
        if (!before.isNull()) {
            QVERIFY(WriteFile(path, before));
        }
        CVELDRINDlg dlg;
        dlg.m_recordAtStart = std::filesystem::path(path.toStdString());
        RunModal(dlg, [&] {
            const QString text = AnswerBox(WindowOf(dlg));
            QVERIFY2(text.contains(path) && text.contains(reason), qPrintable(text));
            QVERIFY(!dlg.m_Recorder.Recording());
            OpenCom3(dlg);
            Click(dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return bench.SentPvs().size() >= 2; }, 5s));
            Click(dlg, IDC_STOP);
        });
        if (!before.isNull()) {
            QCOMPARE(ReadFile(path), before);
        }
    }

    // The Record button's chooser asks before replacing a file; a yes gives a new record in its place.
    void aConfirmedReplaceStartsANewRecord() {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("pv-record.csv"));
        QVERIFY(WriteFile(csv, "time,pv_c\n2026-12-16T17:00:00.000+01:00,19.50\n"));
        CVELDRINDlg dlg;
        QString question;
        RunModal(dlg, [&] {
            dlg.OpenTrend();
            CTrendWnd* trend = dlg.TrendWnd();
            ChooseFile(WindowOf(dlg), csv, QMessageBox::Yes, &question);
            Click(*trend, IDC_TREND_RECORD);
            QVERIFY(dlg.m_Recorder.Recording());
            Click(*trend, IDC_TREND_RECORD);  // Stop recording
            QVERIFY(!dlg.m_Recorder.Recording());
        });
        QVERIFY2(question.contains(QStringLiteral("already exists")), qPrintable(question));
        QCOMPARE(ReadFile(csv), QByteArray("time,pv_c\n"));
    }

    // The new picture is written whole or not at all: a write the system refuses (a file size limit
    // below the picture's size) leaves the old picture as it was, and the box gives the reason.
    void aPictureThatCannotBeWrittenLeavesTheOldOneAndSaysWhy() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("pv-trend.png"));
        CVELDRINDlg dlg;
        QString question;
        QString text;
        QByteArray old;
        RunModal(dlg, [&] {
            dlg.OpenTrend();
            CTrendWnd* trend = dlg.TrendWnd();
            QVERIFY(!trend->SavePicture(picture.toStdString()));
            old = ReadFile(picture);
            QVERIFY(old.size() > 4096);
            ChooseFile(WindowOf(dlg), picture, QMessageBox::Yes, &question);
            window_driver::AnswerNextBox(WindowOf(*trend), QMessageBox::Ok, &text);
            rlimit limit{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit small{4096, limit.rlim_max};
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            Click(*trend, IDC_TREND_SAVE);
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, oldHandler);
        });
        QVERIFY2(question.contains(QStringLiteral("already exists")), qPrintable(question));
        QCOMPARE(ReadFile(picture), old);
        QVERIFY2(text.contains(picture) && text.contains(QStringLiteral("File too large")), qPrintable(text));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pv-trend.png")});
    }

    void aRecordWhoseFileGoesAwayStopsWithABoxAndMonitoringGoesOn() {
        Bench bench;
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("gone.csv"));
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            dlg.OpenTrend();
            QVERIFY(dlg.StartRecording(csv.toStdString(), dlg.TrendWnd()));
            Click(dlg, IDC_START);
            QVERIFY(WaitUntil([&] { return dlg.m_Recorder.LinesWritten() >= 1; }, 5s));
            QVERIFY(QFile::remove(csv));
            const QString text = AnswerBox(WindowOf(dlg));
            QVERIFY2(text.contains(QStringLiteral("was removed or moved")), qPrintable(text));
            QVERIFY(!dlg.m_Recorder.Recording());
            QCOMPARE(Text(*dlg.TrendWnd(), IDC_TREND_RECORD), QStringLiteral("Record to CSV..."));
            // Monitoring went on all along and goes on.
            const auto before = bench.SentPvs().size();
            QVERIFY(WaitUntil([&] { return bench.SentPvs().size() >= before + 2; }, 5s));
            Click(dlg, IDC_STOP);
        });
    }
};

QTEST_MAIN(TrendTest)
#include "trend_test.moc"
