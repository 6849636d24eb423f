// The check window: a guided calibration check and loop check of the transmitter on the main
// dialog's port, in a modeless window beside it. One window whose middle changes with the step: the
// job, the plan, each point (what to set, the reference, the live PV, the progress to a steady PV),
// the correction, the loop points, the alarm step and the result with its certificate and record.
//
// It follows check::CheckSession and carries out the session's actions through the main dialog's
// own operations (Start, Stop, Modify, Test with Other, Exit, Upload's and Get AlarmCur's reads),
// never writing to the port itself. The dialog's parser posts it the PV readings (WM_CHECK_READINGS,
// as the trend window gets them) and the replies it decoded (WM_CHECK_REPLY). A reply that does not
// come within CHECK_REPLY_TIMEOUT, or a port that is not open, ends the check as cancelled with the
// reason; so does closing the window (after asking) or the main window. Whatever ends it, the
// session's last actions stop the monitoring and release a forced current first. The certificate
// and the record are then made on a thread of their own (app/check_record.h).
//
// With a dry block chosen on the job page, the points run alone: the block's worker
// (app/check_block.h) sends it each point's set point and polls it, the window feeds what comes back
// and the PV to check::PointWait and takes the reading when it says so, with the block's mean as the
// reference; the correction goes out when a point failed. A block that fails or falls silent ends the
// check as a lost transmitter does; however the check ends, the block is then left at the safe set
// point chosen (where it can still be reached), and nothing more is sent to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/check_block.h"
#include "app/check_record.h"
#include "check/reference_wait.h"
#include "check/session.h"
#include "platform/ui/afxwin.h"
#include "records/store.h"
#include "reference/profile.h"
#include "res/resource.h"

class CVELDRINDlg;

// How long a read of the configuration or the alarm current may wait for its reply, and how long
// after a PV request its reply may take while monitoring (the cycle's pause comes on top).
inline constexpr std::chrono::milliseconds CHECK_REPLY_TIMEOUT{2000};
// After monitoring stops, the reply to a PV request already sent may still come; a read waits this
// long first, so that its reply is not behind the PV's in one batch (where it would not count).
inline constexpr std::chrono::milliseconds CHECK_LINE_QUIET{1000};

class CCheckWnd : public CDialogEx {
public:
    explicit CCheckWnd(CVELDRINDlg& owner);
    ~CCheckWnd() override;
    enum { IDD = IDD_CHECK };

    // Creates the window, or brings it to the front when it is open already.
    void Open();
    // Ends the window; a running check is cancelled.
    void Close();
    bool IsOpen() const { return m_hWnd != nullptr; }
    // A check has started and not ended.
    bool Running() const { return m_session.has_value() && !m_session->Ended(); }
    // Waits until the certificate and the record of the last check have been made (or failed).
    void WaitForRecord();
    // Waits until the last check's dry block has been left at its safe set point (or could not be).
    void WaitForBlock();
    // The recorder's thread is done (the main dialog was told, with the try's number): the outcome
    // goes to the result page, or, with the window closed, into a box of the dialog's.
    void Recorded(LPARAM generation, CWnd& dialog);
    // Shows what could not be made, if anything, owned by `owner`.
    void ShowRecordOutcome(CWnd& owner);

    // The job's fields, kept from one check to the next.
    CString m_strTag;
    CString m_strDescription;
    CString m_strLocation;
    CString m_strTechnician;
    CString m_strAmbient;
    CString m_strNotes;
    CString m_strStdId;
    CString m_strStdSerial;
    CString m_strStdDue;
    CString m_strStdReason;
    // The dry block's safe set point as typed; empty: it stays at its last set point.
    CString m_strBlockSafe;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Enter does not end the window; Escape and the close box ask as Close does.
    void OnOK() override {}
    void OnCancel() override;

    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnReadings(WPARAM wParam, LPARAM lParam);
    LRESULT OnReply(WPARAM wParam, LPARAM lParam);
    LRESULT OnSizeChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnBlock(WPARAM wParam, LPARAM lParam);
    void OnCbnDropdownBlockPort();
    void OnBnClickedReference();
    void OnBnClickedStart();
    void OnBnClickedConfirm();
    void OnBnClickedTakeReading();
    void OnBnClickedSkip();
    void OnBnClickedBack();
    void OnBnClickedSend();
    void OnBnClickedDontSend();
    void OnBnClickedEnter();
    void OnBnClickedAlarmYes();
    void OnBnClickedAlarmNo();
    void OnBnClickedCancel();
    void OnBnClickedOpen();
    void OnBnClickedRetry();
    void OnBnClickedNew();
    void OnBnClickedClose();
    // A standard chosen from the register's (app/check_wnd_standards.cpp).
    void OnCbnSelchangeStandard();

    DECLARE_MESSAGE_MAP()

private:
    enum class Page { None, Job, Plan, Point, BlockPoint, Correction, Loop, Alarm, Busy, Result };
    enum class Waiting { Nothing, Configuration, AlarmCurrent, Time };
    enum class Outcome { Done, Blocked, Failed };

    // An input to the session: a refusal is shown, else the session's actions are carried out.
    void Input(const check::InputResult& result);
    // Carries out the session's actions until one waits (a reply, a time) or none is left; then
    // shows the step, or finishes an ended check.
    void RunActions();
    Outcome CarryOut(const check::Action& action, std::string* failure);
    // The check cannot go on (no reply, no port): cancelled with the reason.
    void Fail(const std::string& reason);
    void Cancel(const std::string& reason);
    // The session ended: the job's end, then its certificate and record on the recorder's thread.
    void Finish();
    void StartRecord();
    void StopWaiting();

    // The dry block: chosen on the job page and opened by Start check (nothing when refused: a box
    // said why), sent to the point the session is at (or held) after its actions, the reading taken
    // when the wait says so, left at the end.
    struct BlockChoice {
        int port = 0;
        const reference::Profile* profile = nullptr;
        std::optional<double> safeSetpointC;
    };
    std::optional<BlockChoice> ReadBlockChoice();
    bool OpenBlock(const BlockChoice& choice);
    // True when it gave the session an input (whose actions have then been run and shown).
    bool DriveBlock();
    void WatchBlockPoint();
    void LeaveBlock();
    void ShowReferenceChoice();

    void ShowPage(Page page);
    void ShowStep();
    void ShowPointPage(bool newPoint);
    void ShowTable();
    void SizeColumns();
    void ShowRecord();
    void ShowProgress();
    void SetText(int id, const std::wstring& text);
    std::wstring Text(int id) const;
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);
    void Warn(const std::wstring& text);

    std::int64_t SteadyMs() const;
    // Offers the register's standards in the identifier's drop-down; what was typed stays.
    void LoadStandards();

    CVELDRINDlg& m_owner;
    std::optional<check::CheckSession> m_session;
    check::CheckJob m_job;
    std::deque<check::Action> m_actions;
    Waiting m_waiting = Waiting::Nothing;
    check::DeviceConfig m_configRead;
    // Monitoring runs for the check; readings before m_nextReading were not its.
    bool m_bMonitoring = false;
    std::uint64_t m_nextReading = 0;
    std::int64_t m_stoppedAtMs = -1;  // when the check last stopped monitoring (steady ms)
    Page m_page = Page::None;
    long m_shownKey = -1;    // the step and point the page's fields were last set up for
    bool m_bEnding = false;  // the window is being destroyed: nothing more is shown

    CFont m_fontStep;
    CFont m_fontPv;
    CFont m_fontVerdict;
    CProgressCtrl m_progress;
    CListCtrl m_table;
    CComboBox m_cbStandard;
    std::vector<records::Standard> m_standards;  // in the drop-down's order

    // The certificate and the record, made on m_recorder; the window thread reads m_record only
    // when the thread has been joined.
    CheckRecordState m_record;
    std::thread m_recorder;
    bool m_bRecordShown = true;  // the outcome has been seen (or there is none)
    LPARAM m_nRecordGeneration = 0;

    // The dry block. The profiles offered, and the COM numbers behind the port list's items.
    std::vector<reference::Profile> m_profiles;
    std::vector<int> m_blockPorts;
    std::wstring m_blockProfileChosen;  // kept from one check to the next
    // The running (or last) check's block, while its worker runs.
    bool m_bBlockCheck = false;
    std::unique_ptr<BlockWorker> m_block;
    std::string m_blockProfile;
    std::optional<double> m_blockSafe;
    check::ReferenceStandard m_typedStandard;  // as typed, before the block named itself
    std::optional<check::PointWait> m_pointWait;
    long m_blockPointKey = -1;  // the point the block was last sent to; -1: held
    double m_blockSetpoint = 0.0;
    std::optional<check::PointWaitStatus> m_blockStatus;
    std::wstring m_blockOutcome;  // where the block was left, for the result page
};
