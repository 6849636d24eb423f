// The program's command line: --record FILE, and arguments it refuses.
#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(CommandLine, RecordTakesItsFileAndNothingElseIsAccepted) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool help;
        std::filesystem::path record;
    };
    const Case cases[] = {
        {{}, true, false, {}},
        {{"--record", "session.csv"}, true, false, "session.csv"},
        {{"--record=/tmp/x y.csv"}, true, false, "/tmp/x y.csv"},
        {{"--record", "\xC3\xBC.csv"}, true, false, std::filesystem::path(u8"\u00FC.csv")},
        {{"--record"}, false, false, {}},
        {{"--recrod", "a.csv"}, false, false, {}},
        {{"a.csv"}, false, false, {}},
        {{"--help"}, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, first "
                                        << (c.arguments.empty() ? "" : c.arguments[0]));
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.recordPath, c.record);
        // A refusal or the help says what is accepted.
        EXPECT_EQ(line.message.find("--record") != std::string::npos, !c.ok || c.help);
    }
}
