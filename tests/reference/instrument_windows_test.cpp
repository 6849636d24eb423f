// The SCPI client of the Windows build under Wine, against the simulator's dry block mapped as COM6
// (tests/wine/wine-run; the simulator is started with --block COM6 --speed 60 --block-max 400): the
// Windows calls themselves, the system's words for a port that is not there, and a cancel that ends
// a wait on a synchronous handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "reference/instrument.h"
#include "reference/profile.h"
#include "tests/windows/host_path.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using reference::ErrorKind;

// The profile is copied out before the local list it points into is destroyed, so a test may
// change a command or the timeout of its own copy.
reference::Profile DryBlock() {
    const std::vector<reference::Profile> profiles = reference::BuiltInProfiles();
    return *reference::FindProfile(profiles, "scpi-dry-block");
}

// What the simulator logged (a Linux path, read through drive Z:).
std::string SimulatorLog() {
    // Without the variable the log is an empty text: a test that looks for a line in it then
    // fails, but a check that a line is absent would pass.
    const char* path = std::getenv("VELDRIN_SIM3_LOG");
    if (path == nullptr) {
        return {};
    }
    std::ifstream in(std::filesystem::path(HostPath(path)));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives a copy of the error the call threw, or nothing if it returned normally. An exception of
// another type is not caught and fails the test.
template <class Call>
std::optional<reference::ReferenceError> ErrorOf(Call call) {
    try {
        call();
    } catch (const reference::ReferenceError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(InstrumentUnderWine, DrivesTheBlockToAStableSetPoint) {
    auto block = reference::OpenScpiInstrument("COM6", DryBlock());
    EXPECT_EQ(block->Identify().rfind("VELDRIN,Simulated dry block", 0), 0u);
    block->SetSetpoint(60.0);
    EXPECT_EQ(block->Setpoint(), 60.0);
    double first = block->Temperature();
    // The block must still be well short of 60 °C here, or the loop below would have no approach
    // to watch.
    EXPECT_LT(first, 59.0);
    const auto limit = Clock::now() + 60s;
    // An empty flag also counts as not stable, so without an answer the loop runs to its limit and
    // the check after it fails.
    while (Clock::now() < limit && block->Stable() != true) {
        // Each reading is held against the first one, not the one before it, so noise on the way
        // up does no harm.
        EXPECT_GE(block->Temperature(), first - 0.1);
    }
    EXPECT_EQ(block->Stable(), true);
    EXPECT_NEAR(block->Temperature(), 60.0, 0.15);
    EXPECT_NE(SimulatorLog().find("block< SOUR:SPO 60.00  set point 60.00 C"), std::string::npos);
}

TEST(InstrumentUnderWine, RefusesWhatTheProfileOrTheBlockRefuses) {
    auto block = reference::OpenScpiInstrument("COM6", DryBlock());
    // 700 lies above the profile's 660, so the client refuses it. The 500 below is within the
    // profile but above the block's 400, so that refusal comes over the line.
    const auto own = ErrorOf([&] { block->SetSetpoint(700.0); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Kind(), ErrorKind::Refused) << own->what();
    const auto instrument = ErrorOf([&] { block->SetSetpoint(500.0); });
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->Kind(), ErrorKind::InstrumentError) << instrument->what();
    EXPECT_NE(std::string(instrument->what()).find("-222 \"Data out of range\""), std::string::npos)
        << instrument->what();
    const std::string log = SimulatorLog();
    // Finding the 500 proves that the log was read, which gives the absence of the 700 its
    // meaning.
    EXPECT_NE(log.find("block< SOUR:SPO 500.00"), std::string::npos);
    EXPECT_EQ(log.find("SOUR:SPO 700"), std::string::npos) << "a refused set point went out";
}

// A command the block does not know gets no reply: the instrument is silent for it.
TEST(InstrumentUnderWine, ASilentInstrumentAndACancelFromAnotherThread) {
    reference::Profile deaf = DryBlock();
    // The built-in query without its question mark.
    deaf.readTemperature = "SOUR:SENS:DATA";
    deaf.timeoutMs = 300;
    auto block = reference::OpenScpiInstrument("COM6", deaf);
    const auto silent = ErrorOf([&] { block->Temperature(); });
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->Kind(), ErrorKind::Silent) << silent->what();
    EXPECT_NE(std::string(silent->what()).find("COM6: no reply to \"SOUR:SENS:DATA\" within 300 ms"), std::string::npos)
        << silent->what();

    // Far longer than the 5 s allowed below, so a wait that ends in time was ended by the cancel
    // and not by the timeout.
    deaf.timeoutMs = 30000;
    block = reference::OpenScpiInstrument("COM6", deaf);
    auto waiting = std::async(std::launch::async, [&] { return ErrorOf([&] { block->Temperature(); }); });
    // Time for the other thread to get into its wait before the cancel comes.
    std::this_thread::sleep_for(500ms);
    const auto cancelled = Clock::now();
    block->Cancel();
    // If this fails, the future's destructor still waits for the task, which keeps the block alive
    // until the task is done with it.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the cancel did not end the wait";
    const auto error = waiting.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Cancelled) << error->what();
    EXPECT_LT(Clock::now() - cancelled, 5s);
}

TEST(InstrumentUnderWine, APortThatIsNotThereIsNamedWithTheSystemsReason) {
    const auto error = ErrorOf([] { reference::OpenScpiInstrument("COM9", DryBlock()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::Port) << error->what();
    EXPECT_EQ(std::string(error->what()).rfind("COM9 (\\\\.\\COM9): the port cannot be opened: ", 0), 0u)
        << error->what();
    // 2 is the Windows code for a file that was not found.
    EXPECT_NE(std::string(error->what()).find("(error 2)"), std::string::npos) << error->what();
}

}  // namespace
