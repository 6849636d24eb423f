// The records window and the check window's standards, offscreen: a plant made by the test in the
// user's record store (tests/support/plant_records.h), the windows opened from the main dialog's
// menu and driven as a technician drives them. What the windows show is compared with what the store
// holds; the certificate handed to the viewer is read back and checked by its SHA-256.
#include <QAbstractButton>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/records_wnd.h"
#include "records/settings.h"
#include "records/store.h"
#include "res/resources.h"
#include "tests/support/pg_server.h"
#include "tests/support/plant_records.h"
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

// QVERIFY2 returns from this function alone, so after a failure here the calling case carries on
// to its next statement. Visibility is checked because click() works on a hidden button too, and
// enabling because click() on a disabled one does nothing, which would surface later as a wait
// running out.
void Press(CWnd& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(window, id));
    QVERIFY2(button != nullptr && button->isVisible() && button->isEnabled(), qPrintable(QString::number(id)));
    button->click();
}

// Null when the id belongs to no table. The callers use the result unchecked, so the id must be
// that of a list or history the window already has.
QTableWidget* Table(const CWnd& window, int id) {
    return qobject_cast<QTableWidget*>(ControlOf(window, id));
}

// The rows of a list, each its cells joined with " | ".
QStringList Rows(const CWnd& window, int id) {
    QStringList rows;
    const QTableWidget* table = Table(window, id);
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            // A cell that was never set has no item. It is kept as empty text, so the columns stay
            // in step: PT-7, never checked, reads "never |  | now" with its result blank.
            const QTableWidgetItem* cell = table->item(r, c);
            cells << (cell != nullptr ? cell->text() : QString());
        }
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// Waits until the status line says the list or history has been read (not "Reading ...").
bool Answered(const CWnd& window) {
    // An empty status, or an error, counts as an answer too; what the text says is left for the
    // caller to compare.
    return WaitUntil([&] { return !Text(window, IDC_RECORDS_STATUS).startsWith(QStringLiteral("Reading")); }, 10s);
}

// The row counts from 0 in the order now shown, so wait for the list to be filled before choosing.
void ChooseRow(const CWnd& window, int id, int row) {
    Table(window, id)->selectRow(row);
}

// Takes the URLs the desktop is asked to open, instead of starting a viewer.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Qt finds the handler's method by its name, so "Open" has to stay a slot of a Q_OBJECT class
    // under that very name. The registration is for the whole process and the scheme "file".
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // Given back at the end of the case, so that later cases do not find this handler still in
    // place.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    UrlCatcher(const UrlCatcher&) = delete;
    UrlCatcher& operator=(const UrlCatcher&) = delete;
    // In the order they were asked for: after two openings front() is the first certificate and
    // back() the second.
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls << url; }
};

// Answers the password boxes that open above `below` in turn: a password is typed and OK pressed; a
// null one, or a box beyond the answers, presses Cancel. Each box's prompt is kept, and whether it hid
// what was typed.
class PasswordBoxes : public QObject {
public:
    // Create it before the action that opens a box. A modal box holds its caller in an event loop
    // of its own; the timer still fires in that loop, and that is how the box gets answered while
    // the opening call waits.
    PasswordBoxes(QWidget* below, QStringList answers) : below_(below), answers_(std::move(answers)) {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(10);
    }

    QStringList prompts;
    bool allMasked = true;

private:
    // Searches the whole tree below the box. A child without the property reads as 0, so the
    // lookup works for ids other than 0.
    static QWidget* Control(QWidget* box, int id) {
        for (QWidget* child : box->findChildren<QWidget*>()) {
            if (child->property("veldrinId").toInt() == id) {
                return child;
            }
        }
        return nullptr;
    }

    void Poll() {
        QWidget* box = QApplication::activeModalWidget();
        // The dialog in `below` is modal itself and is active whenever no box is open, so it has
        // to be passed over. A box already answered may still be up at the next tick, 10 ms later;
        // the mark keeps it from using up a second answer.
        if (box == nullptr || box == below_ || box->property("answered").toBool()) {
            return;
        }
        auto* prompt = qobject_cast<QLabel*>(Control(box, IDC_PASSWORD_PROMPT));
        auto* field = qobject_cast<QLineEdit*>(Control(box, IDC_PASSWORD));
        // Some other modal box: it is left unmarked and unanswered, for whoever expects it.
        if (prompt == nullptr || field == nullptr) {
            return;
        }
        // Marked before the click, since the click can run code that lets the timer fire again
        // while this box is still active.
        box->setProperty("answered", true);
        prompts << prompt->text();
        // One unmasked box makes this false for good. It is also true when no box opened at all,
        // so check the number of prompts beside it.
        allMasked = allMasked && field->echoMode() == QLineEdit::Password;
        // With the answers used up the null string leads to Cancel, so a box too many ends instead
        // of holding the test. Null and empty differ here: an empty password that is not null
        // would still press OK.
        const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
        field->setText(answer);
        auto* button = qobject_cast<QAbstractButton*>(Control(box, answer.isNull() ? IDCANCEL : IDOK));
        if (button != nullptr) {
            button->click();
        }
    }

    QWidget* below_;
    QStringList answers_;
    QTimer timer_;
};

}  // namespace

// Drives the real dialog and its windows against a freshly planted store, then compares texts and
// rows with what was planted or with what the store gives back. Qt Test runs initTestCase once and
// init before each case, so no case depends on the records another one left. Cases that need a
// server or broken settings write the settings file before the window is opened. The checks run in
// a lambda given to RunModal, and a failing one leaves that lambda, not the test slot.
class RecordsWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Done once, ahead of the first dialog built by a case.
    void initTestCase() { veldrin_ui::SetResourceModule(&veldrin_res::Module()); }

    // Replacing data_ removes the previous case's directory with all it held. If a check fails
    // here, Qt Test does not run the case itself.
    void init() {
        // Each case has a store, and settings, of its own.
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid());
        // Both variables are set before the store's path is asked for below. The settings lie
        // under the same temporary directory, so one removal clears records and settings together.
        qputenv("XDG_DATA_HOME", data_->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (data_->path() + QStringLiteral("/config")).toLocal8Bit());
        try {
            // What was planted is kept in plant_, as the cases need its date, job and PDF bytes to
            // know what to expect. An exception becomes a failure with its own text instead of
            // escaping the slot.
            plant_ = plant_records::Fill(*records::OpenSqliteStore(records::DefaultStorePath()));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void theDueListFilterHistoryAndCertificateShowWhatTheStoreHolds() {
        CVELDRINDlg dlg;
        UrlCatcher viewer;
        // The lambda captures by reference, so the dialog and the catcher are declared outside it
        // and outlive the checks.
        RunModal(dlg, [&] {
            // The item opens the window, and a second time brings the same one to the front.
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Records...")));
            CRecordsWnd* records = dlg.RecordsWnd();
            QVERIFY(records != nullptr && records->IsOpen());
            QWidget* window = WindowOf(*records);
            QCOMPARE(window->windowTitle(), QStringLiteral("Records"));
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Records...")));
            // The same widget as before, not a second window with the same title.
            QCOMPARE(WindowOf(*records), window);
            QVERIFY(Text(*records, IDC_RECORDS_SOURCE)
                        .endsWith(QString::fromStdWString(records::DefaultStorePath().wstring())));

            // The overdue ones first, each with its last check; one never checked is due now.
            QVERIFY(Answered(*records));
            // The due date expected for the instrument checked today: the year plus one, the rest
            // unchanged. "2025-06-10" gives 2025 + 1 and "-06-10", so "2026-06-10".
            const QString nextYear = QString::number(std::stoi(plant_.today.substr(0, 4)) + 1) +
                                     QString::fromStdString(plant_.today.substr(4));
            QStringList rows = Rows(*records, IDC_RECORDS_LIST);
            QCOMPARE(rows.size(), 3);
            // Looked at before the sort below, because the place matters: the one instrument not
            // overdue comes last. Its final cell is empty, hence the separator at the end.
            QCOMPARE(rows.back(), QStringLiteral("TT-102 | Boiler feed | Hall 1 | ") +
                                      QString::fromStdString(plant_.today) + QStringLiteral(" | PASS | ") + nextYear +
                                      QStringLiteral(" | "));
            // The order of the two overdue rows between themselves is not part of the check.
            // Sorted by text they come as PT-7, TT-101, TT-102, so the first two are the overdue
            // ones.
            rows.sort();
            // TT-101 is due 2021-03-02, a year after its PASS of 2020-03-02 in the history below;
            // the later FAIL of 2021-04-06 has not moved the date.
            QCOMPARE(rows.first(2),
                     (QStringList{QStringLiteral("PT-7 | Cooling water | Roof | never |  | now | OVERDUE"),
                                  QStringLiteral(
                                      "TT-101 | Reactor inlet | Hall 3 | 2021-04-06 | FAIL | 2021-03-02 | OVERDUE")}));
            QCOMPARE(Text(*records, IDC_RECORDS_STATUS), QStringLiteral("3 instruments, 2 overdue."));

            // The filter: a part of the description, in another case, Enter shows it.
            SetText(*records, IDC_RECORDS_FILTER, QStringLiteral("reACTor"));
            QTest::keyClick(ControlOf(*records, IDC_RECORDS_FILTER), Qt::Key_Return);
            // The row count is waited for, not the status, as the old status may still be showing.
            // The filters are chosen so that the count changes each time, 3, 1, 0, 2, and a list
            // not yet refreshed cannot pass.
            QVERIFY(WaitUntil([&] { return Table(*records, IDC_RECORDS_LIST)->rowCount() == 1; }, 10s));
            QVERIFY(Rows(*records, IDC_RECORDS_LIST).front().startsWith(QStringLiteral("TT-101 | ")));
            SetText(*records, IDC_RECORDS_FILTER, QStringLiteral("nothing like it"));
            Press(*records, IDC_RECORDS_SHOW);
            QVERIFY(WaitUntil([&] { return Table(*records, IDC_RECORDS_LIST)->rowCount() == 0; }, 10s));
            QCOMPARE(Text(*records, IDC_RECORDS_STATUS), QStringLiteral("No instrument of the register matches."));
            // Matches TT-101 and TT-102 but not PT-7. TT-101 is overdue and so stands in row 0,
            // which is the row chosen next.
            SetText(*records, IDC_RECORDS_FILTER, QStringLiteral("TT-"));
            Press(*records, IDC_RECORDS_SHOW);
            QVERIFY(WaitUntil([&] { return Table(*records, IDC_RECORDS_LIST)->rowCount() == 2; }, 10s));

            // TT-101's history: its jobs newest first, the revised one with both revisions.
            ChooseRow(*records, IDC_RECORDS_LIST, 0);
            Press(*records, IDC_RECORDS_SHOW_HISTORY);
            // Three rows for two jobs: two revisions of the revised job and the single one of
            // 2020.
            QVERIFY(WaitUntil([&] { return Table(*records, IDC_RECORDS_HISTORY)->rowCount() == 3; }, 10s));
            const QStringList history = Rows(*records, IDC_RECORDS_HISTORY);
            const QString revised = QString::fromStdString(plant_.revisedJob);
            // Both revisions carry the time of the check itself, 10:30, so the revision number is
            // what tells the rows apart; the reason for revising stands on the newer.
            QVERIFY2(history[0].startsWith(revised + QStringLiteral(" | 2 (current) | 2021-04-06 10:30 | FAIL | ")),
                     qPrintable(history[0]));
            QVERIFY(history[0].endsWith(QStringLiteral(" | The ambient was missing.")));
            QVERIFY2(history[1].startsWith(revised + QStringLiteral(" | 1 | 2021-04-06 10:30 | FAIL | ")),
                     qPrintable(history[1]));
            QVERIFY2(history[2].contains(QStringLiteral(" | 1 (current) | 2020-03-02 09:00 | PASS | ")),
                     qPrintable(history[2]));
            QCOMPARE(Text(*records, IDC_RECORDS_HISTORY_LABEL), QStringLiteral("History of TT-101, newest first:"));

            // Open certificate: the chosen revision's bytes, handed to the viewer.
            Press(*records, IDC_RECORDS_OPEN);
            QVERIFY(WaitUntil([&] { return viewer.urls.size() == 1; }, 10s));
            QFile file(viewer.urls.front().toLocalFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const auto job = records::OpenSqliteStore(records::DefaultStorePath())->FindJob(plant_.revisedJob);
            QVERIFY(job.has_value() && job->revisions.size() == 2);
            // The table runs newest first and the job's revisions oldest first: row 0 is
            // revisions[1], and row 1, opened further down, is revisions[0].
            QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
                     job->revisions[1].pdfSha256);
            // The hash shows that the file agrees with the store's entry; this shows that it is
            // also the PDF that was planted.
            QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(plant_.secondPdf.data()),
                                       static_cast<qsizetype>(plant_.secondPdf.size())));
            // The first revision is another file with its own bytes.
            ChooseRow(*records, IDC_RECORDS_HISTORY, 1);
            Press(*records, IDC_RECORDS_OPEN);
            QVERIFY(WaitUntil([&] { return viewer.urls.size() == 2; }, 10s));
            QFile first(viewer.urls.back().toLocalFile());
            QVERIFY(first.open(QIODevice::ReadOnly));
            QCOMPARE(QCryptographicHash::hash(first.readAll(), QCryptographicHash::Sha256).toHex().toStdString(),
                     job->revisions[0].pdfSha256);

            // Without a chosen instrument there is no history to show, and the window says so.
            Table(*records, IDC_RECORDS_LIST)->clearSelection();
            QString box;
            // Set up before the press, because a modal box can keep click() from returning until
            // it is answered.
            window_driver::AnswerNextBox(window, QMessageBox::Ok, &box);
            Press(*records, IDC_RECORDS_SHOW_HISTORY);
            QVERIFY(WaitUntil([&] { return !box.isEmpty(); }, 5s));
            QVERIFY2(box.startsWith(QStringLiteral("Choose an instrument")), qPrintable(box));
            records->Close();
            QVERIFY(!records->IsOpen());
        });
    }

    // Follows an expired standard from the register through the refusal and the reason into the
    // stored job. The check is cancelled rather than finished, and a cancelled check is expected
    // in the records as well.
    void aStandardFromTheRegisterIsUsedAndAnExpiredOneNeedsAReason() {
        // Declared before the dialog, so it is destroyed after it.
        Bench bench;
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            OpenCom3(dlg);
            QVERIFY(ChooseMenuItem(WindowOf(dlg), QStringLiteral("Check...")));
            CCheckWnd* check = dlg.CheckWnd();
            QVERIFY(check != nullptr && check->IsOpen());
            auto* standards = qobject_cast<QComboBox*>(ControlOf(*check, IDC_CHECK_STD_ID));
            QVERIFY(standards != nullptr);
            QCOMPARE(standards->count(), 2);
            QCOMPARE(standards->itemText(0), QStringLiteral("DB-07"));
            QCOMPARE(standards->itemText(1), QStringLiteral("DB-OLD"));

            // Choosing one fills in its serial number and due date from the register.
            standards->setCurrentIndex(1);
            // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the
            // user, so the signal is sent by hand to act as that choice.
            emit standards->activated(1);
            QCOMPARE(Text(*check, IDC_CHECK_STD_SERIAL), QStringLiteral("SN 12"));
            QCOMPARE(Text(*check, IDC_CHECK_STD_DUE), QStringLiteral("2020-01-31"));
            SetText(*check, IDC_CHECK_TAG, QStringLiteral("TT-101"));
            SetText(*check, IDC_CHECK_TECHNICIAN, QStringLiteral("Ada Lovelace"));

            // Expired: refused until a reason is given.
            QString refusal;
            window_driver::AnswerNextBox(WindowOf(*check), QMessageBox::Ok, &refusal);
            Press(*check, IDC_CHECK_START);
            QVERIFY(WaitUntil([&] { return !refusal.isEmpty(); }, 5s));
            QVERIFY2(refusal.contains(QStringLiteral("was due on 2020-01-31")), qPrintable(refusal));
            // The refusal must leave the check unstarted, not merely warn.
            QVERIFY(!check->Running());

            const QString reason = QStringLiteral("The only dry block on site; checked against the lab's on return.");
            SetText(*check, IDC_CHECK_STD_REASON, reason);
            Press(*check, IDC_CHECK_START);
            QVERIFY(check->Running());
            // Cancel is pressed once the check has got as far as asking for a confirmation, so
            // there is a run under way to be cancelled.
            QVERIFY(WaitUntil([&] { return ControlOf(*check, IDC_CHECK_CONFIRM)->isVisible(); }, 8s));
            QString question;
            window_driver::AnswerNextBox(WindowOf(*check), QMessageBox::Yes, &question);
            Press(*check, IDC_CHECK_CANCEL);
            QVERIFY(WaitUntil([&] { return !check->Running(); }, 5s));
            // Waited for separately: the check stops running first, and the store may be read only
            // when the window says the record is written.
            QVERIFY(WaitUntil(
                [&] { return Text(*check, IDC_CHECK_RECORD_TEXT).contains(QStringLiteral("Recorded in")); }, 20s));

            // The record holds the register's standard and the reason.
            records::ListQuery query;
            query.tag = "TT-101";
            const auto store = records::OpenSqliteStore(records::DefaultStorePath());
            const auto jobs = store->ListJobs(query);
            // The two jobs planted for TT-101 and the one just cancelled. The front one is taken
            // as the new one, the planted jobs being from 2020 and 2021.
            QCOMPARE(jobs.size(), std::size_t{3});
            const auto job = store->FindJob(jobs.front().uuid);
            QVERIFY(job.has_value());
            QCOMPARE(job->job.standard.identifier, std::string("DB-OLD"));
            QCOMPARE(job->job.standard.serialNumber, std::string("SN 12"));
            QCOMPARE(job->job.standard.calibrationDue, std::string("2020-01-31"));
            QCOMPARE(job->job.expiredStandardReason, reason.toStdString());
        });
    }

    void aServerThatCannotBeReachedIsSaidInWordsAndTheWindowStaysUsable() {
        // Nothing listens on port 1 of this machine.
        records::RecordsSettings settings;
        settings.server = "postgresql://veldrin@127.0.0.1:1/plant?sslmode=disable";
        settings.readFromServer = true;
        // Saved before the window is opened, so that it finds these settings when it looks for its
        // records.
        records::SaveRecordsSettings(records::SettingsPath(), settings);
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            // SendMessage returns after the command has been handled, so the window can be asked
            // for on the next line.
            dlg.SendMessage(WM_SYSCOMMAND, IDM_RECORDS, 0);
            CRecordsWnd* records = dlg.RecordsWnd();
            QVERIFY(records != nullptr && records->IsOpen());
            QCOMPARE(Text(*records, IDC_RECORDS_SOURCE),
                     QStringLiteral("Records: the plant's server ") + QString::fromStdString(settings.server));
            QVERIFY(Answered(*records));
            QVERIFY2(
                Text(*records, IDC_RECORDS_STATUS).startsWith(QStringLiteral("The plant's server cannot be reached: ")),
                qPrintable(Text(*records, IDC_RECORDS_STATUS)));
            QCOMPARE(Table(*records, IDC_RECORDS_LIST)->rowCount(), 0);
            // Still answering: another try is asked, and answered the same way.
            SetText(*records, IDC_RECORDS_FILTER, QStringLiteral("TT"));
            Press(*records, IDC_RECORDS_SHOW);
            QVERIFY(Answered(*records));
            QVERIFY(Text(*records, IDC_RECORDS_STATUS)
                        .startsWith(QStringLiteral("The plant's server cannot be reached: ")));
            // Closed by its own button here, where the other cases call Close(); a failed reading
            // must not get in the way of it.
            Press(*records, IDC_RECORDS_CLOSE);
            QVERIFY(!records->IsOpen());
        });
    }

    void aServerThatWantsAPasswordAsksForItOnceAndTheWindowReadsThePlant() {
        std::string why;
        test_support::PgServer* server = test_support::PgServer::Get(&why);
        // A machine without a usable PostgreSQL skips the case, with the reason given, instead of
        // failing it.
        if (server == nullptr) {
            QSKIP(why.c_str());
        }
        const std::string database = server->NewDatabase("records_window");
        try {
            // Filled over a connection of the test's own, with the password. The result is not
            // kept, so plant_ goes on describing the local store.
            plant_records::Fill(*records::OpenPlantStore(
                {server->ConnectionString(database, server->Admin()), server->AdminPassword()}));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        records::RecordsSettings settings;
        // The URL names the user but no password, which is what makes the window ask for one.
        settings.server = "postgresql://" + server->Admin() + "@127.0.0.1:" + std::to_string(server->Port()) + "/" +
                          database + "?sslmode=disable";
        settings.readFromServer = true;
        records::SaveRecordsSettings(records::SettingsPath(), settings);

        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            // A wrong password is refused and asked again; the right one reads the plant.
            PasswordBoxes boxes(WindowOf(dlg),
                                {QStringLiteral("not the password"), QString::fromStdString(server->AdminPassword())});
            dlg.SendMessage(WM_SYSCOMMAND, IDM_RECORDS, 0);
            CRecordsWnd* records = dlg.RecordsWnd();
            QVERIFY(records != nullptr && records->IsOpen());
            QVERIFY(WaitUntil([&] { return Table(*records, IDC_RECORDS_LIST)->rowCount() == 3; }, 20s));
            QCOMPARE(Text(*records, IDC_RECORDS_STATUS), QStringLiteral("3 instruments, 2 overdue."));
            // One prompt for each answer. They also tell this reading from one of the local store,
            // which init filled in the same way.
            QCOMPARE(boxes.prompts.size(), 2);
            QVERIFY2(boxes.prompts[0].startsWith(QStringLiteral("The plant's server wants a password")),
                     qPrintable(boxes.prompts[0]));
            QVERIFY2(boxes.prompts[1].contains(QStringLiteral("password authentication failed")),
                     qPrintable(boxes.prompts[1]));
            QVERIFY(boxes.allMasked);

            // The password is kept for the window's questions: a history is read without a box.
            const QStringList rows = Rows(*records, IDC_RECORDS_LIST);
            // Looked up by its tag, as the order of the two overdue rows is not fixed. Rows()
            // keeps the table's order, so the distance from the start is the row number.
            const auto tt101 = std::find_if(rows.begin(), rows.end(), [](const QString& row) {
                return row.startsWith(QStringLiteral("TT-101 |"));
            });
            QVERIFY(tt101 != rows.end());
            ChooseRow(*records, IDC_RECORDS_LIST, static_cast<int>(tt101 - rows.begin()));
            Press(*records, IDC_RECORDS_SHOW_HISTORY);
            QVERIFY2(WaitUntil([&] { return Table(*records, IDC_RECORDS_HISTORY)->rowCount() == 3; }, 20s),
                     qPrintable(Text(*records, IDC_RECORDS_STATUS)));
            // Still the two from opening the list: the history raised no third box.
            QCOMPARE(boxes.prompts.size(), 2);
            records->Close();
        });

        // Cancelled, nothing is read and the window says why.
        CVELDRINDlg again;
        RunModal(again, [&] {
            // A null answer, so Cancel is pressed.
            PasswordBoxes boxes(WindowOf(again), {QString()});
            again.SendMessage(WM_SYSCOMMAND, IDM_RECORDS, 0);
            CRecordsWnd* records = again.RecordsWnd();
            QVERIFY(records != nullptr && records->IsOpen());
            QVERIFY(WaitUntil([&] { return boxes.prompts.size() == 1 && Answered(*records); }, 20s));
            // A status that no longer says "Reading" need not be the final one yet, so the exact
            // sentence is waited for.
            QVERIFY(WaitUntil(
                [&] {
                    return Text(*records, IDC_RECORDS_STATUS) ==
                           QStringLiteral("The plant's server was not given its password: nothing was read.");
                },
                10s));
            QCOMPARE(Table(*records, IDC_RECORDS_LIST)->rowCount(), 0);
        });
    }

    void settingsThatCannotBeReadAreSaidInWords() {
        const QString file = QString::fromStdString(records::SettingsPath().string());
        // init names the settings directory but does not create it, so it is made here before the
        // file can be written.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // JSON that breaks off after a key. Closing the file writes it out before the window comes
        // to read it.
        broken.write("{\"server\": \n");
        broken.close();
        CVELDRINDlg dlg;
        RunModal(dlg, [&] {
            dlg.SendMessage(WM_SYSCOMMAND, IDM_RECORDS, 0);
            CRecordsWnd* records = dlg.RecordsWnd();
            QVERIFY(records != nullptr && records->IsOpen());
            QVERIFY2(
                Text(*records, IDC_RECORDS_STATUS).startsWith(QStringLiteral("Where the records are is not known: ")),
                qPrintable(Text(*records, IDC_RECORDS_STATUS)));
            // The message has to name the file, so that the user knows which one to mend.
            QVERIFY(Text(*records, IDC_RECORDS_STATUS).contains(file));
        });
    }

private:
    // Held by pointer so that init can put a new directory in its place; QTemporaryDir deletes its
    // directory when it is destroyed.
    std::unique_ptr<QTemporaryDir> data_;
    // What init planted in the local store, the source of the expected values.
    plant_records::Plant plant_;
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(RecordsWindowTest)
#include "records_window_test.moc"
