// Step 1 of the window: finding the serial ports and opening one.
#include <string>

#include "app/port_list.h"
#include "app/veldrin_dlg.h"
#include "diag/trace.h"

namespace {

// The line settings of the transmitter: 1200 baud, no parity, 8 data bits, one stop bit.
constexpr DWORD kBaudRate = LINE_BAUD_RATE;
constexpr BYTE kParity = NOPARITY;
constexpr BYTE kByteSize = LINE_BYTE_SIZE;
constexpr BYTE kStopBits = ONESTOPBIT;

constexpr LPCTSTR kPortCaption = L"Smart Transmitter";

}  // namespace

void CVELDRINDlg::OnCbnDropdownPort() {
    CWnd* list = GetDlgItem(IDC_PORT);
    list->SendMessage(CB_RESETCONTENT, 0, 0);
    int found = 0;
    for (const int n : ProbeComPorts()) {
        m_PortNumbers[static_cast<std::size_t>(found)] = static_cast<BYTE>(n);
        ++found;
        const std::wstring name = L"COM" + std::to_wstring(n);
        // Inserted at its position: the list's sort style would put COM10 before COM2.
        list->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(found - 1), reinterpret_cast<LPARAM>(name.c_str()));
    }
    const auto count = static_cast<int>(list->SendMessage(CB_GETCOUNT, 0, 0));
    if (count > 0) {
        list->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    } else {
        list->EnableWindow(FALSE);
    }
}

void CVELDRINDlg::OnBnClickedOpen() {
    const int selected = static_cast<int>(GetDlgItem(IDC_PORT)->SendMessage(CB_GETCURSEL, 0, 0));
    bool opened = false;
    if (selected != CB_ERR) {
        opened = m_Comm.Open(m_PortNumbers[static_cast<std::size_t>(selected)]);
        if (opened) {
            // The value shown came from the port before: a device that stays silent must not seem
            // to read it.
            m_editPV.SetWindowText(L"");
        }
    } else {
        diag::Trace("port", "Open with no port selected");
        m_Comm.Close(500);
    }
    MessageBox(opened ? L"COM port opened\uFF01" : L"COM port open failed\uFF01", kPortCaption, MB_OK);

    if (m_Comm.SetState(kBaudRate, kParity, kByteSize, kStopBits)) {
        return;
    }
    const DWORD code = GetLastError();
    diag::Trace("port", "line settings 1200 8N1 refused: code {}", code);
    WCHAR text[1024];
    wsprintfW(text, L"SetState(%d, %d, %d, %d), Fail. Code:%d", static_cast<int>(kBaudRate), static_cast<int>(kParity),
              static_cast<int>(kByteSize), static_cast<int>(kStopBits), static_cast<int>(code));
    MessageBox(text, nullptr, MB_OK);
}
