// The application object and the steps of AfxWinMain that are the same for both back ends.
#include "platform/ui/win_app.h"

#include "platform/ui/back_end.h"

namespace {
CWinApp* g_app = nullptr;
}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    g_app = this;
    if (lpszAppName != nullptr) {
        // Copied first, so m_pszAppName points into the object and not at the caller's string.
        appName_ = lpszAppName;
        m_pszAppName = appName_.c_str();
    }
}

CWinApp::~CWinApp() {
    // An object constructed later has replaced this one and must stay registered.
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    registryKey_ = lpszRegistryKey != nullptr ? lpszRegistryKey : L"";
    // Taken again after each assignment, which may move the string's buffer.
    m_pszRegistryKey = registryKey_.c_str();
}

CWinApp* CWinApp::Prepare(const veldrin_ui::ResourceModule* resources) {
    if (resources != nullptr) {
        veldrin_ui::SetResourceModule(resources);
    }
    CWinApp* app = AfxGetApp();
    // A name given to the constructor is kept; only a missing one is filled in.
    if (app != nullptr && app->m_pszAppName == nullptr) {
        app->appName_ = veldrin_ui::detail::ExecutableName();
        app->m_pszAppName = app->appName_.c_str();
    }
    return app;
}

CWinApp* AfxGetApp() {
    return g_app;
}

LPCTSTR AfxGetAppName() {
    if (g_app != nullptr && g_app->m_pszAppName != nullptr) {
        return g_app->m_pszAppName;
    }
    // Reached without an application object, or before Prepare has named it. Static, so the
    // returned pointer stays valid.
    static const std::wstring name = veldrin_ui::detail::ExecutableName();
    return name.c_str();
}
