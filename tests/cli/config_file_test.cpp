// Configuration files: what is written reads back the same, and a bad file is refused with the line
// and the reason, whatever is wrong with it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "config/config_file.h"

namespace {

std::string Good(const std::string& zeroLine = "  \"zero\": -50,") {
    return "{\n"
           "  \"format\": \"veldrin-config\",\n"
           "  \"version\": 1,\n"
           "  \"sensor\": { \"name\": \"Pt100\", \"code\": 8 },\n" +
           zeroLine +
           "\n"
           "  \"span\": 1300,\n"
           "  \"alarm_mA\": 20.8,\n"
           "  \"tag\": \"TT-101 Kesselzulauf \xC2\xB0\"\n"
           "}\n";
}

TEST(ConfigFile, AWrittenFileReadsBackTheSame) {
    TransmitterConfig config;
    config.sensor = 11;
    config.zero = -200;
    config.span = 170;  // 0xAA in the frame: nothing in the file cares
    config.alarm = 1;
    config.tag = "Line 3 \xE2\x84\x83";
    config.time = "2026-12-17T10:42:07.125+01:00";
    const std::string text = FormatConfig(config);
    EXPECT_NE(text.find("\"name\": \"Pt1000\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"alarm_mA\": 20.8"), std::string::npos) << text;
    const ConfigRead read = ParseConfig(text);
    ASSERT_TRUE(read.ok()) << read.line;
    EXPECT_EQ(read.config->sensor, 11);
    EXPECT_EQ(read.config->zero, -200);
    EXPECT_EQ(read.config->span, 170);
    EXPECT_EQ(read.config->alarm, 1);
    EXPECT_EQ(read.config->tag, config.tag);
    EXPECT_EQ(read.config->time, config.time);
}

TEST(ConfigFile, TheSensorMayBeGivenByNameOrByCodeAlone) {
    std::string byCode = Good();
    byCode.replace(byCode.find("\"name\": \"Pt100\", "), 17, "");
    ASSERT_TRUE(ParseConfig(byCode).ok());
    EXPECT_EQ(ParseConfig(byCode).config->sensor, 8);
    std::string byName = Good();
    byName.replace(byName.find(", \"code\": 8"), 11, "");
    ASSERT_TRUE(ParseConfig(byName).ok());
    EXPECT_EQ(ParseConfig(byName).config->sensor, 8);
    EXPECT_EQ(ParseConfig(byName).config->alarm, 1);
}

struct BadFile {
    const char* what;
    std::string text;
    int line;
    const wchar_t* reason;  // a part of the reason
};

void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.what;
}

class BadConfigFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadConfigFile, IsRefusedWithTheLineAndTheReason) {
    const BadFile& bad = GetParam();
    const ConfigRead read = ParseConfig(bad.text);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.line, bad.line);
    EXPECT_NE(read.reason.find(bad.reason), std::wstring::npos) << std::string(read.reason.begin(), read.reason.end());
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadConfigFile,
    testing::Values(
        BadFile{"not JSON", Replace(Good(), "1300,", "1300"), 7, L"not valid JSON"},
        BadFile{"empty", "", 1, L"not valid JSON"}, BadFile{"an array", "[1, 2]\n", 1, L"no JSON object"},
        BadFile{"no format", Replace(Good(), "  \"format\": \"veldrin-config\",\n", ""), 1, L"no \"format\""},
        BadFile{"another format", Replace(Good(), "veldrin-config", "other-tool"), 2, L"not \"veldrin-config\""},
        BadFile{"a later version", Replace(Good(), "\"version\": 1", "\"version\": 2"), 3, L"version 2"},
        BadFile{"an unknown field", Replace(Good(), "\"span\"", "\"spam\""), 6, L"unknown field \"spam\""},
        BadFile{"span missing", Replace(Good(), "  \"span\": 1300,\n", ""), 0, L"\"span\" is missing"},
        BadFile{"unknown sensor", Replace(Good(), "Pt100", "Pt500"), 4, L"unknown sensor \"Pt500\""},
        BadFile{"sensor code out of the list", Replace(Good(), "\"name\": \"Pt100\", \"code\": 8", "\"code\": 12"), 4,
                L"sensor code 12"},
        BadFile{"name and code disagree", Replace(Good(), "\"code\": 8", "\"code\": 9"), 4, L"is not Pt100"},
        BadFile{"zero beyond 16 bits", Good("  \"zero\": 40000,"), 5, L"Zero must be a number of \u2103 from -32768"},
        BadFile{"zero with a fraction", Good("  \"zero\": -50.5,"), 5, L"zero must be a whole number"},
        BadFile{"zero as text", Good("  \"zero\": \"-50\","), 5, L"zero must be a whole number"},
        BadFile{"span beyond 16 bits", Replace(Good(), "1300", "-32769"), 6, L"Span must be a number"},
        BadFile{"alarm current not offered", Replace(Good(), "20.8", "12"), 7, L"3.9 mA or 20.8 mA"},
        BadFile{"tag not text", Replace(Good(), "\"TT-101 Kesselzulauf \xC2\xB0\"", "7"), 8, L"tag must be a text"},
        BadFile{"time without offset", Replace(Good(), "\"tag\"", "\"time\": \"2026-12-17T10:42:07\",\n  \"tag\""), 8,
                L"ISO 8601"}),
    [](const testing::TestParamInfo<BadFile>& param) {
        std::string name = param.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(ConfigFile, IsoTimesNeedTheirOffset) {
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-12-17T10:42:07.125+01:00"));
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-06-01T00:00:00-05:30"));
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-06-01T00:00:00Z"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-13-01T00:00:00Z"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00.+01:00"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00+01:00 "));
}

TEST(ConfigFile, FieldsGoThroughTheWindowsChecks) {
    const ConfigFromFields good = MakeConfigFromFields(8, L"-50", L"12.7", 0);
    ASSERT_TRUE(good.config);
    EXPECT_EQ(good.config->span, 12);  // cut to whole degrees, as Download sends it
    const ConfigFromFields noSensor = MakeConfigFromFields(-1, L"-50", L"1300", 0);
    EXPECT_FALSE(noSensor.config);
    EXPECT_STREQ(noSensor.refusal.field, "Sensor");
    const ConfigFromFields badZero = MakeConfigFromFields(8, L"abc", L"1300", 0);
    EXPECT_STREQ(badZero.refusal.field, "Zero");
    const ConfigFromFields noAlarm = MakeConfigFromFields(8, L"-50", L"1300", -1);
    EXPECT_STREQ(noAlarm.refusal.field, "Alarm current");
}

TEST(ConfigFile, SaveReplacesTheFileWholeAndLoadReadsIt) {
    const std::string path = testing::TempDir() + "veldrin-config-test.json";
    {
        std::ofstream old(path);
        old << "something much longer than a configuration file that will be replaced entirely ...";
    }
    TransmitterConfig config;
    config.sensor = 0;
    config.zero = 0;
    config.span = 1000;
    std::wstring error;
    ASSERT_TRUE(SaveConfigFile(path, config, error));
    const ConfigRead read = LoadConfigFile(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.config->span, 1000);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    std::filesystem::remove(path);
    const ConfigRead missing = LoadConfigFile(path);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.reason.find(L"cannot be read"), std::wstring::npos);
}

}  // namespace
