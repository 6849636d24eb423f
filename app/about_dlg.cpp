/*
 * Ties the About box to its dialog template; its message map handles nothing.
 */
#include "app/about_dlg.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD) {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()
