/*
 * Each function handles one control, and m_bSaveAndValidate picks the direction for text and radio
 * values. A missing text control or first radio leaves the value untouched.
 */
#include "platform/ui/data_exchange.h"

#include "platform/ui/wnd.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    if (control.m_hWnd == nullptr) {
        control.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (control == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate != FALSE) {
        control->GetWindowText(value);
        return;
    }
    CString current;
    control->GetWindowText(current);
    // On Windows, setting even the same text in an edit resets its caret and sends EN_CHANGE.
    if (!(current == value)) {
        control->SetWindowText(value);
    }
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* first = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (first == nullptr) {
        return;
    }
    const bool save = pDX->m_bSaveAndValidate != FALSE;
    if (save) {
        value = -1;
    }
    int index = 0;
    for (CWnd* control = first; control != nullptr; control = control->GetWindow(GW_HWNDNEXT)) {
        // The first control usually carries WS_GROUP itself, so it must not end its own group.
        if (control != first && (control->GetStyle() & WS_GROUP) != 0) {
            break;
        }
        // Other controls are skipped before the index advances: radio, static, radio get the
        // indexes 0 and 1 for the two radios.
        if ((control->SendMessage(WM_GETDLGCODE) & DLGC_RADIOBUTTON) == 0) {
            continue;
        }
        if (save) {
            if (control->SendMessage(BM_GETCHECK) != 0) {
                value = index;
            }
        } else {
            control->SendMessage(BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}
