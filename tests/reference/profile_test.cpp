// The reference profiles: the ones built in, and files of the same form, good and bad.
#include "reference/profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "reference/instrument.h"
#ifdef _WIN32
#include "tests/windows/host_path.h"
#endif

namespace {

using reference::ErrorKind;
using reference::Profile;

// Ties the members by reference, so that one EXPECT_EQ compares whole profiles. The profile must
// outlive the tuple, and a member that is not listed here goes uncompared in the tests below.
auto Fields(const Profile& p) {
    return std::tie(p.name, p.description, p.baud, p.lineEnding, p.timeoutMs, p.identify, p.setSetpoint, p.readSetpoint,
                    p.readTemperature, p.readStability, p.stableReply, p.readError, p.minSetpointC, p.maxSetpointC,
                    p.decimals);
}

// A file of the source tree; under Wine the build machine's root folder is drive Z:.
std::filesystem::path SourceFile(const std::string& relative) {
#ifdef _WIN32
    return HostPath((std::string(VELDRIN_SOURCE_DIR) + "/" + relative).c_str());
#else
    return std::string(VELDRIN_SOURCE_DIR) + "/" + relative;
#endif
}

// A file in a folder of its own under the system's temporary folder (both builds).
class ProfileFile {
public:
    // The random number keeps test processes that run side by side apart, and the counter keeps
    // the files of one process apart, so neither can overwrite or remove the other's folder.
    explicit ProfileFile(const std::string& text) {
        static int made = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("veldrin-profiles-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made));
        std::filesystem::create_directories(folder_);
        path_ = folder_ / "profiles.json";
        // Binary mode keeps each line end as the test wrote it on Windows too. The stream is a
        // temporary, so the file is flushed and closed by the end of this statement, before a test
        // loads it.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~ProfileFile() { std::filesystem::remove_all(folder_); }
    // A copy would remove the same folder a second time, and would do so while the other object
    // still needs it.
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

TEST(Profiles, TheBuiltInOnesAreTheCommonSetAndTwoOtherDialects) {
    const std::vector<Profile> profiles = reference::BuiltInProfiles();
    // An assertion that ends the test, since the lines below index the list.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].name, "scpi-dry-block");  // the default comes first
    EXPECT_EQ(profiles[1].name, "scpi-bath-lf");
    EXPECT_EQ(profiles[2].name, "scpi-furnace");

    const Profile* block = reference::FindProfile(profiles, "scpi-dry-block");
    ASSERT_NE(block, nullptr);
    Profile expected;  // the interface's defaults are the common set's, but for its flag and queue
    expected.name = "scpi-dry-block";
    // The wording of the description is free: it is taken over from the profile itself, so the
    // comparison cannot fail on it, and is only checked not to be empty.
    expected.description = block->description;
    expected.readStability = "SOUR:STAB:TEST?";
    expected.stableReply = "1";
    expected.readError = "SYST:ERR?";
    EXPECT_EQ(Fields(*block), Fields(expected));
    EXPECT_FALSE(block->description.empty());

    const Profile* bath = reference::FindProfile(profiles, "scpi-bath-lf");
    ASSERT_NE(bath, nullptr);
    EXPECT_EQ(bath->baud, 2400);
    EXPECT_EQ(bath->lineEnding, "\n");
    // An empty command stands for a query the instrument does not have: this profile has neither a
    // stability flag nor an error queue.
    EXPECT_TRUE(bath->readStability.empty());
    EXPECT_TRUE(bath->readError.empty());
    EXPECT_EQ(reference::FindProfile(profiles, "scpi-furnace")->decimals, 1);
    // Names are matched exactly, case included, and a name that is not in the list gives a null
    // pointer.
    EXPECT_EQ(reference::FindProfile(profiles, "SCPI-DRY-BLOCK"), nullptr);
    EXPECT_EQ(reference::FindProfile(profiles, ""), nullptr);
}

// Guards against a change to only one of the two: the profiles compiled in must equal those of the
// resource file, in the same order. Whoever edits the file has to bring the built-in ones along.
TEST(Profiles, TheBuiltInOnesAreTheFileInTheSourceTree) {
    const std::vector<Profile> built = reference::BuiltInProfiles();
    const std::vector<Profile> loaded = reference::LoadProfiles(SourceFile("res/reference-profiles.json"));
    // Ends the test on a difference, because the loop indexes both lists with the same counter.
    ASSERT_EQ(loaded.size(), built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(Fields(loaded[i]), Fields(built[i])) << built[i].name;
    }
}

// A profile of every key on its own line, so that a case can name the line of its fault.
const std::string kGood = R"({
  "format": "veldrin-reference-profiles",
  "version": 1,
  "profiles": {
    "block": {
      "baud": 9600,
      "line_ending": "\r\n",
      "timeout_ms": 1000,
      "identify": "*IDN?",
      "set_setpoint": "SOUR:SPO {value}",
      "read_setpoint": "SOUR:SPO?",
      "read_temperature": "SOUR:SENS:DATA?",
      "min_setpoint_c": -30,
      "max_setpoint_c": 660,
      "decimals": 2
    }
  }
}
)";

// Replaces the first occurrence only. If the text is not found, it records a failure and returns
// the input unchanged, so a case whose pattern no longer fits the good profile cannot pass for a
// changed one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Profiles, AFileAddsProfilesInItsOrderWithTheOptionalKeysLeftOut) {
    // The pattern is the tail of the good file: the brace of its profile, that of the profile list
    // and that of the whole. The replacement puts a comma after the first profile and adds a
    // second one before closing both again.
    const ProfileFile file(Replaced(kGood, "    }\n  }\n}", R"(    },
    "Bath.2": {"description": "a bath", "baud": 2400, "line_ending": "\n", "timeout_ms": 2500,
               "identify": "ID?", "set_setpoint": "SP {value};GO", "read_setpoint": "SP?", "read_temperature": "T?",
               "read_stability": "", "read_error": "ERR?", "min_setpoint_c": -40.5, "max_setpoint_c": 200,
               "decimals": 0}
  }
})"));
    const std::vector<Profile> profiles = reference::LoadProfiles(file.Path());
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].name, "block");
    // The first profile leaves the optional keys out, and they come back as empty texts.
    EXPECT_TRUE(profiles[0].description.empty());
    EXPECT_TRUE(profiles[0].readStability.empty());
    EXPECT_TRUE(profiles[0].readError.empty());
    const Profile& bath = profiles[1];
    // Capitals and a dot are allowed in a name; a space is not, as a case further down shows.
    EXPECT_EQ(bath.name, "Bath.2");
    EXPECT_EQ(bath.description, "a bath");
    EXPECT_EQ(bath.baud, 2400);
    EXPECT_EQ(bath.lineEnding, "\n");
    EXPECT_EQ(bath.timeoutMs, 2500);
    // The placeholder may stand in the middle of a command, and is still unfilled in a loaded
    // profile.
    EXPECT_EQ(bath.setSetpoint, "SP {value};GO");
    // Given as an empty text, the key counts as left out, so no stable reply is asked for beside
    // it.
    EXPECT_TRUE(bath.readStability.empty());
    EXPECT_EQ(bath.readError, "ERR?");
    EXPECT_EQ(bath.minSetpointC, -40.5);
    EXPECT_EQ(bath.decimals, 0);
}

// One faulty file and the refusal expected for it. The name also becomes the last part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct BadFile {
    const char* name;
    std::string text;
    int line;  // 0: the reason names no line
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name where it would
// otherwise dump the value.
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

BadFile Bad(const char* name, const std::string& from, const std::string& to, int line, const std::string& reason) {
    return {name, Replaced(kGood, from, to), line, reason};
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithTheLineAndTheReason) {
    const BadFile& c = GetParam();
    const ProfileFile file(c.text);
    try {
        reference::LoadProfiles(file.Path());
        // Reached only if the faulty file was loaded without an error.
        ADD_FAILURE() << "taken";
    } catch (const reference::ReferenceError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::Refused);
        const std::string what = error.what();
        const std::string where =
            file.Path().string() + ": " + (c.line > 0 ? "line " + std::to_string(c.line) + ": " : "");
        EXPECT_EQ(what.rfind(where, 0), 0u) << what;
        EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BadFiles,
    ::testing::Values(
        BadFile{"NotJson", "{\n  \"format\": \"veldrin-reference-profiles\",\n  \"version\": 1,\n", 4,
                "not valid JSON"},
        BadFile{"NoObject", "[1, 2]", 1, "no JSON object"},
        Bad("WrongFormat", "\"veldrin-reference-profiles\"", "\"veldrin-config\"", 2,
            "the format is \"veldrin-config\", not \"veldrin-reference-profiles\""),
        Bad("NewerVersion", "\"version\": 1", "\"version\": 2", 3, "version 2 is not known here"),
        Bad("UnknownTopKey", "\"version\": 1,", "\"version\": 1, \"devices\": [],", 3, "unknown key \"devices\""),
        BadFile{"NoProfiles", "{\"format\": \"veldrin-reference-profiles\", \"version\": 1}", 1, "no \"profiles\""},
        BadFile{"ProfilesAsAList", "{\"format\": \"veldrin-reference-profiles\", \"version\": 1,\n\"profiles\": []}", 2,
                "\"profiles\" must be an object of one or more profiles"},
        BadFile{"NoProfileAtAll", "{\"format\": \"veldrin-reference-profiles\", \"version\": 1,\n\"profiles\": {}}", 2,
                "\"profiles\" must be an object of one or more profiles"},
        Bad("UnknownProfileKey", "\"decimals\": 2", "\"decimals\": 2, \"parity\": \"none\"", 15,
            "unknown key \"parity\" of profile \"block\""),
        Bad("MissingKey", "      \"baud\": 9600,\n", "", 5, "profile \"block\" has no \"baud\""),
        Bad("BaudAsText", "\"baud\": 9600", "\"baud\": \"9600\"", 6, "\"baud\" of profile \"block\" is \"9600\""),
        Bad("BaudTooHigh", "\"baud\": 9600", "\"baud\": 115200", 6, "2400, 4800, 9600 or 19200 baud"),
        Bad("BaudTooLow", "\"baud\": 9600", "\"baud\": 1200", 6, "is 1200"),
        Bad("BaudBetween", "\"baud\": 9600", "\"baud\": 14400", 6, "is 14400"),
        Bad("LineEnding", "\"line_ending\": \"\\r\\n\"", "\"line_ending\": \"\\n\\r\"", 7,
            "it must be \"\\r\\n\", \"\\n\" or \"\\r\""),
        Bad("TimeoutTooShort", "\"timeout_ms\": 1000", "\"timeout_ms\": 50", 8, "from 100 to 60000"),
        Bad("TimeoutFraction", "\"timeout_ms\": 1000", "\"timeout_ms\": 1000.5", 8, "from 100 to 60000"),
        Bad("SetPointWithoutValue", "\"SOUR:SPO {value}\"", "\"SOUR:SPO\"", 10, "it must hold {value} once"),
        Bad("SetPointValueTwice", "\"SOUR:SPO {value}\"", "\"SOUR:SPO {value},{value}\"", 10,
            "it must hold {value} once"),
        Bad("ValueElsewhere", "\"SOUR:SPO?\"", "\"SOUR:SPO? {value}\"", 11,
            "only the set point's command takes {value}"),
        Bad("CommandWithALineEnd", "\"*IDN?\"", "\"*IDN?\\n\"", 9, "1 to 64 printable ASCII characters"),
        Bad("EmptyCommand", "\"*IDN?\"", "\"\"", 9, "1 to 64 printable ASCII characters"),
        Bad("LongCommand", "\"*IDN?\"", "\"" + std::string(65, 'A') + "\"", 9, "1 to 64 printable"),
        Bad("CommandAsNumber", "\"SOUR:SENS:DATA?\"", "7", 12, "\"read_temperature\" of profile \"block\" is 7"),
        Bad("StabilityWithoutItsReply", "\"decimals\": 2", "\"decimals\": 2, \"read_stability\": \"STAB?\"", 15,
            "\"read_stability\" and \"stable_reply\" of profile \"block\" go together"),
        Bad("LimitsTheWrongWayRound", "\"max_setpoint_c\": 660", "\"max_setpoint_c\": -30", 14,
            "must be above \"min_setpoint_c\""),
        Bad("BelowAbsoluteZero", "\"min_setpoint_c\": -30", "\"min_setpoint_c\": -300", 13, "from -273.15 to 3000"),
        Bad("LimitAsText", "\"min_setpoint_c\": -30", "\"min_setpoint_c\": \"cold\"", 13, "is \"cold\""),
        Bad("TooManyDecimals", "\"decimals\": 2", "\"decimals\": 7", 15, "a whole number from 0 to 6"),
        Bad("NegativeDecimals", "\"decimals\": 2", "\"decimals\": -1", 15, "a whole number from 0 to 6"),
        Bad("NameTwice", "      \"decimals\": 2\n    }",
            "      \"decimals\": 2\n    },\n    \"block\": {\"baud\": 2400}", 17,
            "the profile name \"block\" is given twice, on lines 5 and 17"),
        Bad("KeyTwice", "\"baud\": 9600,", "\"baud\": 9600, \"baud\": 4800,", 6,
            "\"profiles.block.baud\" is given twice"),
        Bad("NameWithASpace", "\"block\": {", "\"dry block\": {", 5, "the profile name \"dry block\" must be 1 to 40"),
        Bad("DescriptionAsNumber", "\"baud\": 9600,", "\"description\": 5, \"baud\": 9600,", 6,
            "\"description\" of profile \"block\" must be a text"),
        Bad("NestedTooDeep", "\"decimals\": 2", "\"decimals\": 2, \"x\": [[[[[[[[[[]]]]]]]]]]", 15,
            "nested deeper than 8"),
        Bad("NumberTooLarge", "\"max_setpoint_c\": 660", "\"max_setpoint_c\": 1e400", 14,
            "the number \"1e400\" is too large")),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two faults that concern the file as a whole, so neither message is expected to name a line: one
// file cannot be opened, the other is too long.
TEST(Profiles, AFileThatCannotBeReadIsRefused) {
    // The folder is missing as well as the file, and nothing here creates it.
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "veldrin-no-such-folder" / "profiles.json";
    try {
        reference::LoadProfiles(missing);
        ADD_FAILURE() << "taken";
    } catch (const reference::ReferenceError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::Refused);
        EXPECT_EQ(std::string(error.what()).rfind(missing.string() + ": cannot be read: ", 0), 0u) << error.what();
    }
    // Spaces before a JSON text are allowed and the profile after them is good, so only the size,
    // a little over 300 KiB, can be the ground for the refusal.
    const ProfileFile large(std::string(300 * 1024, ' ') + kGood);
    try {
        reference::LoadProfiles(large.Path());
        ADD_FAILURE() << "taken";
    } catch (const reference::ReferenceError& error) {
        EXPECT_NE(std::string(error.what()).find("is too large for a profiles file"), std::string::npos)
            << error.what();
    }
}

}  // namespace
