/*
 * Runs a calibration check in a modeless window. A session object decides the steps; this code
 * carries out its actions on the transmitter one at a time, feeds readings, replies and typed
 * values back to it, and shows the page of its current step. Buttons, timers and posted messages
 * end in RunActions, which works through the queued actions until one has to wait for a time or a
 * reply. A dry block, when chosen, runs beside this on a worker, and its events take the points
 * without the technician. Once the session has ended and its last action is done, Finish hands a
 * copy of the job to a recorder thread.
 */
#include "app/check_wnd.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "app/check_text.h"
#include "app/command_line.h"
#include "app/messages.h"
#include "app/port_list.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "check/decimal.h"
#include "diag/trace.h"
#include "records/station.h"
#include "records/times.h"
#include "reference/instrument.h"
#include "transmitter/command_input.h"
#include "transmitter/reply_parser.h"

namespace {

// OnTimer kills a timer as soon as it fires, so each of these is a single deadline and must be set
// again for the next wait.
constexpr UINT_PTR kTimerReply = 1;  // a read's reply is due
constexpr UINT_PTR kTimerWait = 2;   // a Wait action, or the quiet line before a read
constexpr UINT_PTR kTimerPv = 3;     // the next PV is due while monitoring

constexpr wchar_t kCaption[] = L"Calibration check";

// The table's columns in dialog units: they scale with the window's font and monitor, and fit their
// headings and the widest values (a point "As found 10 ↓", "+1250.00 °C").
constexpr std::array<int, CHECK_TABLE_COLUMNS> kColumnWidths = {62, 48, 52, 52, 50, 76, 34, 28};

// The controls each page shows; the step and its instruction show on every page.
constexpr std::array kJobIds = {IDC_CHECK_GROUP_JOB,
                                IDC_CHECK_TAG_LABEL,
                                IDC_CHECK_TAG,
                                IDC_CHECK_DESCRIPTION_LABEL,
                                IDC_CHECK_DESCRIPTION,
                                IDC_CHECK_LOCATION_LABEL,
                                IDC_CHECK_LOCATION,
                                IDC_CHECK_TECHNICIAN_LABEL,
                                IDC_CHECK_TECHNICIAN,
                                IDC_CHECK_AMBIENT_LABEL,
                                IDC_CHECK_AMBIENT,
                                IDC_CHECK_NOTES_LABEL,
                                IDC_CHECK_NOTES,
                                IDC_CHECK_GROUP_STANDARD,
                                IDC_CHECK_STD_ID_LABEL,
                                IDC_CHECK_STD_ID,
                                IDC_CHECK_STD_SERIAL_LABEL,
                                IDC_CHECK_STD_SERIAL,
                                IDC_CHECK_STD_DUE_LABEL,
                                IDC_CHECK_STD_DUE,
                                IDC_CHECK_STD_DUE_FORMAT,
                                IDC_CHECK_STD_REASON_LABEL,
                                IDC_CHECK_STD_REASON,
                                IDC_CHECK_STD_HINT,
                                IDC_CHECK_JOB_HINT,
                                IDC_CHECK_GROUP_REFERENCE,
                                IDC_CHECK_REF_TYPED,
                                IDC_CHECK_REF_BLOCK,
                                IDC_CHECK_BLOCK_PORT_LABEL,
                                IDC_CHECK_BLOCK_PORT,
                                IDC_CHECK_BLOCK_PROFILE_LABEL,
                                IDC_CHECK_BLOCK_PROFILE,
                                IDC_CHECK_BLOCK_SAFE_LABEL,
                                IDC_CHECK_BLOCK_SAFE,
                                IDC_CHECK_BLOCK_SAFE_HINT,
                                IDC_CHECK_START,
                                IDC_CHECK_CLOSE};
// An id may stand in several lists: ShowPage hides what the new page lacks and shows what it has,
// so a shared control such as the table stays up from one page to the next. A control in no list
// is left alone.
constexpr std::array kPlanIds = {IDC_CHECK_GROUP_PLAN,
                                 IDC_CHECK_CONFIG_TEXT,
                                 IDC_CHECK_POINTS_UP_LABEL,
                                 IDC_CHECK_POINTS_UP,
                                 IDC_CHECK_POINTS_DOWN_LABEL,
                                 IDC_CHECK_POINTS_DOWN,
                                 IDC_CHECK_TOLERANCE_LABEL,
                                 IDC_CHECK_TOLERANCE,
                                 IDC_CHECK_TOL_C,
                                 IDC_CHECK_TOL_PERCENT,
                                 IDC_CHECK_ADJUST_LABEL,
                                 IDC_CHECK_ADJUST,
                                 IDC_CHECK_ADJUST_HINT,
                                 IDC_CHECK_BAND_LABEL,
                                 IDC_CHECK_BAND,
                                 IDC_CHECK_SETTLE_LABEL,
                                 IDC_CHECK_SETTLE,
                                 IDC_CHECK_LOOP,
                                 IDC_CHECK_LOOP_POINTS_LABEL,
                                 IDC_CHECK_LOOP_POINTS,
                                 IDC_CHECK_LOOP_MA,
                                 IDC_CHECK_LOOP_C,
                                 IDC_CHECK_LOOP_TOLERANCE_LABEL,
                                 IDC_CHECK_LOOP_TOLERANCE,
                                 IDC_CHECK_LOOP_TOLERANCE_HINT,
                                 IDC_CHECK_ALARM,
                                 IDC_CHECK_CONFIRM,
                                 IDC_CHECK_CANCEL};
constexpr std::array kPointIds = {
    IDC_CHECK_REFERENCE_LABEL, IDC_CHECK_REFERENCE, IDC_CHECK_REFERENCE_HINT, IDC_CHECK_PV_LABEL,    IDC_CHECK_PV,
    IDC_CHECK_PROGRESS_LABEL,  IDC_CHECK_PROGRESS,  IDC_CHECK_SETTLE_TEXT,    IDC_CHECK_TABLE_LABEL, IDC_CHECK_TABLE,
    IDC_CHECK_TAKE_READING,    IDC_CHECK_SKIP,      IDC_CHECK_BACK,           IDC_CHECK_CANCEL};
// A point against a dry block runs alone: the block beside the PV, and only Cancel check.
constexpr std::array kBlockPointIds = {IDC_CHECK_BLOCK,          IDC_CHECK_PV_LABEL, IDC_CHECK_PV,
                                       IDC_CHECK_PROGRESS_LABEL, IDC_CHECK_PROGRESS, IDC_CHECK_SETTLE_TEXT,
                                       IDC_CHECK_TABLE_LABEL,    IDC_CHECK_TABLE,    IDC_CHECK_CANCEL};
// The block's controls on the job page, enabled when it is chosen.
constexpr std::array kBlockChoiceIds = {
    IDC_CHECK_BLOCK_PORT_LABEL, IDC_CHECK_BLOCK_PORT, IDC_CHECK_BLOCK_PROFILE_LABEL, IDC_CHECK_BLOCK_PROFILE,
    IDC_CHECK_BLOCK_SAFE_LABEL, IDC_CHECK_BLOCK_SAFE, IDC_CHECK_BLOCK_SAFE_HINT};
// Skip is missing here: going on without the correction is IDC_CHECK_DONT_SEND.
constexpr std::array kCorrectionIds = {IDC_CHECK_PROPOSAL,  IDC_CHECK_TABLE_LABEL, IDC_CHECK_TABLE, IDC_CHECK_SEND,
                                       IDC_CHECK_DONT_SEND, IDC_CHECK_BACK,        IDC_CHECK_CANCEL};
constexpr std::array kLoopIds = {IDC_CHECK_SHOWN_LABEL, IDC_CHECK_SHOWN, IDC_CHECK_EXPECTED,
                                 IDC_CHECK_TABLE_LABEL, IDC_CHECK_TABLE, IDC_CHECK_ENTER,
                                 IDC_CHECK_SKIP,        IDC_CHECK_BACK,  IDC_CHECK_CANCEL};
constexpr std::array kAlarmIds = {IDC_CHECK_TABLE_LABEL, IDC_CHECK_TABLE, IDC_CHECK_ALARM_YES, IDC_CHECK_ALARM_NO,
                                  IDC_CHECK_SKIP,        IDC_CHECK_BACK,  IDC_CHECK_CANCEL};
// Nothing can be answered while the configuration is read, so Cancel is the one button.
constexpr std::array kBusyIds = {IDC_CHECK_TABLE_LABEL, IDC_CHECK_TABLE, IDC_CHECK_CANCEL};
// IDC_CHECK_RETRY is shown with its page and then hidden by ShowRecord when there is nothing to
// try again, so ShowRecord has to follow ShowPage.
constexpr std::array kResultIds = {IDC_CHECK_VERDICT, IDC_CHECK_REASONS,     IDC_CHECK_TABLE_LABEL,
                                   IDC_CHECK_TABLE,   IDC_CHECK_RECORD_TEXT, IDC_CHECK_OPEN,
                                   IDC_CHECK_RETRY,   IDC_CHECK_NEW,         IDC_CHECK_CLOSE};

// The length is deduced, so one function serves the lists of all pages.
template <std::size_t N>
bool Holds(const std::array<int, N>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The break goes in front of a line once there is text, so "a" and "b" give "a\nb" with no break
// at either end, and an empty list gives an empty text.
std::wstring JoinLines(const std::vector<std::string>& lines) {
    std::wstring text;
    for (const std::string& line : lines) {
        text += (text.empty() ? L"" : L"\n") + WideFromUtf8(line);
    }
    return text;
}

// Turns the session's whole tenths into the text the dialog's send functions take: 125 becomes
// 12.5 and then "12.5". Copying char by char into a wide string holds because a number has ASCII
// characters only.
std::wstring Tenths(int tenths) {
    const std::string text = check::FormatFixed(tenths / 10.0, 1);
    return {text.begin(), text.end()};
}

// u8string gives char8_t units, so the bytes are copied into a std::string before the shared UTF-8
// conversion.
std::wstring Shown(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return WideFromUtf8(std::string(text.begin(), text.end()));
}

}  // namespace

CCheckWnd::CCheckWnd(CVELDRINDlg& owner) : CDialogEx(IDD), m_owner(owner) {
    // Who is checking, unless the technician types another name: the user the program runs as, as the
    // tool takes it.
    const std::string user = records::OsUserName();
    // "unknown" stands for no user name. The field then starts empty, so that the word does not
    // end up in the job as a person.
    m_strTechnician = user == "unknown" ? std::wstring() : WideFromUtf8(user);
    // A BlockChoice points into this vector, so it must not change between ReadBlockChoice and
    // OpenBlock.
    m_profiles = reference::BuiltInProfiles();
    // Compared with the profile names when the list is filled. A name that matches none leaves the
    // list without a choice, and ReadBlockChoice then asks for one.
    m_blockProfileChosen = L"scpi-dry-block";
}

// The order matters: closing the window cancels a running check, which can start the recorder, so
// the recorder is waited for after Close. Both threads must be over before the members go; a
// std::thread destroyed while still joinable ends the program.
CCheckWnd::~CCheckWnd() {
    Close();
    WaitForRecord();
    WaitForBlock();
}

// clang-format off
BEGIN_MESSAGE_MAP(CCheckWnd, CDialogEx)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(WM_CHECK_READINGS, &CCheckWnd::OnReadings)
    ON_MESSAGE(WM_CHECK_REPLY, &CCheckWnd::OnReply)
    ON_MESSAGE(WM_SIZE, &CCheckWnd::OnSizeChanged)
    ON_MESSAGE(WM_CHECK_BLOCK, &CCheckWnd::OnBlock)
    ON_CBN_DROPDOWN(IDC_CHECK_BLOCK_PORT, &CCheckWnd::OnCbnDropdownBlockPort)
    ON_BN_CLICKED(IDC_CHECK_REF_TYPED, &CCheckWnd::OnBnClickedReference)
    ON_BN_CLICKED(IDC_CHECK_REF_BLOCK, &CCheckWnd::OnBnClickedReference)
    ON_BN_CLICKED(IDC_CHECK_START, &CCheckWnd::OnBnClickedStart)
    ON_BN_CLICKED(IDC_CHECK_CONFIRM, &CCheckWnd::OnBnClickedConfirm)
    ON_BN_CLICKED(IDC_CHECK_TAKE_READING, &CCheckWnd::OnBnClickedTakeReading)
    ON_BN_CLICKED(IDC_CHECK_SKIP, &CCheckWnd::OnBnClickedSkip)
    ON_BN_CLICKED(IDC_CHECK_BACK, &CCheckWnd::OnBnClickedBack)
    ON_BN_CLICKED(IDC_CHECK_SEND, &CCheckWnd::OnBnClickedSend)
    ON_BN_CLICKED(IDC_CHECK_DONT_SEND, &CCheckWnd::OnBnClickedDontSend)
    ON_BN_CLICKED(IDC_CHECK_ENTER, &CCheckWnd::OnBnClickedEnter)
    ON_BN_CLICKED(IDC_CHECK_ALARM_YES, &CCheckWnd::OnBnClickedAlarmYes)
    ON_BN_CLICKED(IDC_CHECK_ALARM_NO, &CCheckWnd::OnBnClickedAlarmNo)
    ON_BN_CLICKED(IDC_CHECK_CANCEL, &CCheckWnd::OnBnClickedCancel)
    ON_BN_CLICKED(IDC_CHECK_OPEN, &CCheckWnd::OnBnClickedOpen)
    ON_BN_CLICKED(IDC_CHECK_RETRY, &CCheckWnd::OnBnClickedRetry)
    ON_BN_CLICKED(IDC_CHECK_NEW, &CCheckWnd::OnBnClickedNew)
    ON_BN_CLICKED(IDC_CHECK_CLOSE, &CCheckWnd::OnBnClickedClose)
    ON_CBN_SELCHANGE(IDC_CHECK_STD_ID, &CCheckWnd::OnCbnSelchangeStandard)
END_MESSAGE_MAP()
// clang-format on

void CCheckWnd::Open() {
    // A window that exists is only shown again. When it has to be made, Create runs OnInitDialog,
    // and a failed Create leaves nothing to show.
    if (m_hWnd == nullptr && Create(IDD, &m_owner) == FALSE) {
        return;
    }
    ShowWindow(SW_SHOW);
}

// Asks nothing, unlike OnBnClickedClose. A check still running is cancelled by OnDestroy.
void CCheckWnd::Close() {
    if (m_hWnd != nullptr) {
        DestroyWindow();
    }
}

// Only the job page's text goes through these members. Start reads them with UpdateData(TRUE); a
// new window and OnBnClickedNew write them back, which is how they outlast a closed window. The
// plan, the reference and the loop value are read straight from their controls with Text.
void CCheckWnd::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_CHECK_TAG, m_strTag);
    DDX_Text(pDX, IDC_CHECK_DESCRIPTION, m_strDescription);
    DDX_Text(pDX, IDC_CHECK_LOCATION, m_strLocation);
    DDX_Text(pDX, IDC_CHECK_TECHNICIAN, m_strTechnician);
    DDX_Text(pDX, IDC_CHECK_AMBIENT, m_strAmbient);
    DDX_Text(pDX, IDC_CHECK_NOTES, m_strNotes);
    DDX_Text(pDX, IDC_CHECK_STD_ID, m_strStdId);
    DDX_Text(pDX, IDC_CHECK_STD_SERIAL, m_strStdSerial);
    DDX_Text(pDX, IDC_CHECK_STD_DUE, m_strStdDue);
    DDX_Text(pDX, IDC_CHECK_STD_REASON, m_strStdReason);
    DDX_Text(pDX, IDC_CHECK_BLOCK_SAFE, m_strBlockSafe);
}

// Runs for each window made, not once for the object, which outlives its windows. It therefore
// sets all per-window state anew, and goes to the session's step when an earlier window left a
// session behind.
BOOL CCheckWnd::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // The fonts belong to the object and are made for the first window only, since a CFont that
    // already holds a handle must not be created again. Sizes are in tenths of a point: 120 is 12
    // points.
    if (m_fontStep.GetSafeHandle() == nullptr) {
        m_fontStep.CreatePointFont(120, L"MS Shell Dlg");
        m_fontPv.CreatePointFont(200, L"MS Shell Dlg");
        m_fontVerdict.CreatePointFont(180, L"MS Shell Dlg");
    }
    for (const int id : {IDC_CHECK_STEP, IDC_CHECK_INSTRUCTION}) {
        GetDlgItem(id)->SetFont(&m_fontStep);
    }
    GetDlgItem(IDC_CHECK_PV)->SetFont(&m_fontPv);
    GetDlgItem(IDC_CHECK_VERDICT)->SetFont(&m_fontVerdict);
    m_progress.SubclassDlgItem(IDC_CHECK_PROGRESS, this);
    // ShowProgress scales the session's progress of 0.0 to 1.0 to these thousand steps.
    m_progress.SetRange32(0, 1000);
    m_table.SubclassDlgItem(IDC_CHECK_TABLE, this);
    m_table.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const auto& headings = CheckTableHeadings();
    for (std::size_t i = 0; i < headings.size(); ++i) {
        // The numbers stand right-aligned (the first column cannot be).
        const int format = i >= 1 && i <= 5 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        m_table.InsertColumn(static_cast<int>(i), headings[i], format);
    }
    // Widths can be set only once the columns exist.
    SizeColumns();
    m_cbStandard.SubclassDlgItem(IDC_CHECK_STD_ID, this);
    LoadStandards();
    // The reference as chosen last: the profiles that come with the program; the ports on a drop-down.
    CWnd* profiles = GetDlgItem(IDC_CHECK_BLOCK_PROFILE);
    profiles->SendMessage(CB_RESETCONTENT, 0, 0);
    // CB_INSERTSTRING with -1 appends and does not sort, so an entry's place in the list is its
    // index in m_profiles. ReadBlockChoice relies on that.
    for (std::size_t i = 0; i < m_profiles.size(); ++i) {
        const std::wstring name = WideFromUtf8(m_profiles[i].name);
        profiles->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
        if (name == m_blockProfileChosen) {
            profiles->SendMessage(CB_SETCURSEL, i, 0);
        }
    }
    // The new window's port list starts empty, and this vector must match it entry for entry.
    m_blockPorts.clear();
    SetChecked(IDC_CHECK_REF_TYPED, !m_bBlockCheck);
    SetChecked(IDC_CHECK_REF_BLOCK, m_bBlockCheck);
    // Setting a check mark from code sends no click, so the block's controls are enabled or
    // disabled here.
    ShowReferenceChoice();
    // The new window shows no page yet. With the last window's page kept, ShowPage would take it
    // for already shown and return; with the last key kept, ShowStep would leave a page's fields
    // unfilled.
    m_page = Page::None;
    m_shownKey = -1;
    m_bEnding = false;
    // From now on the parser tells this window of readings and replies, and the recorder of its end.
    m_owner.m_bCheckPosted = false;
    // The posted flag is cleared before the handle is set: if a post to an earlier window had left
    // it set, no reading would be announced to this one.
    m_owner.m_hCheckWnd = m_hWnd;
    if (m_session.has_value()) {
        ShowStep();
    } else {
        ShowPage(Page::Job);
        SetText(IDC_CHECK_STEP, L"The job");
        SetText(IDC_CHECK_INSTRUCTION, L"Say which transmitter is checked, by whom, and against which standard.");
    }
    return TRUE;
}

void CCheckWnd::OnDestroy() {
    // Set before anything else, because Cancel below goes through RunActions and perhaps Finish,
    // and their ShowStep, ShowTable and ShowRecord must not touch controls that are going.
    m_bEnding = true;
    for (const UINT_PTR timer : {kTimerReply, kTimerWait, kTimerPv}) {
        KillTimer(timer);
    }
    // Taken back first, so that nothing more is posted to a window about to disappear.
    m_owner.m_hCheckWnd = nullptr;
    if (Running()) {
        // The main window ends with the check running (the close box asks first, and cancels).
        Cancel("The check was ended: the program was closed.");
    }
    m_progress.m_hWnd = nullptr;
    m_table.m_hWnd = nullptr;
    m_cbStandard.m_hWnd = nullptr;
    CDialogEx::OnDestroy();
}

// Esc arrives here. The base class would call EndDialog, which only hides a modeless dialog, so
// the window is closed through the button's handler and its question.
void CCheckWnd::OnCancel() {
    OnBnClickedClose();
}

void CCheckWnd::OnBnClickedClose() {
    if (Running()) {
        // The box runs a message loop, so readings and timers go on behind it and the check may
        // end by itself. Cancel then finds nothing running and does nothing.
        if (MessageBox(L"A check is running. Cancel it?\n\nA forced loop current is released, and the job is "
                       L"recorded as cancelled.",
                       kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        // Cancelled before the window is destroyed, so that this reason is recorded and not the
        // one OnDestroy gives for a closed program.
        Cancel("Cancelled by the technician: the check window was closed.");
    }
    DestroyWindow();
}

LRESULT CCheckWnd::OnSizeChanged(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // At another scale (a monitor of another DPI) the columns are measured again.
    SizeColumns();
    return 0;
}

// MapDialogRect turns dialog units into pixels for the window's present font: a width of 62 units
// becomes 62 * 8 / 4 = 124 pixels where the horizontal base unit is 8.
void CCheckWnd::SizeColumns() {
    for (std::size_t c = 0; c < kColumnWidths.size(); ++c) {
        RECT width{0, 0, kColumnWidths[c], 0};
        MapDialogRect(&width);
        m_table.SetColumnWidth(static_cast<int>(c), width.right);
    }
}

// ---- The session's actions ----

void CCheckWnd::Input(const check::InputResult& result) {
    // The common end of the technician's inputs. A refusal is shown with the session's reason and
    // runs nothing; an accepted input may have given the session new actions, which are carried
    // out at once.
    if (!result) {
        Warn(WideFromUtf8(result.reason));
        return;
    }
    RunActions();
}

// The engine of the check. It adds the session's new actions to the queue, carries them out until
// one sets m_waiting, and returns; the timer or reply that ends the wait calls it again. It must
// therefore cope with being called at any time, also with nothing new to do.
void CCheckWnd::RunActions() {
    if (!m_session.has_value()) {
        return;
    }
    for (const check::Action& action : m_session->TakeActions()) {
        m_actions.push_back(action);
    }
    // An action that has to wait sets m_waiting, which stops the loop and leaves the later actions
    // queued in their order. The action is copied, since pop_front destroys the queued one.
    while (m_waiting == Waiting::Nothing && !m_actions.empty()) {
        const check::Action action = m_actions.front();
        m_actions.pop_front();
        std::string failure;
        const Outcome outcome = CarryOut(action, &failure);
        if (outcome == Outcome::Failed) {
            // What is left is dropped; the session says what undoes what was done.
            diag::Trace("check", "failed: {}", failure);
            m_actions.clear();
            (void)m_session->DriverError(failure);
            // They join the same queue and loop, so a failure among them comes back through this
            // branch too.
            for (const check::Action& undo : m_session->TakeActions()) {
                m_actions.push_back(undo);
            }
        }
    }
    // The session can have ended while its closing actions, such as stopping the PV or releasing
    // the loop, are still queued or waiting. The check is finished only when these are through.
    if (m_waiting == Waiting::Nothing && m_actions.empty() && m_session->Ended()) {
        Finish();
        return;
    }
    // True means the block's side has already given the session an answer through Input. That ran
    // this method again and showed the newer step, so nothing is left to show here.
    if (!DriveBlock()) {
        ShowStep();
    }
}

// Carries out one action. Done lets the queue go on; Blocked means m_waiting is set and a timer
// runs that ends the wait; Failed means `failure` holds the reason for the session. Blocked
// without both would stop the check for good.
CCheckWnd::Outcome CCheckWnd::CarryOut(const check::Action& action, std::string* failure) {
    const bool open = m_owner.PortOpen();
    // Fills in the reason and gives the outcome in one call, so that each case can return it
    // directly.
    const auto noPort = [&] {
        *failure = "The port is not open: the transmitter cannot be reached.";
        return Outcome::Failed;
    };
    switch (action.kind) {
        case check::ActionKind::ReadConfiguration: {
            // A PV's reply may still be on its way after a stop: the read's own must come alone.
            const std::int64_t quietUntil = m_stoppedAtMs < 0 ? 0 : m_stoppedAtMs + CHECK_LINE_QUIET.count();
            // With a stop at 5000 ms and, say, a quiet time of 500 ms, a read asked for at 5200 ms
            // waits 300 ms. A negative m_stoppedAtMs means no stop in this check, and nothing is
            // waited for.
            if (const std::int64_t now = SteadyMs(); now < quietUntil) {
                // Put back at the front, so that the same read is tried again before any later
                // action when the timer fires.
                m_actions.push_front(action);
                m_waiting = Waiting::Time;
                SetTimer(kTimerWait, static_cast<UINT>(quietUntil - now));
                return Outcome::Blocked;
            }
            if (!open || !m_owner.RequestConfiguration()) {
                return noPort();
            }
            // Names the one reply that is awaited: OnReply ignores the others, and OnTimer picks
            // its message by it.
            m_waiting = Waiting::Configuration;
            SetTimer(kTimerReply, static_cast<UINT>(CHECK_REPLY_TIMEOUT.count()));
            return Outcome::Blocked;
        }
        case check::ActionKind::StartMonitoring:
            if (!open) {
                return noPort();
            }
            // The store may hold readings from before the check. Starting at its present count
            // keeps them out of the session; it must be taken before monitoring starts, or the
            // first PV could be missed.
            m_nextReading = m_owner.m_Readings.Count();
            m_owner.StartMonitoring();
            m_bMonitoring = true;
            // The deadline for the first PV. OnReadings sets it anew with each batch.
            SetTimer(kTimerPv, static_cast<UINT>(CHECK_REPLY_TIMEOUT.count()));
            return Outcome::Done;
        case check::ActionKind::StopMonitoring:
            // Works without an open port, so it can also be among the actions that undo a failed
            // step. The time of the stop is kept for the quiet line before the next read.
            m_owner.StopMonitoring();
            m_bMonitoring = false;
            m_stoppedAtMs = SteadyMs();
            KillTimer(kTimerPv);
            return Outcome::Done;
        // The value comes in tenths: -3 goes out as "-0.3". A refused command brings its own wide
        // text, which is turned into UTF-8 because the session's reasons are UTF-8.
        case check::ActionKind::SendCorrection: {
            if (!open) {
                return noPort();
            }
            const CommandFrame command = m_owner.SendCorrection(Tenths(action.value));
            if (!command.ok()) {
                *failure = Utf8FromWide(command.error);
                return Outcome::Failed;
            }
            diag::Trace("check", "correction sent: {} tenths", action.value);
            return Outcome::Done;
        }
        case check::ActionKind::Wait:
            m_waiting = Waiting::Time;
            // At least 1 ms: a negative value would become a huge unsigned one, and the wait would
            // hardly end.
            SetTimer(kTimerWait, static_cast<UINT>(std::max(action.value, 1)));
            return Outcome::Blocked;
        // The value comes in tenths here too: 120 is sent as "12.0".
        case check::ActionKind::ForceCurrent: {
            if (!open) {
                return noPort();
            }
            // As Test sends the Other value.
            const CommandFrame command = m_owner.ForceLoopCurrent(TEST_CURRENT_OTHER, Tenths(action.value));
            if (!command.ok()) {
                *failure = Utf8FromWide(command.error);
                return Outcome::Failed;
            }
            return Outcome::Done;
        }
        case check::ActionKind::ExitLoopTest:
            // Sent whatever happened before: the loop must not stay forced.
            m_owner.ExitLoopTest();
            // Reports Done with the port closed as well, so the actions queued after it still run.
            return Outcome::Done;
    }
    return Outcome::Done;
}

// A WM_TIMER already in the message queue outlives KillTimer, but OnTimer ignores it once
// m_waiting is Nothing. kTimerPv is left running, because monitoring goes on until the session
// stops it.
void CCheckWnd::StopWaiting() {
    KillTimer(kTimerReply);
    KillTimer(kTimerWait);
    m_waiting = Waiting::Nothing;
}

// For failures met outside RunActions: a missing reply, a lost PV, the dry block. Nothing happens
// once the check is over, so late news of a failure does not spoil a finished result.
void CCheckWnd::Fail(const std::string& reason) {
    if (!Running()) {
        return;
    }
    diag::Trace("check", "failed: {}", reason);
    // The wait is ended first, since RunActions carries out nothing while m_waiting is set. The
    // queue is emptied next: its actions belonged to the step that failed, and only the session's
    // undoing ones may follow.
    StopWaiting();
    m_actions.clear();
    (void)m_session->DriverError(reason);
    RunActions();
}

// Ends the check at the technician's wish or with the window. The session still gives actions that
// release the transmitter, and the check is finished when those are through, which may be after
// this returns if one of them waits.
void CCheckWnd::Cancel(const std::string& reason) {
    if (!Running()) {
        return;
    }
    diag::Trace("check", "cancelled: {}", reason);
    if (m_block != nullptr) {
        // A call the block's worker is waiting in ends now; the block is then left from a port opened anew.
        m_block->Cancel();
    }
    // The same order as in Fail, with the session told of a cancellation and not of an error.
    StopWaiting();
    m_actions.clear();
    (void)m_session->Cancel(reason);
    RunActions();
}

// Windows timers repeat, so the timer is killed first. What it meant is then tested against the
// present wait, which drops a message that was queued before the wait changed.
void CCheckWnd::OnTimer(UINT_PTR nIDEvent) {
    KillTimer(nIDEvent);
    if (nIDEvent == kTimerWait && m_waiting == Waiting::Time) {
        // Cleared before RunActions, which would otherwise leave the queue untouched.
        m_waiting = Waiting::Nothing;
        RunActions();
    } else if (nIDEvent == kTimerReply && m_waiting == Waiting::Configuration) {
        Fail("The transmitter did not answer the configuration read within " +
             std::to_string(CHECK_REPLY_TIMEOUT.count() / 1000) + " s.");
    } else if (nIDEvent == kTimerReply && m_waiting == Waiting::AlarmCurrent) {
        Fail("The transmitter did not answer the alarm current read within " +
             std::to_string(CHECK_REPLY_TIMEOUT.count() / 1000) + " s.");
    } else if (nIDEvent == kTimerPv && m_bMonitoring) {
        Fail("The transmitter sent no PV for " +
             check::FormatFixed(static_cast<double>((CHECK_REPLY_TIMEOUT + m_owner.MonitoringPause()).count()) / 1000.0,
                                1) +
             " s while it was monitored.");
    }
}

// Takes the two replies of a configuration read: first sensor and range, then the alarm current.
// The session is told once, when both are in m_configRead. A reply of a kind not awaited now is
// dropped.
LRESULT CCheckWnd::OnReply(WPARAM wParam, LPARAM lParam) {
    const WPARAM kind = wParam & 0xFF;
    if (kind == CHECK_REPLY_CONFIG && m_waiting == Waiting::Configuration) {
        KillTimer(kTimerReply);
        // wParam carries the kind in its low byte and the sensor code in the next: 0x0305 is kind
        // 5 with sensor code 3.
        m_configRead.sensorCode = static_cast<int>((wParam >> 8) & 0xFF);
        // The casts to 16 bits bring the sign back. With lParam 0x00C8FFCE the low half 0xFFCE is
        // a zero of -50 and the high half 0x00C8 a span of 200.
        m_configRead.zeroC = static_cast<std::int16_t>(lParam & 0xFFFF);
        m_configRead.spanC = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        if (!m_owner.RequestAlarmCurrent()) {
            Fail("The port is not open: the transmitter cannot be reached.");
            return 0;
        }
        // The wait passes from one reply to the next without being Nothing in between, so no
        // queued action can be sent between the two reads.
        m_waiting = Waiting::AlarmCurrent;
        SetTimer(kTimerReply, static_cast<UINT>(CHECK_REPLY_TIMEOUT.count()));
    } else if (kind == CHECK_REPLY_ALARM && m_waiting == Waiting::AlarmCurrent) {
        KillTimer(kTimerReply);
        m_waiting = Waiting::Nothing;
        // Only the codes 0 and 1 are known: 0 is the low alarm current and 1 the high one. Any
        // other fails the check, since the alarm step could not say what current to expect.
        if (lParam != 0 && lParam != 1) {
            Fail("The transmitter answered the alarm current read with code " + std::to_string(lParam) +
                 ", which is neither 3.9 mA nor 20.8 mA.");
            return 0;
        }
        m_configRead.alarm = lParam == 1 ? check::AlarmCurrent::High : check::AlarmCurrent::Low;
        diag::Trace("check", "configuration read: {}", check::DescribeConfig(m_configRead));
        // An unfit configuration ends the check as cancelled, with the reason on the result page.
        (void)m_session->ConfigurationRead(m_configRead);
        // m_waiting is already Nothing here, so the actions the session gives after the read start
        // at once.
        RunActions();
    }
    return 0;
}

LRESULT CCheckWnd::OnReadings(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // Cleared before the store is read: a reading added from now on posts again.
    m_owner.m_bCheckPosted = false;
    // The store is copied in pieces until it has nothing new: with 150 new readings, 64, 64 and 22
    // are copied, and the fourth copy gives 0 and ends the loop.
    std::array<PvReading, 64> batch{};
    bool any = false;
    PvReading last{};
    for (;;) {
        const CopiedReadings copied = m_owner.m_Readings.CopySince(m_nextReading, batch);
        if (copied.count == 0) {
            break;
        }
        // Counted on from where the copy began and not from where it was asked to begin, so the
        // index stays right if the two differ.
        m_nextReading = copied.first + copied.count;
        // Readings that come outside monitoring are passed over but still counted, so that they do
        // not reach the session once monitoring starts again.
        if (!m_bMonitoring || !Running()) {
            continue;
        }
        for (const PvReading& reading : std::span(batch).first(copied.count)) {
            // A PV that is no number is not a reading; the PV shows it anyway.
            (void)m_session->PvReading(reading.timeMs, static_cast<double>(reading.pv));
            last = reading;
            any = true;
        }
    }
    // The window follows once for each batch, with its last PV. The PV goes up before
    // ShowProgress, which puts a dash in its place when the session holds no reading yet, and
    // WatchBlockPoint comes last because it may take the reading and move to the next step.
    if (any) {
        SetText(IDC_CHECK_PV, FormatPv(last.pv) + L" \u00B0C");
        // Setting a running timer starts it anew, so this deadline counts from the latest PV. The
        // pause between PVs is added, since silence during it is normal.
        SetTimer(kTimerPv, static_cast<UINT>((CHECK_REPLY_TIMEOUT + m_owner.MonitoringPause()).count()));
        ShowProgress();
        WatchBlockPoint();
    }
    return 0;
}

// ---- The technician's inputs ----

void CCheckWnd::OnBnClickedStart() {
    // Reads and tests everything first and makes the session last: each refusal returns before
    // m_session is made, so a refused start leaves no half-begun check.
    if (Running()) {
        return;
    }
    // The last check's recorder works on m_record, which Finish overwrites. It must be over before
    // another check can get that far.
    WaitForRecord();
    UpdateData(TRUE);
    check::CheckJob job = check::NewJob(records::LocalTimeNow(), ProgramVersion());
    job.tag = Utf8FromWide(m_strTag.str());
    job.description = Utf8FromWide(m_strDescription.str());
    job.location = Utf8FromWide(m_strLocation.str());
    job.technician = Utf8FromWide(m_strTechnician.str());
    job.notes = Utf8FromWide(m_strNotes.str());
    job.standard.identifier = Utf8FromWide(m_strStdId.str());
    job.standard.serialNumber = Utf8FromWide(m_strStdSerial.str());
    job.standard.calibrationDue = Utf8FromWide(m_strStdDue.str());
    job.expiredStandardReason = Utf8FromWide(m_strStdReason.str());
    // An empty field leaves the job without an ambient temperature. Text that is no number, such
    // as "21,5", is refused and not taken for empty.
    if (!m_strAmbient.IsEmpty()) {
        const std::optional<double> ambient = ParseTypedNumber(m_strAmbient.str());
        if (!ambient) {
            Warn(L"The ambient temperature must be a number of \u00B0C, with '.' as the decimal point.");
            return;
        }
        job.ambientC = ambient;
    }
    // Stays empty for a typed reference. From here on its presence decides whether the check runs
    // against a block.
    std::optional<BlockChoice> block;
    if (Checked(IDC_CHECK_REF_BLOCK)) {
        block = ReadBlockChoice();
        // ReadBlockChoice has already told the technician why.
        if (!block) {
            return;
        }
        // Until the block names itself, the job names the port and the profile it is read from.
        m_typedStandard = job.standard;
        // Replaced before ValidateJob, so that the job is judged with the standard it will carry.
        // What was typed is kept apart for OnBlock, which combines it with the block's own answer.
        job.standard = check::StandardWithoutIdentification(job.standard, "COM" + std::to_string(block->port),
                                                            block->profile->name);
    }
    if (const std::vector<std::string> reasons = check::ValidateJob(job); !reasons.empty()) {
        Warn(JoinLines(reasons));
        return;
    }
    if (!m_owner.PortOpen()) {
        Warn(L"The transmitter's port is not open: open it in the main window first (Step1).");
        return;
    }
    // The last check's block is left before its port may be opened again.
    WaitForBlock();
    // Kept after the check too: a new window marks the same kind of reference again, and
    // ShowPointPage picks its page by it.
    m_bBlockCheck = block.has_value();
    if (block && !OpenBlock(*block)) {
        m_bBlockCheck = false;
        return;
    }
    diag::Trace("check", "starts: job {}", job.certificateNumber);
    m_job = std::move(job);
    // emplace drops the last session and starts a new one. The members after it are cleared with
    // it, so that no queued action, wait or quiet time of an earlier check reaches this one.
    m_session.emplace();
    m_actions.clear();
    m_waiting = Waiting::Nothing;
    m_stoppedAtMs = -1;
    m_bMonitoring = false;
    // Tells the main dialog that a check has the transmitter; Finish takes it back.
    m_owner.m_bCheckRunning = true;
    if (m_owner.m_bMonitoring.load() != FALSE) {
        // The check reads the configuration first, which the dialog does not do while monitoring.
        m_owner.StopMonitoring();
        // Noted as for the session's own stop, so the first configuration read waits until a PV's
        // reply still on its way has passed.
        m_stoppedAtMs = SteadyMs();
    }
    ShowTable();
    RunActions();
}

void CCheckWnd::OnBnClickedConfirm() {
    // A click can still arrive when the session has left this step. The plan is then no longer
    // open to change.
    if (!Running() || m_session->CurrentStep() != check::Step::ConfirmPlan) {
        return;
    }
    PlanFields fields;
    fields.upPoints = Text(IDC_CHECK_POINTS_UP);
    fields.downPoints = Text(IDC_CHECK_POINTS_DOWN);
    fields.tolerance = Text(IDC_CHECK_TOLERANCE);
    fields.tolerancePercent = Checked(IDC_CHECK_TOL_PERCENT);
    fields.adjustLimit = Text(IDC_CHECK_ADJUST);
    fields.band = Text(IDC_CHECK_BAND);
    fields.settleS = Text(IDC_CHECK_SETTLE);
    fields.loopCheck = Checked(IDC_CHECK_LOOP);
    fields.loopPoints = Text(IDC_CHECK_LOOP_POINTS);
    fields.loopInDegrees = Checked(IDC_CHECK_LOOP_C);
    fields.loopTolerance = Text(IDC_CHECK_LOOP_TOLERANCE);
    fields.alarmStep = Checked(IDC_CHECK_ALARM);
    std::vector<std::wstring> problems;
    // The proposed plan gives what the fields do not hold. All unreadable fields are gathered, so
    // the technician sees them in one box.
    const std::optional<check::CheckPlan> plan = PlanFromFields(fields, m_session->ProposedPlan(), &problems);
    if (!plan) {
        std::wstring text;
        for (const std::wstring& problem : problems) {
            text += (text.empty() ? L"" : L"\n") + problem;
        }
        Warn(text);
        return;
    }
    if (m_block != nullptr) {
        // A set point the block would refuse is said now, before either device is sent anything.
        const reference::Profile* profile = reference::FindProfile(m_profiles, m_blockProfile);
        // The profile's limits are held against the points of the whole plan, so a point late in
        // the list is refused here and not after an hour of checking.
        const std::vector<std::string> beyond =
            check::SetpointsBeyondLimits(check::PlanPoints(*plan), profile->minSetpointC, profile->maxSetpointC);
        if (!beyond.empty()) {
            Warn(JoinLines(beyond));
            return;
        }
    }
    const check::InputResult confirmed = m_session->ConfirmPlan(*plan);
    // The block is spoken to only when the session has taken the plan. Identify is asked before
    // Input, because Input can lead straight to DriveBlock and the first set point.
    if (confirmed && m_block != nullptr) {
        m_block->Identify();
    }
    Input(confirmed);
}

// Takes a reading against the typed reference. Points against a dry block do not come this way;
// WatchBlockPoint takes those.
void CCheckWnd::OnBnClickedTakeReading() {
    if (!Running() || !m_session->CurrentPoint()) {
        return;
    }
    const std::optional<double> reference = ParseTypedNumber(Text(IDC_CHECK_REFERENCE));
    if (!reference) {
        Warn(L"The reference must be a number of \u00B0C, with '.' as the decimal point.");
        return;
    }
    // Stored before the question about settling, so an unusable reference is refused first. It
    // stays set when the technician then chooses to wait.
    if (const check::InputResult set = m_session->SetReference(*reference); !set) {
        Warn(WideFromUtf8(set.reason));
        return;
    }
    const check::StabilityStatus status = m_session->Stability();
    // The question is asked only when there are PVs that have not settled. With no PV at all there
    // is nothing to take early, and the session's answer to TakeReading decides.
    if (status.count > 0 && !status.settled &&
        MessageBox(L"The PV has not settled yet. Take the reading now?\n\nIt is marked as taken early.", kCaption,
                   MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    if (!Running() || !m_session->CurrentPoint()) {
        return;  // the check ended while the box was open
    }
    // The time comes from the readings' own clock, so that the session can compare it with the
    // times of its PVs.
    Input(m_session->TakeReading(m_owner.m_Readings.NowMs()));
}

// Like the plain buttons below, it passes the answer on without testing the step: a refusal comes
// back as an InputResult, and Input shows its reason.
void CCheckWnd::OnBnClickedSkip() {
    if (Running()) {
        Input(m_session->Skip());
    }
}

void CCheckWnd::OnBnClickedBack() {
    if (Running()) {
        Input(m_session->Back());
    }
}

void CCheckWnd::OnBnClickedSend() {
    if (Running()) {
        Input(m_session->AcceptCorrection());
    }
}

void CCheckWnd::OnBnClickedDontSend() {
    if (Running()) {
        Input(m_session->DeclineCorrection());
    }
}

void CCheckWnd::OnBnClickedEnter() {
    if (!Running() || !m_session->CurrentLoopPoint()) {
        return;
    }
    // The number goes on without its unit. It is read in the one the loop point asks for, mA or
    // °C, so a mix-up cannot be seen here.
    const std::optional<double> shown = ParseTypedNumber(Text(IDC_CHECK_SHOWN));
    if (!shown) {
        Warn(L"Type the value shown as a number, with '.' as the decimal point.");
        return;
    }
    Input(m_session->LoopReading(*shown));
}

void CCheckWnd::OnBnClickedAlarmYes() {
    if (Running()) {
        Input(m_session->AlarmAnswer(true));
    }
}

void CCheckWnd::OnBnClickedAlarmNo() {
    if (Running()) {
        Input(m_session->AlarmAnswer(false));
    }
}

// Unlike closing the window, this leaves it open, and the cancelled job comes up on the result
// page. As there, the check may end while the box is open, and Cancel then does nothing.
void CCheckWnd::OnBnClickedCancel() {
    if (!Running()) {
        return;
    }
    if (MessageBox(L"Cancel the check?\n\nA forced loop current is released, and the job is recorded as cancelled.",
                   kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    Cancel("Cancelled by the technician.");
}

void CCheckWnd::OnBnClickedNew() {
    // The recorder stays joinable until Recorded has joined it, so a new job cannot begin while
    // the last one's certificate is being made.
    if (Running() || m_recorder.joinable()) {
        return;
    }
    // Without a session, ShowStep does nothing, and a window opened anew begins at the job page.
    m_session.reset();
    // Only what belongs to one transmitter is emptied. Location, technician, ambient temperature
    // and standard stay for the next job. UpdateData(FALSE) then writes all of the members to the
    // fields.
    m_strTag.Empty();
    m_strDescription.Empty();
    m_strNotes.Empty();
    UpdateData(FALSE);
    m_table.DeleteAllItems();
    ShowPage(Page::Job);
    SetText(IDC_CHECK_STEP, L"The job");
    SetText(IDC_CHECK_INSTRUCTION, L"Say which transmitter is checked, by whom, and against which standard.");
    GetDlgItem(IDC_CHECK_TAG)->SetFocus();
}

// ---- The end: certificate and record ----

void CCheckWnd::Finish() {
    // Called by RunActions when the session has ended and no action is left. The results are
    // copied into the job before the recorder starts, and ShowStep comes last, so that the result
    // page finds the recorder running and says so.
    StopWaiting();
    KillTimer(kTimerPv);
    m_bMonitoring = false;
    m_owner.m_bCheckRunning = false;
    LeaveBlock();
    m_job.endTime = records::LocalTimeNow();
    m_job.results = m_session->Results();
    diag::Trace("check", "ends: {}", check::VerdictText(m_job.results.verdict.verdict));
    m_record = CheckRecordState{};
    // The recorder gets a copy of the job, because the window goes on using m_job while the thread
    // runs.
    m_record.job = m_job;
    StartRecord();
    ShowStep();
}

// Serves the first try and Retry alike: Finish gives it a fresh m_record, Retry the one the last
// try left. Any thread before it is joined first, as a joinable std::thread must not be assigned
// to.
void CCheckWnd::StartRecord() {
    WaitForRecord();
    m_bRecordShown = false;
    // Each try has its own number, which comes back with its message. Recorded can then tell a
    // message of an earlier try from the present one.
    const auto generation = static_cast<LPARAM>(++m_nRecordGeneration);
    // Told through the main dialog, which outlives this window: the outcome reaches the result
    // page while the window is open, else a box of the dialog's.
    m_recorder = std::thread([this, generation, dialog = m_owner.m_hWnd] {
        // Until it is joined, m_record belongs to this thread: the window's methods test
        // joinable() or join before they read it. The message is posted after the work is done, so
        // the join that follows hardly waits.
        diag::SetThreadName("check record");
        RecordCheck(m_record);
        ::PostMessageW(dialog, WM_SYSCOMMAND, IDM_CHECK_RECORDED, generation);
    });
}

// Does nothing when no thread runs or it is already joined. The thread posts its message and does
// not wait for an answer, so joining it from the window's own thread cannot lock the two together.
void CCheckWnd::WaitForRecord() {
    if (m_recorder.joinable()) {
        m_recorder.join();
    }
}

void CCheckWnd::Recorded(LPARAM generation, CWnd& dialog) {
    // If Retry starts try 2 while the message of try 1 is still queued, 1 is not 2 and the message
    // is dropped.
    if (generation != static_cast<LPARAM>(m_nRecordGeneration)) {
        return;  // an earlier try's, already joined
    }
    WaitForRecord();
    diag::Trace("check", "recorded: certificate {}, record {}",
                m_record.certificatePath.empty() ? "missing" : "written", m_record.recorded ? "stored" : "missing");
    // The page tells the outcome when it is on screen. With the window closed, or already at
    // another job, it goes to ShowRecordOutcome, which shows a box over the main dialog if
    // something is missing.
    if (IsOpen() && m_page == Page::Result) {
        m_bRecordShown = true;
        ShowRecord();
        return;
    }
    ShowRecordOutcome(dialog);
}

void CCheckWnd::OnBnClickedRetry() {
    // A second thread must not start beside a running one, and a complete record needs no other
    // try.
    if (m_recorder.joinable() || m_record.Complete()) {
        return;
    }
    // Said here, because StartRecord draws nothing. Recorded brings the outcome, and ShowRecord
    // enables the button again.
    SetText(IDC_CHECK_RECORD_TEXT, L"Making the certificate and the record again...");
    GetDlgItem(IDC_CHECK_RETRY)->EnableWindow(FALSE);
    StartRecord();
}

void CCheckWnd::OnBnClickedOpen() {
    // While the recorder runs, the path may still be changing; an empty one means no certificate
    // was made.
    if (m_recorder.joinable() || m_record.certificatePath.empty()) {
        return;
    }
    const std::wstring path = m_record.certificatePath.wstring();
    const auto result =
        reinterpret_cast<std::intptr_t>(ShellExecuteW(m_hWnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a value above 32 when it succeeds and an error code up to 32 when it
    // does not.
    if (result <= 32) {
        Warn(L"The certificate could not be opened: no program that shows PDF files took it. It is " + path + L".");
    }
}

// Tells of a missing certificate or record at most once for each try: m_bRecordShown is set here
// or by the result page, and StartRecord clears it. The join comes first, so it can also be called
// while the recorder still works, and then waits for it.
void CCheckWnd::ShowRecordOutcome(CWnd& owner) {
    WaitForRecord();
    if (m_bRecordShown) {
        return;
    }
    m_bRecordShown = true;
    // A complete record counts as told, but needs no box.
    if (m_record.Complete()) {
        return;
    }
    std::wstring text = L"The check of " + WideFromUtf8(m_job.tag) + L" has ended, but:";
    if (!m_record.certificateError.empty()) {
        text += L"\n" + WideFromUtf8(m_record.certificateError);
    }
    if (!m_record.storeError.empty()) {
        text += L"\n" + WideFromUtf8(m_record.storeError);
    }
    if (!m_record.jsonPath.empty()) {
        text += L"\nThe job is kept in " + Shown(m_record.jsonPath) + L".";
    }
    owner.MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
}

// ---- What the window shows ----

void CCheckWnd::ShowPage(Page page) {
    // Redrawing a step calls this each time. Returning early for the same page keeps what
    // ShowRecord hid hidden, and avoids flicker.
    if (page == m_page) {
        return;
    }
    m_page = page;
    // Gives the new page's own list. Page::None has none, so nothing would be shown.
    const auto shows = [page](int id) {
        switch (page) {
            case Page::Job:
                return Holds(kJobIds, id);
            case Page::Plan:
                return Holds(kPlanIds, id);
            case Page::Point:
                return Holds(kPointIds, id);
            case Page::BlockPoint:
                return Holds(kBlockPointIds, id);
            case Page::Correction:
                return Holds(kCorrectionIds, id);
            case Page::Loop:
                return Holds(kLoopIds, id);
            case Page::Alarm:
                return Holds(kAlarmIds, id);
            case Page::Busy:
                return Holds(kBusyIds, id);
            case Page::Result:
                return Holds(kResultIds, id);
            case Page::None:
                break;
        }
        return false;
    };
    // Hidden first, so that the focus never rests on a control that goes.
    std::vector<int> all;
    // The lists differ in length and so in type; as spans they can be walked in one loop.
    for (const std::span<const int> ids :
         {std::span<const int>(kJobIds), std::span<const int>(kPlanIds), std::span<const int>(kPointIds),
          std::span<const int>(kBlockPointIds), std::span<const int>(kCorrectionIds), std::span<const int>(kLoopIds),
          std::span<const int>(kAlarmIds), std::span<const int>(kBusyIds), std::span<const int>(kResultIds)}) {
        all.insert(all.end(), ids.begin(), ids.end());
    }
    // Sorted because unique removes only neighbours that are equal. A shared control is then
    // hidden or shown once.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const int id : all) {
        if (!shows(id)) {
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        }
    }
    for (const int id : all) {
        if (shows(id)) {
            GetDlgItem(id)->ShowWindow(SW_SHOW);
        }
    }
}

// Puts the session's step on the window. It is called after each run of actions, often with the
// step unchanged, so it must be repeatable without undoing what the technician has typed.
void CCheckWnd::ShowStep() {
    if (!IsOpen() || m_bEnding || !m_session.has_value()) {
        return;
    }
    const check::Step step = m_session->CurrentStep();
    SetText(IDC_CHECK_STEP, StepHeading(*m_session));
    ShowTable();
    // The fields of a page are set up once for each step and point, and then left to the technician.
    int index = 0;
    // Steps without points keep index 0.
    if (const auto point = m_session->CurrentPoint()) {
        index = point->index;
    } else if (const auto loop = m_session->CurrentLoopPoint()) {
        index = loop->index;
    }
    // Step and index in one number: step 3 with index 2 gives 300002. Two places share a key only
    // if an index reaches 100000, and the starting value -1 matches none.
    const long key = static_cast<long>(step) * 100000L + index;
    const bool newStep = key != m_shownKey;
    m_shownKey = key;
    switch (step) {
        case check::Step::ReadConfiguration:
        case check::Step::ReadFinalConfiguration:
            ShowPage(Page::Busy);
            SetText(IDC_CHECK_INSTRUCTION, L"Reading the configuration and the alarm current...");
            break;
        case check::Step::ConfirmPlan:
            if (newStep) {
                const check::CheckPlan plan = m_session->ProposedPlan();
                const PlanFields fields = FieldsFromPlan(plan);
                SetText(IDC_CHECK_CONFIG_TEXT, L"Transmitter: " + WideFromUtf8(check::DescribeConfig(m_configRead)));
                SetText(IDC_CHECK_POINTS_UP, fields.upPoints);
                SetText(IDC_CHECK_POINTS_DOWN, fields.downPoints);
                SetText(IDC_CHECK_TOLERANCE, fields.tolerance);
                SetChecked(IDC_CHECK_TOL_C, !fields.tolerancePercent);
                SetChecked(IDC_CHECK_TOL_PERCENT, fields.tolerancePercent);
                SetText(IDC_CHECK_ADJUST, fields.adjustLimit);
                SetText(IDC_CHECK_BAND, fields.band);
                SetText(IDC_CHECK_SETTLE, fields.settleS);
                SetChecked(IDC_CHECK_LOOP, fields.loopCheck);
                SetText(IDC_CHECK_LOOP_POINTS, fields.loopPoints);
                SetChecked(IDC_CHECK_LOOP_MA, !fields.loopInDegrees);
                SetChecked(IDC_CHECK_LOOP_C, fields.loopInDegrees);
                SetText(IDC_CHECK_LOOP_TOLERANCE, fields.loopTolerance);
                SetChecked(IDC_CHECK_ALARM, fields.alarmStep);
            }
            ShowPage(Page::Plan);
            SetText(IDC_CHECK_INSTRUCTION,
                    L"Check the plan and change what this transmitter needs, then start the points.");
            // The focus is set after ShowPage, since a hidden control cannot take it, and only
            // once, so a redraw does not pull it away from another field.
            if (newStep) {
                GetDlgItem(IDC_CHECK_POINTS_UP)->SetFocus();
            }
            break;
        // Both rounds share the page. Their steps differ in the key, so the first as-left point
        // counts as new and its fields are filled again.
        case check::Step::AsFound:
        case check::Step::AsLeft:
            ShowPointPage(newStep);
            break;
        case check::Step::Correction: {
            ShowPage(Page::Correction);
            const check::CheckResults& results = m_session->Results();
            // A proposal may be there only to be explained. Its text is shown either way, but the
            // Send button needs one that can be sent.
            const bool canSend = results.proposal && check::CanSend(*results.proposal);
            SetText(IDC_CHECK_INSTRUCTION, canSend ? L"Send the correction to the transmitter, or go on without it."
                                                   : L"There is no correction to send: go on.");
            SetText(IDC_CHECK_PROPOSAL,
                    results.proposal ? WideFromUtf8(check::DescribeCorrection(*results.proposal, results.plan)) : L"");
            GetDlgItem(IDC_CHECK_SEND)->EnableWindow(canSend ? TRUE : FALSE);
            GetDlgItem(IDC_CHECK_BACK)->EnableWindow(TRUE);
            break;
        }
        case check::Step::Loop: {
            // Read without a test: in this step the session must have a current loop point.
            const check::LoopStep loop = *m_session->CurrentLoopPoint();
            ShowPage(Page::Loop);
            SetText(IDC_CHECK_INSTRUCTION, LoopInstruction(loop));
            SetText(IDC_CHECK_EXPECTED, LoopExpected(loop));
            // Emptied for each new loop point, so that the last one's value cannot be entered
            // again by mistake.
            if (newStep) {
                SetText(IDC_CHECK_SHOWN, L"");
                GetDlgItem(IDC_CHECK_SHOWN)->SetFocus();
            }
            // At the first loop point there is no earlier one to go back to.
            GetDlgItem(IDC_CHECK_BACK)->EnableWindow(loop.index > 0 ? TRUE : FALSE);
            break;
        }
        case check::Step::Alarm: {
            ShowPage(Page::Alarm);
            const check::AlarmCurrent alarm = m_configRead.alarm;
            SetText(IDC_CHECK_INSTRUCTION, L"The loop is held at the alarm current, " +
                                               WideFromUtf8(std::string(check::AlarmCurrentText(alarm))) +
                                               L". Did the control system raise its alarm?");
            // From the alarm step, Back leads to the loop points, so it is off when the plan has
            // none.
            GetDlgItem(IDC_CHECK_BACK)->EnableWindow(m_session->Results().plan.loopPointsMa.empty() ? FALSE : TRUE);
            break;
        }
        case check::Step::Done:
        case check::Step::Cancelled: {
            ShowPage(Page::Result);
            const check::VerdictResult& verdict = m_job.results.verdict;
            SetText(IDC_CHECK_VERDICT, WideFromUtf8(std::string(check::VerdictText(verdict.verdict))));
            SetText(IDC_CHECK_INSTRUCTION, L"Certificate " + WideFromUtf8(m_job.certificateNumber) + L" for " +
                                               WideFromUtf8(m_job.tag) + L".");
            SetText(IDC_CHECK_REASONS,
                    m_job.results.cancelled ? WideFromUtf8(m_job.results.cancelReason) : JoinLines(verdict.reasons));
            // After ShowPage, which shows Retry with the rest of the page; this hides it again
            // when it is not needed.
            ShowRecord();
            break;
        }
    }
}

void CCheckWnd::ShowPointPage(bool newPoint) {
    // To be called only at a point: the value is read without a test.
    const check::PointStep point = *m_session->CurrentPoint();
    // Against a block there is nothing to type, so newPoint plays no part. An empty m_blockStatus
    // makes BlockText say that the set point is still being sent.
    if (m_bBlockCheck) {
        const double settleS = m_session->Results().plan.stability.settleS;
        ShowPage(Page::BlockPoint);
        SetText(IDC_CHECK_INSTRUCTION, BlockPointInstruction(point, settleS));
        SetText(IDC_CHECK_BLOCK, BlockText(point.point.nominalC, m_blockStatus, settleS));
        ShowProgress();
        return;
    }
    ShowPage(Page::Point);
    SetText(IDC_CHECK_INSTRUCTION, PointInstruction(point));
    if (newPoint) {
        // The set point is the reference until the technician types what the standard shows.
        SetText(IDC_CHECK_REFERENCE, FormatNumber(point.point.nominalC, check::DECIMALS_C));
        GetDlgItem(IDC_CHECK_REFERENCE)->SetFocus();
    }
    GetDlgItem(IDC_CHECK_BACK)->EnableWindow(point.index > 0 ? TRUE : FALSE);
    ShowProgress();
}

void CCheckWnd::ShowProgress() {
    // OnReadings calls this at whatever step the session is, so a step without a point is passed
    // over here.
    if (!IsOpen() || m_bEnding || !m_session.has_value() || !m_session->CurrentPoint()) {
        return;
    }
    const check::StabilityStatus status = m_session->Stability();
    // Held within 0 and 1 before scaling, so the bar stays in its range: 0.4 gives position 400.
    m_progress.SetPos(static_cast<int>(std::lround(std::clamp(status.progress, 0.0, 1.0) * 1000.0)));
    SetText(IDC_CHECK_SETTLE_TEXT, SettleText(status, m_session->Results().plan.stability.settleS));
    // No PV counts for this point yet, so the last point's value is taken off the window.
    if (status.count == 0) {
        SetText(IDC_CHECK_PV, L"\u2014");
    }
}

void CCheckWnd::ShowTable() {
    if (!IsOpen() || m_bEnding) {
        return;
    }
    // The table is built from the session's results each time, so it also follows a point taken
    // back or a job not yet begun, which has no rows.
    const std::vector<CheckTableRow> rows =
        m_session.has_value() ? CheckTableRows(m_session->Results()) : std::vector<CheckTableRow>{};
    // Rows that did not change keep their place (no flicker); the rest are written anew.
    if (m_table.GetItemCount() > static_cast<int>(rows.size())) {
        // With fewer rows than before, as after Back, all are removed and the loop below writes
        // them again.
        m_table.DeleteAllItems();
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        // InsertItem makes the row with its first cell. The inner loop fills the others, since an
        // empty cell differs from its text.
        if (row >= m_table.GetItemCount()) {
            m_table.InsertItem(row, rows[r][0].c_str());
        }
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (m_table.GetItemText(row, static_cast<int>(c)) != rows[r][c].c_str()) {
                m_table.SetItemText(row, static_cast<int>(c), rows[r][c].c_str());
            }
        }
    }
    // Keeps the newest row in sight as the table grows.
    if (!rows.empty()) {
        m_table.EnsureVisible(static_cast<int>(rows.size()) - 1, FALSE);
    }
}

void CCheckWnd::ShowRecord() {
    if (!IsOpen() || m_bEnding || m_page != Page::Result) {
        return;
    }
    // Joinable means the thread has not been joined yet. m_record is then not read below, and
    // Open, Retry and New stay out of reach.
    const bool making = m_recorder.joinable();
    std::wstring text;
    if (making) {
        text = L"Making the certificate and the record...";
    } else {
        // The certificate and the stored record can fail apart from each other, so each has its
        // own part of the text, with a path or an error.
        text = m_record.certificatePath.empty() ? WideFromUtf8(m_record.certificateError)
                                                : L"Certificate: " + Shown(m_record.certificatePath);
        if (!m_record.missingCharacters.empty()) {
            text += L" " + WideFromUtf8(m_record.missingCharacters);
        }
        text += L"\n";
        text += m_record.recorded ? L"Recorded in " + Shown(m_record.storePath)
                                  : L"Not recorded: " + WideFromUtf8(m_record.storeError);
        if (!m_record.jsonPath.empty()) {
            text += L" The job is kept in " + Shown(m_record.jsonPath) + L" until it is recorded.";
        }
    }
    // The block may be left before or after the record is made. OnBlock calls this method again
    // when its outcome arrives, so the line appears either way.
    if (!m_blockOutcome.empty()) {
        text += L"\n" + m_blockOutcome;
    }
    SetText(IDC_CHECK_RECORD_TEXT, text);
    GetDlgItem(IDC_CHECK_OPEN)->EnableWindow(!making && !m_record.certificatePath.empty() ? TRUE : FALSE);
    GetDlgItem(IDC_CHECK_RETRY)->ShowWindow(!making && !m_record.Complete() ? SW_SHOW : SW_HIDE);
    // Undoes the disabling in OnBnClickedRetry, for when another try fails too.
    GetDlgItem(IDC_CHECK_RETRY)->EnableWindow(TRUE);
    GetDlgItem(IDC_CHECK_NEW)->EnableWindow(making ? FALSE : TRUE);
}

// Text that is already there is not written again: that would flicker, and in an edit field it
// would move the caret. An id without a control is ignored.
void CCheckWnd::SetText(int id, const std::wstring& text) {
    CWnd* control = GetDlgItem(id);
    if (control == nullptr) {
        return;
    }
    CString now;
    control->GetWindowText(now);
    if (now.str() != text) {
        control->SetWindowText(text.c_str());
    }
}

// Unlike SetText, it needs a control with this id to exist.
std::wstring CCheckWnd::Text(int id) const {
    CString text;
    GetDlgItem(id)->GetWindowText(text);
    return text.str();
}

bool CCheckWnd::Checked(int id) const {
    return GetDlgItem(id)->SendMessage(BM_GETCHECK) == BST_CHECKED;
}

// BM_SETCHECK does not clear the other radio buttons of a group, so callers set each button of a
// pair.
void CCheckWnd::SetChecked(int id, bool checked) {
    GetDlgItem(id)->SendMessage(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

// The box runs its own message loop, so the check can move on behind it. Callers should test the
// step again before they act on it afterwards. The trace is written first, so its time is that of
// the refusal.
void CCheckWnd::Warn(const std::wstring& text) {
    diag::Trace("check", "refused: {}", diag::Utf8(text));
    MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
}

// A steady clock, so that setting the system time does not stretch or cut the quiet wait. Only
// differences between its values mean anything, and it must not be mixed with the readings' clock.
std::int64_t CCheckWnd::SteadyMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- The dry block ----

void CCheckWnd::OnBnClickedReference() {
    ShowReferenceChoice();
}

// Decides by the block's button alone, so it serves a click on either button as well as a new
// window.
void CCheckWnd::ShowReferenceChoice() {
    const BOOL block = Checked(IDC_CHECK_REF_BLOCK) ? TRUE : FALSE;
    for (const int id : kBlockChoiceIds) {
        GetDlgItem(id)->EnableWindow(block);
    }
}

// The ports are looked up each time the list drops down, so one plugged in while the window is
// open is found.
void CCheckWnd::OnCbnDropdownBlockPort() {
    CWnd* list = GetDlgItem(IDC_CHECK_BLOCK_PORT);
    const int selected = static_cast<int>(list->SendMessage(CB_GETCURSEL, 0, 0));
    // The choice is remembered as a port number, because its place can shift: with COM5 second
    // after COM3, a new COM4 makes it third. 0 stands for no choice and matches no port.
    const int was = selected >= 0 && static_cast<std::size_t>(selected) < m_blockPorts.size()
                        ? m_blockPorts[static_cast<std::size_t>(selected)]
                        : 0;
    list->SendMessage(CB_RESETCONTENT, 0, 0);
    m_blockPorts.clear();
    // The transmitter's own port is not offered: the block needs one of its own.
    const int transmitter = m_owner.PortOpen() ? static_cast<int>(m_owner.m_Comm.m_nPortNumber) : 0;
    for (const int n : ProbeComPorts()) {
        if (n == transmitter) {
            continue;
        }
        const std::wstring name = L"COM" + std::to_wstring(n);
        list->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
        if (n == was) {
            // The size before push_back is the index of the entry just added. A port that has gone
            // is not selected again, and the list is left without a choice.
            list->SendMessage(CB_SETCURSEL, m_blockPorts.size(), 0);
        }
        m_blockPorts.push_back(n);
    }
}

// Checks the block's controls one after the other. Each refusal shows its own message and returns
// nothing, so the caller just stops.
std::optional<CCheckWnd::BlockChoice> CCheckWnd::ReadBlockChoice() {
    BlockChoice choice;
    const auto port = static_cast<int>(GetDlgItem(IDC_CHECK_BLOCK_PORT)->SendMessage(CB_GETCURSEL, 0, 0));
    // With nothing selected, CB_GETCURSEL gives CB_ERR, which is -1.
    if (port < 0 || static_cast<std::size_t>(port) >= m_blockPorts.size()) {
        Warn(L"Choose the dry block's port: drop the port list down and choose the port it is connected to.");
        return std::nullopt;
    }
    choice.port = m_blockPorts[static_cast<std::size_t>(port)];
    // Tested again, though the list leaves this port out: the transmitter's port may have been
    // opened after the list was filled.
    if (m_owner.PortOpen() && static_cast<DWORD>(choice.port) == m_owner.m_Comm.m_nPortNumber) {
        Warn(L"COM" + std::to_wstring(choice.port) +
             L" is the transmitter's port: the dry block needs a port of its own.");
        return std::nullopt;
    }
    const auto profile = static_cast<int>(GetDlgItem(IDC_CHECK_BLOCK_PROFILE)->SendMessage(CB_GETCURSEL, 0, 0));
    if (profile < 0 || static_cast<std::size_t>(profile) >= m_profiles.size()) {
        Warn(L"Choose the dry block's profile: how it is spoken to.");
        return std::nullopt;
    }
    choice.profile = &m_profiles[static_cast<std::size_t>(profile)];
    m_blockProfileChosen = WideFromUtf8(choice.profile->name);
    const std::wstring safe = Text(IDC_CHECK_BLOCK_SAFE);
    // Blanks count as empty, and safeSetpointC then stays unset.
    if (safe.find_first_not_of(L" \t") != std::wstring::npos) {
        const std::optional<double> setpoint = ParseTypedNumber(safe);
        // The limits themselves are allowed: with a range of, say, -25 to 150, 150 is taken and
        // 150.01 refused.
        if (!setpoint || *setpoint < choice.profile->minSetpointC || *setpoint > choice.profile->maxSetpointC) {
            Warn(L"The set point at the end must be a number of \u00B0C from " +
                 FormatNumber(choice.profile->minSetpointC, check::DECIMALS_C) + L" to " +
                 FormatNumber(choice.profile->maxSetpointC, check::DECIMALS_C) + L" (the profile's limits), with '.' " +
                 L"as the decimal point; or empty, to leave the block at its last set point.");
            return std::nullopt;
        }
        choice.safeSetpointC = setpoint;
    }
    return choice;
}

// Opens the port and makes the worker. The members change only after the port has opened, so a
// failure leaves them as they were. The last worker must be gone by then, since it may hold the
// same port.
bool CCheckWnd::OpenBlock(const BlockChoice& choice) {
    const std::string port = "COM" + std::to_string(choice.port);
    std::unique_ptr<reference::Instrument> instrument;
    try {
        // Opening the port configures it and sends nothing: the block is first spoken to once the plan
        // has been confirmed, from its worker.
        instrument = reference::OpenScpiInstrument(port, *choice.profile);
    } catch (const std::exception& e) {
        Warn(L"The dry block's port " + WideFromUtf8(port) + L" cannot be opened: " + WideFromUtf8(e.what()));
        return false;
    }
    diag::Trace("check", "dry block on {}, profile {}", port, choice.profile->name);
    // The worker owns the instrument from here on, and is given this window's handle for its
    // messages.
    m_block = std::make_unique<BlockWorker>(std::move(instrument), port, m_hWnd);
    m_blockProfile = choice.profile->name;
    m_blockSafe = choice.safeSetpointC;
    m_pointWait.reset();
    m_blockStatus.reset();
    // No set point is out yet, so the first point differs from this key and DriveBlock sends it.
    m_blockPointKey = -1;
    m_blockOutcome.clear();
    return true;
}

// Keeps the block in step with the session after each run of actions. It returns true only when it
// has answered the correction step itself, and false when the caller should show the step. While
// actions wait or are queued it does nothing, because the step is then not yet reached.
bool CCheckWnd::DriveBlock() {
    if (m_block == nullptr || !Running() || m_waiting != Waiting::Nothing || !m_actions.empty()) {
        return false;
    }
    const check::Step step = m_session->CurrentStep();
    if (const auto point = m_session->CurrentPoint()) {
        // Made as in ShowStep. As-found and as-left points of the same index differ by their step,
        // so the block is sent out again for the second round.
        const long key = static_cast<long>(step) * 100000L + point->index;
        // This is reached many times at one point, but the set point goes out once. The old wait
        // and status are dropped first, so that nothing measured at the last point counts for this
        // one.
        if (key != m_blockPointKey) {
            m_blockPointKey = key;
            m_blockSetpoint = point->point.nominalC;
            m_pointWait.reset();
            m_blockStatus.reset();
            m_block->Go(m_blockSetpoint);
        }
        return false;
    }
    // The session has left the points. The block is told to hold once, and the key of -1 keeps
    // this from being repeated.
    if (m_blockPointKey != -1) {
        m_block->Hold();
        m_blockPointKey = -1;
        m_pointWait.reset();
        m_blockStatus.reset();
    }
    if (step == check::Step::Correction) {
        // Nobody is asked at a check against a block: the correction goes out when a point failed.
        const std::optional<check::CorrectionProposal>& proposal = m_session->Results().proposal;
        // Any other advice, or no proposal, is answered with a refusal, so the session goes on
        // either way.
        const bool send = proposal && proposal->advice == check::CorrectionAdvice::Proposed;
        diag::Trace("check", "correction {} without asking", send ? "sent" : "not sent");
        Input(send ? m_session->AcceptCorrection() : m_session->DeclineCorrection());
        return true;
    }
    return false;
}

LRESULT CCheckWnd::OnBlock(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // A message can still be queued when the worker has been joined and dropped.
    if (m_block == nullptr) {
        return 0;
    }
    bool left = false;
    for (const BlockEvent& event : m_block->TakeEvents()) {
        switch (event.kind) {
            case BlockEvent::Kind::Identified:
                // Built from what was typed and what the block says of itself, in place of the
                // port and profile that stood for it since Start.
                m_job.standard = check::StandardFromInstrument(m_typedStandard, event.text, m_blockProfile);
                diag::Trace("check", "dry block: {}", check::PrintableIdentification(event.text));
                break;
            case BlockEvent::Kind::SetpointSent:
                // News of a set point the check has already moved on from is ignored. The
                // comparison is exact, so the event must carry the value given to Go unchanged.
                if (Running() && m_blockPointKey != -1 && event.setpointC == m_blockSetpoint) {
                    const check::StabilitySettings& stability = m_session->Results().plan.stability;
                    // The wait for this point begins when its set point went out, not when the
                    // step began. Its time limit depends on the way from the old temperature to
                    // the new, so each point has its own.
                    m_pointWait.emplace(stability, event.setpointC, m_owner.m_Readings.NowMs(),
                                        check::PointTimeLimitMs(stability, event.fromC, event.setpointC));
                    WatchBlockPoint();
                }
                break;
            case BlockEvent::Kind::Reading:
                // Until the set point is out there is no wait, and the block's readings do not
                // count for the point.
                if (m_pointWait && Running()) {
                    // On the PV's clock, at the moment the block answered rather than when the post came.
                    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - event.at);
                    // If the clock stands at 12000 ms and the block answered 40 ms ago, the
                    // reading is entered at 11960 ms and lines up with the PVs of that moment.
                    if (m_pointWait->AddBlock(m_owner.m_Readings.NowMs() - age.count(), event.temperatureC,
                                              event.stable) != check::StabilityInput::Taken) {
                        Fail("The dry block on " + m_block->PortName() + " gave a temperature that is no reading.");
                        break;
                    }
                    WatchBlockPoint();
                }
                break;
            case BlockEvent::Kind::Failed:
                Fail(event.text);
                break;
            case BlockEvent::Kind::Left:
                left = true;
                // The order picks the sentence: a set point that was sent, then an error, then a
                // block never spoken to, and last one left as it was because no set point was
                // asked for.
                if (event.sent) {
                    m_blockOutcome = L"The dry block was set to its safe set point, " +
                                     WideFromUtf8(check::FormatFixed(event.setpointC, check::DECIMALS_C)) +
                                     L" \u00B0C.";
                } else if (!event.text.empty()) {
                    m_blockOutcome = L"The dry block could not be set to its safe set point, " +
                                     WideFromUtf8(check::FormatFixed(event.setpointC, check::DECIMALS_C)) +
                                     L" \u00B0C: " + WideFromUtf8(event.text);
                } else if (!event.spoken) {
                    m_blockOutcome = L"The dry block was not used: it is as it was.";
                } else {
                    m_blockOutcome = L"The dry block stays at its last set point.";
                }
                break;
        }
        if (m_block == nullptr) {
            break;
        }
    }
    // Done after the loop, so the worker is not destroyed while its events are still being worked
    // through. ShowRecord then adds the outcome to the result page.
    if (left) {
        // Its last event: the worker has ended, and is joined at once.
        WaitForBlock();
        ShowRecord();
    }
    return 0;
}

// Takes the reading once the block and the PV are both ready. It is called after PVs, block
// readings and a sent set point, so whichever comes last completes the point.
void CCheckWnd::WatchBlockPoint() {
    if (!m_pointWait || !Running() || !m_session->CurrentPoint()) {
        return;
    }
    const check::PointStep point = *m_session->CurrentPoint();
    const std::int64_t now = m_owner.m_Readings.NowMs();
    // Joins the block's side, kept in m_pointWait, with the session's view of the PV, both judged
    // at the same moment.
    m_blockStatus = m_pointWait->Status(now, m_session->Stability());
    const check::StabilitySettings& stability = m_session->Results().plan.stability;
    SetText(IDC_CHECK_BLOCK, BlockText(point.point.nominalC, m_blockStatus, stability.settleS));
    if (m_blockStatus->state == check::PointWaitState::TimedOut) {
        Fail("At " + Utf8FromWide(StepHeading(*m_session)) + " (" + check::FormatFixed(point.point.nominalC, 2) +
             " °C): " + m_blockStatus->reason);
        return;
    }
    if (m_blockStatus->state != check::PointWaitState::Ready) {
        return;
    }
    (void)m_session->SetReference(m_blockStatus->referenceC);
    // Given the same time as the status above, so the session judges the PV at the moment it was
    // found ready.
    const check::InputResult taken = m_session->TakeReading(now);
    // Handled here and not through Input, which would put up a box in a check that runs alone.
    // m_pointWait is kept, so the next reading tries again.
    if (!taken) {
        diag::Trace("check", "reading not taken: {}", taken.reason);  // a stale PV: its wait starts again
        return;
    }
    diag::Trace("check", "reading taken with the block at {} ({} readings)",
                check::FormatFixed(m_blockStatus->referenceC, 2), m_blockStatus->referenceCount);
    // Dropped before Input, which may go straight on to the next point and set these members for
    // it. Cleared afterwards, they would take that point's state away.
    m_pointWait.reset();
    m_blockStatus.reset();
    Input(taken);
}

// Only asks the worker to hold and then to leave, with the set point for the end if one was given.
// The worker stays until its Left event reaches OnBlock or WaitForBlock is called.
void CCheckWnd::LeaveBlock() {
    m_pointWait.reset();
    m_blockStatus.reset();
    m_blockPointKey = -1;
    if (m_block != nullptr) {
        m_block->Hold();
        m_block->Leave(m_blockSafe);
    }
}

// Destroying the worker ends and joins its thread; without a block this does nothing. Messages it
// posted may still arrive, and OnBlock drops them because m_block is empty.
void CCheckWnd::WaitForBlock() {
    // The worker never waits for this window, so it ends on its own: at most a reply's time-out.
    m_block.reset();
}
