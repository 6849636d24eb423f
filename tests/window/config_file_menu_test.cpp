// The window's "Save configuration..." and "Load configuration..." items: the fields through the file
// chooser into a file, that file through veldrin-cli into the simulated transmitter, and a file back
// into the fields.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "app/messages.h"
#include "config/config_file.h"
#include "res/resources.h"
#include "tests/support/sim_bench.h"
#include "tools/window-driver/window_driver.h"

using window_driver::ControlOf;
using window_driver::RunModal;
using window_driver::SetText;
using window_driver::Text;
using window_driver::WhenModalOpens;
using window_driver::WindowOf;

namespace {

// Answers the next file chooser with this file, as a user who typed the name and pressed Save/Open.
// With `boxText`, the message box that follows is read and closed.
void ChooseFile(CDialogEx& dlg, const QString& path, bool* seen, QString* boxText = nullptr) {
    // The lambda runs later, when the command under test opens a modal, so this call has to come
    // before the SendMessage that triggers it. `seen` and `boxText` are written at that later time
    // and must outlive the dialog's run.
    QWidget* window = WindowOf(dlg);
    WhenModalOpens(window, [window, path, seen, boxText](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        *seen = chooser != nullptr;
        // Another kind of modal is closed rather than left waiting for an answer; `seen` stays
        // false and the test fails on it afterwards.
        if (chooser == nullptr) {
            modal->close();
            return;
        }
        // The handler for the box is registered before accept(), so it is already waiting when the
        // box follows the chooser.
        if (boxText != nullptr) {
            WhenModalOpens(window, [boxText](QWidget* next) {
                auto* box = qobject_cast<QMessageBox*>(next);
                *boxText = box != nullptr ? box->text() : QStringLiteral("not a message box");
                // Whatever opened is closed, box or not; the placeholder text then fails the
                // caller's comparison and says why.
                next->close();
            });
        }
        chooser->selectFile(path);
        // QFileDialog declares accept() protected, while QDialog has it public; the call is
        // virtual, so the chooser's own version still runs.
        static_cast<QDialog*>(chooser)->accept();  // as the Save or Open button does
    });
}

}  // namespace

// Each test opens its own dialog, acts on it inside the RunModal lambda while the controls exist,
// and carries results out through locals that are checked once the dialog has ended.
class ConfigFileMenuTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, because the dialogs they open need the resource module.
    void initTestCase() { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }

    void savedFieldsReachTheTransmitterThroughTheCli() {
        // The fields set below differ from all of these starting values, so a matching device
        // state at the end can only have come through the file.
        sim_bench::Bench bench;  // Pt100, zero -50, span 1300, alarm 3.9 mA
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("tt-101.json"));
        CVELDRINDlg dlg;
        bool chooserSeen = false;
        RunModal(dlg, [&] {
            QStringList items;
            for (const CMenu::Item& item : dlg.GetSystemMenu(FALSE)->Items()) {
                items << QString::fromStdWString(item.text);
            }
            QVERIFY(items.contains(QStringLiteral("Save configuration...")));
            QVERIFY(items.contains(QStringLiteral("Load configuration...")));
            // The list index doubles as the sensor code: 4 here is the 4 read back from the device
            // at the end.
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(4);  // TC J
            SetText(dlg, IDC_ZERO, QStringLiteral("-20"));
            SetText(dlg, IDC_SPAN, QStringLiteral("480.9"));  // cut to 480, as Download sends it
            qobject_cast<QAbstractButton*>(ControlOf(dlg, IDC_ALARM_20_8MA))->click();
            ChooseFile(dlg, file, &chooserSeen);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_SAVE_CONFIG, 0);
            dlg.EndDialog(IDOK);
        });
        // Without this check, a command that opened no chooser would only show up as an unreadable
        // file.
        QVERIFY(chooserSeen);
        // Reading the file back here separates a bad save from a fault in the command-line
        // program, which gets the same file next.
        const ConfigRead saved = LoadConfigFile(file.toStdString());
        QVERIFY(saved.ok());
        QVERIFY(IsIsoTimeWithOffset(saved.config->time));

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the child's environment only: it leads the program to the bench's folder, where
        // COM3 is the simulated transmitter.
        env.insert(QStringLiteral("VELDRIN_COM_DIR"), bench.Folder());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(VELDRIN_CLI), {QStringLiteral("--port"), QStringLiteral("COM3"),
                                                QStringLiteral("load-config"), file, QStringLiteral("--verify")});
        // Fails after 20 seconds or if the program could not start; the exit code means something
        // only once it has finished.
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
        // The typed span 480.9 arrives as 480, and the 20.8 mA button as alarm 1. The braces widen
        // each field to int without allowing a narrowing conversion.
        const sim::DeviceState state = bench.Device().State();
        QCOMPARE(int{state.sensor}, 4);
        QCOMPARE(int{state.zero}, -20);
        QCOMPARE(int{state.span}, 480);
        QCOMPARE(int{state.alarm}, 1);
    }

    void loadFillsTheFieldsAndSendsNothing() {
        sim_bench::Bench bench;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("in.json"));
        TransmitterConfig config;
        config.sensor = 11;
        config.zero = 170;
        config.span = 600;
        config.alarm = 1;
        std::wstring error;
        // The input is written by the program's own saver, so this test covers the way from a
        // valid file to the fields.
        QVERIFY(SaveConfigFile(file.toStdString(), config, error));
        CVELDRINDlg dlg;
        bool chooserSeen = false;
        RunModal(dlg, [&] {
            ChooseFile(dlg, file, &chooserSeen);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_LOAD_CONFIG, 0);
            // SendMessage returns after the chooser has been answered and the file loaded, so the
            // fields can be read at once, while the window still exists.
            QCOMPARE(qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->currentText(), QStringLiteral("Pt1000"));
            QCOMPARE(Text(dlg, IDC_ZERO), QStringLiteral("170"));
            QCOMPARE(Text(dlg, IDC_SPAN), QStringLiteral("600"));
            QVERIFY(window_driver::IsChecked(dlg, IDC_ALARM_20_8MA));
            dlg.EndDialog(IDOK);
        });
        QVERIFY(chooserSeen);
        // The bench runs throughout, so a single frame sent by the load would be counted here.
        QCOMPARE(bench.Device().Counters().frames, std::uint64_t{0});
    }

    void aCraftedFileIsRefusedWithItsLineAndReason() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("crafted.json"));
        QFile crafted(file);
        QVERIFY(crafted.open(QIODevice::WriteOnly));
        // The zero stands on the fifth line of this text: brace, format, version, sensor, zero.
        // 1E400 is well-formed JSON but beyond a double, whose largest value is about 1.8E308.
        crafted.write(
            "{\n  \"format\": \"veldrin-config\",\n  \"version\": 1,\n  \"sensor\": { \"code\": 8 },\n"
            "  \"zero\": 1E400,\n  \"span\": 1300,\n  \"alarm_mA\": 3.9\n}\n");
        // Closing flushes the text to disk before the dialog reads it.
        crafted.close();
        CVELDRINDlg dlg;
        bool chooserSeen = false;
        QString boxText;
        RunModal(dlg, [&] {
            // A marker typed before the load; if a refused file were applied even in part, it
            // could be overwritten.
            SetText(dlg, IDC_ZERO, QStringLiteral("7"));
            ChooseFile(dlg, file, &chooserSeen, &boxText);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_LOAD_CONFIG, 0);
            QCOMPARE(Text(dlg, IDC_ZERO), QStringLiteral("7"));  // the fields keep what they held
            dlg.EndDialog(IDOK);
        });
        QVERIFY(chooserSeen);
        QVERIFY2(boxText.startsWith(file + QStringLiteral(":5: Zero must be a number")), qPrintable(boxText));
    }

    void aFailedSaveShowsTheSystemsReason() {
        QTemporaryDir dir;
        // A link that leads to itself: the chooser takes the name, the system cannot write through it.
        const QString file = dir.filePath(QStringLiteral("tt-101.json"));
        // Opening such a link makes the system follow it until it gives up with ELOOP, whose text
        // the box must end with.
        QVERIFY(QFile::link(file, file));
        CVELDRINDlg dlg;
        bool chooserSeen = false;
        QString boxText;
        RunModal(dlg, [&] {
            // These fields are valid, so the command gets past the field check and the failure
            // comes from writing.
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(8);
            SetText(dlg, IDC_ZERO, QStringLiteral("-50"));
            SetText(dlg, IDC_SPAN, QStringLiteral("1300"));
            qobject_cast<QAbstractButton*>(ControlOf(dlg, IDC_ALARM_3_9MA))->click();
            ChooseFile(dlg, file, &chooserSeen, &boxText);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_SAVE_CONFIG, 0);
            dlg.EndDialog(IDOK);
        });
        QVERIFY(chooserSeen);
        QVERIFY2(boxText.startsWith(file), qPrintable(boxText));
        QVERIFY2(boxText.endsWith(QStringLiteral(": cannot be written: Too many levels of symbolic links")),
                 qPrintable(boxText));
    }

    void aNameNoFileCanHaveIsRefused() {
        QTemporaryDir dir;
        // A lone surrogate: a wide text may hold it, a file name on Linux (UTF-8) cannot.
        const QString file = dir.filePath(QStringLiteral("tt-") + QChar(0xD800) + QStringLiteral(".json"));
        CVELDRINDlg dlg;
        bool chooserSeen = false;
        QString boxText;
        RunModal(dlg, [&] {
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(8);
            SetText(dlg, IDC_ZERO, QStringLiteral("-50"));
            SetText(dlg, IDC_SPAN, QStringLiteral("1300"));
            qobject_cast<QAbstractButton*>(ControlOf(dlg, IDC_ALARM_3_9MA))->click();
            ChooseFile(dlg, file, &chooserSeen, &boxText);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_SAVE_CONFIG, 0);
            dlg.EndDialog(IDOK);
        });
        QVERIFY(chooserSeen);
        QVERIFY2(boxText.endsWith(QStringLiteral(": this name cannot be used for a file")), qPrintable(boxText));
        // Nothing may be left in the folder, not even a file under an altered name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void fieldsTheWindowRefusesAreNotSaved() {
        CVELDRINDlg dlg;
        QString boxText;
        RunModal(dlg, [&] {
            qobject_cast<QComboBox*>(ControlOf(dlg, IDC_SENSOR))->setCurrentIndex(8);
            SetText(dlg, IDC_ZERO, QStringLiteral("abc"));
            SetText(dlg, IDC_SPAN, QStringLiteral("100"));
            // The first modal has to be the message box. If the chooser opened first, the
            // placeholder text would fail the check below.
            WhenModalOpens(WindowOf(dlg), [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                boxText = box != nullptr ? box->text() : QStringLiteral("not a message box");
                modal->close();
            });
            dlg.SendMessage(WM_SYSCOMMAND, IDM_SAVE_CONFIG, 0);
            dlg.EndDialog(IDOK);
        });
        QVERIFY2(boxText.startsWith(QStringLiteral("Zero must be a number")), qPrintable(boxText));
    }
};

// The class with Q_OBJECT is declared in this source file, so the output of moc has to be included
// after it.
QTEST_MAIN(ConfigFileMenuTest)
#include "config_file_menu_test.moc"
