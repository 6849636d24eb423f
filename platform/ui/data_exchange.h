// The dialog data exchange: moves values between a dialog's controls and its members.
#pragma once

#include "platform/ui/cstring.h"
#include "platform/ui/ui_types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
};

// Attaches `control` to the dialog's control nIDC the first time; later exchanges leave it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);
// The control's whole text, unchanged, both ways; loading sets the text only when it differs.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The radio group that starts at nIDC and runs, in template order, up to the next WS_GROUP control.
// Only radio buttons count. Save: the index of the last checked radio, -1 when none is. Load:
// checks the radio whose index is `value` and unchecks the others, so -1 or an index past the group
// unchecks them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
