#include "app/veldrin_app.h"

#include "app/veldrin_dlg.h"
#include "res/resources.h"

// The one application object, built before main() as the framework expects.
CVELDRINApp theApp;  // NOLINT(cert-err58-cpp): nothing here can be caught before main() anyway

CVELDRINApp::CVELDRINApp() {
    veldrin_ui::SetResourceModule(&veldrin_res::Module());
}

BOOL CVELDRINApp::InitApplication() {
    m_commandLine = ParseCommandLine(Arguments());
    if (m_commandLine.EndsHere()) {
        veldrin_ui::ShowStartupText(m_commandLine.message, !m_commandLine.ok);
        return FALSE;
    }
    return CWinApp::InitApplication();
}

int CVELDRINApp::ExitInstance() {
    return m_commandLine.ExitCode();
}

BOOL CVELDRINApp::InitInstance() {
    CWinApp::InitInstance();
    // The common controls, control container and visual managers of other window systems have no
    // counterpart here: AfxWinMain has set up the window system.

    // Settings would live under this key; the program stores none.
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CVELDRINDlg dlg;
    dlg.m_recordAtStart = m_commandLine.recordPath;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // No message loop of the application's own: the program ends with the dialog.
    return FALSE;
}
