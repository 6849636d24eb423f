// Pictures of the main window, the About box, the PV trend window and the check window for the user
// guide. The main window is shown as a technician sees it after Open, Upload, Get AlarmCur and a few
// seconds of monitoring against the simulated transmitter, so every value in it came over the line;
// the trend window after TREND_SECONDS of monitoring (default 6) with a pause of a few seconds
// halfway, which the chart shows as a gap; the check window in the middle of an as-found point, two
// points read, the PV settling (its job is then cancelled into a store of its own, which goes); the
// check window in the middle of an unattended check against the simulated dry block, the block holding
// the second point while the PV settles (cancelled the same way); and the records window over a small
// plant's register, with one tag's history.
//
//   take-screenshots OUTPUT_DIR [TREND_SECONDS]    (QT_QPA_PLATFORM=offscreen, or a real display)
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <QComboBox>

#include <QAbstractButton>
#include <QProgressBar>
#include <QTableWidget>

#include "app/about_dlg.h"
#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/records_wnd.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "records/store.h"
#include "records/times.h"
#include "res/resources.h"
#include "tools/transmitter-sim/simulator.h"
#include "tools/window-driver/window_driver.h"

namespace {

using namespace std::chrono_literals;
namespace wd = window_driver;

// Each step names what it waited for, so a picture is never taken of a window that missed a reply.
bool Expect(bool ok, const char* what, std::string* failure) {
    // The first failure is kept, because a later one is often only its consequence.
    if (!ok && failure->empty()) {
        *failure = what;
    }
    return ok;
}

// The transmitter of the pictures, a Pt100 from -50 to 250 °C with the given alarm current, published
// as COM3 in a folder of its own that the window's port list is pointed at.
class PictureDevice {
public:
    // The environment variable is changed only once the simulator serves. A failed start is not
    // thrown but kept in Failure(), which the caller has to check before it uses the device.
    explicit PictureDevice(std::uint8_t alarm) {
        sim::SimConfig config;
        config.com_dir = comDir_.path().toStdString();
        config.com_number = 3;
        config.start.sensor = 8;  // Pt100
        config.start.zero = -50;
        config.start.span = 300;
        config.start.alarm = alarm;
        device_ = std::make_unique<sim::Simulator>(config);
        if (device_->Start()) {
            qputenv("VELDRIN_COM_DIR", comDir_.path().toLocal8Bit());
        } else {
            failure_ = "simulator: " + device_->Error();
        }
    }

    // Why the device could not start; empty when it serves.
    const std::string& Failure() const { return failure_; }
    sim::Simulator& Sim() { return *device_; }

private:
    // Declared before the simulator, so it is destroyed after it: the folder with the COM3 link
    // has to outlive the device that publishes there.
    QTemporaryDir comDir_;
    std::unique_ptr<sim::Simulator> device_;
    std::string failure_;
};

// Picks COM3 in the main window's port list and opens it.
bool OpenCom3(CVELDRINDlg& dlg, std::string* failure) {
    // The list is dropped down before anything is picked from it, as a technician would do it. If
    // COM3 is not among the entries, the step ends here and Open is not clicked.
    wd::DropDown(dlg, IDC_PORT);
    if (!Expect(wd::Select(dlg, IDC_PORT, QStringLiteral("COM3")), "COM3 in the port list", failure)) {
        return false;
    }
    // Opening has to bring up exactly one message box with this very text, which ends in a
    // full-width exclamation mark. No box, a second one or an error text makes the step fail.
    const auto boxes = wd::Click(dlg, IDC_OPEN, 1);
    return Expect(boxes.size() == 1 && boxes[0].text == QStringLiteral("COM port opened\uFF01"), "COM3 opened",
                  failure);
}

// Like the other Shoot functions it returns an empty string on success, else the name of the step
// that failed. Its script waits after each request until the answer shows in a control, and clicks
// the next button only then.
std::string ShootMainWindow(const QString& outDir) {
    PictureDevice device(1);  // 20.8 mA
    if (!device.Failure().empty()) {
        return device.Failure();
    }

    std::string failure;
    CVELDRINDlg dlg;
    const INT_PTR result = wd::RunModal(dlg, [&] {
        if (!OpenCom3(dlg, &failure)) {
            return;
        }
        wd::Click(dlg, IDC_UPLOAD);
        // The span field is empty until the reply to Upload has been shown, so its text marks the
        // end of the wait.
        if (!Expect(wd::WaitUntil([&] { return !wd::Text(dlg, IDC_SPAN).isEmpty(); }, 5s), "configuration reply",
                    &failure)) {
            return;
        }
        wd::Click(dlg, IDC_GET_ALARM);
        // The device was started with alarm code 1, so this button can only be the right one if
        // the window took over the transmitter's answer.
        if (!Expect(wd::WaitUntil([&] { return wd::IsChecked(dlg, IDC_ALARM_20_8MA); }, 5s), "alarm reply", &failure)) {
            return;
        }
        wd::Click(dlg, IDC_START);
        // The first wait counts frames at the simulator, the second looks at the window. A frame
        // can be counted before its reply has crossed the line and been shown, hence the extra 2 s
        // for the PV field.
        if (!Expect(wd::WaitUntil([&] { return device.Sim().Counters().FramesWithCode(0x0D) >= 3; }, 10s) &&
                        wd::WaitUntil([&] { return !wd::Text(dlg, IDC_PV).isEmpty(); }, 2s),
                    "three PV readings", &failure)) {
            return;
        }
        // The result is not tested here: a failed write is noted in failure, and the script still
        // goes on to stop the monitoring and close the window.
        Expect(wd::SaveScreenshot(wd::WindowOf(dlg), outDir + QStringLiteral("/veldrin-main.png")),
               "writing veldrin-main.png", &failure);
        wd::Click(dlg, IDC_STOP);
        dlg.EndDialog(IDCANCEL);
    });
    // If the script never ran, failure is still empty; a result other than the IDCANCEL given to
    // EndDialog gives that away.
    if (failure.empty() && result != IDCANCEL) {
        failure = "the main window did not run";
    }
    return failure;
}

// The failure is set beforehand and cleared by the script's first statement, so a box whose script
// never runs is reported without looking at RunModal's result.
std::string ShootAboutBox(const QString& outDir) {
    std::string failure = "the About box did not open";
    CAboutDlg about;
    wd::RunModal(about, [&] {
        failure.clear();
        Expect(wd::SaveScreenshot(wd::WindowOf(about), outDir + QStringLiteral("/veldrin-about.png")),
               "writing veldrin-about.png", &failure);
        about.EndDialog(IDOK);
    });
    return failure;
}

// Monitors twice for half of the given seconds with a 5 s pause between, so the default of 6 takes
// 3 + 5 + 3 = 11 s of waiting.
std::string ShootTrendWindow(const QString& outDir, int seconds) {
    PictureDevice device(0);  // 3.9 mA
    if (!device.Failure().empty()) {
        return device.Failure();
    }

    std::string failure;
    CVELDRINDlg dlg;
    wd::RunModal(dlg, [&] {
        if (!OpenCom3(dlg, &failure)) {
            return;
        }
        dlg.SendMessage(WM_SYSCOMMAND, IDM_TREND, 0);
        CTrendWnd* trend = dlg.TrendWnd();
        // The window is looked up right after the menu command, so the command must have opened it
        // by the time SendMessage returns. The pointer is tested before anything below uses it.
        if (!Expect(trend != nullptr && trend->IsOpen(), "the trend window", &failure)) {
            return;
        }
        QWidget* window = wd::WindowOf(*trend);
        window->resize(760, 420);
        // The whole session in view.
        auto* span = qobject_cast<QComboBox*>(wd::ControlOf(*trend, IDC_TREND_SPAN));
        // Qt emits activated only when a user makes the choice. Setting the index alone would
        // change the text shown without telling a listener of that signal, so it is emitted by
        // hand.
        span->setCurrentIndex(3);
        emit span->activated(3);
        // Whole seconds, rounded down and at least 2: 7 gives two halves of 3 s, 4 gives two of 2
        // s.
        const auto half = std::chrono::seconds(std::max(seconds / 2, 2));
        wd::Click(dlg, IDC_START);
        // The condition is never true, so this is a pause of the full length, with the monitoring
        // going on meanwhile. Its result is of no interest.
        wd::WaitUntil([] { return false; }, half);
        wd::Click(dlg, IDC_STOP);
        wd::WaitUntil([] { return false; }, 5s);  // a gap of more than 3 s
        wd::Click(dlg, IDC_START);
        wd::WaitUntil([] { return false; }, half);
        // With fewer readings the two stretches around the gap would hardly show as lines, so such
        // a picture counts as failed.
        if (!Expect(dlg.m_Readings.Count() >= 4, "readings for the chart", &failure)) {
            return;
        }
        wd::WaitUntil([] { return false; }, 200ms);  // the last repaint
        Expect(wd::SaveScreenshot(window, outDir + QStringLiteral("/veldrin-trend.png")), "writing veldrin-trend.png",
               &failure);
        wd::Click(dlg, IDC_STOP);
        dlg.EndDialog(IDCANCEL);
    });
    return failure;
}

// Does nothing if the control is missing or is no button, and Qt's click() ignores a disabled one.
// A press that had no effect therefore shows up only in the wait that follows it.
void Press(CWnd& window, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(wd::ControlOf(window, id)); button != nullptr) {
        button->click();
    }
}

// Qt calls a control visible only if its parents are visible too, so a button on a hidden page
// does not count.
bool Shown(const CWnd& window, int id) {
    QWidget* control = wd::ControlOf(window, id);
    return control != nullptr && control->isVisible();
}

// Plays an attended check: the script sets the sensor's temperature itself and presses the button
// for each reading, where ShootUnattendedCheck leaves both to the window and the block.
std::string ShootCheckWindow(const QString& outDir) {
    // A Pt100 of 0 to 100 °C whose sensor reads 0.8 °C high, in a dry block.
    QTemporaryDir comDir;
    // The check's records go here instead of the user's own data folder. Both folders are declared
    // before the simulator and the dialog and so are removed after those are gone.
    QTemporaryDir data;
    sim::SimConfig config;
    config.com_dir = comDir.path().toStdString();
    config.com_number = 3;
    config.start.zero = 0;
    config.start.span = 100;
    config.start.sensor_offset_c = 0.8;
    config.start.noise_c = 0.01;
    // The first point of the plan below is 20 as well, so the PV has no step to make before the
    // first reading.
    config.start.process_c = 20.0;
    sim::Simulator device(config);
    // Nothing in the environment has been changed up to here, so this early return has nothing to
    // restore.
    if (!device.Start()) {
        return "simulator: " + device.Error();
    }
    qputenv("VELDRIN_COM_DIR", comDir.path().toLocal8Bit());
    // Kept for the end of the function. A null array means that the variable was not set, which is
    // not the same as set but empty.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    std::string failure;
    CVELDRINDlg dlg;
    wd::RunModal(dlg, [&] {
        if (!OpenCom3(dlg, &failure)) {
            return;
        }
        dlg.SendMessage(WM_SYSCOMMAND, IDM_CHECK, 0);
        CCheckWnd* check = dlg.CheckWnd();
        if (!Expect(check != nullptr && check->IsOpen(), "the check window", &failure)) {
            return;
        }
        wd::SetText(*check, IDC_CHECK_TAG, QStringLiteral("TT-4711"));
        wd::SetText(*check, IDC_CHECK_DESCRIPTION, QStringLiteral("Reactor 2 inlet"));
        wd::SetText(*check, IDC_CHECK_LOCATION, QStringLiteral("Building 3, level 1"));
        wd::SetText(*check, IDC_CHECK_TECHNICIAN, QStringLiteral("A. Lovelace"));
        wd::SetText(*check, IDC_CHECK_STD_ID, QStringLiteral("DB-150"));
        wd::SetText(*check, IDC_CHECK_STD_DUE, QStringLiteral("2099-06-30"));
        Press(*check, IDC_CHECK_START);
        // The Confirm button appears with the plan, so its being visible is the sign that the
        // fields below can be filled in.
        if (!Expect(wd::WaitUntil([&] { return Shown(*check, IDC_CHECK_CONFIRM); }, 8s), "the plan", &failure)) {
            return;
        }
        wd::SetText(*check, IDC_CHECK_POINTS_UP, QStringLiteral("20, 50, 80"));
        // Smaller than the sensor's error on purpose or not, this decides what the window shows:
        // at 20 °C the device reads about 20.8, which is 0.8 off and outside 0.5.
        wd::SetText(*check, IDC_CHECK_TOLERANCE, QStringLiteral("0.5"));
        Press(*check, IDC_CHECK_TOL_C);
        wd::SetText(*check, IDC_CHECK_SETTLE, QStringLiteral("8"));
        Press(*check, IDC_CHECK_CONFIRM);
        auto* progress = qobject_cast<QProgressBar*>(wd::ControlOf(*check, IDC_CHECK_PROGRESS));
        for (const double point : {20.0, 50.0}) {
            // The new temperature is set before the wait, and the wait relies on the bar starting
            // afresh after the previous reading. A bar still full from the last point would end it
            // at once.
            device.SetProcessTemperature(point);
            if (!Expect(wd::WaitUntil([&] { return progress->value() == progress->maximum(); }, 30s), "a steady PV",
                        &failure)) {
                return;
            }
            Press(*check, IDC_CHECK_TAKE_READING);
        }
        // The third point, halfway to a steady PV.
        device.SetProcessTemperature(80.0);
        // Half of the maximum in whole numbers, so a maximum of 9 gives 4. No reading is taken for
        // this point, which leaves the window in the middle of settling.
        if (!Expect(wd::WaitUntil([&] { return progress->value() >= progress->maximum() / 2; }, 30s), "the PV settling",
                    &failure)) {
            return;
        }
        Expect(wd::SaveScreenshot(wd::WindowOf(*check), outDir + QStringLiteral("/veldrin-check.png")),
               "writing veldrin-check.png", &failure);
        // Closes the main window with the check still unfinished; the script never waits for a
        // verdict.
        dlg.EndDialog(IDCANCEL);
    });
    // For a variable that was not set, this leaves an empty one behind, so the lines below remove
    // it again.
    qputenv("XDG_DATA_HOME", dataHome);
    if (dataHome.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    }
    return failure;
}

// A small plant: six transmitters of the register, their checks over the years, one certificate
// revised.
void FillPlant(records::Store& store) {
    // The second text is the reason for a change. It is empty for first entries, and the revision
    // further down brings its own.
    const records::Change change{"A. Lovelace", ""};
    struct Tag {
        const char* tag;
        const char* description;
        const char* location;
        int months;
        const char* lastPass;  // the start of its last passing check; null: never checked
    };
    // Has to live as long as the table, whose rows keep bare pointers into it. Today's date keeps
    // three tags freshly checked whenever the pictures are taken, while the fixed dates age: a
    // pass of 2024-05-06 with 12 months runs out in May 2025.
    const std::string today = records::LocalTimeNow();
    const Tag tags[] = {
        {"TT-4711", "Reactor 2 inlet", "Building 3, level 1", 12, "2024-05-06T10:30:00+01:00"},
        {"TT-4712", "Reactor 2 outlet", "Building 3, level 1", 12, today.c_str()},
        {"TT-2301", "Boiler feed water", "Boiler house", 6, today.c_str()},
        {"TT-2302", "Steam header", "Boiler house", 24, "2023-09-12T14:00:00+01:00"},
        {"TT-0815", "Cooling water return", "Roof", 36, today.c_str()},
        {"TT-0900", "Spare, stores", "Workshop", 12, nullptr},
    };
    for (const Tag& t : tags) {
        records::Instrument instrument;
        instrument.tag = t.tag;
        instrument.description = t.description;
        instrument.location = t.location;
        instrument.intervalMonths = t.months;
        store.SetInstrument(instrument, change);
        // The spare stays in the register without a check. It still counts towards the six rows
        // that ShootRecordsWindow waits for.
        if (t.lastPass == nullptr) {
            continue;
        }
        check::CheckJob job = check::NewJob(t.lastPass, "2.0.1.1");
        job.tag = t.tag;
        job.description = t.description;
        job.location = t.location;
        job.technician = "A. Lovelace";
        job.standard = {"DB-150", "SN 20931", "2099-06-30"};
        job.endTime = t.lastPass;
        job.results.verdict.verdict = check::Verdict::Pass;
        // A PDF header line and a comment with the tag, so the stored bytes differ from tag to
        // tag.
        const std::string pdf = "%PDF-1.4\n% " + std::string(t.tag) + "\n";
        const records::Revision first = store.StoreJob(job, std::vector<std::uint8_t>(pdf.begin(), pdf.end()), change);
        // Gives this tag three entries: the first certificate, its revision and a failed check.
        // ShootRecordsWindow waits for exactly three rows of history, so a change here needs one
        // there.
        if (std::string(t.tag) == "TT-4711") {
            const std::string second = pdf + "% revised\n";
            // The revision refers to the first certificate by the uuid that StoreJob returned, so
            // that one has to be stored before.
            store.StoreRevision(first.uuid, std::vector<std::uint8_t>(second.begin(), second.end()),
                                {"A. Lovelace", "The ambient temperature was missing."});
            check::CheckJob failed = check::NewJob("2025-05-12T08:45:00+01:00", "2.0.1.1");
            failed.tag = t.tag;
            failed.technician = "G. Hopper";
            failed.standard = job.standard;
            failed.endTime = failed.startTime;
            failed.results.verdict.verdict = check::Verdict::Fail;
            store.StoreJob(failed, std::vector<std::uint8_t>(pdf.begin(), pdf.end()), change);
        }
    }
}

std::string ShootRecordsWindow(const QString& outDir) {
    QTemporaryDir data;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Set before DefaultStorePath is asked for and before the dialog exists, so that the plant is
    // written to, and read from, the temporary folder.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    std::string failure;
    try {
        // The opened store is held only until the end of this statement, so FillPlant is done with
        // it before the dialog is created.
        FillPlant(*records::OpenSqliteStore(records::DefaultStorePath()));
    } catch (const std::exception& e) {
        // No return here: the function has to run on to its end, where the environment is put
        // back. The script sees the failure and leaves at once.
        failure = std::string("the plant's records: ") + e.what();
    }
    CVELDRINDlg dlg;
    wd::RunModal(dlg, [&] {
        if (!failure.empty()) {
            return;
        }
        dlg.SendMessage(WM_SYSCOMMAND, IDM_RECORDS, 0);
        CRecordsWnd* records = dlg.RecordsWnd();
        if (!Expect(records != nullptr && records->IsOpen(), "the records window", &failure)) {
            return;
        }
        auto* list = qobject_cast<QTableWidget*>(wd::ControlOf(*records, IDC_RECORDS_LIST));
        auto* history = qobject_cast<QTableWidget*>(wd::ControlOf(*records, IDC_RECORDS_HISTORY));
        // One row for each tag in FillPlant's table; a tag added there changes this number.
        if (!Expect(wd::WaitUntil([&] { return list->rowCount() == 6; }, 10s), "the due list", &failure)) {
            return;
        }
        // Searched by its tag, so the picture does not depend on how the window sorts the list.
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(row, 0)->text() == QStringLiteral("TT-4711")) {
                list->selectRow(row);
            }
        }
        Press(*records, IDC_RECORDS_SHOW_HISTORY);
        // Waiting for the full count keeps a half-filled table out of the picture.
        if (!Expect(wd::WaitUntil([&] { return history->rowCount() == 3; }, 10s), "the history", &failure)) {
            return;
        }
        Expect(wd::SaveScreenshot(wd::WindowOf(*records), outDir + QStringLiteral("/veldrin-records.png")),
               "writing veldrin-records.png", &failure);
        dlg.EndDialog(IDCANCEL);
    });
    qputenv("XDG_DATA_HOME", dataHome);
    if (dataHome.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    }
    return failure;
}

// Nobody sets a temperature or takes a reading here: after Confirm the window drives the block
// from point to point, and the script only watches for the right moment.
std::string ShootUnattendedCheck(const QString& outDir) {
    // The same transmitter with its sensor in the well of the simulated dry block on COM6, whose time runs
    // twenty times faster than a real block's.
    QTemporaryDir comDir;
    QTemporaryDir data;
    sim::SimConfig config;
    config.com_dir = comDir.path().toStdString();
    config.com_number = 3;
    config.start.zero = 0;
    config.start.span = 100;
    config.start.sensor_offset_c = 0.8;
    config.start.noise_c = 0.01;
    sim::BlockConfig block;
    // In the same folder as COM3, so the one environment variable leads the window to both
    // devices.
    block.link = config.com_dir + "/COM6";
    // At the heating rate of 10 °C a minute that the simulator's help names as default, the way
    // from 20 to 50 °C takes 3 minutes; at this speed it takes 9 seconds.
    block.speed = 20.0;
    config.block = block;
    sim::Simulator device(config);
    if (!device.Start()) {
        return "simulator: " + device.Error();
    }
    qputenv("VELDRIN_COM_DIR", comDir.path().toLocal8Bit());
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    std::string failure;
    CVELDRINDlg dlg;
    wd::RunModal(dlg, [&] {
        if (!OpenCom3(dlg, &failure)) {
            return;
        }
        dlg.SendMessage(WM_SYSCOMMAND, IDM_CHECK, 0);
        CCheckWnd* check = dlg.CheckWnd();
        if (!Expect(check != nullptr && check->IsOpen(), "the check window", &failure)) {
            return;
        }
        wd::SetText(*check, IDC_CHECK_TAG, QStringLiteral("TT-4711"));
        wd::SetText(*check, IDC_CHECK_TECHNICIAN, QStringLiteral("A. Lovelace"));
        wd::SetText(*check, IDC_CHECK_STD_DUE, QStringLiteral("2099-06-30"));
        // The block is chosen as the reference first, then its port and its other settings are
        // filled in.
        Press(*check, IDC_CHECK_REF_BLOCK);
        wd::DropDown(*check, IDC_CHECK_BLOCK_PORT);
        if (!Expect(wd::Select(*check, IDC_CHECK_BLOCK_PORT, QStringLiteral("COM6")), "COM6 in the block's list",
                    &failure)) {
            return;
        }
        wd::SetText(*check, IDC_CHECK_BLOCK_SAFE, QStringLiteral("25"));
        Press(*check, IDC_CHECK_START);
        if (!Expect(wd::WaitUntil([&] { return Shown(*check, IDC_CHECK_CONFIRM); }, 8s), "the plan", &failure)) {
            return;
        }
        wd::SetText(*check, IDC_CHECK_POINTS_UP, QStringLiteral("20, 50, 80"));
        wd::SetText(*check, IDC_CHECK_TOLERANCE, QStringLiteral("0.5"));
        Press(*check, IDC_CHECK_TOL_C);
        wd::SetText(*check, IDC_CHECK_SETTLE, QStringLiteral("8"));
        Press(*check, IDC_CHECK_CONFIRM);
        // The second point: the block there and steady for a while, the PV settling behind it.
        const auto holding = [&] {
            // Both texts have to match at the same moment: the right point, and the block steady
            // for a count of 3. The text stops at "of", so the total behind it may change without
            // breaking this.
            return wd::Text(*check, IDC_CHECK_STEP) == QStringLiteral("As found: point 2 of 3") &&
                   wd::Text(*check, IDC_CHECK_BLOCK).contains(QStringLiteral(", stable; steady 3 of"));
        };
        // Long enough for the first point to be settled and read and for the block to travel to
        // the second.
        if (!Expect(wd::WaitUntil(holding, 120s), "the block holding the second point", &failure)) {
            return;
        }
        Expect(wd::SaveScreenshot(wd::WindowOf(*check), outDir + QStringLiteral("/veldrin-check-block.png")),
               "writing veldrin-check-block.png", &failure);
        dlg.EndDialog(IDCANCEL);
    });
    qputenv("XDG_DATA_HOME", dataHome);
    if (dataHome.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    }
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the arguments are counted, because QApplication takes its own options, such as
    // -platform, out of argc and argv.
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: take-screenshots OUTPUT_DIR [TREND_SECONDS]\n");
        return 2;
    }
    // At least 4, so that each half of the trend gets its 2 s. Text that is no number becomes 0 in
    // atoi and ends up as 4 too.
    const int trendSeconds = argc == 3 ? std::max(std::atoi(argv[2]), 4) : 6;
    // Done once, before the first dialog is created.
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const std::function<std::string()> shots[] = {
        [&] { return ShootMainWindow(outDir); },
        [&] { return ShootAboutBox(outDir); },
        [&] { return ShootTrendWindow(outDir, trendSeconds); },
        [&] { return ShootCheckWindow(outDir); },
        [&] { return ShootRecordsWindow(outDir); },
        [&] { return ShootUnattendedCheck(outDir); },
    };
    // Each shot has taken down its window and its simulator when it returns, so the next can
    // publish COM3 again. The first failure ends the run; pictures written before it stay.
    for (const auto& shoot : shots) {
        const std::string failure = shoot();
        if (!failure.empty()) {
            std::fprintf(stderr, "take-screenshots: failed at: %s\n", failure.c_str());
            return 1;
        }
    }
    std::printf(
        "take-screenshots: wrote %s/veldrin-main.png, veldrin-about.png, veldrin-trend.png, "
        "veldrin-check.png, veldrin-check-block.png and veldrin-records.png\n",
        qPrintable(outDir));
    return 0;
}
