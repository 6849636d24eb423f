// Configuration files: what is written reads back the same, and a bad file is refused with the line
// and the reason, whatever is wrong with it.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "config/config_file.h"

namespace {

namespace fs = std::filesystem;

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

// Goes through text only, with no disk: FormatConfig writes, ParseConfig reads back. The two
// searches in between pin the written form, code 11 as the name Pt1000 and alarm 1 as 20.8 mA,
// which a round trip alone would not notice if writer and reader changed together.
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
    // Must be an ASSERT: the lines below dereference read.config, which holds a value only after a
    // successful read.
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
    // The count 17 is the exact length of the name member with its comma and trailing space, so
    // that the sensor object left over is still valid JSON with only the code.
    byCode.replace(byCode.find("\"name\": \"Pt100\", "), 17, "");
    ASSERT_TRUE(ParseConfig(byCode).ok());
    EXPECT_EQ(ParseConfig(byCode).config->sensor, 8);
    std::string byName = Good();
    // Here the comma before the code goes too, 11 characters in all, because a trailing comma
    // after the name would make the JSON invalid.
    byName.replace(byName.find(", \"code\": 8"), 11, "");
    ASSERT_TRUE(ParseConfig(byName).ok());
    EXPECT_EQ(ParseConfig(byName).config->sensor, 8);
    // The 20.8 mA in the text comes back as the alarm code 1, not as a current.
    EXPECT_EQ(ParseConfig(byName).config->alarm, 1);
}

// One row of the refusal table: a text, and the place and wording that ParseConfig must report for
// it.
struct BadFile {
    const char* what;
    std::string text;
    int line;
    const wchar_t* reason;  // a part of the reason
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.what;
}

class BadConfigFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadConfigFile, IsRefusedWithTheLineAndTheReason) {
    const BadFile& bad = GetParam();
    const ConfigRead read = ParseConfig(bad.text);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.line, bad.line);
    // Only a part of the reason is compared, so the rest of the sentence may be reworded. The
    // conversion to std::string drops all but the low byte of each character, which is good enough
    // for a failure message but not for comparing.
    EXPECT_NE(read.reason.find(bad.reason), std::wstring::npos) << std::string(read.reason.begin(), read.reason.end());
}

// Changes the first occurrence only. The text sought must be present: otherwise find returns npos
// and replace throws std::out_of_range, so a change to Good that breaks a row shows up at once
// instead of testing an unaltered file.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Builds the openings of the deeply nested objects: 10000 times the five characters of one
// opening, plus the 0 and 10000 closing braces, make a tag value of 60001 bytes.
std::string Repeat(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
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
                L"ISO 8601"},
        // Numbers no field can hold, and those a double cannot: refused by the field's name.
        BadFile{"zero beyond a double", Good("  \"zero\": 1E400,"), 5, L"Zero must be a number of \u2103 from -32768"},
        BadFile{"span below a double", Replace(Good(), "1300", "-1e999"), 6, L"Span must be a number"},
        BadFile{"zero whole but beyond 64 bits", Good("  \"zero\": 1e300,"), 5, L"Zero must be a number"},
        BadFile{"zero beyond the integers", Good("  \"zero\": 18446744073709551616,"), 5, L"Zero must be a number"},
        BadFile{"alarm current beyond a double", Replace(Good(), "20.8", "2E308"), 7, L"3.9 mA or 20.8 mA"},
        BadFile{"sensor code of 64 bits", Replace(Good(), "\"code\": 8", "\"code\": 18446744073709551615"), 4,
                L"sensor code 18446744073709551615 is not one of the list"},
        BadFile{"not a number", Good("  \"zero\": NaN,"), 5, L"not valid JSON"},
        BadFile{"tag not UTF-8", Replace(Good(), "\xC2\xB0", "\xB0"), 8, L"not valid JSON"},
        // The library keeps one of two equal keys silently: both are named.
        BadFile{"a key twice", Replace(Good(), "  \"alarm_mA\"", "  \"zero\": 10,\n  \"alarm_mA\""), 7,
                L"\"zero\" is given twice, on lines 5 and 7"},
        BadFile{"a key twice, once escaped", Replace(Good(), "  \"alarm_mA\"", "  \"z\\u0065ro\": 10,\n  \"alarm_mA\""),
                7, L"\"zero\" is given twice, on lines 5 and 7"},
        BadFile{"a sensor key twice",
                Replace(Good(), "{ \"name\": \"Pt100\", \"code\": 8 }",
                        "{\n    \"code\": 8,\n    \"name\": \"Pt100\",\n    \"code\": 8\n  }"),
                7, L"\"sensor.code\" is given twice, on lines 5 and 7"},
        // Under the size limit, yet deep enough to exhaust a stack walked by recursion.
        BadFile{"arrays nested deep",
                Replace(Good(), "\"veldrin-config\"", std::string(30000, '[') + std::string(30000, ']')), 2,
                L"nested deeper than"},
        BadFile{"objects nested deep",
                Replace(Good(), "\"TT-101 Kesselzulauf \xC2\xB0\"",
                        Repeat("{\"a\":", 10000) + "0" + std::string(10000, '}')),
                8, L"nested deeper than"}),
    [](const testing::TestParamInfo<BadFile>& param) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, and the
        // names must differ within the table. Two descriptions that differ only in punctuation
        // would therefore clash.
        std::string name = param.param.what;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for a negative char other than EOF.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The offset may be Z or signed hours and minutes. The refused ones show the limits: no offset, a
// month 13, a decimal point with no digits after it, and a space after an otherwise good time.
TEST(ConfigFile, IsoTimesNeedTheirOffset) {
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-12-17T10:42:07.125+01:00"));
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-06-01T00:00:00-05:30"));
    EXPECT_TRUE(IsIsoTimeWithOffset("2026-06-01T00:00:00Z"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-13-01T00:00:00Z"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00.+01:00"));
    EXPECT_FALSE(IsIsoTimeWithOffset("2026-06-01T00:00:00+01:00 "));
}

// Takes the sensor and alarm as codes and zero and span as typed text. A code of -1 is refused,
// and the refusal names the field at fault, which the tests compare as a C string.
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

// The file supplies the quoted value, so its length must not decide the length of the message:
// 5000 characters go in, and the whole reason stays under 100 while still showing the start of the
// value.
TEST(ConfigFile, AValueQuotedInAReasonIsCutShort) {
    const ConfigRead read = ParseConfig(Replace(Good(), "\"veldrin-config\"", "\"" + std::string(5000, 'x') + "\""));
    EXPECT_EQ(read.line, 2);
    EXPECT_NE(read.reason.find(L"the format is \"xxxxxxxx"), std::wstring::npos);
    EXPECT_LT(read.reason.size(), 100U);
}

// A folder of its own for a test, removed after it.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // Two random numbers in the name keep tests that run at the same time in separate
        // processes out of each other's folders.
        path_ = fs::temp_directory_path() / ("veldrin-config-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code does not report a failed removal by throwing, which in a
        // destructor would end the test program. A folder that cannot be removed is left behind
        // without failing the test.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the first object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& Path() const { return path_; }
    // The names in the folder: a temporary file left behind would show here.
    [[nodiscard]] std::vector<fs::path> Names() const {
        // The order of directory entries is unspecified. The callers expect exactly one name, so
        // they need no sorting; a test expecting more would.
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

private:
    fs::path path_;
};

// Binary mode keeps line endings as they are on disk, so two results can be compared byte for
// byte. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes plain ints so that the tables need no casts. They are narrowed without a check, so a
// sensor of 300 would arrive as 44; values meant to be out of range must still fit the field, as
// 12 does for the sensor.
TransmitterConfig Config(int sensor, int zero, int span, int alarm, std::string tag, std::string time = {}) {
    TransmitterConfig config;
    config.sensor = static_cast<std::uint8_t>(sensor);
    config.zero = static_cast<std::int16_t>(zero);
    config.span = static_cast<std::int16_t>(span);
    config.alarm = static_cast<std::uint8_t>(alarm);
    config.tag = std::move(tag);
    config.time = std::move(time);
    return config;
}

TEST(ConfigFile, WhatIsSavedLoadsBackEqual) {
    const TempFolder folder;
    // The rows take zero and span to both ends of 16 bits and give the tag characters that JSON
    // must escape. The explicit length 46 is needed because a plain literal would end at the NUL,
    // after 41 characters. The literal before a C is split because the hex escape would otherwise
    // take the C as another digit.
    const TransmitterConfig configs[] = {
        Config(0, -32768, 32767, 0,
               "Kessel \xC2\xB0"
               "C"),
        Config(11, 32767, -32768, 1, "\xE9\x94\x85\xE7\x82\x89\xE6\xB8\xA9\xE5\xBA\xA6 \xF0\x9F\x98\x80",  // 锅炉温度 😀
               "2026-12-17T10:42:07.125+01:00"),
        Config(8, -50, 1300, 0, std::string("quote \" backslash \\ tab \t line\nend \x01 nul \0 end", 46),
               "2026-06-01T00:00:00Z"),
        Config(4, 0, 0, 1, ""),
    };
    for (const TransmitterConfig& config : configs) {
        // The name stays the same for each row, so the first save creates the file and the later
        // ones replace it.
        const fs::path file = folder.Path() / "transmitter.json";
        std::wstring error;
        ASSERT_TRUE(SaveConfigFile(file, config, error)) << config.tag;
        const ConfigRead read = LoadConfigFile(file);
        ASSERT_TRUE(read.ok()) << read.line << ": " << std::string(read.reason.begin(), read.reason.end());
        EXPECT_EQ(*read.config, config) << config.tag;
    }
    // No save left a second file beside the target.
    EXPECT_EQ(folder.Names(), std::vector<fs::path>{"transmitter.json"});
    fs::remove(folder.Path() / "transmitter.json");
    // A file that is not there is reported through the reason, like a bad one.
    const ConfigRead missing = LoadConfigFile(folder.Path() / "transmitter.json");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.reason.find(L"cannot be read"), std::wstring::npos);
}

// A configuration that the struct can hold but that SaveConfigFile must refuse.
struct Unloadable {
    const char* what;
    TransmitterConfig config;
    const wchar_t* reason;  // a part of the reason
};

void PrintTo(const Unloadable& bad, std::ostream* out) {
    *out << bad.what;
}

class UnloadableConfig : public testing::TestWithParam<Unloadable> {};

// Tries each bad configuration twice, over an existing file and under a new name. The first must
// leave the old bytes as they were, the second must create nothing, not even a temporary file.
TEST_P(UnloadableConfig, IsNotSavedAndTheReasonNamesIt) {
    const TempFolder folder;
    const fs::path kept = folder.Path() / "kept.json";
    std::wstring error;
    ASSERT_TRUE(SaveConfigFile(kept, Config(8, -50, 1300, 0, "old"), error));
    const std::string old = ReadFile(kept);
    EXPECT_FALSE(SaveConfigFile(kept, GetParam().config, error));
    EXPECT_NE(error.find(GetParam().reason), std::wstring::npos) << std::string(error.begin(), error.end());
    EXPECT_EQ(ReadFile(kept), old);
    EXPECT_FALSE(SaveConfigFile(folder.Path() / "new.json", GetParam().config, error));
    EXPECT_EQ(folder.Names(), std::vector<fs::path>{"kept.json"});
}

// The UTF-8 rows fail in different ways: a continuation byte without a lead byte, a slash encoded
// in two bytes where one is enough, and the surrogate U+D800 encoded in three. The last row is
// valid in every field and fails only by the size of its 70000-character tag.
INSTANTIATE_TEST_SUITE_P(
    Table, UnloadableConfig,
    testing::Values(Unloadable{"sensor code outside the list", Config(12, 0, 100, 0, ""), L"sensor code 12"},
                    Unloadable{"alarm code outside the choices", Config(8, 0, 100, 2, ""), L"alarm code 2"},
                    Unloadable{"tag not UTF-8",
                               Config(8, 0, 100, 0,
                                      "Kessel \xB0"
                                      "C"),
                               L"the tag is not UTF-8"},
                    Unloadable{"tag with an overlong form", Config(8, 0, 100, 0, "\xC0\xAF"), L"the tag is not UTF-8"},
                    Unloadable{"tag with a surrogate", Config(8, 0, 100, 0, "\xED\xA0\x80"), L"the tag is not UTF-8"},
                    Unloadable{"time without offset", Config(8, 0, 100, 0, "", "2026-12-17T10:42:07"),
                               L"the time \"2026-12-17T10:42:07\""},
                    Unloadable{"larger than a file may hold", Config(8, 0, 100, 0, std::string(70000, 'x')),
                               L"more than a configuration file may hold"}),
    [](const testing::TestParamInfo<Unloadable>& param) {
        // The same naming rule as for the bad files: "tag not UTF-8" becomes "tag_not_UTF_8".
        std::string name = param.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

#ifndef _WIN32
TEST(ConfigFile, ASaveThatFailsHalfWayLeavesTheOldConfigurationWhole) {
    const TempFolder folder;
    const fs::path file = folder.Path() / "transmitter.json";
    const TransmitterConfig old = Config(8, -50, 1300, 0, "TT-101");
    std::wstring error;
    ASSERT_TRUE(SaveConfigFile(file, old, error));
    const std::string oldText = ReadFile(file);
    // A file size limit ends the write half way, as a full disk would, also for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose
    // message is checked below.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The tag of 2000 characters alone exceeds the 512 bytes, so the write cannot complete. The
    // result is kept for checking after the limit is lifted.
    const bool written = SaveConfigFile(file, Config(4, -20, 480, 1, std::string(2000, 't')), error);
    // The limit holds for the whole process, so it is restored before any further check can write
    // output or leave the test early. The signal handler follows, once no write can exceed the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(L"File too large"), std::wstring::npos) << std::string(error.begin(), error.end());
    // The old file is compared as bytes and then loaded, and the folder must hold nothing else, so
    // the partial write is neither in the target nor left beside it.
    EXPECT_EQ(ReadFile(file), oldText);
    const ConfigRead read = LoadConfigFile(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read.config, old);
    EXPECT_EQ(folder.Names(), std::vector<fs::path>{"transmitter.json"});
}
#endif

}  // namespace
