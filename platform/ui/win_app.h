// The application object. The program defines exactly one global instance; its main() calls
// AfxWinMain, which sets up the window system and runs InitInstance.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/ui_types.h"

class CWnd;

class CWinApp {
public:
    // No name: the application's name is the executable's file name without its extension.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs before the window system starts, so nothing here needs a display (the program's own
    // options, say). Arguments() holds the arguments without those the window system takes for
    // itself. FALSE ends the program at once with ExitInstance()'s code.
    virtual BOOL InitApplication();
    // FALSE ends the program without a message loop of its own.
    virtual BOOL InitInstance();
    // The program's exit code when it ends without a message loop of its own; 0 unless overridden.
    virtual int ExitInstance();

    // Records the key under which settings would be kept; nothing is stored.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    HICON LoadIcon(UINT nIDResource) const;

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName = nullptr;      // set by AfxWinMain
    LPCTSTR m_pszRegistryKey = nullptr;  // set by SetRegistryKey

    // The program's arguments after its own name, in UTF-8, as the system handed them (set by
    // AfxWinMain; the window system has taken out those that were its own).
    const std::vector<std::string>& Arguments() const { return arguments_; }

private:
    friend int AfxWinMain(int argc, char** argv, const veldrin_ui::ResourceModule* resources);
    // AfxWinMain's steps once the window system is up, the same on each: hands the window layer the
    // resources and names the application. Null when the program has no application object.
    static CWinApp* Prepare(const veldrin_ui::ResourceModule* resources);
    std::wstring appName_;
    std::wstring registryKey_;
    std::vector<std::string> arguments_;
};

namespace veldrin_ui {
// Text for the person who started the program, given before any window (the help, the version, a
// refused option), in UTF-8: on standard output, or standard error when `error`. A Windows program
// (no console of its own) writes it there only when that handle is a file or a pipe (the caller
// redirected it, as a script does); otherwise it shows the text in a message box, the one place
// where a person who started it from a shortcut, Explorer or a console that did not wait sees it.
void ShowStartupText(const std::string& text, bool error);
}  // namespace veldrin_ui

CWinApp* AfxGetApp();
// The application's name: its own name, or the executable's file name without extension.
LPCTSTR AfxGetAppName();
// Creates the window system, hands it the application's resources and runs InitInstance.
int AfxWinMain(int argc, char** argv, const veldrin_ui::ResourceModule* resources = nullptr);
