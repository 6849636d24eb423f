// The trend window's file buttons where the window layer offers no file dialog yet: they say so.
// (Built only then; see CMakeLists.txt.)
#include "app/trend_wnd.h"
#include "app/veldrin_dlg.h"

void CTrendWnd::OnBnClickedSave() {
    MessageBox(L"This build has no file dialog: the picture cannot be saved from here.");
}

void CTrendWnd::OnBnClickedRecord() {
    if (m_owner.m_Recorder.Recording()) {
        m_owner.StopRecording();
        return;
    }
    MessageBox(L"This build has no file dialog: start the program with --record FILE.csv to record.");
}
