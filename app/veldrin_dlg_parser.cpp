// The reply parser thread: takes each batch of received bytes from the ring, decodes the awaited
// reply into the window, and keeps the PV requests going while monitoring.
#include <chrono>

#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "transmitter/reply_parser.h"

namespace {
constexpr auto kMonitoringPause = std::chrono::milliseconds(800);
}

DWORD WINAPI CVELDRINDlg::ParserThreadProc(LPVOID pParam) {
    return static_cast<CVELDRINDlg*>(pParam)->ParserLoop();
}

void CVELDRINDlg::WakeParser() {
    // Taking the lock orders the notification after a waiter's test of its condition.
    { std::lock_guard lock(m_wakeMutex); }
    m_wake.notify_all();
}

DWORD CVELDRINDlg::ParserLoop() {
    m_bDataReady = false;
    m_RxRead = 0;
    FrameBuffer frame{};
    while (ParserGoesOn()) {
        {
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait(lock, [this] { return m_bDataReady.load() || !ParserGoesOn(); });
        }
        if (!ParserGoesOn()) {
            break;
        }
        const std::size_t n = RingTake(m_RxRing, m_RxWrite, m_RxRead, m_bDataReady, frame);
        if (!HandleChunk({frame.data(), std::min(n, FRAME_BUFFER_SIZE)})) {
            break;
        }
    }
    return 0;
}

bool CVELDRINDlg::HandleChunk(std::span<const std::uint8_t> chunk) {
    const std::uint32_t run = m_nMonitoringRun.load();
    const ChunkDecision decision = DecideChunk(m_nPending.load(), m_bMonitoring.load() != FALSE, chunk);
    switch (decision.kind) {
        case ChunkDecision::Kind::Config: {
            m_cbSensor.SendMessage(CB_SETCURSEL, decision.config.sensor, 0);
            {
                std::lock_guard lock(m_fieldsMutex);
                m_strZero.Format(L"%d", static_cast<int>(decision.config.zero));
                m_strSpan.Format(L"%d", static_cast<int>(decision.config.span));
            }
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            break;
        }
        case ChunkDecision::Kind::Alarm: {
            {
                std::lock_guard lock(m_fieldsMutex);
                m_nAlarmCurrent = decision.alarm;
            }
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            break;
        }
        case ChunkDecision::Kind::Pv:
            m_editPV.SetWindowText(FormatPv(decision.pv).c_str());
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            break;
        case ChunkDecision::Kind::None:
            break;
    }
    if (!decision.requestNextPv) {
        return true;
    }
    // The pause ends early when the dialog ends or monitoring stops.
    {
        std::unique_lock lock(m_wakeMutex);
        m_wake.wait_for(lock, kMonitoringPause, [this, run] {
            return !ParserGoesOn() || m_bMonitoring.load() == FALSE || m_nMonitoringRun.load() != run;
        });
    }
    if (!ParserGoesOn()) {
        return false;
    }
    // A Stop during the pause ends the cycle here: no further request, and the awaited reply that a
    // button may have set since stays as it is.
    if (m_bMonitoring.load() == FALSE || m_nMonitoringRun.load() != run) {
        return true;
    }
    SendFrame(BuildReadPv());
    m_nPending = CMD_READ_PV;
    return true;
}

void CVELDRINDlg::StopParser() {
    // A flag of its own: m_bRunning keeps telling how the dialog ended (only the close box clears it).
    m_bParserStop = true;
    WakeParser();
    if (m_hParserThread != nullptr) {
        WaitForSingleObject(m_hParserThread, INFINITE);
        CloseHandle(m_hParserThread);
        m_hParserThread = nullptr;
    }
}
