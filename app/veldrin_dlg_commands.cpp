// Steps 2 to 5 of the window: the buttons that talk to the transmitter.
#include <string>
#include <string_view>

#include "app/veldrin_dlg.h"
#include "diag/trace.h"
#include "transmitter/command_input.h"

namespace {
// The two refusals while monitoring; which button shows which is part of the window's behaviour.
constexpr LPCTSTR kMonitoringCn = L"\u6B63\u5728\u76D1\u63A7\u72B6\u6001\uFF01";  // 正在监控状态！
constexpr LPCTSTR kMonitoringEn = L"Monitoring!";
}  // namespace

// The button handlers return at once when this yields true, so a refused button sends no frame and
// leaves the awaited reply code alone. The flag is atomic because the parser thread reads it too.
bool CVELDRINDlg::RefuseWhileMonitoring(LPCTSTR text) {
    if (m_bMonitoring.load() == FALSE) {
        return false;
    }
    diag::Trace("input", "refused while monitoring: {}", diag::Utf8(text));
    MessageBox(text, nullptr, MB_OK);
    return true;
}

// The user sees only the command's own error text; the field name and the typed value go to the
// trace alone, so callers pass the value exactly as the field held it.
void CVELDRINDlg::RefuseInput(const CommandFrame& command, const CString& typed) {
    diag::Trace("input", "refused {} \"{}\": {}", command.field, diag::Utf8(typed.str()), diag::Utf8(command.error));
    MessageBox(command.error.c_str(), nullptr, MB_OK);
}

// The handlers test this before RefuseWhileMonitoring, joined by ||, so a button pressed while
// both states hold shows one message box, not two.
bool CVELDRINDlg::RefuseWhileChecking() {
    if (!m_bCheckRunning) {
        return false;
    }
    diag::Trace("input", "refused while a check runs");
    MessageBox(L"A check is running: finish or cancel it first.", nullptr, MB_OK | MB_ICONWARNING);
    return true;
}

// The result is the port's state just before the write, read under the same lock; it does not
// report whether the write itself succeeded.
bool CVELDRINDlg::SendFrame(const Frame& frame) {
    std::lock_guard lock(m_writeMutex);
    const bool open = m_Comm.IsOpen();
    m_Comm.Write(frame.data(), static_cast<DWORD>(frame.size));
    return open;
}

bool CVELDRINDlg::RequestConfiguration() {
    const bool sent = SendFrame(BuildReadConfig());
    // The awaited code is set even when the port is closed. There is one slot for it, so each new
    // request replaces the one awaited before.
    m_nPending = CMD_READ_CONFIG;
    return sent;
}

bool CVELDRINDlg::RequestAlarmCurrent() {
    const bool sent = SendFrame(BuildReadAlarm());
    m_nPending = CMD_READ_ALARM;
    return sent;
}

bool CVELDRINDlg::StartMonitoring() {
    const bool sent = SendFrame(BuildReadPv());
    // The run number changes before the flag turns on. A parser pausing in run 4 through a Stop
    // and a new Start then sees either monitoring off or run 5, and drops its planned request. In
    // the reverse order it could see monitoring on with run 4 still current and send a second PV
    // request beside the one above.
    m_nMonitoringRun.fetch_add(1);
    m_bMonitoring = TRUE;
    m_nPending = CMD_READ_PV;
    return sent;
}

void CVELDRINDlg::StopMonitoring() {
    m_bMonitoring = FALSE;
    // Ends the parser's pause: bytes that arrive after a Stop are then read as a batch of their own
    // instead of waiting in the ring in front of the next command's reply, which would hide it.
    WakeParser();
}

// The returned command tells whether the text could be made into a frame, not whether the port was
// open: SendFrame's result is dropped here. No reply code is set either, so m_nPending keeps its
// value.
CommandFrame CVELDRINDlg::SendCorrection(std::wstring_view correction) {
    CommandFrame command = MakeCorrectionFrame(correction);
    if (command.ok()) {
        SendFrame(command.frame);
    }
    return command;
}

CommandFrame CVELDRINDlg::ForceLoopCurrent(int testCurrent, std::wstring_view other) {
    CommandFrame command = MakeTestFrame(testCurrent, other);
    if (command.ok()) {
        SendFrame(command.frame);
        // The flag only ever turns on here. After a Test on an open port, a second Test with the
        // port closed leaves it set, so EndLoopTest still knows that the loop may be held.
        m_bLoopTestOn = m_bLoopTestOn || m_Comm.IsOpen();
    }
    return command;
}

bool CVELDRINDlg::ExitLoopTest() {
    const bool sent = SendFrame(BuildLoopTest(LOOP_TEST_EXIT));
    // With the port closed the transmitter never got the exit frame, so the flag stays set and
    // EndLoopTest tries again when the dialog ends.
    if (sent) {
        m_bLoopTestOn = false;
    }
    return sent;
}

void CVELDRINDlg::OnBnClickedUpload() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringCn)) {
        return;
    }
    RequestConfiguration();
}

void CVELDRINDlg::OnBnClickedDownload() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringCn)) {
        return;
    }
    // This must run before the lock below is taken: DoDataExchange locks m_fieldsMutex itself, and
    // a std::mutex cannot be locked twice by one thread.
    UpdateData(TRUE);
    CommandFrame command;
    CString zero;
    CString span;
    {
        // A configuration reply may rewrite both strings from the parser thread, so the frame and
        // any refusal work from copies taken together.
        std::lock_guard lock(m_fieldsMutex);
        zero = m_strZero;
        span = m_strSpan;
    }
    // The list index doubles as the sensor code and is -1 while nothing is selected.
    const int sensor = m_cbSensor.GetCurSel();
    command = MakeDownloadFrame(sensor, zero.str(), span.str());
    if (!command.ok()) {
        const std::string_view field = command.field;
        // Picks the value to trace by the name of the refused field. Any name other than Zero or
        // Span counts as the sensor, so an empty selection is traced as "-1".
        RefuseInput(command, field == "Zero" ? zero : field == "Span" ? span : CString(std::to_wstring(sensor)));
        return;
    }
    SendFrame(command.frame);
}

void CVELDRINDlg::OnBnClickedTest() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringCn)) {
        return;
    }
    UpdateData(TRUE);
    // No lock is needed for these two members: the parser writes only the zero, the span and the
    // alarm index.
    const CommandFrame command = ForceLoopCurrent(m_nTestCurrent, m_strOther.str());
    if (!command.ok()) {
        RefuseInput(command, m_strOther);
    }
}

void CVELDRINDlg::OnBnClickedExit() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringEn)) {
        return;
    }
    ExitLoopTest();
}

void CVELDRINDlg::EndLoopTest() {
    // Kept across an Open: the same device may still be on the line, and an exit frame to a loop
    // that follows the temperature changes nothing.
    if (!m_bLoopTestOn) {
        return;
    }
    m_bLoopTestOn = false;
    SendFrame(BuildLoopTest(LOOP_TEST_EXIT));
    // Waits for the output to leave the port, since the dialog is being destroyed. A failed drain
    // is only traced and does not hold up the closing.
    const bool drained = m_Comm.Drain();
    diag::Trace("dialog", "loop test still on: exit frame sent{}",
                drained ? "" : ", but it may not have left the port");
}

void CVELDRINDlg::OnBnClickedStart() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringEn)) {
        return;
    }
    StartMonitoring();
}

// Pressing Stop with monitoring already off does no harm: the parser wakes, finds no new bytes and
// waits again.
void CVELDRINDlg::OnBnClickedStop() {
    if (RefuseWhileChecking()) {
        return;
    }
    StopMonitoring();
}

void CVELDRINDlg::OnBnClickedModify() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringEn)) {
        return;
    }
    // The correction is read straight from its edit; no data exchange runs.
    CString text;
    m_editCorrection.GetWindowText(text);
    const CommandFrame command = SendCorrection(text.str());
    if (!command.ok()) {
        RefuseInput(command, text);
    }
}

void CVELDRINDlg::OnBnClickedGetAlarmCur() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringEn)) {
        return;
    }
    RequestAlarmCurrent();
}

void CVELDRINDlg::OnBnClickedSetAlarmCur() {
    if (RefuseWhileChecking() || RefuseWhileMonitoring(kMonitoringEn)) {
        return;
    }
    UpdateData(TRUE);
    int alarm = 0;
    {
        // An alarm reply can change the index at any moment, so the frame and a refusal both use
        // this one copy.
        std::lock_guard lock(m_fieldsMutex);
        alarm = m_nAlarmCurrent;
    }
    const CommandFrame command = MakeSetAlarmFrame(alarm);
    if (!command.ok()) {
        RefuseInput(command, CString(std::to_wstring(alarm)));
        return;
    }
    SendFrame(command.frame);
}

void CVELDRINDlg::OnBnClickedClear() {
    m_cbSensor.SetWindowText(L"");
    {
        std::lock_guard lock(m_fieldsMutex);
        m_strSpan.Empty();
        m_strZero.Empty();
    }
    // Runs after the lock is released, because the exchange takes the same lock to copy the
    // emptied strings into the edits.
    UpdateData(FALSE);
}

void CVELDRINDlg::OnEnSetfocusOther() {
    // Entering the Other edit clears the loop-test radios. The next Test then reads -1 from them,
    // which makes ForceLoopCurrent use the typed text.
    m_nTestCurrent = TEST_CURRENT_OTHER;
    UpdateData(FALSE);
}
