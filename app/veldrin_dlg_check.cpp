// The check window beside the main dialog: opening it, the replies the parser hands it, and its
// end before the port closes.
#include "app/check_wnd.h"
#include "app/messages.h"
#include "app/records_wnd.h"
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"

CVELDRINDlg::~CVELDRINDlg() = default;

void CVELDRINDlg::OpenCheck() {
    if (m_pCheckWnd == nullptr) {
        m_pCheckWnd = std::make_unique<CCheckWnd>(*this);
    }
    m_pCheckWnd->Open();
}

void CVELDRINDlg::TellCheck(WPARAM wParam, LPARAM lParam) {
    // Never waits: a post, or nothing when no check window is open.
    if (const HWND check = m_hCheckWnd.load(); check != nullptr) {
        ::PostMessageW(check, WM_CHECK_REPLY, wParam, lParam);
    }
}

void CVELDRINDlg::EndCheck() {
    if (m_pCheckWnd == nullptr) {
        return;
    }
    // The window goes with its owner (on Windows it has gone already): a check still running is
    // cancelled there, its loop released. Its record is made, and its dry block left at its safe set
    // point, before the program may end.
    m_pCheckWnd->Close();
    m_pCheckWnd->WaitForRecord();
    m_pCheckWnd->WaitForBlock();
    m_bCheckRunning = false;
    m_Comm.Drain();
}

void CVELDRINDlg::ShowCheckRecorded(LPARAM generation) {
    if (m_pCheckWnd != nullptr) {
        m_pCheckWnd->Recorded(generation, *this);
    }
}
