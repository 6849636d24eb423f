// The application: runs the main dialog once and ends.
#pragma once

#include "app/command_line.h"
#include "platform/ui/afxwin.h"

class CVELDRINApp : public CWinApp {
public:
    CVELDRINApp();
    // The command line, before the window system starts: --help, --version and refused arguments
    // end the program here, without needing a display.
    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    CommandLine m_commandLine;
};

extern CVELDRINApp theApp;
