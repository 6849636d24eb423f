// The receive path: bytes the port's watch thread collected move into the dialog's ring.
#include "app/veldrin_dlg.h"

LRESULT CVELDRINDlg::OnPortReceive(WPARAM wParam, LPARAM /*lParam*/) {
    // A notification of an earlier port, handled after Open switched ports, reads nothing.
    if (wParam != static_cast<WPARAM>(m_Comm.m_nPortNumber)) {
        return 1;
    }
    const bool buffered = (m_Comm.m_dwOptions & PORT_RX_BUFFER) != 0;
    BYTE chunk[RX_PASS_SIZE];
    do {
        DWORD n = 0;
        if (buffered) {
            CCriticalSectionLock lock(m_Comm.m_RxBuffer.m_cs);
            n = m_Comm.m_RxBuffer.Read(chunk, RX_PASS_SIZE);
        } else {
            n = m_Comm.ReadPort(chunk, RX_PASS_SIZE);
        }
        const std::size_t stored = RingAppend(m_RxRing, m_RxWrite, m_RxRead, {chunk, n});
        if (stored < n) {
            m_nRxDropped.fetch_add(n - stored, std::memory_order_relaxed);
        }
        // Raised after every pass, also an empty one; the parser treats equal indexes as nothing new.
        m_bDataReady.store(true, std::memory_order_release);
        WakeParser();
    } while (buffered && m_Comm.m_RxBuffer.Size() != 0);
    return 1;
}
