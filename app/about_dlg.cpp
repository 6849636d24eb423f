#include "app/about_dlg.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD) {}

// clang-format off
BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()
// clang-format on
