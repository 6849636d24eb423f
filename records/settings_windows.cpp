// Where the settings file lives on Windows: %APPDATA%\VELDRIN\records.json.
//
// The folder comes from APPDATA, which Windows sets to the roaming application data's known folder at
// log-on, not from the shell: veldrin-cli, a console program, must not load the shell (see
// cli/records_path_windows.cpp).
#include <cstdlib>

#include "records/settings.h"
#include "records/store.h"

namespace records {

std::filesystem::path SettingsPath() {
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    if (roaming == nullptr || *roaming == L'\0') {
        throw StoreError(ErrorKind::Io, "The settings have no place: APPDATA is not set.");
    }
    return std::filesystem::path(roaming) / L"VELDRIN" / L"records.json";
}

}  // namespace records
