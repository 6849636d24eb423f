// The message map's dispatch (WindowProc, OnWndMsg) and the default handlers a derived class may
// call: the same for both back ends, which differ only in DefWindowProc.
#include "platform/ui/wnd.h"

// Writes *pResult only when a row matches; on false the caller's value is untouched and WindowProc
// goes on to DefWindowProc.
bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage != message) {
                continue;
            }
            // The low word of wParam is the ID and the high word the code: 0x000103E9 matches a
            // row with nID 1001 and nCode 1.
            if (message == WM_COMMAND && (entry->nID != LOWORD(wParam) || entry->nCode != HIWORD(wParam))) {
                continue;
            }
            *pResult = entry->pfn(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProc(message, wParam, lParam);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The root of the chain has no rows and no base map, which ends the walk in OnWndMsg. Both
    // tables are static because the returned pointer outlives the call.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    // Calls DefWindowProc, not WindowProc: WindowProc would find the derived class's row again and
    // recurse without end.
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}
void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0));
}
void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}
void CWnd::OnDestroy() {
    DefWindowProc(WM_DESTROY, 0, 0);
}
void CWnd::OnTimer(UINT_PTR nIDEvent) {
    DefWindowProc(WM_TIMER, nIDEvent, 0);
}
