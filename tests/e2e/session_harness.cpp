#include "tests/e2e/session_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "tests/window/window_test_support.h"

namespace session_test {

Bench::Bench(sim::SimConfig config) {
    static int counter = 0;
    folder_ = QDir::tempPath() + QStringLiteral("/veldrin-e2e-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    QDir().mkpath(folder_);
    config.com_dir = folder_.toStdString();
    config.com_number = 3;
    config.log = [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(std::chrono::steady_clock::now(), QString::fromUtf8(line.data(), static_cast<int>(line.size())));
    };
    device_ = std::make_unique<sim::Simulator>(config);
    if (!device_->Start()) {
        qFatal("simulator: %s", device_->Error().c_str());
    }
    qputenv("VELDRIN_COM_DIR", folder_.toLocal8Bit());
}

Bench::~Bench() {
    device_.reset();
    QDir(folder_).removeRecursively();
}

sim::SimConfig Bench::FastConfig() {
    sim::SimConfig config;
    config.pacing = false;
    config.reply_delay = std::chrono::milliseconds(5);
    config.start.sensor = 8;
    config.start.zero = -50;
    config.start.span = 1300;
    return config;
}

QStringList Bench::Lines(const QString& text) const {
    std::lock_guard lock(mutex_);
    QStringList lines;
    for (const auto& entry : log_) {
        if (entry.second.contains(text)) {
            lines << entry.second;
        }
    }
    return lines;
}

std::vector<std::chrono::steady_clock::time_point> Bench::Arrivals(const QString& hex) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& entry : log_) {
        if (entry.second.contains(QStringLiteral("recv ") + hex)) {
            times.push_back(entry.first);
        }
    }
    return times;
}

namespace {

void AnswerBoxes(QWidget* dialogWindow, std::vector<Box>* boxes, int remaining) {
    window_test::WhenModalOpens(dialogWindow, [dialogWindow, boxes, remaining](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return;
        }
        boxes->push_back({box->text(), box->windowTitle()});
        box->button(QMessageBox::Ok)->click();
        if (remaining > 1) {
            AnswerBoxes(dialogWindow, boxes, remaining - 1);
        }
    });
}

}  // namespace

std::vector<Box> Click(CDialogEx& dlg, int id, int expectedBoxes) {
    std::vector<Box> boxes;
    if (expectedBoxes > 0) {
        AnswerBoxes(window_test::WindowOf(dlg), &boxes, expectedBoxes);
    }
    auto* button = qobject_cast<QAbstractButton*>(window_test::ControlOf(dlg, id));
    if (button == nullptr) {
        qFatal("control %d is not a button", id);
    }
    button->click();
    if (expectedBoxes > 0) {
        // The handler returns once its boxes are closed; wait for a box that would come late.
        WaitUntil([&] { return static_cast<int>(boxes.size()) >= expectedBoxes; }, std::chrono::seconds(5));
        // As a click on the window would, make the dialog the active window again after its boxes.
        QWidget* window = window_test::WindowOf(dlg);
        QApplication::setActiveWindow(window);
        if (!QTest::qWaitForWindowActive(window)) {
            qWarning("the dialog did not become active again");
        }
    }
    return boxes;
}

void DropDownPorts(CDialogEx& dlg) {
    auto* combo = qobject_cast<QComboBox*>(window_test::ControlOf(dlg, IDC_PORT));
    combo->showPopup();
    combo->hidePopup();
}

std::vector<Box> OpenCom3(CDialogEx& dlg) {
    DropDownPorts(dlg);
    auto* combo = qobject_cast<QComboBox*>(window_test::ControlOf(dlg, IDC_PORT));
    const int index = combo->findText(QStringLiteral("COM3"));
    if (index < 0) {
        return {};
    }
    combo->setCurrentIndex(index);
    return Click(dlg, IDC_OPEN, 1);
}

QString Text(CDialogEx& dlg, int id) {
    CString text;
    dlg.GetDlgItem(id)->GetWindowText(text);
    return QString::fromWCharArray(text.GetString());
}

void SetText(CDialogEx& dlg, int id, const QString& text) {
    dlg.GetDlgItem(id)->SetWindowText(text.toStdWString().c_str());
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

}  // namespace session_test
