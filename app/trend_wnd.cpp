/*
 * Turns the owner's readings into five statistics texts and a chart. Creation, a posted
 * WM_TREND_READINGS and a newly chosen span all lead to Refresh, which updates m_view, writes the
 * texts and invalidates the chart; OnPaint later draws from the same view through a bitmap in
 * memory. SavePicture updates the view itself and draws into a bitmap of its own. The owner's
 * m_hTrendWnd is set while the window exists, and m_bTrendPosted marks a message still on its way.
 */
#include "app/trend_wnd.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "app/trend_chart.h"
#include "app/veldrin_dlg.h"
#include "platform/files/atomic_file.h"
#include "res/resources.h"
#include "transmitter/reply_parser.h"
#include "trend/png_writer.h"

namespace {

struct SpanChoice {
    const wchar_t* text;
    TrendSpan span;
};
// The position is the index given to SetStatText and the place in m_statTexts, so the order must
// match the calls in Refresh.
constexpr std::array<int, 5> kStatIds = {IDC_TREND_CURRENT, IDC_TREND_MIN, IDC_TREND_MAX, IDC_TREND_MEAN,
                                         IDC_TREND_RATE};
// The combo box is filled in this order, and its selected index is used to look up the span here.
constexpr std::array<SpanChoice, 4> kSpans = {{{L"1 min", TrendSpan::OneMinute},
                                               {L"10 min", TrendSpan::TenMinutes},
                                               {L"1 h", TrendSpan::OneHour},
                                               {L"all", TrendSpan::All}}};

std::wstring FormatValue(double value, bool withSign) {
    char text[64];
    // Fixed notation writes out every digit, so a huge value such as 1e100 does not fit into 64
    // characters; to_chars then reports an error and the text is "?".
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
    if (error != std::errc{}) {
        return L"?";
    }
    std::wstring out(text, end);
    // to_chars writes a minus but no plus: 0.05 becomes "+0.05".
    if (withSign && value >= 0.0) {
        out.insert(out.begin(), L'+');
    }
    return out;
}

}  // namespace

std::wstring TrendStatText(const wchar_t* name, const std::optional<double>& value, const wchar_t* unit,
                           bool withSign) {
    std::wstring text = std::wstring(name) + L": ";
    if (!value.has_value()) {
        return text + L"\u2014";
    }
    return text + FormatValue(*value, withSign) + L" " + unit;
}

CTrendWnd::CTrendWnd(CVELDRINDlg& owner) : CDialogEx(IDD), m_owner(owner) {}

CTrendWnd::~CTrendWnd() {
    // Destroyed here, while the members are still alive, because OnDestroy uses the owner and the
    // bitmap. The owner must therefore still exist too.
    Close();
}

// clang-format off
BEGIN_MESSAGE_MAP(CTrendWnd, CDialogEx)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_TREND_READINGS, &CTrendWnd::OnReadings)
    ON_MESSAGE(WM_SIZE, &CTrendWnd::OnSizeChanged)
    ON_CBN_SELCHANGE(IDC_TREND_SPAN, &CTrendWnd::OnCbnSelchangeSpan)
    ON_BN_CLICKED(IDC_TREND_SAVE, &CTrendWnd::OnBnClickedSave)
    ON_BN_CLICKED(IDC_TREND_RECORD, &CTrendWnd::OnBnClickedRecord)
END_MESSAGE_MAP()
// clang-format on

void CTrendWnd::Open() {
    if (m_hWnd == nullptr && Create(IDD, &m_owner) == FALSE) {
        return;
    }
    ShowWindow(SW_SHOW);
}

void CTrendWnd::Close() {
    if (m_hWnd != nullptr) {
        DestroyWindow();
    }
}

BOOL CTrendWnd::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_cbSpan.SubclassDlgItem(IDC_TREND_SPAN, this);
    for (std::size_t i = 0; i < kSpans.size(); ++i) {
        m_cbSpan.InsertString(static_cast<int>(i), kSpans[i].text);
        // m_span outlives the window, so one opened again starts with the span chosen last.
        if (kSpans[i].span == m_span) {
            m_cbSpan.SetCurSel(static_cast<int>(i));
        }
    }
    UpdateRecordButton();
    // A new window shows its texts anew.
    m_statTexts = {};
    // From now on the parser tells this window of every reading.
    m_owner.m_hTrendWnd = m_hWnd;
    // A message posted to an earlier window may have been lost with it, leaving the flag set.
    // Cleared before Refresh, so that a reading added meanwhile posts again.
    m_owner.m_bTrendPosted = false;
    Refresh();
    return TRUE;
}

void CTrendWnd::OnCancel() {
    // The base class would call EndDialog, which only hides a modeless dialog and does not destroy
    // it.
    DestroyWindow();
}

void CTrendWnd::OnDestroy() {
    // Cleared first, so that no more readings are announced to a window that is going away. The
    // object itself stays, and Open can create the window again.
    m_owner.m_hTrendWnd = nullptr;
    m_chartBitmap.reset();
    CDialogEx::OnDestroy();
}

LRESULT CTrendWnd::OnReadings(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // Cleared before the store is read: a reading added from now on posts again.
    m_owner.m_bTrendPosted = false;
    Refresh();
    return 0;
}

LRESULT CTrendWnd::OnSizeChanged(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // No erasing is needed, since the chart fills its whole area with the background.
    Invalidate(FALSE);
    return 0;
}

void CTrendWnd::SetStatText(std::size_t index, std::wstring text) {
    if (m_statTexts[index] == text) {
        return;
    }
    if (CWnd* control = GetDlgItem(kStatIds[index]); control != nullptr) {
        control->SetWindowText(text.c_str());
    }
    m_statTexts[index] = std::move(text);
}

void CTrendWnd::OnCbnSelchangeSpan() {
    const int index = m_cbSpan.GetCurSel();
    // GetCurSel returns -1 when nothing is selected; the span then stays as it is.
    if (index >= 0 && index < static_cast<int>(kSpans.size())) {
        m_span = kSpans[static_cast<std::size_t>(index)].span;
        Refresh();
    }
}

void CTrendWnd::Refresh() {
    m_view.Update(m_owner.m_Readings);
    // Read once, so that the statistics and the rate refer to the same moment.
    const std::int64_t now = m_owner.m_Readings.NowMs();
    const SpanStats stats = ComputeStats(m_view.Visible(m_span, now));
    std::optional<double> current;
    if (stats.current.has_value()) {
        current = *stats.current;
    }
    // The current value as the PV box shows it (NaN and infinities included).
    SetStatText(0, stats.current.has_value() ? L"Current: " + FormatPv(*stats.current) + L" \u00B0C"
                                             : TrendStatText(L"Current", current, L"\u00B0C"));
    SetStatText(1, TrendStatText(L"Min", stats.minimum, L"\u00B0C"));
    SetStatText(2, TrendStatText(L"Max", stats.maximum, L"\u00B0C"));
    SetStatText(3, TrendStatText(L"Mean", stats.mean, L"\u00B0C"));
    // The rate is taken from all readings, not from the chosen span, so changing the span does not
    // change what it is based on.
    SetStatText(4, TrendStatText(L"Rate", RateOfChangePerMinute(m_view.All(), now), L"\u00B0C/min", true));
    // Only the chart changes with the readings; the controls above it repaint themselves.
    const RECT chart = ChartArea();
    InvalidateRect(&chart, FALSE);
}

// The top edge is given in dialog units, which MapDialogRect turns into pixels for the dialog's
// font. In a window shorter than the controls it is held at the client's bottom, so the height
// becomes 0 and not negative.
RECT CTrendWnd::ChartArea() const {
    CRect client;
    GetClientRect(&client);
    RECT top{0, veldrin_res::TREND_CHART_TOP, 0, veldrin_res::TREND_CHART_TOP};
    MapDialogRect(&top);
    return RECT{client.left, std::min(top.top, client.bottom), client.right, client.bottom};
}

// Does not update the view: the curve holds the readings of the last Update, while the range goes
// by the present time.
void CTrendWnd::Draw(CDC& dc, const RECT& area) {
    const std::int64_t now = m_owner.m_Readings.NowMs();
    DrawTrendChart(dc, area, m_view.Visible(m_span, now), m_view.Range(m_span, now));
}

void CTrendWnd::OnPaint() {
    // Made even if nothing gets drawn: it validates the window, and without it WM_PAINT would keep
    // coming.
    CPaintDC dc(this);
    const RECT area = ChartArea();
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Drawn in memory first, then copied at once: the chart never flickers while it is redrawn.
    if (m_chartBitmap == nullptr || width != m_chartWidth || height != m_chartHeight) {
        m_chartBitmap = std::make_unique<CBitmap>();
        m_chartWidth = width;
        m_chartHeight = height;
        if (m_chartBitmap->CreateCompatibleBitmap(&dc, width, height) == FALSE) {
            // The size is already stored, but the missing bitmap makes the next paint try again.
            m_chartBitmap.reset();
        }
    }
    CDC memory;
    if (m_chartBitmap == nullptr || memory.CreateCompatibleDC(&dc) == FALSE) {
        // Without a bitmap in memory the chart is drawn straight into the window, at its place
        // there and not at 0, 0.
        Draw(dc, area);
        return;
    }
    CBitmap* old = memory.SelectObject(m_chartBitmap.get());
    Draw(memory, RECT{0, 0, width, height});
    dc.BitBlt(area.left, area.top, width, height, &memory, 0, 0, SRCCOPY);
    // The bitmap is kept for the next paint, so it must be out of this DC before the DC is
    // destroyed.
    memory.SelectObject(old);
}

std::error_code CTrendWnd::SavePicture(const std::filesystem::path& path) {
    const RECT area = ChartArea();
    // Each side has its own minimum: a chart of 900 by 150 is saved as 900 by 200. A picture thus
    // comes out even when the window leaves no room for the chart.
    const int width = std::max<int>(area.right - area.left, 320);
    const int height = std::max<int>(area.bottom - area.top, 200);
    std::vector<std::uint8_t> rgb;
    int w = 0;
    int h = 0;
    {
        CClientDC window(this);  // the window's font for the labels
        CDC memory;
        CBitmap bitmap;
        if (memory.CreateCompatibleDC(&window) == FALSE ||
            bitmap.CreateCompatibleBitmap(&window, width, height) == FALSE) {
            return std::make_error_code(std::errc::not_enough_memory);
        }
        CBitmap* old = memory.SelectObject(&bitmap);
        // Takes in readings that a pending message has not yet brought to the window.
        m_view.Update(m_owner.m_Readings);
        Draw(memory, RECT{0, 0, width, height});
        // Taken out before the pixels are read, and before the block ends: the bitmap is destroyed
        // ahead of the DC and must not be selected then.
        memory.SelectObject(old);
        if (bitmap.GetRgbPixels(rgb, w, h) == FALSE) {
            return std::make_error_code(std::errc::not_enough_memory);
        }
    }
    // Encoded whole first, then put in place in one step: a failed write leaves the file that was
    // there as it was, never half a picture.
    const std::vector<std::uint8_t> png = EncodePng(rgb, w, h);
    // An empty result means there is no picture to write; the target file is not touched.
    if (png.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return files::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

void CTrendWnd::UpdateRecordButton() {
    if (CWnd* button = GetDlgItem(IDC_TREND_RECORD); button != nullptr) {
        // OnBnClickedRecord tests the same state, so the text names what the next click does.
        button->SetWindowText(m_owner.m_Recorder.Recording() ? L"Stop recording" : L"Record to CSV...");
    }
}
