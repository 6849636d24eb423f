/*
 * Finds the COM ports by opening each number of the range in turn and closing it at once.
 */
#include "app/port_list.h"

#include <string>

#include "app/veldrin_dlg.h"
#include "diag/trace.h"

std::vector<int> ProbeComPorts() {
    std::vector<int> found;
    std::string absent;  // the ports that did not answer the probe, with the error code, for the trace
    for (int n = PORT_PROBE_FIRST; n <= PORT_PROBE_LAST; ++n) {
        // The device prefix is needed from COM10 up, which a plain name does not open.
        const std::wstring path = L"\\\\.\\COM" + std::to_wstring(n);
        HANDLE probe = CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            // The error code is read first, before any other call can replace it.
            if (const DWORD code = GetLastError(); diag::TraceOn()) {
                absent += " COM" + std::to_string(n) + ":" + std::to_string(code);
            }
            continue;
        }
        diag::Trace("port", "probe COM{}: present", n);
        found.push_back(n);
        CloseHandle(probe);
    }
    diag::Trace("port", "probe: {} present; absent (code):{}", found.size(), absent);
    return found;
}
