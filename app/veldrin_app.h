// The application: runs the main dialog once and ends.
#pragma once

#include "platform/ui/afxwin.h"

class CVELDRINApp : public CWinApp {
public:
    CVELDRINApp();
    BOOL InitInstance() override;
};

extern CVELDRINApp theApp;
