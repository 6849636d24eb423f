// The PV trend window: a modeless, resizable window beside the main dialog that shows the session's
// PV readings as a curve over a chosen span, with the current value, minimum, maximum and mean of
// that span and the rate of change over the last minute; it saves the chart as a picture and starts
// and stops the CSV record.
//
// It repaints only when readings came (the parser posts WM_TREND_READINGS, at most one at a time)
// or the window changed: no timer runs.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/ui/afxwin.h"
#include "res/resource.h"
#include "trend/readings_view.h"

class CVELDRINDlg;

class CTrendWnd : public CDialogEx {
public:
    explicit CTrendWnd(CVELDRINDlg& owner);
    ~CTrendWnd() override;
    enum { IDD = IDD_TREND };

    // Creates the window, or brings it to the front when it is open already.
    void Open();
    // Ends the window, if open.
    void Close();
    bool IsOpen() const { return m_hWnd != nullptr; }

    // Writes the chart of the visible span, at the window's size, as a PNG file, whole or not at all
    // (an existing file keeps its permissions, a link is written through); the system's error.
    std::error_code SavePicture(const std::filesystem::path& path);
    // The record button follows the recorder (after a start, a stop or a failure).
    void UpdateRecordButton();

    TrendSpan Span() const { return m_span; }

protected:
    BOOL OnInitDialog() override;
    // Enter does not end the window; Escape and the close box do.
    void OnOK() override {}
    void OnCancel() override;

    void OnPaint();
    void OnDestroy();
    LRESULT OnReadings(WPARAM wParam, LPARAM lParam);
    // The chart fills the window: a new size redraws it whole.
    LRESULT OnSizeChanged(WPARAM wParam, LPARAM lParam);
    void OnCbnSelchangeSpan();
    void OnBnClickedSave();
    void OnBnClickedRecord();

    DECLARE_MESSAGE_MAP()

private:
    // Takes the new readings, writes the statistics and asks for a repaint.
    void Refresh();
    RECT ChartArea() const;
    void Draw(CDC& dc, const RECT& area);

    // Sets a statistics text only when it changed: an unchanged text costs no repaint.
    void SetStatText(std::size_t index, std::wstring text);

    CVELDRINDlg& m_owner;
    CComboBox m_cbSpan;
    // The texts the statistics show now, in the order of kStatIds.
    std::array<std::wstring, 5> m_statTexts;
    // The chart is drawn in memory first; the bitmap is kept between paints and made again only
    // when the chart's size changes.
    std::unique_ptr<CBitmap> m_chartBitmap;
    int m_chartWidth = 0;
    int m_chartHeight = 0;
    CReadingsView m_view;
    TrendSpan m_span = TrendSpan::TenMinutes;
};

// The texts of the statistics, as the window shows them: "Current: 21.37 °C", "Rate: +0.05 °C/min",
// a dash for a value that is not known.
std::wstring TrendStatText(const wchar_t* name, const std::optional<double>& value, const wchar_t* unit,
                           bool withSign = false);
// UTF-8 (the recorder's descriptions, the system's reasons) as the window's text; a broken sequence
// becomes U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
