/*
 * Checks how the simulator's command line becomes a configuration, and how a bad one is refused.
 * The tests hand argument lists to sim::ParseCommandLine, whose result holds either a command or
 * an error text, so a test looks at the command before it reads any setting. Two tests give long
 * option lists and compare the stored fields, one covers the defaults, and a table of bad inputs
 * ties each mistake to a piece of its message. The last test reads the help text itself, so that
 * an option cannot be listed without saying what happens when it is left out.
 */
#include "tools/transmitter-sim/command_line.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Values come both as a separate argument and after an equals sign (--zero=-50). A separate value
// may itself begin with a dash, so -0.1 after --correction must be read as its value and not as
// another option.
TEST(CommandLine, ReadsEveryOption) {
    auto parsed = sim::ParseCommandLine({"--com-dir",
                                         "/tmp/x",
                                         "--com",
                                         "3",
                                         "--sensor",
                                         "tc k",
                                         "--zero=-50",
                                         "--span",
                                         "1300",
                                         "--correction",
                                         "-0.1",
                                         "--alarm",
                                         "20.8",
                                         "--seed",
                                         "7",
                                         "--delay",
                                         "5",
                                         "--no-pacing",
                                         "--fault",
                                         "hangup",
                                         "--late",
                                         "700",
                                         "--split-gap",
                                         "300",
                                         "--flood-time",
                                         "900",
                                         "--hangup-after",
                                         "4",
                                         "--come-back",
                                         "1500",
                                         "--log",
                                         "sim.log",
                                         "--temperature",
                                         "25.5",
                                         "--sensor-error",
                                         "-0.8",
                                         "--sensor-gain",
                                         "1.002",
                                         "--noise",
                                         "0"});
    // Stops here on failure, because the next line dereferences the command; the parser's own
    // error text then explains why.
    ASSERT_TRUE(parsed.command) << parsed.error;
    const sim::SimConfig& c = parsed.command->config;
    EXPECT_EQ(c.com_dir, "/tmp/x");
    EXPECT_EQ(c.com_number, 3u);
    // The name "tc k", in lower case and with a space, is stored as the sensor's number, here 0.
    EXPECT_EQ(c.start.sensor, 0);
    EXPECT_EQ(c.start.zero, -50);
    EXPECT_EQ(c.start.span, 1300);
    // The correction is held as a whole number of tenths: -0.1 becomes -1. That is why the table
    // below refuses 0.15, which would need one and a half tenths.
    EXPECT_EQ(c.start.correction_tenths, -1);
    // The alarm is stored as a code and not as the number typed: 20.8 gives 1, and a value without
    // a code, such as 12, is refused below.
    EXPECT_EQ(c.start.alarm, 1);
    EXPECT_EQ(c.seed, 7u);
    EXPECT_EQ(c.reply_delay, 5ms);
    EXPECT_FALSE(c.pacing);
    EXPECT_EQ(c.fault.mode, sim::FaultMode::kHangUp);
    EXPECT_EQ(c.fault.late, 700ms);
    EXPECT_EQ(c.fault.split_gap, 300ms);
    EXPECT_EQ(c.fault.flood_time, 900ms);
    // This one is a count of frames, unlike the times around it, which are in milliseconds.
    EXPECT_EQ(c.fault.hang_up_after, 4u);
    EXPECT_EQ(c.fault.come_back, 1500ms);
    EXPECT_EQ(parsed.command->log_file, "sim.log");
    EXPECT_FALSE(parsed.command->quiet);
    // The comparisons of doubles are exact on purpose. -0.8 and 1.002 have no exact binary form,
    // so the parser must round the text to the same double as the compiler does for the literal.
    EXPECT_EQ(c.start.process_c, 25.5);
    EXPECT_EQ(c.start.sensor_offset_c, -0.8);
    EXPECT_EQ(c.start.sensor_gain, 1.002);
    EXPECT_EQ(c.start.noise_c, 0.0);
}

// The block gets its own line, so its name (COM6) must differ from the transmitter's (COM5) in the
// same folder; the table below has the case where they are equal.
TEST(CommandLine, ReadsTheDryBlockOptions) {
    auto parsed = sim::ParseCommandLine({"--block",
                                         "COM6",
                                         "--com-dir",
                                         "/tmp/x",
                                         "--com",
                                         "5",
                                         "--block-start",
                                         "21.5",
                                         "--block-heat",
                                         "12",
                                         "--block-cool",
                                         "4",
                                         "--block-overshoot",
                                         "0.5",
                                         "--block-noise",
                                         "0",
                                         "--block-min",
                                         "-20",
                                         "--block-max",
                                         "400",
                                         "--block-band",
                                         "0.05",
                                         "--block-stable-time",
                                         "45",
                                         "--sensor-lag",
                                         "3",
                                         "--speed",
                                         "60"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    // The block's settings are optional within the command, so they need a check of their own
    // before they are dereferenced.
    ASSERT_TRUE(parsed.command->config.block);
    const sim::BlockConfig& b = *parsed.command->config.block;
    EXPECT_EQ(b.link, "/tmp/x/COM6");  // a bare name goes into --com-dir, given before or after
    EXPECT_EQ(b.start_c, 21.5);
    EXPECT_EQ(b.heat_rate_c_per_min, 12.0);
    EXPECT_EQ(b.cool_rate_c_per_min, 4.0);
    EXPECT_EQ(b.overshoot_c, 0.5);
    EXPECT_EQ(b.noise_c, 0.0);
    EXPECT_EQ(b.min_setpoint_c, -20.0);
    EXPECT_EQ(b.max_setpoint_c, 400.0);
    EXPECT_EQ(b.stable_band_c, 0.05);
    EXPECT_EQ(b.stable_time_s, 45.0);
    EXPECT_EQ(b.sensor_lag_s, 3.0);
    EXPECT_EQ(b.speed, 60.0);

    // A name with a folder in it is used as it stands and needs no --com-dir.
    auto path = sim::ParseCommandLine({"--block", "/tmp/elsewhere/block"});
    ASSERT_TRUE(path.command) << path.error;
    EXPECT_EQ(path.command->config.block->link, "/tmp/elsewhere/block");
    // Without --block the optional stays empty, which is how the rest of the program can tell that
    // no block is wanted.
    EXPECT_FALSE(sim::ParseCommandLine({}).command->config.block);
}

// An empty argument list is valid: replies are paced, no fault is active and no folder is set for
// a COM link.
TEST(CommandLine, DefaultsServeAPacedQuietlyBehavingDevice) {
    auto parsed = sim::ParseCommandLine({});
    ASSERT_TRUE(parsed.command);
    EXPECT_TRUE(parsed.command->config.pacing);
    EXPECT_EQ(parsed.command->config.fault.mode, sim::FaultMode::kNone);
    EXPECT_TRUE(parsed.command->config.com_dir.empty());
}

// One refused command line, with a fragment its error must contain. A fragment leaves the rest of
// the wording free to change.
struct BadCase {
    std::vector<std::string> args;
    std::string says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// It makes a failing case show its arguments.
void PrintTo(const BadCase& c, std::ostream* os) {
    for (const auto& arg : c.args) {
        *os << arg << ' ';
    }
}

class BadArguments : public ::testing::TestWithParam<BadCase> {};

// A refusal needs both halves: no command, and an error that names the mistake. Checking only the
// first would let an input pass that was refused for some other reason.
TEST_P(BadArguments, AreRefusedWithAReason) {
    auto parsed = sim::ParseCommandLine(GetParam().args);
    EXPECT_FALSE(parsed.command);
    EXPECT_NE(parsed.error.find(GetParam().says), std::string::npos) << parsed.error;
}

// Most rows hold one mistake in an otherwise acceptable line, which is why the block rows carry a
// valid --block /tmp/b. Besides malformed values the rows cover limits (a heat rate or stable band
// of 0 is refused), number forms such as nan, inf and 1e3, and options that are fine alone but not
// together, such as a minimum of 100 with a maximum of 50. For --fault melt the fragment is a
// valid mode name, so the error has to list the choices.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadArguments,
    ::testing::Values(
        BadCase{{"--zero", "abc"}, "--zero expects"}, BadCase{{"--span", "40000"}, "--span expects"},
        BadCase{{"--sensor", "Pt99"}, "--sensor expects"}, BadCase{{"--correction", "0.15"}, "at most one decimal"},
        BadCase{{"--alarm", "12"}, "--alarm expects"}, BadCase{{"--fault", "melt"}, "corrupt-length"},
        BadCase{{"--com", "3"}, "--com needs --com-dir"}, BadCase{{"--com-dir", "/tmp", "--com", "0"}, "--com expects"},
        BadCase{{"--delay"}, "--delay needs a value"}, BadCase{{"--no-pacing=yes"}, "takes no value"},
        BadCase{{"--verbose"}, "unknown option --verbose"}, BadCase{{"--temperature", "nan"}, "--temperature expects"},
        BadCase{{"--temperature", "1e3"}, "--temperature expects"},
        BadCase{{"--sensor-error", "inf"}, "--sensor-error expects"},
        BadCase{{"--sensor-gain", "0"}, "--sensor-gain expects"}, BadCase{{"--noise", "-1"}, "--noise expects"},
        BadCase{{"--speed", "60"}, "--speed needs --block"},
        BadCase{{"--block", "COM6"}, "--block COM6 needs --com-dir"},
        BadCase{{"--block", "/tmp/b", "--temperature", "25"}, "--temperature and --block contradict"},
        BadCase{{"--block", "/tmp/b", "--block-min", "100", "--block-max", "50"}, "--block-min must be below"},
        BadCase{{"--com-dir", "/tmp", "--com", "6", "--block", "COM6"}, "the transmitter's own link"},
        BadCase{{"--block", "/tmp/b", "--block-heat", "0"}, "--block-heat expects"},
        BadCase{{"--block", "/tmp/b", "--speed", "5000"}, "--speed expects"},
        BadCase{{"--block", "/tmp/b", "--sensor-lag", "-1"}, "--sensor-lag expects"},
        BadCase{{"--block", "/tmp/b", "--block-band", "0"}, "--block-band expects"},
        BadCase{{"--block", ""}, "--block expects"}));

TEST(CommandLine, HelpNamesEveryOptionWithItsDefault) {
    std::string help = sim::HelpText();
    // "--com " and "--block " end in a space because the bare names would also be found inside
    // --com-dir and --block-start.
    for (const char* option : {"--com-dir",
                               "--com ",
                               "--sensor",
                               "--zero",
                               "--span",
                               "--correction",
                               "--alarm",
                               "--seed",
                               "--delay",
                               "--no-pacing",
                               "--fault",
                               "--late",
                               "--split-gap",
                               "--flood-time",
                               "--hangup-after",
                               "--come-back",
                               "--log",
                               "--quiet",
                               "--help",
                               "--temperature",
                               "--sensor-error",
                               "--sensor-gain",
                               "--noise",
                               "--block ",
                               "--block-start",
                               "--block-heat",
                               "--block-cool",
                               "--block-overshoot",
                               "--block-noise",
                               "--block-min",
                               "--block-max",
                               "--block-band",
                               "--block-stable-time",
                               "--sensor-lag",
                               "--speed"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // Every option that takes a value says what it is without one.
    std::size_t start = 0;
    // An option's line is recognised by a newline, two spaces and two dashes; lines that do not
    // begin so are passed over. start is left on the newline before the option.
    while ((start = help.find("\n  --", start)) != std::string::npos) {
        // The search for the line's end begins one past start, or it would find the same newline
        // again. With newlines at 10 and 50 this takes 39 characters, 11 to 49. On a last line
        // without a newline the length is huge and substr cuts it to what is there.
        std::string line = help.substr(start + 1, help.find('\n', start + 1) - start - 1);
        // Moves to the line's last character (49 in that example) and not past it, since the
        // newline at 50 may open the next option and must still be found.
        start += line.size();
        // A value is shown by a capital letter before the gap of two spaces that ends the option's
        // name. In "  --xyz N  text" the N is at 8 and the gap at 9, so it takes a value; capitals
        // in the description come after the gap and do not count. The gap is sought from 2 to skip
        // the indent. With no capital at all the left side is npos, which is never less than the
        // right.
        bool takes_value = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") < line.find("  ", 2);
        if (takes_value) {
            EXPECT_NE(line.find("default"), std::string::npos) << line;
        }
    }
}

}  // namespace
