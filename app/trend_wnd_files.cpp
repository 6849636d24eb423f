// The trend window's two buttons that ask for a file: "Save picture..." and "Record to CSV...".
// Their choosers ask before replacing a file that exists (the window layer sees to that for every
// save chooser).
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"
#include "platform/files/atomic_file.h"
#include "platform/ui/file_dialog.h"

void CTrendWnd::OnBnClickedSave() {
    CFileDialog dialog(FALSE, L"png", L"pv-trend.png", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"PNG pictures (*.png)|*.png||", this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    const CString path = dialog.GetPathName();
    if (const std::error_code error = SavePicture(std::filesystem::path(std::wstring(path.GetString())))) {
        std::wstring text = std::wstring(L"The picture cannot be written to ") + path.GetString() + L": " +
                            WideFromUtf8(files::ErrorText(error));
        if (text.back() != L'.') {
            text += L'.';
        }
        MessageBox(text.c_str());
    }
}

void CTrendWnd::OnBnClickedRecord() {
    if (m_owner.m_Recorder.Recording()) {
        m_owner.StopRecording();
        return;
    }
    CFileDialog dialog(FALSE, L"csv", L"pv-record.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"CSV files (*.csv)|*.csv||", this);
    if (dialog.DoModal() != IDOK) {
        return;
    }
    // The chooser has asked before replacing a file that exists, in the system's words ("... already
    // exists. Do you want to replace it?"): a yes replaces it with a new record, as it said.
    m_owner.StartRecording(std::filesystem::path(std::wstring(dialog.GetPathName().GetString())), this,
                           RecordFile::Replace);
}
