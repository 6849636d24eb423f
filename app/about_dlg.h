// The About box: icon, program name and version, OK.
#pragma once

#include "platform/ui/afxwin.h"
#include "res/resource.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    enum { IDD = IDD_ABOUTBOX };

    DECLARE_MESSAGE_MAP()
};
