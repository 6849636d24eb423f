// What the record commands print and keep, without a program run: the table's columns by the width a
// terminal shows, CSV cells that a spreadsheet reads as text, and the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/job.h"
#include "cli/csv.h"
#include "cli/table_output.h"
#include "records/settings.h"
#include "records/store.h"

namespace {

namespace fs = std::filesystem;

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"TT-101", 6},
        {"\xE6\xB8\xA9\xE5\xBA\xA6", 4},  // 温度: two wide characters
        {"Zoe\xCC\x88", 3},               // Zoë with a combining diaeresis
        {"Zo\xC3\xAB", 3},                // Zoë precomposed
        {"\xEF\xBC\xA1", 2},              // Ａ full-width
        {"\xED\x95\x9C\xEA\xB8\x80", 4},  // 한글
        {"a\xE2\x80\x8B"
         "b",
         2},  // a zero-width space
        {"\xC2\xB0"
         "C",
         2},          // °C
        {"\xFF", 1},  // not UTF-8: one U+FFFD
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::DisplayWidth(c.text), c.width) << c.text;
    }
}

TEST(Table, LinesUpColumnsByDisplayWidthNotBytes) {
    cli::Table table({"TAG", "DESCRIPTION", "REV"});
    table.Add({"TT-1", "\xE5\x8F\x8D\xE5\xBA\x94\xE5\x99\xA8", "1"});  // 反应器, 9 bytes, 6 columns
    table.Add({"TT-22", "Zoe\xCC\x88 inlet", "12"});                   // 10 columns with a combining mark
    table.Add({"T", "line\nbreak", "3"});
    const std::vector<std::string> lines = table.Lines();
    ASSERT_EQ(lines.size(), 4U);
    // The third column starts at the same screen column on every line.
    std::vector<std::size_t> starts;
    for (const std::string& line : lines) {
        const std::size_t last = line.find_last_of(' ');
        ASSERT_NE(last, std::string::npos) << line;
        starts.push_back(cli::DisplayWidth(line.substr(0, last + 1)));
        EXPECT_NE(line.back(), ' ') << "no trailing spaces: " << line;
    }
    for (const std::size_t start : starts) {
        EXPECT_EQ(start, starts.front());
    }
    // "DESCRIPTION" is the widest (11): 6 columns of Han, 5 to fill and the gap of 2.
    EXPECT_EQ(lines[1], "TT-1   \xE5\x8F\x8D\xE5\xBA\x94\xE5\x99\xA8       1");
    EXPECT_EQ(lines[3].find('\n'), std::string::npos) << "a cell is one line";
}

TEST(Table, CutsALongCellWithAnEllipsisWithinItsWidth) {
    const std::string wide(60, 'x');
    const std::string cut = cli::CellText(wide, 10);
    EXPECT_EQ(cli::DisplayWidth(cut), 10U);
    EXPECT_EQ(cut, std::string(9, 'x') + "\xE2\x80\xA6");
    // A wide character that would straddle the edge is left out, not split.
    const std::string han = cli::CellText("\xE6\xB8\xA9\xE6\xB8\xA9\xE6\xB8\xA9\xE6\xB8\xA9", 6);
    EXPECT_LE(cli::DisplayWidth(han), 6U);
    EXPECT_EQ(han, "\xE6\xB8\xA9\xE6\xB8\xA9\xE2\x80\xA6");
}

TEST(Csv, QuotesAsRfc4180AndDisarmsFormulas) {
    struct Case {
        const char* text;
        const char* cell;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r\nlf", "\"cr\r\nlf\""},
        {"=cmd()", "'=cmd()"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"\t=1", "'\t=1"},
        {"a=b", "a=b"},
        {"Zo\xC3\xAB \xE6\xB8\xA9", "Zo\xC3\xAB \xE6\xB8\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::CsvCell(c.text), c.cell) << c.text;
    }
    EXPECT_EQ(cli::CsvLine({"a", "b,c", "=1"}), "a,\"b,c\",'=1\r\n");
}

class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() : folder_(fs::temp_directory_path() / ("veldrin-settings-" + check::NewUuid())) {}
    ~SettingsFile() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    fs::path File() const { return folder_ / "veldrin" / "records.json"; }
    void Write(const std::string& text) const {
        fs::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << text;
    }
    std::string Read() const {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(SettingsFile, MissingGivesTheDefaults) {
    const records::RecordsSettings settings = records::LoadRecordsSettings(File());
    EXPECT_TRUE(settings.localFile.empty());
    EXPECT_TRUE(settings.server.empty());
    EXPECT_FALSE(settings.readFromServer);
    EXPECT_FALSE(fs::exists(File())) << "reading makes no file";
}

TEST_F(SettingsFile, SavedSettingsLoadBackTheSame) {
    records::RecordsSettings settings;
    settings.localFile = folder_ / "Kessel \xE6\xB8\xA9" / "records.sqlite3";
    settings.server = "postgresql://anna@plant-db:5432/veldrin?sslmode=require";
    settings.readFromServer = true;
    records::SaveRecordsSettings(File(), settings);
    const records::RecordsSettings loaded = records::LoadRecordsSettings(File());
    EXPECT_EQ(loaded.localFile, settings.localFile);
    EXPECT_EQ(loaded.server, settings.server);
    EXPECT_TRUE(loaded.readFromServer);
    // Saved again with other values: the file is replaced whole, and nothing is left beside it.
    settings.readFromServer = false;
    settings.server = "DSN=plant";
    records::SaveRecordsSettings(File(), settings);
    EXPECT_EQ(records::LoadRecordsSettings(File()).server, "DSN=plant");
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, AnAddressWithAPasswordIsNeverWritten) {
    records::RecordsSettings settings;
    settings.server = "DSN=plant";
    records::SaveRecordsSettings(File(), settings);
    const std::string before = Read();
    for (const char* address : {"postgresql://anna:secret@plant-db/veldrin", "postgresql://anna@db/v?password=secret",
                                "Driver={PostgreSQL Unicode};Server=db;Uid=anna;Pwd=secret",
                                "DSN=plant; PASSWORD = secret", "Server=db;PWD={a;b}"}) {
        settings.server = address;
        try {
            records::SaveRecordsSettings(File(), settings);
            ADD_FAILURE() << "kept: " << address;
        } catch (const records::StoreError& e) {
            EXPECT_EQ(e.Kind(), records::ErrorKind::Refused);
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Read(), before) << address;
    }
    // A user or a key that only looks like one is no password.
    settings.server = "Driver={PostgreSQL Unicode};Server=db;Uid=pwd;SSLmode=require";
    EXPECT_NO_THROW(records::SaveRecordsSettings(File(), settings));
}

TEST_F(SettingsFile, ABadFileIsRefusedWithItsLineAndReasonAndLeftAsItIs) {
    struct Case {
        const char* text;
        const char* where;   // ":LINE:" expected after the file's name
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"{\n  \"format\": \"veldrin-records-settings\",\n  \"version\": 1,\n  \"local\": \n}\n",
         ":5:", "not valid JSON"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"read_from\": \"cloud\"\n}",
         ":4:", "\"local\" or \"server\""},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"server\": \"a\",\n\"server\": \"b\"\n}",
         ":5:", "given twice, on lines 4 and 5"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 2\n}", ":3:", "version 2"},
        {"{\n\"format\": \"veldrin-config\",\n\"version\": 1\n}", ":2:", "\"format\""},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"servr\": \"DSN=x\"\n}", ":4:", "no setting"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"server\": 5\n}", ":4:", "must be a text"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"local\": \"relative.sqlite3\"\n}",
         ":4:", "whole path"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"server\": \"postgresql://a:pw@h/d\"\n}",
         ":4:", "password"},
        {"{\n\"format\": \"veldrin-records-settings\",\n\"version\": 1,\n\"read_from\": \"server\"\n}",
         ":4:", "no \"server\""},
        {"[1]", ":1:", "JSON object"},
    };
    for (const Case& c : cases) {
        Write(c.text);
        try {
            records::LoadRecordsSettings(File());
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const records::StoreError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.Kind(), records::ErrorKind::Refused);
            EXPECT_NE(message.find("records.json" + std::string(c.where)), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        EXPECT_EQ(Read(), c.text) << "left as it is";
    }
}

}  // namespace
