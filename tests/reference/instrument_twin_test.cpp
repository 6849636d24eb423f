// The SCPI client against the simulated dry block on its own COM port, as the check will drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reference/instrument.h"
#include "tests/reference/com_folder.h"
#include "tools/transmitter-sim/simulator.h"

namespace reference_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using reference::ErrorKind;

// The transmitter on COM5 and the block on COM6. The block takes set points up to 400 °C only, less
// than the profile's 660, so that it can refuse one the client sends; 30 °C a simulated minute at 60
// times the speed is 30 °C a real second.
class Twin {
public:
    Twin() {
        sim::SimConfig config;
        config.pacing = false;
        config.reply_delay = 0ms;
        config.com_dir = folder_.Path();
        config.com_number = 5;
        sim::BlockConfig block;
        block.link = folder_.Path() + "/COM6";
        block.start_c = 23.0;
        block.heat_rate_c_per_min = 30.0;
        block.cool_rate_c_per_min = 30.0;
        block.noise_c = 0.005;
        block.max_setpoint_c = 400.0;
        block.speed = 60.0;
        config.block = block;
        config.log = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.emplace_back(line);
        };
        device_ = std::make_unique<sim::Simulator>(config);
        started_ = device_->Start();
    }

    bool Started() const { return started_; }
    sim::Simulator& Device() { return *device_; }
    // The block's log lines that contain `text`.
    std::vector<std::string> Logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        std::copy_if(log_.begin(), log_.end(), std::back_inserter(lines),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return lines;
    }

private:
    ComFolder folder_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<sim::Simulator> device_;
    bool started_ = false;
};

std::uint64_t BlockCommands(const sim::Simulator& device) {
    return device.Counters().block_commands;
}

TEST(InstrumentTwin, IdentifiesAndTakesASetPointThatReadsBack) {
    Twin twin;
    ASSERT_TRUE(twin.Started()) << twin.Device().Error();
    auto block = reference::OpenScpiInstrument("COM6", BuiltIn("scpi-dry-block"));
    EXPECT_EQ(block->Identify(), sim::DryBlock::kIdentity);
    block->SetSetpoint(150.0);
    EXPECT_EQ(block->Setpoint(), 150.0);
    EXPECT_EQ(twin.Device().Block()->setpoint_c, 150.0);
    // The set point went out with the profile's decimals and was followed by a look at the queue.
    EXPECT_EQ(twin.Logged("block< SOUR:SPO 150.00  set point").size(), 1u);
    EXPECT_EQ(twin.Logged("block< SYST:ERR?").size(), 1u);
    EXPECT_EQ(twin.Logged("block> 0,\"No error\"").size(), 1u);
}

TEST(InstrumentTwin, TheTemperatureApproachesTheSetPointUntilTheBlockIsStable) {
    Twin twin;
    ASSERT_TRUE(twin.Started()) << twin.Device().Error();
    auto block = reference::OpenScpiInstrument("COM6", BuiltIn("scpi-dry-block"));
    block->SetSetpoint(80.0);
    std::vector<double> readings;
    std::vector<bool> flags;
    const auto limit = Clock::now() + 30s;
    while (Clock::now() < limit && (flags.empty() || !flags.back())) {
        readings.push_back(block->Temperature());
        flags.push_back(block->Stable().value());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(!flags.empty() && flags.back()) << "never stable";
    EXPECT_LT(readings.front(), 70.0);  // 23 °C when the set point went out, 80 °C two seconds later
    EXPECT_FALSE(flags.front());
    // On the way up the readings climb, give or take the noise; past the set point only by the overshoot.
    for (std::size_t i = 1; i < readings.size() && readings[i] < 79.0; ++i) {
        EXPECT_GE(readings[i], readings[i - 1] - 0.011) << i;
    }
    EXPECT_LE(*std::max_element(readings.begin(), readings.end()), 80.3 + 0.006);
    EXPECT_NEAR(readings.back(), 80.0, 0.1 + 0.006);
}

TEST(InstrumentTwin, ASetPointOutsideTheProfilesLimitsIsRefusedAndNothingIsSent) {
    Twin twin;
    ASSERT_TRUE(twin.Started()) << twin.Device().Error();
    auto block = reference::OpenScpiInstrument("COM6", BuiltIn("scpi-dry-block"));
    block->SetSetpoint(50.0);
    const std::uint64_t sent = BlockCommands(twin.Device());
    for (const double celsius : {660.01, -30.5, 1e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto error = ErrorOf([&] { block->SetSetpoint(celsius); });
        ASSERT_TRUE(error) << celsius;
        EXPECT_EQ(error->Kind(), ErrorKind::Refused) << error->what();
        EXPECT_NE(std::string(error->what()).find("nothing was sent"), std::string::npos) << error->what();
    }
    const auto error = ErrorOf([&] { block->SetSetpoint(700.0); });
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find("700.00 °C is outside the instrument's limits (-30.00 to 660.00 °C"),
              std::string::npos)
        << error->what();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(BlockCommands(twin.Device()), sent);
    EXPECT_EQ(block->Setpoint(), 50.0);
}

TEST(InstrumentTwin, ASetPointTheBlockRefusesIsAnInstrumentErrorAndChangesNothing) {
    Twin twin;
    ASSERT_TRUE(twin.Started()) << twin.Device().Error();
    auto block = reference::OpenScpiInstrument("COM6", BuiltIn("scpi-dry-block"));
    block->SetSetpoint(50.0);
    const auto error = ErrorOf([&] { block->SetSetpoint(500.0); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Kind(), ErrorKind::InstrumentError) << error->what();
    EXPECT_NE(
        std::string(error->what()).find("COM6: the instrument refused \"SOUR:SPO 500.00\": -222 \"Data out of range\""),
        std::string::npos)
        << error->what();
    EXPECT_EQ(block->Setpoint(), 50.0);
    EXPECT_EQ(twin.Device().Block()->errors_queued, 0u);
}

}  // namespace
}  // namespace reference_test
