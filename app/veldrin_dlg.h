// The main window: five steps of a transmitter set-up in one modal dialog.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ui/afxwin.h"
#include "res/resource.h"

// Where a centred icon starts in a client extent, truncating toward zero as the integer division
// does: (extent - icon + 1) / 2.
constexpr int CenteredIconOffset(int clientExtent, int iconExtent) { return (clientExtent - iconExtent + 1) / 2; }

class CVELDRINDlg : public CDialogEx {
public:
    explicit CVELDRINDlg(CWnd* pParent = nullptr);
    enum { IDD = IDD_VELDRIN_DIALOG };

    // Members in their final order. The serial port, the port table, the receive ring and its
    // indexes and flag come with the port and receive code and take the places marked below.
    HICON m_hIcon;
    // m_PortNumbers: COM numbers behind the port list's items
    // m_Comm: the serial port object
    // m_RxWrite, m_RxRead: indexes of the receive ring
    CComboBox m_cbSensor;
    CFont m_Font;                            // the large font of the two temperature edits
    std::atomic<bool> m_bRunning{false};     // the reply parser runs while set
    // m_bDataReady: new bytes wait in the receive ring
    std::atomic<std::uint8_t> m_nPending{0};  // code of the awaited reply, 0 for none
    // m_RxRing: the receive ring
    CString m_strSpan;
    CString m_strZero;
    std::atomic<BOOL> m_bMonitoring{FALSE};  // real-time monitoring is on
    CString m_strOther;
    int m_nTestCurrent = 0;  // checked loop-test radio, -1 for none (the Other value)
    CEdit m_editPV;
    CEdit m_editCorrection;
    int m_nAlarmCurrent = 0;  // checked alarm-current radio

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    LRESULT OnRefreshFields(WPARAM wParam, LPARAM lParam);
    void OnClose();

    DECLARE_MESSAGE_MAP()
};
