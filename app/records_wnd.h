// The records window: a modeless window beside the main dialog with the register's instruments, each
// with its last check, verdict and due date (overdue ones marked OVERDUE), a filter by tag or text,
// the history of a chosen tag (its jobs newest first, one row a certificate revision) and "Open
// certificate" for any revision, whose PDF is checked against its SHA-256 as it is read.
//
// It reads where the user's settings say (the local file or the plant's server) on a reader thread
// of its own (app/records_wnd_reader.h): the window thread only asks and shows the answers, so a slow
// or unreachable server leaves it usable. A server that wants a password gets it from a password
// box; the password is kept in memory for the program's run, never written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/records_wnd_reader.h"
#include "platform/ui/afxwin.h"
#include "res/resource.h"

class CVELDRINDlg;

class CRecordsWnd : public CDialogEx {
public:
    explicit CRecordsWnd(CVELDRINDlg& owner);
    ~CRecordsWnd() override;
    enum { IDD = IDD_RECORDS };

    // Creates the window, or brings it to the front when it is open already.
    void Open();
    // Ends the window, if open.
    void Close();
    bool IsOpen() const { return m_hWnd != nullptr; }

protected:
    BOOL OnInitDialog() override;
    // Enter shows the list for the filter; Escape and the close box end the window.
    void OnOK() override;
    void OnCancel() override;

    void OnDestroy();
    LRESULT OnAnswer(WPARAM wParam, LPARAM lParam);
    void OnBnClickedShow();
    void OnBnClickedHistory();
    void OnBnClickedOpen();
    void OnBnClickedClose();

    DECLARE_MESSAGE_MAP()

private:
    struct HistoryRow {
        std::string revisionUuid;
        std::string fileName;  // of its temporary copy for the viewer
    };

    void Ask(RecordsRequest request);
    void ShowStatuses(const std::vector<records::InstrumentStatus>& statuses);
    void ShowHistory(const std::string& tag, const std::vector<records::JobRecord>& history);
    void OpenFile(const std::filesystem::path& path);
    // Asks for the server's password and asks the question again with it; false when cancelled.
    bool AskPassword(const std::string& why);
    void SetStatus(const std::wstring& text);
    void Warn(const std::wstring& text);

    CVELDRINDlg& m_owner;
    CListCtrl m_list;
    CListCtrl m_history;
    std::unique_ptr<RecordsReader> m_reader;
    RecordsSource m_source;
    // Given in the password box: kept for the program's run, never written anywhere.
    std::string m_password;
    // The questions asked and not answered yet, by kind: a refused password asks them again.
    std::vector<RecordsRequest> m_pending;
    std::vector<std::string> m_tags;  // the list's rows' tags
    std::vector<HistoryRow> m_historyRows;
    std::string m_historyTag;
    bool m_bAskingPassword = false;
};
