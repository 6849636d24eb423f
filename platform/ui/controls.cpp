#include "platform/ui/controls.h"

#include <vector>

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    const LRESULT length = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    if (length < 0) {
        rString.Empty();
        return;
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    Send(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data()));
    rString = CString(buffer.data(), static_cast<int>(length));
}
