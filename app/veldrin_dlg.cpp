#include "app/veldrin_dlg.h"

#include <string>

#include "app/about_dlg.h"
#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/records_wnd.h"
#include "app/trend_wnd.h"
#include "diag/trace.h"
#include "serial/com_port.h"
#include "transmitter/tables.h"

CVELDRINDlg::CVELDRINDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {
    m_hIcon = AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
    m_Comm.m_dwOptions |= PORT_RX_BUFFER;
}

void CVELDRINDlg::DoDataExchange(CDataExchange* pDX) {
    std::lock_guard lock(m_fieldsMutex);
    DDX_Control(pDX, IDC_SENSOR, m_cbSensor);
    DDX_Text(pDX, IDC_SPAN, m_strSpan);
    DDX_Text(pDX, IDC_ZERO, m_strZero);
    DDX_Text(pDX, IDC_OTHER, m_strOther);
    DDX_Radio(pDX, IDC_TEST_3_9MA, m_nTestCurrent);
    DDX_Control(pDX, IDC_PV, m_editPV);
    DDX_Control(pDX, IDC_CORRECTION, m_editCorrection);
    DDX_Radio(pDX, IDC_ALARM_3_9MA, m_nAlarmCurrent);
}

// clang-format off
BEGIN_MESSAGE_MAP(CVELDRINDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_OPEN, &CVELDRINDlg::OnBnClickedOpen)
    ON_CBN_DROPDOWN(IDC_PORT, &CVELDRINDlg::OnCbnDropdownPort)
    ON_MESSAGE(WM_PORT_RECEIVE, &CVELDRINDlg::OnPortReceive)
    ON_MESSAGE(WM_REFRESH_FIELDS, &CVELDRINDlg::OnRefreshFields)
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_CLEAR, &CVELDRINDlg::OnBnClickedClear)
    ON_BN_CLICKED(IDC_UPLOAD, &CVELDRINDlg::OnBnClickedUpload)
    ON_BN_CLICKED(IDC_DOWNLOAD, &CVELDRINDlg::OnBnClickedDownload)
    ON_BN_CLICKED(IDC_TEST, &CVELDRINDlg::OnBnClickedTest)
    ON_BN_CLICKED(IDC_EXIT, &CVELDRINDlg::OnBnClickedExit)
    ON_BN_CLICKED(IDC_START, &CVELDRINDlg::OnBnClickedStart)
    ON_BN_CLICKED(IDC_STOP, &CVELDRINDlg::OnBnClickedStop)
    ON_EN_SETFOCUS(IDC_OTHER, &CVELDRINDlg::OnEnSetfocusOther)
    ON_BN_CLICKED(IDC_MODIFY, &CVELDRINDlg::OnBnClickedModify)
    ON_BN_CLICKED(IDC_GET_ALARM, &CVELDRINDlg::OnBnClickedGetAlarmCur)
    ON_BN_CLICKED(IDC_SET_ALARM, &CVELDRINDlg::OnBnClickedSetAlarmCur)
    // Every way the dialog ends passes here: the parser is stopped and joined before the members go.
    ON_WM_DESTROY()
END_MESSAGE_MAP()
// clang-format on

BOOL CVELDRINDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    // The PV trend, the check, the records, the configuration-file items (the format veldrin-cli reads and writes)
    // and the About item join the system menu; About stays the last item.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE); pSysMenu != nullptr) {
        CString strTrendMenu;
        strTrendMenu.LoadString(IDS_TREND);
        CString strCheckMenu;
        strCheckMenu.LoadString(IDS_CHECK);
        CString strRecordsMenu;
        strRecordsMenu.LoadString(IDS_RECORDS);
        if (!strTrendMenu.IsEmpty() || !strCheckMenu.IsEmpty() || !strRecordsMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
        }
        if (!strTrendMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_STRING, IDM_TREND, strTrendMenu);
        }
        if (!strCheckMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_STRING, IDM_CHECK, strCheckMenu);
        }
        if (!strRecordsMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_STRING, IDM_RECORDS, strRecordsMenu);
        }
        pSysMenu->AppendMenu(MF_SEPARATOR);
        pSysMenu->AppendMenu(MF_STRING, IDM_SAVE_CONFIG, L"Save configuration...");
        pSysMenu->AppendMenu(MF_STRING, IDM_LOAD_CONFIG, L"Load configuration...");
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_RxWrite = 0;
    m_RxRead = 0;

    // The item's index is the transmitter's sensor code; nothing is selected until a reply says so.
    for (std::size_t i = 0; i < SENSOR_NAMES.size(); ++i) {
        const std::wstring name(SENSOR_NAMES[i].begin(), SENSOR_NAMES[i].end());
        m_cbSensor.SendMessage(CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(name.c_str()));
    }

    m_Font.CreatePointFont(240, L"微软雅黑");
    m_editPV.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), TRUE);
    m_editCorrection.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), TRUE);

    m_Comm.SetMsgWindow(m_hWnd);
    m_bRunning = true;
    m_hParserThread = CreateThread(nullptr, 0, &CVELDRINDlg::ParserThreadProc, this, 0, nullptr);
    if (!m_recordAtStart.empty()) {
        StartRecording(m_recordAtStart, nullptr);
    }
    return TRUE;
}

void CVELDRINDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_TREND) {
        OpenTrend();
    } else if ((nID & 0xFFF0) == IDM_CHECK) {
        OpenCheck();
    } else if ((nID & 0xFFF0) == IDM_RECORDS) {
        OpenRecords();
    } else if ((nID & 0xFFF0) == IDM_CHECK_RECORDED) {
        ShowCheckRecorded(lParam);
    } else if ((nID & 0xFFF0) == IDM_RECORD_FAILED) {
        ShowRecordingFailures();
    } else if ((nID & 0xFFF0) == IDM_SAVE_CONFIG) {
        OnSaveConfiguration();
    } else if ((nID & 0xFFF0) == IDM_LOAD_CONFIG) {
        OnLoadConfiguration();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CVELDRINDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        dc.DrawIcon(CenteredIconOffset(rect.Width(), cxIcon), CenteredIconOffset(rect.Height(), cyIcon), m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

// The icon shown while the minimised window is dragged.
HCURSOR CVELDRINDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

LRESULT CVELDRINDlg::OnRefreshFields(WPARAM wParam, LPARAM /*lParam*/) {
    UpdateData(wParam != 0 ? TRUE : FALSE);
    return 0;
}

void CVELDRINDlg::OnClose() {
    m_bRunning = false;
    CDialogEx::OnClose();
}

void CVELDRINDlg::OnDestroy() {
    // Only the close box clears m_bRunning; Enter and Escape end the dialog with it still set.
    diag::Trace("dialog", "ends ({})", m_bRunning.load() ? "Enter or Escape" : "close box");
    StopParser();
    // The parser no longer writes. A running check is cancelled (its forced current released, the
    // job recorded); then the exit frame of a Test still on is the port's last.
    EndCheck();
    EndLoopTest();
    EndTrend();
    EndRecords();
    CDialogEx::OnDestroy();
}
