// The simulated dry block: its physics and dialect in simulated time, then the block on its own line
// beside the transmitter, with the sensor in its well.
#include "tools/transmitter-sim/dry_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/sim/peer_line.h"
#include "tools/transmitter-sim/link_frames.h"
#include "tools/transmitter-sim/simulator.h"

namespace simtest {
namespace {

sim::BlockConfig Quiet() {
    sim::BlockConfig config;
    config.start_c = 20.0;
    config.heat_rate_c_per_min = 12.0;
    config.cool_rate_c_per_min = 6.0;
    config.overshoot_c = 0.0;
    config.noise_c = 0.0;
    return config;
}

TEST(DryBlockModel, HeatsAndCoolsAtItsRates) {
    sim::DryBlock block(Quiet(), 1);
    EXPECT_EQ(block.Handle("SOUR:SPO 80", 0.0).what.find("set point 80.00 C"), 0u);
    EXPECT_DOUBLE_EQ(block.Temperature(60.0), 32.0);  // 12 °C a minute
    EXPECT_DOUBLE_EQ(block.Temperature(150.0), 50.0);
    EXPECT_DOUBLE_EQ(block.Temperature(300.0), 80.0);  // there after 5 minutes, and stays
    EXPECT_DOUBLE_EQ(block.Temperature(1000.0), 80.0);
    block.Handle("SOUR:SPO 50", 1000.0);
    EXPECT_DOUBLE_EQ(block.Temperature(1060.0), 74.0);  // 6 °C a minute down
    EXPECT_DOUBLE_EQ(block.Temperature(1300.0), 50.0);
    // A new set point during a ramp starts from where the block is.
    block.Handle("SOUR:SPO 100", 1030.0);
    EXPECT_DOUBLE_EQ(block.Temperature(1030.0), 77.0);
    EXPECT_DOUBLE_EQ(block.Temperature(1090.0), 89.0);
}

TEST(DryBlockModel, OvershootsASetPointByAtMostItsOvershootAndSettles) {
    sim::BlockConfig config = Quiet();
    config.overshoot_c = 0.5;
    sim::DryBlock block(config, 1);
    block.Handle("SOUR:SPO 80", 0.0);  // the ramp ends at 300 s
    double highest = 0.0;
    for (double t = 300.0; t < 600.0; t += 0.5) {
        highest = std::max(highest, block.Temperature(t));
        EXPECT_GE(block.Temperature(t), 80.0);
    }
    EXPECT_NEAR(highest, 80.5, 0.001);
    EXPECT_NEAR(block.Temperature(300.0 + 10 * sim::DryBlock::kOvershootPeakS), 80.0, 0.01);
    // A step smaller than twice the overshoot goes past by half the step.
    block.Handle("SOUR:SPO 79.6", 1000.0);
    double lowest = 100.0;
    for (double t = 1000.0; t < 1300.0; t += 0.5) {
        lowest = std::min(lowest, block.Temperature(t));
    }
    EXPECT_NEAR(lowest, 79.4, 0.001);
}

TEST(DryBlockModel, IsStableOnceWithinItsBandForItsStableTime) {
    sim::BlockConfig config = Quiet();
    config.overshoot_c = 0.3;
    config.stable_band_c = 0.1;
    config.stable_time_s = 30.0;
    sim::DryBlock block(config, 1);
    EXPECT_FALSE(block.Stable(10.0));  // switched on: not yet for its stable time
    EXPECT_TRUE(block.Stable(40.0));
    block.Handle("SOUR:SPO 80", 100.0);  // ramp to 400 s, then a bump of 0.3 °C
    EXPECT_FALSE(block.Stable(100.0));
    EXPECT_FALSE(block.Stable(300.0));
    EXPECT_FALSE(block.Stable(420.0));  // the bump is out of the band
    // Within the band once u e^(1-u) <= 1/3, u = 3.29 peak times after the ramp (466 s); stable 30 s later.
    EXPECT_FALSE(block.Stable(490.0));
    EXPECT_TRUE(block.Stable(500.0));
    EXPECT_EQ(*block.Handle("SOUR:STAB:TEST?", 500.0).reply, "1");
    block.Handle("SOUR:SPO 80.5", 600.0);
    EXPECT_EQ(*block.Handle("SOUR:STAB:TEST?", 600.0).reply, "0");
}

TEST(DryBlockModel, TheSensorInTheWellLagsByItsTimeConstant) {
    sim::BlockConfig config = Quiet();
    config.heat_rate_c_per_min = 10.0;
    config.sensor_lag_s = 12.0;
    sim::DryBlock block(config, 1);
    block.Handle("SOUR:SPO 80", 0.0);  // 1/6 °C a second for 360 s
    // Deep in a ramp a first-order sensor trails by rate x time constant: 2 °C.
    EXPECT_NEAR(block.Temperature(200.0) - block.SensorTemperature(200.0), 2.0, 0.02);
    // After the ramp it closes on the block as e^(-t/lag): 2 °C x e^-1 one time constant later.
    const double behind = 80.0 - block.SensorTemperature(360.0);
    EXPECT_NEAR(80.0 - block.SensorTemperature(372.0), behind * std::exp(-1.0), 0.02);
    EXPECT_NEAR(block.SensorTemperature(1000.0), 80.0, 0.001);
    // Without a lag the sensor is the block.
    config.sensor_lag_s = 0.0;
    sim::DryBlock direct(config, 1);
    direct.Handle("SOUR:SPO 80", 0.0);
    EXPECT_DOUBLE_EQ(direct.SensorTemperature(100.0), direct.Temperature(100.0));
}

struct DialectCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> exchanges;  // command, reply ("" for none)
};

void PrintTo(const DialectCase& c, std::ostream* os) {
    *os << c.name;
}

class Dialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(Dialect, AnswersAsTheCommonScpiSetDoes) {
    sim::DryBlock block(Quiet(), 1);
    for (const auto& [command, reply] : GetParam().exchanges) {
        const sim::DryBlock::Answer answer = block.Handle(command, 0.0);
        EXPECT_EQ(answer.reply.value_or(""), reply) << command;
        EXPECT_FALSE(answer.what.empty()) << command;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Block, Dialect,
    ::testing::Values(
        DialectCase{"Identify", {{"*IDN?", std::string(sim::DryBlock::kIdentity)}}},
        DialectCase{
            "SetPointReadBackInAnyCaseAndForm",
            {{"sour:spo 150.5", ""}, {"SOUR:SPO?", "150.50"}, {":SOURCE:SPOINT 42", ""}, {"Sour:Spo?", "42.00"}}},
        DialectCase{"NoErrorToStartWith", {{"SYST:ERR?", "0,\"No error\""}}},
        DialectCase{"ASetPointOutsideItsLimitsIsRefusedAndKept",
                    {{"SOUR:SPO 700", ""},
                     {"SOUR:SPO?", "20.00"},
                     {"SYST:ERR?", "-222,\"Data out of range\""},
                     {"SYST:ERR?", "0,\"No error\""}}},
        DialectCase{"ErrorsComeOldestFirst",
                    {{"FOO", ""},
                     {"SOUR:SPO", ""},
                     {"SOUR:SPO warm", ""},
                     {"SYSTEM:ERROR:NEXT?", "-113,\"Undefined header\""},
                     {"SYST:ERR?", "-109,\"Missing parameter\""},
                     {"SYST:ERR?", "-104,\"Data type error\""}}},
        DialectCase{"AQueryWithAValueIsUndefined", {{"SOUR:SPO? 5", ""}, {"SYST:ERR?", "-113,\"Undefined header\""}}},
        DialectCase{"ClearStatusEmptiesTheQueue", {{"FOO", ""}, {"*CLS", ""}, {"SYST:ERR?", "0,\"No error\""}}},
        DialectCase{"TemperatureWithoutNoise", {{"SOUR:SENS:DATA?", "20.000"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DryBlockModel, ItsNoiseRepeatsForASeedAndStaysWithinItsBound) {
    sim::BlockConfig config = Quiet();
    config.noise_c = 0.05;
    auto readings = [&](std::uint64_t seed) {
        sim::DryBlock block(config, seed);
        std::vector<std::string> replies;
        for (int i = 0; i < 20; ++i) {
            replies.push_back(*block.Handle("SOUR:SENS:DATA?", 0.0).reply);
        }
        return replies;
    };
    const std::vector<std::string> first = readings(7);
    EXPECT_EQ(readings(7), first);
    EXPECT_NE(readings(8), first);
    for (const std::string& reply : first) {
        EXPECT_NEAR(std::stod(reply), 20.0, 0.05 + 0.0005) << reply;
    }
}

TEST(DryBlockModel, ALineTooLongQueuesAnErrorAndTheQueueIsBounded) {
    sim::DryBlock block(Quiet(), 1);
    block.LineTooLong();
    EXPECT_EQ(*block.Handle("SYST:ERR?", 0.0).reply, "-113,\"Undefined header\"");
    for (std::size_t i = 0; i < sim::DryBlock::kErrorQueueLength + 5; ++i) {
        block.Handle("FOO", 0.0);
    }
    EXPECT_EQ(block.State(0.0).errors_queued, sim::DryBlock::kErrorQueueLength);
    for (std::size_t i = 1; i < sim::DryBlock::kErrorQueueLength; ++i) {
        block.Handle("SYST:ERR?", 0.0);
    }
    EXPECT_EQ(*block.Handle("SYST:ERR?", 0.0).reply, "-350,\"Queue overflow\"");
}

// ---- The block on its line, beside the transmitter ----------------------------------------------

// Collects the simulator's log lines; they are written on its serving thread.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    sim::LogSink Sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    bool Has(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

sim::SimConfig WithBlock(const sim::BlockConfig& block) {
    sim::SimConfig config = FastConfig();
    config.block = block;
    return config;
}

void SendLine(PeerLine& line, const std::string& text) {
    line.Send(Bytes(text.begin(), text.end()));
}

float Pv(PeerLine& transmitter) {
    transmitter.Send({0xAA, 0x04, 0x0D, 0xAA});
    const Bytes reply = transmitter.Receive(20ms);
    return reply.size() == 8 ? sim::ReadFloat(reply, 3) : -1000.0f;
}

// Polls the block until `done` holds; false after `limit`.
bool WaitForBlock(const sim::Simulator& device, const std::function<bool(const sim::BlockState&)>& done,
                  std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done(*device.Block())) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(DryBlockLine, ReachesItsSetPointAtItsRateTimesTheSpeedAndLogsEveryCommand) {
    sim::BlockConfig block = Quiet();
    block.heat_rate_c_per_min = 10.0;
    block.speed = 60.0;  // 10 °C a real second
    LogLines log;
    sim::SimConfig config = WithBlock(block);
    config.log = log.Sink();
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine line(device.BlockSlavePath());
    ASSERT_TRUE(line.IsOpen());
    SendLine(line, "SOUR:SPO 70\r\n");  // 5 real seconds up
    ASSERT_TRUE(device.WaitFor([](const sim::SimCounters& c) { return c.block_commands >= 1; }, 2s));
    EXPECT_TRUE(log.Has("block< SOUR:SPO 70  set point 70.00 C (from 20.00 C)"));

    // The slope between two looks at the block, each timed by the clocks around it.
    auto look = [&] {
        const auto before = Clock::now();
        const double temperature = device.Block()->temperature_c;
        const auto after = Clock::now();
        return std::pair(before + (after - before) / 2, temperature);
    };
    std::this_thread::sleep_for(300ms);
    const auto [t1, c1] = look();
    std::this_thread::sleep_for(1s);
    const auto [t2, c2] = look();
    ASSERT_LT(c2, 70.0) << "the ramp ended before the second look";
    const double rate = (c2 - c1) / std::chrono::duration<double>(t2 - t1).count();
    EXPECT_NEAR(rate, 10.0, 1.5) << "°C per real second";
    EXPECT_TRUE(WaitForBlock(
        device, [](const sim::BlockState& s) { return s.temperature_c == 70.0 && s.stable; }, 15s));

    SendLine(line, "SOUR:SENS:DATA?\r\n");
    EXPECT_EQ(line.Receive(), (Bytes{'7', '0', '.', '0', '0', '0', '\r', '\n'}));
    EXPECT_TRUE(device.WaitFor([](const sim::SimCounters& c) { return c.block_replies >= 1; }, 2s));
    EXPECT_TRUE(log.Has("block> 70.000  temperature"));
    // Bytes other than printable ASCII reach the log escaped.
    SendLine(line, std::string("X\x01\xFF\r\n", 5));
    ASSERT_TRUE(device.WaitFor([](const sim::SimCounters& c) { return c.block_commands >= 3; }, 2s));
    EXPECT_TRUE(log.Has("block< X\\x01\\xFF  unknown command: error -113"));
}

TEST(DryBlockLine, TheTransmitterReadsTheWellThroughItsSensorErrorAndCorrection) {
    sim::BlockConfig block = Quiet();
    block.heat_rate_c_per_min = 60.0;
    block.sensor_lag_s = 8.0;
    block.speed = 30.0;  // 30 °C a real second: the look in the middle of the ramp has four seconds
    sim::SimConfig config = WithBlock(block);
    config.start.sensor_offset_c = 0.8;
    config.start.noise_c = 0.0;
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine line(device.BlockSlavePath());
    PeerLine transmitter(device.SlavePath());
    EXPECT_NEAR(Pv(transmitter), 20.8, 1e-4);

    // 130 °C up at 1 °C a simulated second: the sensor trails the ramp by about 8 °C.
    SendLine(line, "SOUR:SPO 150\n");
    ASSERT_TRUE(WaitForBlock(
        device, [](const sim::BlockState& s) { return s.temperature_c > 60.0; }, 5s));
    const double block_c = device.Block()->temperature_c;
    const double behind = block_c - (Pv(transmitter) - 0.8);
    EXPECT_GT(behind, 3.0) << block_c;
    EXPECT_LT(behind, 15.0) << block_c;

    ASSERT_TRUE(WaitForBlock(
        device, [](const sim::BlockState& s) { return s.stable; }, 15s));
    ASSERT_TRUE(WaitForBlock(
        device, [](const sim::BlockState& s) { return std::abs(s.sensor_c - 150.0) < 0.005; }, 10s));
    EXPECT_NEAR(Pv(transmitter), 150.8, 0.01);
    transmitter.Send({0xAA, 0x06, 0x0C, 0xF8, 0xFF, 0xAA});  // a correction of -0.8 °C
    ASSERT_TRUE(device.WaitForFrames(4, 2s));
    EXPECT_NEAR(Pv(transmitter), 150.0, 0.01);
}

}  // namespace
}  // namespace simtest
