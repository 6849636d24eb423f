// Where the store lives on each system, and file names beyond ASCII on the way to SQLite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "records/store.h"
#include "tests/records/records_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace records;
using namespace records_test;

#ifdef _WIN32

std::wstring Environment(const wchar_t* name) {
    wchar_t value[32768] = {};
    const DWORD size = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return std::wstring(value, size);
}

// The system's known folder for local application data; the environment variable that usually names
// the same folder is the test's independent witness, and changing it moves nothing.
TEST(DefaultPath, IsVeldrinInTheLocalApplicationDataFolder) {
    const std::wstring localAppData = Environment(L"LOCALAPPDATA");
    ASSERT_FALSE(localAppData.empty());
    const fs::path path = DefaultStorePath();
    EXPECT_EQ(path, fs::path(localAppData) / L"VELDRIN" / L"records.sqlite3");

    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\elsewhere");
    const fs::path again = DefaultStorePath();
    SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData.c_str());
    EXPECT_EQ(again, path);

    // The store opens there, making the folder.
    const bool existed = fs::exists(path.parent_path());
    OpenSqliteStore(path)->ListJobs({});
    EXPECT_TRUE(fs::is_regular_file(path));
    if (!existed) {
        fs::remove_all(path.parent_path());
    }
}

#else

struct SavedVariable {
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {  // NOLINT(concurrency-mt-unsafe): one thread
            value_ = value;
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;
    ~SavedVariable() { Set(name_, value_); }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(DefaultPath, FollowsXdgDataHomeElseTheHomeFolder) {
    const SavedVariable savedData("XDG_DATA_HOME");
    const SavedVariable savedHome("HOME");
    struct Case {
        const char* name;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", "/srv/data", "/home/tech", "/srv/data/veldrin/records.sqlite3"},
        {"unset", std::nullopt, "/home/tech", "/home/tech/.local/share/veldrin/records.sqlite3"},
        {"empty", "", "/home/tech", "/home/tech/.local/share/veldrin/records.sqlite3"},
        {"relative, which is invalid", "data", "/home/tech", "/home/tech/.local/share/veldrin/records.sqlite3"},
    };
    for (const Case& c : cases) {
        SavedVariable::Set("XDG_DATA_HOME", c.dataHome);
        SavedVariable::Set("HOME", c.home);
        EXPECT_EQ(DefaultStorePath(), fs::path(c.expected)) << c.name;
    }
    // Without HOME, the home folder of the user's entry in the system's user database.
    SavedVariable::Set("XDG_DATA_HOME", std::nullopt);
    SavedVariable::Set("HOME", std::nullopt);
    const fs::path fromUserDatabase = DefaultStorePath();
    EXPECT_TRUE(fromUserDatabase.is_absolute()) << fromUserDatabase;
    EXPECT_EQ(fromUserDatabase.filename(), "records.sqlite3");
}

#endif

// Chinese and a character beyond the basic plane (a surrogate pair on Windows) in the folders.
TEST(DefaultPath, AStoreOpensUnderANameBeyondAscii) {
    TempFolder folder;
    const fs::path file = folder.Path() / fs::path(u8"记录 °C \U0001F321") / fs::path(u8"新") / "records.sqlite3";
    const check::CheckJob job = FullJob();
    OpenSqliteStore(file)->StoreJob(job, Pdf("x"), {});
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(OpenSqliteStore(file)->FindJob(job.uuid));
}

}  // namespace
