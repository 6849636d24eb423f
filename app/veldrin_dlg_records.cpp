// The records window beside the main dialog: opening it, and its end with the dialog.
#include "app/records_wnd.h"
#include "app/veldrin_dlg.h"

void CVELDRINDlg::OpenRecords() {
    if (m_pRecordsWnd == nullptr) {
        m_pRecordsWnd = std::make_unique<CRecordsWnd>(*this);
    }
    m_pRecordsWnd->Open();
}

void CVELDRINDlg::EndRecords() {
    if (m_pRecordsWnd != nullptr) {
        m_pRecordsWnd->Close();
    }
}
