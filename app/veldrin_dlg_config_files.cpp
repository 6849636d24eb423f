// The system menu's configuration-file items: the Step 4 and Step 5 fields to a file and back, in
// the format veldrin-cli reads and writes.
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "app/veldrin_dlg.h"
#include "config/config_file.h"
#include "diag/trace.h"
#include "platform/ui/file_dialog.h"
#include "trend/local_time.h"

namespace {

constexpr LPCTSTR kFilter = L"Configuration files (*.json)|*.json|All files (*.*)|*.*||";

// The chooser's name as a path. On Linux a path is UTF-8, which cannot spell a lone surrogate: such
// a name is refused (the conversion would throw out of the message handler).
std::optional<std::filesystem::path> PathOf(const std::wstring& name) {
    try {
        return std::filesystem::path(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

constexpr wchar_t kUnusableName[] = L": this name cannot be used for a file";

std::string NowIsoTime() {
    const auto now = std::chrono::system_clock::now();
    return FormatIsoTime(
        ToLocalTime(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()));
}

}  // namespace

void CVELDRINDlg::OnSaveConfiguration() {
    // The fields as they stand, checked as Download and Set AlarmCur check them.
    UpdateData(TRUE);
    CString zero;
    CString span;
    int alarm = 0;
    {
        std::lock_guard lock(m_fieldsMutex);
        zero = m_strZero;
        span = m_strSpan;
        alarm = m_nAlarmCurrent;
    }
    const int sensor = m_cbSensor.GetCurSel();
    const ConfigFromFields fields = MakeConfigFromFields(sensor, zero.str(), span.str(), alarm);
    if (!fields.config) {
        const std::string_view field = fields.refusal.field;
        RefuseInput(fields.refusal, field == "Zero"   ? zero
                                    : field == "Span" ? span
                                                      : CString(std::to_wstring(field == "Sensor" ? sensor : alarm)));
        return;
    }
    CFileDialog dialog(FALSE, L"json", L"transmitter.json", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter, this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    TransmitterConfig config = *fields.config;
    config.time = NowIsoTime();
    const std::wstring path = dialog.GetPathName().str();
    const std::optional<std::filesystem::path> file = PathOf(path);
    if (!file) {
        MessageBox((path + kUnusableName).c_str(), nullptr, MB_OK);
        return;
    }
    std::wstring error;
    if (!SaveConfigFile(*file, config, error)) {
        diag::Trace("dialog", "configuration not saved to {}: {}", diag::Utf8(path), diag::Utf8(error));
        MessageBox((path + L": " + error).c_str(), nullptr, MB_OK);
        return;
    }
    diag::Trace("dialog", "configuration saved to {}", diag::Utf8(path));
}

void CVELDRINDlg::OnLoadConfiguration() {
    CFileDialog dialog(TRUE, L"json", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kFilter, this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    const std::wstring path = dialog.GetPathName().str();
    const std::optional<std::filesystem::path> file = PathOf(path);
    if (!file) {
        MessageBox((path + kUnusableName).c_str(), nullptr, MB_OK);
        return;
    }
    const ConfigRead read = LoadConfigFile(*file);
    if (!read.ok()) {
        diag::Trace("input", "configuration file {} refused: line {}: {}", diag::Utf8(path), read.line,
                    diag::Utf8(read.reason));
        const std::wstring where = read.line > 0 ? path + L":" + std::to_wstring(read.line) : path;
        MessageBox((where + L": " + read.reason).c_str(), nullptr, MB_OK);
        return;
    }
    // The fields take the file's values; nothing is sent until the user presses Download.
    const TransmitterConfig& config = *read.config;
    m_cbSensor.SetCurSel(config.sensor);
    {
        std::lock_guard lock(m_fieldsMutex);
        m_strZero = CString(std::to_wstring(config.zero));
        m_strSpan = CString(std::to_wstring(config.span));
        m_nAlarmCurrent = config.alarm;
    }
    UpdateData(FALSE);
    diag::Trace("dialog", "configuration loaded from {}: sensor {}, zero {}, span {}, alarm {} mA", diag::Utf8(path),
                config.sensor, config.zero, config.span, AlarmMilliampText(config.alarm));
}
