#include <cstdlib>

#include "cli/check_options.h"
#include "records/store.h"

namespace cli {

// The same file as records::DefaultStorePath, %LOCALAPPDATA%\VELDRIN\records.sqlite3, found without
// the shell: asking the shell for the known folder loads user32, and a console program that has
// loaded it is no longer sent log-off and shut-down, on which a check must still release a forced
// loop. Windows sets LOCALAPPDATA to that folder when the user logs on.
std::filesystem::path DefaultRecordsPath() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') {
        throw records::StoreError(records::ErrorKind::Io,
                                  "The records have no place: LOCALAPPDATA is not set. Give one with --records FILE.");
    }
    return std::filesystem::path(local) / L"VELDRIN" / L"records.sqlite3";
}

}  // namespace cli
