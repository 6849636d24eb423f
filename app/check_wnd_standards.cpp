// The check window's reference standards from the register: the identifier field is a drop-down of
// the register's standards, and choosing one fills in its serial number and due date. The field still
// takes a typed identifier (an empty register, a standard not in it). A standard past its due date is
// refused by the job's validation unless a reason is given, which the record keeps.
#include <exception>

#include "app/check_record.h"
#include "app/check_text.h"
#include "app/check_wnd.h"
#include "app/trend_wnd.h"
#include "diag/trace.h"

void CCheckWnd::LoadStandards() {
    m_standards.clear();
    try {
        // The local store: sync brings the plant's register into it, and it answers at once.
        m_standards = records::OpenSqliteStore(LocalRecordsFile())->ListStandards();
    } catch (const std::exception& e) {
        // Without the register the identifier is typed, as before.
        diag::Trace("check", "no register of standards: {}", e.what());
    }
    const CString typed = [&] {
        CString text;
        m_cbStandard.GetWindowText(text);
        return text;
    }();
    m_cbStandard.ResetContent();
    for (const records::Standard& standard : m_standards) {
        m_cbStandard.InsertString(-1, WideFromUtf8(standard.identifier).c_str());
    }
    m_cbStandard.SetWindowText(typed.GetString());
}

void CCheckWnd::OnCbnSelchangeStandard() {
    const int chosen = m_cbStandard.GetCurSel();
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= m_standards.size()) {
        return;
    }
    const records::Standard& standard = m_standards[static_cast<std::size_t>(chosen)];
    m_strStdId = WideFromUtf8(standard.identifier);
    m_strStdSerial = WideFromUtf8(standard.serialNumber);
    m_strStdDue = WideFromUtf8(standard.dueDate);
    SetText(IDC_CHECK_STD_ID, m_strStdId.str());
    SetText(IDC_CHECK_STD_SERIAL, m_strStdSerial.str());
    SetText(IDC_CHECK_STD_DUE, m_strStdDue.str());
}
