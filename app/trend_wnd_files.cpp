// The trend window's two buttons that ask for a file: "Save picture..." and "Record to CSV...".
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "platform/ui/file_dialog.h"

void CTrendWnd::OnBnClickedSave() {
    CFileDialog dialog(FALSE, L"png", L"pv-trend.png", 0, L"PNG pictures (*.png)|*.png||", this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    const CString path = dialog.GetPathName();
    if (const std::error_code error = SavePicture(std::filesystem::path(std::wstring(path.GetString())))) {
        const std::wstring text = std::wstring(L"The picture cannot be written to ") + path.GetString() + L".";
        MessageBox(text.c_str());
    }
}

void CTrendWnd::OnBnClickedRecord() {
    if (m_owner.m_Recorder.Recording()) {
        m_owner.StopRecording();
        return;
    }
    CFileDialog dialog(FALSE, L"csv", L"pv-record.csv", 0, L"CSV files (*.csv)|*.csv||", this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    m_owner.StartRecording(std::filesystem::path(std::wstring(dialog.GetPathName().GetString())), this);
}
