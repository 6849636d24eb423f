// Configuration files on Windows: names outside the basic plane reach the disk as they are, and a
// file is replaced whole, keeping its attributes, with no temporary file left beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_file.h"
#include "platform/files/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the user's temporary folder, removed after the test.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        path_ = fs::path(temp) / (L"veldrin-config-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(path_, ignored)) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file resists removal
        }
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& Path() const { return path_; }

    // The names in the folder exactly as the system lists them.
    [[nodiscard]] std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path_ / L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &found) != FALSE);
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ConfigFileWindows, SavesAndLoadsUnderANameOutsideTheBasicPlane) {
    const TempFolder folder;
    const std::wstring name = L"Kessel \u6E29\u5EA6 \U0001F600.json";  // Kessel 温度 😀.json
    TransmitterConfig config;
    config.sensor = 8;
    config.zero = -50;
    config.span = 1300;
    config.alarm = 1;
    config.tag =
        "Kessel \xC2\xB0"
        "C";
    std::wstring error;
    // As the window names it (the chooser's wide text) ...
    ASSERT_TRUE(SaveConfigFile(folder.Path() / name, config, error)) << fs::path(error).string();
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{name});
    // ... and as the command-line tool does (its arguments in UTF-8).
    const std::u8string utf8 = (folder.Path() / name).u8string();
    const ConfigRead read = LoadConfigFile(PathFromUtf8(std::string(utf8.begin(), utf8.end())));
    ASSERT_TRUE(read.ok()) << fs::path(read.reason).string();
    EXPECT_EQ(*read.config, config);
}

TEST(ConfigFileWindows, AReplacedFileKeepsItsAttributesAndLeavesNoTemporaryFile) {
    const TempFolder folder;
    const fs::path file = folder.Path() / L"transmitter.json";
    WriteFile(file, "an old configuration, longer than the new one");
    ASSERT_NE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), FALSE);
    ASSERT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_FALSE(files::WriteFileAtomically(file, "new"));
    EXPECT_EQ(ReadFile(file), "new");
    const DWORD attributes = GetFileAttributesW(file.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U) << attributes;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0U) << attributes;
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"transmitter.json"});
}

TEST(ConfigFileWindows, TheOldFileIsReplacedNotWrittenOver) {
    const TempFolder folder;
    const fs::path file = folder.Path() / L"transmitter.json";
    WriteFile(file, "old");
    // A second name of the same file keeps the old text only if the new one is a file of its own.
    const fs::path link = folder.Path() / L"backup.json";
    ASSERT_NE(CreateHardLinkW(link.c_str(), file.c_str(), nullptr), FALSE);
    ASSERT_FALSE(files::WriteFileAtomically(file, "new"));
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(ReadFile(link), "old");
    EXPECT_EQ(folder.Names(), (std::vector<std::wstring>{L"backup.json", L"transmitter.json"}));
}

TEST(ConfigFileWindows, AReadOnlyFileIsLeftAsItWasWithTheSystemsReason) {
    const TempFolder folder;
    const fs::path file = folder.Path() / L"transmitter.json";
    WriteFile(file, "old");
    ASSERT_NE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
    const std::error_code error = files::WriteFileAtomically(file, "new");
    EXPECT_EQ(error.value(), static_cast<int>(ERROR_ACCESS_DENIED)) << error.value();
    EXPECT_NE(files::ErrorText(error).rfind("error ", 0), 0U) << files::ErrorText(error);  // the system's words
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"transmitter.json"});
}

}  // namespace
