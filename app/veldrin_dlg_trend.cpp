// The PV trend beside the main dialog: the session's readings (fed by the parser, which also tells
// the check window of them), the trend window and the CSV record, with its failures shown in a box.
#include "app/messages.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "diag/trace.h"

// The recorder and the file layer speak UTF-8 (a file's name may be any text).
std::wstring WideFromUtf8(const std::string& text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80           ? 1
                           : (byte >> 5) == 0x6  ? 2
                           : (byte >> 4) == 0xE  ? 3
                           : (byte >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        char32_t code = length == 1 ? byte : byte & (0x7FU >> length);
        for (int k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3FU);
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (code >= 0x10000) {
                code -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (code >> 10));
                out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
            } else {
                out += static_cast<wchar_t>(code);
            }
        } else {
            out += static_cast<wchar_t>(code);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

void CVELDRINDlg::AddReading(float pv) {
    m_Readings.Add(pv);
    // Never waits: a post (or nothing when one is still queued, or no such window is open).
    if (const HWND trend = m_hTrendWnd.load(); trend != nullptr && !m_bTrendPosted.exchange(true)) {
        if (::PostMessageW(trend, WM_TREND_READINGS, 0, 0) == FALSE) {
            m_bTrendPosted = false;
        }
    }
    if (const HWND check = m_hCheckWnd.load(); check != nullptr && !m_bCheckPosted.exchange(true)) {
        if (::PostMessageW(check, WM_CHECK_READINGS, 0, 0) == FALSE) {
            m_bCheckPosted = false;
        }
    }
}

void CVELDRINDlg::OpenTrend() {
    if (m_pTrendWnd == nullptr) {
        m_pTrendWnd = std::make_unique<CTrendWnd>(*this);
    }
    m_pTrendWnd->Open();
}

bool CVELDRINDlg::StartRecording(const std::filesystem::path& path, CWnd* pOwner, RecordFile how) {
    const auto failure = m_Recorder.Start(path, how, [this](const RecordingFailure& f) { RecordingFailed(f); });
    if (failure.has_value()) {
        diag::Trace("record", "{}", DescribeFailure(*failure));
        if (pOwner != nullptr) {
            pOwner->MessageBox(WideFromUtf8(DescribeFailure(*failure)).c_str());
        } else {
            // At start: the box comes once the window is up.
            RecordingFailed(*failure);
        }
    } else {
        diag::Trace("record", "recording to {}", diag::Utf8(path.wstring()));
    }
    if (m_pTrendWnd != nullptr) {
        m_pTrendWnd->UpdateRecordButton();
    }
    return !failure.has_value();
}

void CVELDRINDlg::StopRecording() {
    m_Recorder.Stop();
    diag::Trace("record", "stopped after {} readings", m_Recorder.LinesWritten());
    if (m_pTrendWnd != nullptr) {
        m_pTrendWnd->UpdateRecordButton();
    }
}

void CVELDRINDlg::RecordingFailed(const RecordingFailure& failure) {
    {
        std::lock_guard lock(m_recordFailuresMutex);
        m_recordFailures.push_back(WideFromUtf8(DescribeFailure(failure)));
    }
    PostMessage(WM_SYSCOMMAND, IDM_RECORD_FAILED, 0);
}

void CVELDRINDlg::ShowRecordingFailures() {
    std::vector<std::wstring> failures;
    {
        std::lock_guard lock(m_recordFailuresMutex);
        failures.swap(m_recordFailures);
    }
    if (m_pTrendWnd != nullptr) {
        m_pTrendWnd->UpdateRecordButton();
    }
    CWnd* owner = m_pTrendWnd != nullptr && m_pTrendWnd->IsOpen() ? static_cast<CWnd*>(m_pTrendWnd.get()) : this;
    for (const std::wstring& text : failures) {
        diag::Trace("record", "failure shown: {}", diag::Utf8(text));
        owner->MessageBox(text.c_str());
    }
}

void CVELDRINDlg::EndTrend() {
    if (m_pTrendWnd != nullptr) {
        m_pTrendWnd->Close();
    }
    m_Recorder.Stop();
}
