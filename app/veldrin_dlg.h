// The main window: five steps of a transmitter set-up in one modal dialog.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/afxwin.h"
#include "res/resource.h"
#include "serial/com_port.h"
#include "transmitter/command_input.h"
#include "transmitter/protocol.h"
#include "transmitter/reply_parser.h"
#include "transmitter/rx_ring.h"
#include "trend/csv_recorder.h"
#include "trend/readings_store.h"

class CCheckWnd;
class CRecordsWnd;
class CTrendWnd;

// Where a centred icon starts in a client extent, truncating toward zero as the integer division
// does: (extent - icon + 1) / 2.
constexpr int CenteredIconOffset(int clientExtent, int iconExtent) {
    return (clientExtent - iconExtent + 1) / 2;
}

// The COM numbers that the port list offers.
inline constexpr int PORT_PROBE_FIRST = 1;
inline constexpr int PORT_PROBE_LAST = 20;

class CVELDRINDlg : public CDialogEx {
public:
    explicit CVELDRINDlg(CWnd* pParent = nullptr);
    enum { IDD = IDD_VELDRIN_DIALOG };

    HICON m_hIcon;
    std::array<BYTE, PORT_PROBE_LAST> m_PortNumbers{};  // COM numbers behind the port list's items
    CComPort m_Comm;
    std::atomic<std::uint16_t> m_RxWrite{0};  // next slot of m_RxRing the receive handler writes
    std::atomic<std::uint16_t> m_RxRead{0};   // next slot of m_RxRing the parser reads
    CComboBox m_cbSensor;
    CFont m_Font;                             // the large font of the two temperature edits
    std::atomic<bool> m_bRunning{false};      // the reply parser runs while set
    std::atomic<bool> m_bDataReady{false};    // new bytes wait in the receive ring
    std::atomic<std::uint8_t> m_nPending{0};  // code of the awaited reply, 0 for none
    RxRingBytes m_RxRing{};
    CString m_strSpan;
    CString m_strZero;
    std::atomic<BOOL> m_bMonitoring{FALSE};  // real-time monitoring is on
    CString m_strOther;
    int m_nTestCurrent = 0;  // checked loop-test radio, -1 for none (the Other value)
    CEdit m_editPV;
    CEdit m_editCorrection;
    int m_nAlarmCurrent = 0;  // checked alarm-current radio

    // The parser thread's body; the dialog is its parameter.
    static DWORD WINAPI ParserThreadProc(LPVOID pParam);

    // Bytes the receive ring had no room for (it keeps what is unread and drops the newest).
    std::atomic<std::uint64_t> m_nRxDropped{0};

    // ---- The PV trend and the CSV record (app/veldrin_dlg_trend.cpp) ----
    ~CVELDRINDlg() override;
    // Every PV the parser shows, from the first one; the parser is its only producer.
    CReadingsStore m_Readings;
    // Records m_Readings to a CSV file on a writer thread of its own.
    CCsvRecorder m_Recorder{m_Readings};
    // A file to record into from the start (the --record option), or empty.
    std::filesystem::path m_recordAtStart;
    // The trend window while it is open: the parser posts it WM_TREND_READINGS, once until it has
    // taken the readings (m_bTrendPosted).
    std::atomic<HWND> m_hTrendWnd{nullptr};
    std::atomic<bool> m_bTrendPosted{false};

    // Opens the trend window, or brings it to the front.
    void OpenTrend();
    CTrendWnd* TrendWnd() const { return m_pTrendWnd.get(); }
    // Starts recording into the file, or shows why it cannot (owned by `pOwner`); true when it runs.
    // An existing file is appended to (or refused) unless the user chose to replace it.
    bool StartRecording(const std::filesystem::path& path, CWnd* pOwner, RecordFile how = RecordFile::Append);
    void StopRecording();

    // ---- What the buttons do, for their handlers and for the check window (veldrin_dlg_commands.cpp).
    // Each writes its frame as the button does; the result says whether the port was open for it.
    bool RequestConfiguration();                                              // Upload's read
    bool RequestAlarmCurrent();                                               // Get AlarmCur's read
    bool StartMonitoring();                                                   // Start
    void StopMonitoring();                                                    // Stop
    CommandFrame SendCorrection(std::wstring_view correction);                // Modify, the text in °C
    CommandFrame ForceLoopCurrent(int testCurrent, std::wstring_view other);  // Test
    bool ExitLoopTest();                                                      // Exit
    bool PortOpen() const { return m_Comm.IsOpen(); }
    // The pause of the monitoring cycle between a reply and the next PV request.
    std::chrono::milliseconds MonitoringPause() const { return m_monitoringPause; }

    // ---- The check window (app/veldrin_dlg_check.cpp) ----
    // Opens the check window, or brings it to the front.
    void OpenCheck();
    CCheckWnd* CheckWnd() const { return m_pCheckWnd.get(); }
    // While set, the buttons that would disturb the check refuse (window thread only).
    bool m_bCheckRunning = false;
    // The check window while it is open: the parser posts it WM_CHECK_READINGS (once until it has
    // taken the readings, m_bCheckPosted) and WM_CHECK_REPLY.
    std::atomic<HWND> m_hCheckWnd{nullptr};
    std::atomic<bool> m_bCheckPosted{false};

    // ---- The records window (app/veldrin_dlg_records.cpp) ----
    // Opens the records window, or brings it to the front.
    void OpenRecords();
    CRecordsWnd* RecordsWnd() const { return m_pRecordsWnd.get(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedOpen();
    void OnCbnDropdownPort();
    LRESULT OnPortReceive(WPARAM wParam, LPARAM lParam);
    LRESULT OnRefreshFields(WPARAM wParam, LPARAM lParam);
    void OnClose();
    void OnDestroy();
    void OnBnClickedClear();
    void OnBnClickedUpload();
    void OnBnClickedDownload();
    void OnBnClickedTest();
    void OnBnClickedExit();
    void OnBnClickedStart();
    void OnBnClickedStop();
    void OnEnSetfocusOther();
    void OnBnClickedModify();
    void OnBnClickedGetAlarmCur();
    void OnBnClickedSetAlarmCur();
    // The system menu's configuration-file items (veldrin_dlg_config_files.cpp).
    void OnSaveConfiguration();
    void OnLoadConfiguration();

    DECLARE_MESSAGE_MAP()

    // A PV the parser showed: into the store, and the trend window told (never waits).
    void AddReading(float pv);

    // The pause of the monitoring cycle between a batch and the next PV request.
    std::chrono::milliseconds m_monitoringPause{800};

private:
    DWORD ParserLoop();
    // Handles one chunk of the ring; true while the parser should go on.
    bool HandleChunk(std::span<const std::uint8_t> chunk);
    static void TraceDecision(std::uint8_t pending, std::span<const std::uint8_t> chunk, const ChunkDecision& decision);
    void StopParser();
    // Wakes the parser: new bytes, a stop, or the end of the dialog.
    void WakeParser();
    // Shows the refusal of a sending button while monitoring; true when it refused.
    bool RefuseWhileMonitoring(LPCTSTR text);
    // Shows the refusal of a button that would disturb a running check; true when it refused.
    bool RefuseWhileChecking();
    // On the parser thread: hands a decoded reply to the check window, if one is open (never waits).
    void TellCheck(WPARAM wParam, LPARAM lParam);
    // Ends the check window (a running check is cancelled, the loop released, the job recorded)
    // before the port may close.
    void EndCheck();
    // A check's certificate and record have been made (or failed).
    void ShowCheckRecorded(LPARAM generation);
    // Shows why a typed or chosen value cannot be sent; `typed` is what the field held.
    void RefuseInput(const CommandFrame& command, const CString& typed);
    // Writes one whole frame; writes from the window thread and the parser thread never interleave.
    // False when the port is not open (nothing is written).
    bool SendFrame(const Frame& frame);

    bool ParserGoesOn() const { return m_bRunning.load() && !m_bParserStop.load(); }
    // On the recorder's writer thread: keeps the failure and has the window show it.
    void RecordingFailed(const RecordingFailure& failure);
    // On the window thread: shows the failures kept.
    void ShowRecordingFailures();
    // Ends the trend window and the recording before the window goes.
    void EndTrend();
    // Ends the records window before the dialog goes.
    void EndRecords();
    // Sends the loop test's exit frame when a Test is still in force, and waits until it has left
    // the port: the loop must not stay at a forced current once the window is gone.
    void EndLoopTest();

    HANDLE m_hParserThread = nullptr;
    std::atomic<bool> m_bParserStop{false};  // set when the dialog ends, however it ends
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::mutex m_writeMutex;
    // The strings and the alarm index are written by the parser and exchanged with the controls on
    // the window thread; both sides hold this lock. Never held across a call into the window.
    std::mutex m_fieldsMutex;
    // A Test went to an open port and no Exit since: the transmitter holds its loop at the tested
    // current (window thread only).
    bool m_bLoopTestOn = false;
    // Changes with every Start, so a request the parser planned before a Stop and a new Start is
    // not sent twice.
    std::atomic<std::uint32_t> m_nMonitoringRun{0};

    std::unique_ptr<CTrendWnd> m_pTrendWnd;
    std::unique_ptr<CCheckWnd> m_pCheckWnd;
    std::unique_ptr<CRecordsWnd> m_pRecordsWnd;
    std::mutex m_recordFailuresMutex;
    std::vector<std::wstring> m_recordFailures;
};
