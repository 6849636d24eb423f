// The SCPI client against an instrument that answers badly: an error in its queue, silence, bytes
// that make no reply, a reply after the time-out, a cancel from another thread, a device unplugged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "reference/instrument.h"
#include "tests/reference/com_folder.h"
#include "tests/reference/scpi_peer.h"

namespace reference_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using reference::ErrorKind;

// Tests the client's error kinds and messages by running it against a scripted peer. A test makes
// a ComFolder first, which sets VELDRIN_COM_DIR, then a ScpiPeer inside it, and only then opens
// the instrument by port name, so that the client finds the peer. The lambda given to the peer is
// handed a command and returns the bytes to send back; an empty string means silence. ErrorOf
// turns what a call throws into a value to check, and peer.Commands() shows what really went over
// the line.
constexpr unsigned kPort = 7;
// Must name the same port as kPort: the peer is placed by number, the client opens by name.
const std::string kPortName = "COM7";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(InstrumentPeer, AnErrorInTheQueueAfterASetPointIsTheInstrumentsRefusal) {
    ComFolder folder;
    // Counts reads of the error queue: the first gives -222, later ones give 0, so the queue holds
    // exactly one error.
    int errorReads = 0;
    ScpiPeer peer(folder.Path(), kPort, [&](const std::string& command) -> std::string {
        // The command comes here without its line end, while peer.Commands() keeps the carriage
        // return.
        if (command == "SYST:ERR?") {
            return ++errorReads == 1 ? "-222,\"Data out of range\"\r\n" : "0,\"No error\"\r\n";
        }
        // A set point gets no reply, so a refusal can only be learnt by asking for SYST:ERR?
        // afterwards.
        return {};
    });
    ASSERT_TRUE(peer.Ready());
    auto block = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block", 300));
    const auto error = ErrorOf([&] { block->SetSetpoint(100.0); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::InstrumentError) << error->what();
    EXPECT_TRUE(Has(error->what(), "COM7")) << error->what();
    EXPECT_TRUE(Has(error->what(), "\"SOUR:SPO 100.00\"")) << error->what();
    // The comma of the reply -222,"Data out of range" is shown as a space.
    EXPECT_TRUE(Has(error->what(), "-222 \"Data out of range\"")) << error->what();
    // The queue is read until it is empty, so the next set point is not blamed for this one.
    EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"SOUR:SPO 100.00\r", "SYST:ERR?\r", "SYST:ERR?\r"}));
    // This set point makes the third read of the queue, which answers 0, so it succeeds.
    EXPECT_FALSE(ErrorOf([&] { block->SetSetpoint(90.0); }));
}

struct BadReply {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string reply;  // to the temperature's query
    ErrorKind kind;
    std::vector<std::string> says;
};

// GoogleTest finds this through the argument's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const BadReply& c, std::ostream* os) {
    *os << c.name;
}

class BadReplies : public ::testing::TestWithParam<BadReply> {};

// Each fault is named with the port, the command and what came, shown safely and briefly; the next
// command still gets its own reply.
TEST_P(BadReplies, AreRefusedAndLeaveNothingForTheNextCommand) {
    const BadReply& c = GetParam();
    ComFolder folder;
    ScpiPeer peer(folder.Path(), kPort, [&](const std::string& command) -> std::string {
        // Every other command gets a sound 42.00, so the set point read at the end shows whether
        // bytes of the bad reply were left over. A kept "25.03", for instance, would run into it
        // as "25.0342.00".
        return command == "SOUR:SENS:DATA?" ? c.reply : "42.00\r\n";
    });
    ASSERT_TRUE(peer.Ready());
    auto block = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block", 300));
    const auto error = ErrorOf([&] { block->Temperature(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), c.kind) << error->what();
    EXPECT_TRUE(Has(error->what(), "COM7: ")) << error->what();
    EXPECT_TRUE(Has(error->what(), "\"SOUR:SENS:DATA?\"")) << error->what();
    for (const std::string& part : c.says) {
        EXPECT_TRUE(Has(error->what(), part)) << part << " in " << error->what();
    }
    // The long cases make this bite: 256 bytes of \x07 written out at four characters each would
    // alone take 1024, so the message has to shorten what came.
    EXPECT_LT(std::string(error->what()).size(), 400u) << error->what();
    for (const char byte : std::string(error->what())) {
        // Where char is signed, bytes from 0x80 up are negative, so text beyond ASCII passes and
        // only 0x00 to 0x1F fail.
        EXPECT_TRUE(byte >= 0x20 || byte < 0) << "a control byte in the message";
    }
    EXPECT_EQ(block->Setpoint(), 42.0);
}

// BinaryBytes gives its length, 7, because the string would otherwise end at the \x00, and its
// literal is split so that "25" is not read as more hex digits of that escape. LongLine does have
// a line end, but only after 1000 bytes, past the limit of 256. 9.9E37 is a well-formed number and
// is still refused as a temperature.
INSTANTIATE_TEST_SUITE_P(
    Instrument, BadReplies,
    ::testing::Values(BadReply{"Silent", "", ErrorKind::Silent, {"no reply", "within 300 ms"}},
                      BadReply{"NoLineEnd", "25.03", ErrorKind::Unparsable, {"did not end within 300 ms", "\"25.03\""}},
                      BadReply{"BinaryBytes",
                               std::string("\x01\xFF\x00"
                                           "25\r\n",
                                           7),
                               ErrorKind::Unparsable,
                               {"no temperature", "\"\\x01\\xFF\\x0025\""}},
                      BadReply{"LongLine",
                               std::string(1000, 'A') + "\n",
                               ErrorKind::Unparsable,
                               {"runs on for more than 256 bytes without a line end", "... (256 bytes)"}},
                      BadReply{"LongBinaryWithoutLineEnd",
                               std::string(5000, '\x07'),
                               ErrorKind::Unparsable,
                               {"more than 256 bytes", "\\x07\\x07"}},
                      BadReply{"Word", "hot\r\n", ErrorKind::Unparsable, {"no temperature", "\"hot\""}},
                      BadReply{"Overrange", "9.9E37\r\n", ErrorKind::Unparsable, {"\"9.9E37\""}},
                      BadReply{"TwoValues", "25.0,26.0\r\n", ErrorKind::Unparsable, {"\"25.0,26.0\""}},
                      BadReply{"EmptyLine", "\r\n", ErrorKind::Unparsable, {"no temperature", "\"\""}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A slow instrument answers after the time-out; its reply belongs to the command that timed out, not
// to the next one.
TEST(InstrumentPeer, ALateReplyIsNotTakenForTheNextCommands) {
    // With a time-out of 300 ms and a reply after 450 ms, 11.11 arrives about 150 ms after the
    // client gave up. The second temperature must be 22.22, and the set point read after it shows
    // that replies have not slipped by one.
    ComFolder folder;
    std::atomic<int> asked{0};
    ScpiPeer peer(folder.Path(), kPort, [&](const std::string&) -> std::string {
        if (++asked == 1) {
            std::this_thread::sleep_for(450ms);
            return "11.11\r\n";
        }
        return "22.22\r\n";
    });
    ASSERT_TRUE(peer.Ready());
    auto block = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block", 300));
    const auto error = ErrorOf([&] { block->Temperature(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Silent) << error->what();
    EXPECT_EQ(block->Temperature(), 22.22);
    EXPECT_EQ(block->Setpoint(), 22.22);
}

TEST(InstrumentPeer, CancelEndsASilentWaitAtOnceAndEveryLaterCall) {
    ComFolder folder;
    ScpiPeer peer(folder.Path(), kPort, [](const std::string&) { return std::string(); });
    ASSERT_TRUE(peer.Ready());
    // Thirty seconds, far beyond the 5 s allowed below, so a wait that ends in time was ended by
    // the cancel and not by the time-out.
    auto block = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block", 30000));
    auto waiting = std::async(std::launch::async, [&] { return ErrorOf([&] { block->Temperature(); }); });
    // Once the command has reached the peer the other thread's call is under way, so the cancel
    // does not come before it.
    ASSERT_TRUE(peer.WaitForCommands(1, 5s));
    const auto cancelled = Clock::now();
    block->Cancel();
    // Checked before get(), which would block with no limit of its own.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the cancel did not end the wait";
    const auto error = waiting.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Cancelled) << error->what();
    EXPECT_LT(Clock::now() - cancelled, 5s);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { block->Identify(); }, [&] { block->SetSetpoint(50.0); }, [&] { block->Stable(); }}) {
        const auto later = ErrorOf(call);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->Kind(), ErrorKind::Cancelled) << later->what();
    }
    // The one command is the first temperature query; the three later calls fail before they write
    // anything.
    EXPECT_EQ(peer.Commands().size(), 1u) << "nothing is sent after a cancel";
}

TEST(InstrumentPeer, AnUnpluggedDeviceFailsTheWaitWithoutHanging) {
    ComFolder folder;
    ScpiPeer peer(folder.Path(), kPort, [](const std::string&) { return std::string(); });
    ASSERT_TRUE(peer.Ready());
    auto block = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block", 30000));
    auto waiting = std::async(std::launch::async, [&] { return ErrorOf([&] { block->Temperature(); }); });
    ASSERT_TRUE(peer.WaitForCommands(1, 5s));
    peer.Unplug();
    // Ten seconds is well under the 30 s time-out, so the lost device itself has to end the wait.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the wait outlived the device";
    const auto error = waiting.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Port) << error->what();
    EXPECT_TRUE(Has(error->what(), "COM7: the port failed")) << error->what();
    EXPECT_TRUE(Has(error->what(), "(error 1167)")) << error->what();
    // A later call reports the port again, not silence.
    const auto again = ErrorOf([&] { block->Identify(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Kind(), ErrorKind::Port) << again->what();
}

// The bath's dialect: LF only, no stability flag and no error queue, so neither is asked for.
TEST(InstrumentPeer, AProfileWithoutFlagOrQueueAsksForNeither) {
    ComFolder folder;
    ScpiPeer peer(folder.Path(), kPort, [](const std::string&) { return std::string(); });
    ASSERT_TRUE(peer.Ready());
    auto bath = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-bath-lf"));
    EXPECT_EQ(bath->UsedProfile().name, "scpi-bath-lf");
    bath->SetSetpoint(37.5);
    EXPECT_EQ(bath->Stable(), std::nullopt);
    ASSERT_TRUE(peer.WaitForCommands(1, 2s));
    // WaitForCommands returns at the first command; the pause gives an unwanted query time to
    // arrive before the list is compared.
    std::this_thread::sleep_for(200ms);
    // No carriage return is left here, unlike the dry block's commands, which shows that the line
    // ended in LF alone.
    EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"SOUR:SPO 37.50"}));
}

struct OpenCase {
    const char* name;
    std::string port;
    std::vector<std::string> says;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class Opening : public ::testing::TestWithParam<OpenCase> {};

TEST_P(Opening, FailsWithThePortAndTheSystemsReason) {
    ComFolder folder;
    ScpiPeer held(folder.Path(), kPort, [](const std::string&) { return std::string(); });
    ASSERT_TRUE(held.Ready());
    // Keeps COM7 open for the whole test, which is what the HeldByAnother case runs into.
    auto holder = reference::OpenScpiInstrument(kPortName, BuiltIn("scpi-dry-block"));
    // Opening itself must throw; no command is needed to bring the fault out.
    const auto error = ErrorOf([&] { reference::OpenScpiInstrument(GetParam().port, BuiltIn("scpi-dry-block")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Port) << error->what();
    for (const std::string& part : GetParam().says) {
        EXPECT_TRUE(Has(error->what(), part)) << part << " in " << error->what();
    }
}

// COM9 is a proper name with no link in the folder, and COM7 is held by the test, so both carry
// the system's error. The last three are turned down for the name alone: it takes capital COM and
// a number that is not 0. The path is matched in two pieces, "COM9 (" and "/COM9)", because the
// folder between them has a new random name on each run.
INSTANTIATE_TEST_SUITE_P(
    Instrument, Opening,
    ::testing::Values(
        OpenCase{"NoSuchPort",
                 "COM9",
                 {"COM9 (", "/COM9): the port cannot be opened: The system cannot find the file specified. (error 2)"}},
        OpenCase{"HeldByAnother",
                 "COM7",
                 {"COM7 (", "cannot be opened (another program may hold it): Access is denied. (error 5)"}},
        OpenCase{"NoComName", "/dev/ttyS0", {"\"/dev/ttyS0\" is no port name"}},
        OpenCase{"LowerCase", "com7", {"\"com7\" is no port name"}}, OpenCase{"ComZero", "COM0", {"is no port name"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace reference_test
