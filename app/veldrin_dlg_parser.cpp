// The reply parser thread: takes each batch of received bytes from the ring, decodes the awaited
// reply into the window, and keeps the PV requests going while monitoring.
#include "app/messages.h"
#include "app/veldrin_dlg.h"
#include "diag/trace.h"
#include "transmitter/reply_parser.h"
#include "transmitter/tables.h"

// The thread works directly on the dialog passed to CreateThread, so the dialog has to outlive it;
// StopParser joins the thread for that reason.
DWORD WINAPI CVELDRINDlg::ParserThreadProc(LPVOID pParam) {
    return static_cast<CVELDRINDlg*>(pParam)->ParserLoop();
}

// Callers change their flag first and call this afterwards. The waits test those flags under
// m_wakeMutex, so a change is either seen by the test or followed by a notification that reaches
// the sleeping thread.
void CVELDRINDlg::WakeParser() {
    // Taking the lock orders the notification after a waiter's test of its condition.
    { std::lock_guard lock(m_wakeMutex); }
    m_wake.notify_all();
}

DWORD CVELDRINDlg::ParserLoop() {
    diag::SetThreadName("parser");
    diag::Trace("thread", "parser runs");
    m_bDataReady = false;
    m_RxRead = 0;
    FrameBuffer frame{};
    while (ParserGoesOn()) {
        {
            std::unique_lock lock(m_wakeMutex);
            // The condition is tested before sleeping as well as after each wake-up, so bytes that
            // arrived while a batch was being handled are taken without a further notification.
            m_wake.wait(lock, [this] { return m_bDataReady.load() || !ParserGoesOn(); });
        }
        // A stop wins over waiting bytes: what is still in the ring is left unread.
        if (!ParserGoesOn()) {
            break;
        }
        const std::size_t n = RingTake(m_RxRing, m_RxWrite, m_RxRead, m_bDataReady, frame);
        if (n > FRAME_BUFFER_SIZE) {
            diag::Trace("reply", "batch of {} bytes: only the first {} count", n, FRAME_BUFFER_SIZE);
        }
        // RingTake's count can exceed what the frame buffer holds, so it is capped here. A batch 5
        // bytes too long is traced at its full length but handled as FRAME_BUFFER_SIZE bytes; an
        // uncapped span would reach past the buffer.
        if (!HandleChunk({frame.data(), std::min(n, FRAME_BUFFER_SIZE)})) {
            break;
        }
    }
    diag::Trace("thread", "parser ends");
    return 0;
}

bool CVELDRINDlg::HandleChunk(std::span<const std::uint8_t> chunk) {
    // Read before the monitoring flag, so a Stop and Start at any later point makes the number
    // differ after the pause. Read later, it could already be the new run's, and the old cycle
    // would go on beside it.
    const std::uint32_t run = m_nMonitoringRun.load();
    const std::uint8_t pending = m_nPending.load();
    const ChunkDecision decision = DecideChunk(pending, m_bMonitoring.load() != FALSE, chunk);
    TraceDecision(pending, chunk, decision);
    switch (decision.kind) {
        case ChunkDecision::Kind::Config: {
            // SendMessage waits for the window thread, so it comes before m_fieldsMutex is taken:
            // that thread may itself be waiting for the lock in DoDataExchange, and neither would
            // move on.
            m_cbSensor.SendMessage(CB_SETCURSEL, decision.config.sensor, 0);
            {
                std::lock_guard lock(m_fieldsMutex);
                m_strZero.Format(L"%d", static_cast<int>(decision.config.zero));
                m_strSpan.Format(L"%d", static_cast<int>(decision.config.span));
            }
            // The edits are filled on the window thread: a zero wParam makes OnRefreshFields run
            // UpdateData(FALSE), which copies the members to the controls.
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            // Packs the reply into one message: the sensor code sits above the low byte, the zero
            // in the low 16 bits of lParam and the span in the next 16. The uint16_t casts stop a
            // negative zero from spilling its sign into the span: zero -50 and span 100 give
            // 0xFFCE and 0x0064, together 0x0064FFCE.
            TellCheck(CHECK_REPLY_CONFIG | (static_cast<WPARAM>(decision.config.sensor) << 8),
                      static_cast<LPARAM>(static_cast<std::uint16_t>(decision.config.zero)) |
                          (static_cast<LPARAM>(static_cast<std::uint16_t>(decision.config.span)) << 16));
            break;
        }
        case ChunkDecision::Kind::Alarm: {
            {
                std::lock_guard lock(m_fieldsMutex);
                m_nAlarmCurrent = decision.alarm;
            }
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            TellCheck(CHECK_REPLY_ALARM, decision.alarm);
            break;
        }
        case ChunkDecision::Kind::Pv:
            m_editPV.SetWindowText(FormatPv(decision.pv).c_str());
            PostMessage(WM_REFRESH_FIELDS, 0, 0);
            AddReading(decision.pv);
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
        // New bytes also notify m_wake, but this condition ignores them, so they stay in the ring
        // until the pause is over.
        m_wake.wait_for(lock, m_monitoringPause, [this, run] {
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
    diag::Trace("reply", "monitoring: next PV request");
    SendFrame(BuildReadPv());
    // Setting the code after sending misses no reply, because this same thread judges the next
    // batch.
    m_nPending = CMD_READ_PV;
    return true;
}

// Takes the awaited code as HandleChunk used it; m_nPending may have changed since the decision.
void CVELDRINDlg::TraceDecision(std::uint8_t pending, std::span<const std::uint8_t> chunk,
                                const ChunkDecision& decision) {
    if (!diag::TraceOn()) {
        return;
    }
    const diag::HexBytes bytes{chunk};
    switch (decision.kind) {
        case ChunkDecision::Kind::Config: {
            const std::size_t sensor = decision.config.sensor;
            // The sensor code comes from the reply and may lie beyond the name table, so it is
            // checked before it is used as an index.
            diag::Trace("reply", "batch {}: configuration reply, sensor {} ({}), zero {}, span {}", bytes, sensor,
                        sensor < SENSOR_NAMES.size() ? SENSOR_NAMES[sensor] : "no such sensor", decision.config.zero,
                        decision.config.span);
            break;
        }
        case ChunkDecision::Kind::Pv:
            diag::Trace("reply", "batch {}: PV reply, PV {} shown as {}", bytes, decision.pv,
                        diag::Utf8(FormatPv(decision.pv)));
            break;
        case ChunkDecision::Kind::Alarm:
            diag::Trace(
                "reply", "batch {}: alarm reply, alarm current {} ({})", bytes, decision.alarm,
                decision.alarm < ALARM_CURRENT_CAPTIONS.size() ? ALARM_CURRENT_CAPTIONS[decision.alarm] : "no radio");
            break;
        case ChunkDecision::Kind::None:
            diag::Trace("reply", "batch {}: ignored, {} (awaited code {})", bytes, IgnoredText(decision.ignored),
                        pending);
            break;
    }
}

void CVELDRINDlg::StopParser() {
    // A flag of its own: m_bRunning keeps telling how the dialog ended (only the close box clears it).
    m_bParserStop = true;
    WakeParser();
    if (m_hParserThread != nullptr) {
        // The wait has no time limit because the thread uses this object's members. Clearing the
        // handle afterwards makes a second call skip the join.
        WaitForSingleObject(m_hParserThread, INFINITE);
        CloseHandle(m_hParserThread);
        m_hParserThread = nullptr;
        diag::Trace("thread", "parser joined");
    }
}
