// A short session with the real window, for a newcomer without a display: opens COM3, reads the
// configuration, monitors the temperature for a few seconds, stops, and prints what the window
// showed; optionally writes a picture of the window.
//
//   veldrin-demo [--seconds N] [--screenshot FILE.png]
//
// COM3 must exist: VELDRIN_COM_DIR points at a folder where the simulated transmitter published it.
#include <QApplication>
#include <QComboBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/veldrin_dlg.h"
#include "res/resources.h"
#include "tools/window-driver/window_driver.h"

namespace {

using namespace std::chrono_literals;
using window_driver::Click;
using window_driver::Text;
using window_driver::WaitUntil;

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr, "usage: veldrin-demo [--seconds N] [--screenshot FILE.png]\n");
    return 2;
}

// Runs the session inside the dialog's loop; true when the window showed values from the device.
bool Session(CVELDRINDlg& dlg, int seconds, const QString& screenshot) {
    window_driver::DropDown(dlg, IDC_PORT);
    if (!window_driver::Select(dlg, IDC_PORT, QStringLiteral("COM3"))) {
        Say(QStringLiteral("COM3 is not in the port list: is the simulated transmitter running?"));
        return false;
    }
    for (const auto& box : Click(dlg, IDC_OPEN, 1)) {
        Say(QStringLiteral("Open COM3: \"%1\"").arg(box.text));
    }
    Click(dlg, IDC_UPLOAD);
    if (!WaitUntil([&] { return !Text(dlg, IDC_ZERO).isEmpty(); }, 3s)) {
        Say(QStringLiteral("Upload: no answer"));
        return false;
    }
    const auto* sensor = qobject_cast<QComboBox*>(window_driver::ControlOf(dlg, IDC_SENSOR));
    Say(QStringLiteral("Upload: sensor %1, zero %2 \u2103, span %3 \u2103")
            .arg(sensor != nullptr ? sensor->currentText() : QString(), Text(dlg, IDC_ZERO), Text(dlg, IDC_SPAN)));

    Click(dlg, IDC_START);
    Say(QStringLiteral("Start: monitoring for %1 s").arg(seconds));
    QString last;
    int values = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        WaitUntil([&] { return Text(dlg, IDC_PV) != last || std::chrono::steady_clock::now() >= end; }, 2s);
        if (Text(dlg, IDC_PV) != last) {
            last = Text(dlg, IDC_PV);
            ++values;
            Say(QStringLiteral("  PV %1 \u2103").arg(last));
        }
    }
    Click(dlg, IDC_STOP);
    Say(QStringLiteral("Stop: %1 values shown").arg(values));

    if (!screenshot.isEmpty()) {
        const bool saved = window_driver::SaveScreenshot(window_driver::WindowOf(dlg), screenshot);
        Say(saved ? QStringLiteral("Screenshot: %1").arg(screenshot) : QStringLiteral("Screenshot failed"));
    }
    return values > 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 3600) {
                return Usage();
            }
            seconds = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
        } else {
            return Usage();
        }
    }
    QApplication application(argc, argv);
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
    CVELDRINDlg dlg;
    bool shown = false;
    window_driver::RunModal(dlg, [&] { shown = Session(dlg, seconds, screenshot); });
    return shown ? 0 : 1;
}
