/*
 * Shows instruments, their history and their certificates, with the reading left to a
 * RecordsReader. Each button builds a request and passes it through Ask, which notes it in
 * m_pending and hands it to the reader. The reader posts WM_RECORDS_ANSWER, and OnAnswer takes the
 * waiting answers and fills a list, opens a file or asks for a password and repeats the question.
 * The rows of the two lists run parallel to m_tags and m_historyRows, so a selected row is also
 * the index of its data. The reader lives from OnInitDialog to OnDestroy, while the password
 * outlives the window.
 */
#include "app/records_wnd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "app/check_text.h"
#include "app/messages.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "diag/trace.h"
#include "platform/ui/data_exchange.h"
#include "records/times.h"

namespace {

constexpr wchar_t kCaption[] = L"Records";

// The columns in dialog units: they scale with the window's font and monitor.
constexpr std::array<const wchar_t*, 7> kListHeadings = {L"Tag",     L"Description", L"Location", L"Last check",
                                                         L"Verdict", L"Due",         L"Status"};
// In dialog units, one for each heading at the same position; the rows' cells follow this order
// too.
constexpr std::array<int, 7> kListWidths = {56, 100, 80, 48, 80, 48, 44};
constexpr std::array<const wchar_t*, 7> kHistoryHeadings = {L"Certificate", L"Revision", L"Started", L"Verdict",
                                                            L"Technician",  L"Issued",   L"Reason"};
constexpr std::array<int, 7> kHistoryWidths = {104, 44, 66, 80, 60, 66, 60};

// The password box: why it is asked, and the password, which never leaves memory.
class CPasswordDlg : public CDialogEx {
public:
    CPasswordDlg(CWnd* parent, std::wstring prompt)
        : CDialogEx(IDD_RECORDS_PASSWORD, parent), m_prompt(std::move(prompt)) {}
    CString m_strPassword;

protected:
    BOOL OnInitDialog() override {
        CDialogEx::OnInitDialog();
        GetDlgItem(IDC_PASSWORD_PROMPT)->SetWindowText(m_prompt.c_str());
        GetDlgItem(IDC_PASSWORD)->SetFocus();
        // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
        // first control.
        return FALSE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PASSWORD, m_strPassword); }

private:
    std::wstring m_prompt;
};

// Keeps the date part: "2026-12-17T10:42:05" gives "2026-12-17". A shorter or empty text comes
// back as it is.
std::wstring Date(const std::string& isoTime) {
    return WideFromUtf8(isoTime.substr(0, 10));
}

// "2026-12-17 10:42"
std::wstring DateTime(const std::string& isoTime) {
    // Without this check substr(11, 5) would throw on a text shorter than eleven characters. The
    // character at position 10, between date and time, is replaced by a space.
    if (isoTime.size() < 16) {
        return WideFromUtf8(isoTime);
    }
    return WideFromUtf8(isoTime.substr(0, 10) + " " + isoTime.substr(11, 5));
}

std::wstring VerdictOf(const check::Verdict verdict) {
    return WideFromUtf8(std::string(check::VerdictText(verdict)));
}

// The widths must be at least as many as the headings, as both are read with one index.
void AddColumns(CListCtrl& list, const CDialogEx& dialog, std::span<const wchar_t* const> headings,
                std::span<const int> widths) {
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (std::size_t i = 0; i < headings.size(); ++i) {
        // MapDialogRect converts the rectangle in place from dialog units to pixels. With left at
        // 0, right is the column's width.
        RECT width{0, 0, widths[i], 0};
        dialog.MapDialogRect(&width);
        list.InsertColumn(static_cast<int>(i), headings[i], LVCFMT_LEFT, width.right);
    }
}

// Needs at least one cell: the first creates the item and the others are set as its subitems.
// Callers pass the current number of rows, so the new row lands at the end and keeps its index.
void FillRow(CListCtrl& list, int row, std::span<const std::wstring> cells) {
    list.InsertItem(row, cells[0].c_str());
    for (std::size_t c = 1; c < cells.size(); ++c) {
        list.SetItemText(row, static_cast<int>(c), cells[c].c_str());
    }
}

void ChooseRow(CListCtrl& list, int row) {
    // In an empty list row 0 does not exist, and nothing is selected.
    if (row < list.GetItemCount()) {
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.EnsureVisible(row, FALSE);
    }
}

}  // namespace

CRecordsWnd::CRecordsWnd(CVELDRINDlg& owner) : CDialogEx(IDD), m_owner(owner) {}

// The window must end while the members still live, since OnDestroy uses the reader and both
// lists.
CRecordsWnd::~CRecordsWnd() {
    Close();
}

// clang-format off
BEGIN_MESSAGE_MAP(CRecordsWnd, CDialogEx)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_RECORDS_ANSWER, &CRecordsWnd::OnAnswer)
    ON_BN_CLICKED(IDC_RECORDS_SHOW, &CRecordsWnd::OnBnClickedShow)
    ON_BN_CLICKED(IDC_RECORDS_SHOW_HISTORY, &CRecordsWnd::OnBnClickedHistory)
    ON_BN_CLICKED(IDC_RECORDS_OPEN, &CRecordsWnd::OnBnClickedOpen)
    ON_BN_CLICKED(IDC_RECORDS_CLOSE, &CRecordsWnd::OnBnClickedClose)
END_MESSAGE_MAP()
// clang-format on

void CRecordsWnd::Open() {
    // A window that is already open is not created again, so its lists and filter stay as they
    // were.
    if (m_hWnd == nullptr && Create(IDD, &m_owner) == FALSE) {
        return;
    }
    ShowWindow(SW_SHOW);
}

void CRecordsWnd::Close() {
    if (m_hWnd != nullptr) {
        DestroyWindow();
    }
}

// Runs at each creation of the window, and the same object can be opened again after a close. The
// lists are attached before their columns are added, and what the last window left in the row data
// and the pending questions is cleared. m_password is kept, so the new reader starts with the one
// given earlier.
BOOL CRecordsWnd::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_list.SubclassDlgItem(IDC_RECORDS_LIST, this);
    m_history.SubclassDlgItem(IDC_RECORDS_HISTORY, this);
    AddColumns(m_list, *this, kListHeadings, kListWidths);
    AddColumns(m_history, *this, kHistoryHeadings, kHistoryWidths);
    m_tags.clear();
    m_historyRows.clear();
    m_historyTag.clear();
    m_pending.clear();
    try {
        m_source = ChosenRecordsSource();
    } catch (const std::exception& e) {
        SetStatus(L"Where the records are is not known: " + WideFromUtf8(e.what()) + L".");
        // The window stays open without a reader, and Ask then drops what it is given.
        return TRUE;
    }
    GetDlgItem(IDC_RECORDS_SOURCE)->SetWindowText(WideFromUtf8(DescribeSource(m_source)).c_str());
    // The reader tells the window by a post: it never waits for the window thread.
    m_reader = std::make_unique<RecordsReader>(m_source, m_password,
                                               [window = m_hWnd] { ::PostMessageW(window, WM_RECORDS_ANSWER, 0, 0); });
    // The first list is asked for at once, with the filter controls as they stand.
    OnBnClickedShow();
    return TRUE;
}

void CRecordsWnd::OnDestroy() {
    // A reader inside a call of a slow server is left to end on its own; its answer is dropped.
    m_reader.reset();
    // The list controls end with their parent window. Clearing the handles leaves both objects
    // ready to be attached again at the next opening.
    m_list.m_hWnd = nullptr;
    m_history.m_hWnd = nullptr;
    CDialogEx::OnDestroy();
}

// The base handler is not called, as Enter would then end the dialog.
void CRecordsWnd::OnOK() {
    OnBnClickedShow();
}

void CRecordsWnd::OnCancel() {
    // A modeless dialog must be destroyed; the base handler's EndDialog would only hide it.
    DestroyWindow();
}

void CRecordsWnd::OnBnClickedClose() {
    DestroyWindow();
}

// Keeps at most one pending request of a kind: a newer one replaces the older in m_pending. The
// copy is stored before the request is moved to the reader, because OnAnswer needs it to repeat
// the question after a password.
void CRecordsWnd::Ask(RecordsRequest request) {
    if (m_reader == nullptr) {
        return;
    }
    std::erase_if(m_pending, [&](const RecordsRequest& r) { return r.ask == request.ask; });
    m_pending.push_back(request);
    m_reader->Ask(std::move(request));
}

void CRecordsWnd::OnBnClickedShow() {
    CString filter;
    GetDlgItem(IDC_RECORDS_FILTER)->GetWindowText(filter);
    RecordsRequest request;
    request.ask = RecordsAsk::Statuses;
    // The local date is taken anew for each question, so a window left open past midnight asks
    // with the new day.
    request.statuses.today = records::LocalTimeNow().substr(0, 10);
    request.statuses.text = Utf8FromWide(filter.str());
    request.statuses.dueOnly = GetDlgItem(IDC_RECORDS_DUE_ONLY)->SendMessage(BM_GETCHECK) == BST_CHECKED;
    SetStatus(L"Reading the records...");
    Ask(std::move(request));
}

void CRecordsWnd::OnBnClickedHistory() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    // GetNextItem gives -1 when no row is selected. The upper bound guards the index into m_tags.
    if (row < 0 || static_cast<std::size_t>(row) >= m_tags.size()) {
        Warn(L"Choose an instrument in the list first: its history shows below it.");
        return;
    }
    RecordsRequest request;
    request.ask = RecordsAsk::History;
    request.tag = m_tags[static_cast<std::size_t>(row)];
    SetStatus(L"Reading the history of " + WideFromUtf8(request.tag) + L"...");
    Ask(std::move(request));
}

void CRecordsWnd::OnBnClickedOpen() {
    const int row = m_history.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || static_cast<std::size_t>(row) >= m_historyRows.size()) {
        Warn(L"Choose a certificate in the history first.");
        return;
    }
    // The row index leads to the revision's identifier and file name, neither of which is read
    // back from the list's text.
    const HistoryRow& chosen = m_historyRows[static_cast<std::size_t>(row)];
    RecordsRequest request;
    request.ask = RecordsAsk::Certificate;
    request.revisionUuid = chosen.revisionUuid;
    request.fileName = chosen.fileName;
    SetStatus(L"Reading the certificate...");
    Ask(std::move(request));
}

// The message carries no data and serves only as a wake-up. All answers waiting at that moment are
// handled in one pass, so a later message may find none.
LRESULT CRecordsWnd::OnAnswer(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (m_reader == nullptr) {
        return 0;
    }
    for (RecordsAnswer& answer : m_reader->TakeAnswers()) {
        if (!IsOpen() || m_reader == nullptr) {
            break;  // closed while the password box was open
        }
        // Requests and answers are matched by kind, which is enough because m_pending holds no two
        // of the same kind.
        const auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                                          [&](const RecordsRequest& r) { return r.ask == answer.ask; });
        if (answer.needsPassword && pending != m_pending.end()) {
            // The box runs a loop of its own: the question is kept by value, the list may change.
            const RecordsRequest again = *pending;
            if (AskPassword(answer.error)) {
                // Goes straight to the reader, not through Ask: the request is still in m_pending,
                // so a password refused again brings the box back.
                m_reader->Ask(again);
            } else {
                std::erase_if(m_pending, [&](const RecordsRequest& r) { return r.ask == again.ask; });
                // The window may have been closed while the box was up, and SetStatus needs its
                // controls.
                if (IsOpen()) {
                    SetStatus(L"The plant's server was not given its password: nothing was read.");
                }
            }
            continue;
        }
        if (pending != m_pending.end()) {
            m_pending.erase(pending);
        }
        // On an error the lists keep their earlier rows and only the status line changes.
        if (!answer.error.empty()) {
            SetStatus(WideFromUtf8(answer.error));
            continue;
        }
        switch (answer.ask) {
            case RecordsAsk::Statuses:
                ShowStatuses(answer.statuses);
                break;
            case RecordsAsk::History:
                ShowHistory(answer.tag, answer.history);
                break;
            case RecordsAsk::Certificate:
                SetStatus(L"Certificate: " + answer.certificate.wstring());
                OpenFile(answer.certificate);
                break;
        }
    }
    return 0;
}

// Refills the list and m_tags together, which OnBnClickedHistory relies on to turn a row into a
// tag.
void CRecordsWnd::ShowStatuses(const std::vector<records::InstrumentStatus>& statuses) {
    m_list.DeleteAllItems();
    m_tags.clear();
    int overdue = 0;
    for (const records::InstrumentStatus& status : statuses) {
        const records::Instrument& instrument = status.instrument;
        // Overdue is a word in its own column, not a colour: it reads on any screen and to a reader.
        const std::array<std::wstring, 7> cells = {
            WideFromUtf8(instrument.tag),
            WideFromUtf8(instrument.description),
            WideFromUtf8(instrument.location),
            status.lastCheck ? Date(status.lastCheck->startTime) : L"never",
            status.lastCheck ? VerdictOf(status.lastCheck->verdict) : L"",
            status.dueDate.empty() ? L"now" : WideFromUtf8(status.dueDate),
            status.overdue ? L"OVERDUE" : L"",
        };
        // The size before push_back is the new row's index: 0 for the first instrument, 1 for the
        // second.
        FillRow(m_list, static_cast<int>(m_tags.size()), cells);
        m_tags.push_back(instrument.tag);
        overdue += status.overdue ? 1 : 0;
    }
    ChooseRow(m_list, 0);
    SetStatus(statuses.empty()
                  ? L"No instrument of the register matches."
                  : std::to_wstring(statuses.size()) + (statuses.size() == 1 ? L" instrument, " : L" instruments, ") +
                        std::to_wstring(overdue) + L" overdue.");
}

// Gives one row to each revision, so a job with revisions 1 and 2 shows "2 (current)" and then
// "1". Jobs stay in the order they were given.
void CRecordsWnd::ShowHistory(const std::string& tag, const std::vector<records::JobRecord>& history) {
    m_history.DeleteAllItems();
    m_historyRows.clear();
    m_historyTag = tag;
    for (const records::JobRecord& record : history) {
        // The newest revision first: the current certificate heads its job.
        for (auto revision = record.revisions.rbegin(); revision != record.revisions.rend(); ++revision) {
            // The last element of the revisions counts as the current one, so they must come
            // oldest first.
            const bool current = revision == record.revisions.rbegin();
            const std::array<std::wstring, 7> cells = {
                WideFromUtf8(record.job.certificateNumber),
                std::to_wstring(revision->number) + (current ? L" (current)" : L""),
                DateTime(record.job.startTime),
                VerdictOf(record.job.results.verdict.verdict),
                WideFromUtf8(record.job.technician),
                DateTime(revision->issuedAt),
                WideFromUtf8(revision->reason),
            };
            FillRow(m_history, static_cast<int>(m_historyRows.size()), cells);
            // Must be added along with the row. Certificate number "A7" with revision 2 gives the
            // file name "A7-r2.pdf".
            m_historyRows.push_back(
                {revision->uuid, record.job.certificateNumber + "-r" + std::to_string(revision->number) + ".pdf"});
        }
    }
    ChooseRow(m_history, 0);
    GetDlgItem(IDC_RECORDS_HISTORY_LABEL)
        ->SetWindowText((L"History of " + WideFromUtf8(tag) + L", newest first:").c_str());
    // Counts checks, not rows: one check with two revisions fills two rows and reads "1 check of".
    SetStatus(history.empty() ? L"No check of " + WideFromUtf8(tag) + L" is recorded."
                              : std::to_wstring(history.size()) +
                                    (history.size() == 1 ? L" check of " : L" checks of ") + WideFromUtf8(tag) + L".");
}

void CRecordsWnd::OpenFile(const std::filesystem::path& path) {
    const std::wstring file = path.wstring();
    const auto result =
        reinterpret_cast<std::intptr_t>(ShellExecuteW(m_hWnd, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; lower ones are error codes.
    if (result <= 32) {
        Warn(L"The certificate could not be opened: no program that shows PDF files took it. It is " + file + L".");
    }
}

// Passes a newly given password to the reader and leaves it to OnAnswer to repeat the question.
// False means that no new password was set.
bool CRecordsWnd::AskPassword(const std::string& why) {
    // The box's message loop can deliver another answer and so lead back here; a second box is not
    // opened over the first.
    if (m_bAskingPassword) {
        return false;
    }
    m_bAskingPassword = true;
    CPasswordDlg box(this, WideFromUtf8(why) + L"\nIt is kept only until the program ends.");
    const bool given = box.DoModal() == IDOK;
    m_bAskingPassword = false;
    // The window can be closed while the box is up, which also ends the reader, so both are
    // checked again before use.
    if (!given || !IsOpen() || m_reader == nullptr) {
        return false;
    }
    // Kept in the member as well, for the reader of the next opening.
    m_password = Utf8FromWide(box.m_strPassword.str());
    m_reader->SetPassword(m_password);
    return true;
}

// Writes the text to the trace as well as to the status line. The window must exist, since the
// control is looked up in it.
void CRecordsWnd::SetStatus(const std::wstring& text) {
    diag::Trace("records", "{}", diag::Utf8(text));
    GetDlgItem(IDC_RECORDS_STATUS)->SetWindowText(text.c_str());
}

void CRecordsWnd::Warn(const std::wstring& text) {
    MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
}
