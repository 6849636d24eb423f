// Where this user's records live, set once: the local file and the plant's server. Kept in the
// user's configuration folder ($XDG_CONFIG_HOME/veldrin/records.json, by default
// ~/.config/veldrin/records.json; %APPDATA%\VELDRIN\records.json on Windows). Never a password.
#pragma once

#include <filesystem>
#include <string>

namespace records {

struct RecordsSettings {
    std::filesystem::path localFile;  // empty: DefaultStorePath()
    std::string server;               // the plant's server address (see ServerAddress); empty: none
    // Where the lists, due dates and the register are read from by default: false the local file,
    // true the server (an instrument shop's desktop on the plant's network).
    bool readFromServer = false;
};

std::filesystem::path SettingsPath();

// A missing file gives the defaults; a file that cannot be read or is not valid throws StoreError
// (Refused) with the line and the reason, and is left as it is.
RecordsSettings LoadRecordsSettings(const std::filesystem::path& file);
// Written whole (a temporary file put in place in one step).
void SaveRecordsSettings(const std::filesystem::path& file, const RecordsSettings& settings);

}  // namespace records
