// The simulator as the program sees it: frames written to the slave end, replies read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sim/peer_line.h"
#include "tests/support/german_locale.h"
#include "tools/transmitter-sim/device.h"
#include "tools/transmitter-sim/link_frames.h"
#include "tools/transmitter-sim/simulator.h"

namespace simtest {
namespace {

// Collects the simulator's log lines; they are written on its serving thread.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    // The sink points to this object, so the object has to outlive the simulator that logs through
    // it. The view is copied into a string because the text behind it may be gone after the call.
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

// A started simulator with the program's end of the line open.
struct Bench {
    // The device is started before its path is asked for and opened. A failed start is only kept
    // in started, so tests look at that before they use the line.
    explicit Bench(sim::SimConfig config) : device(std::move(config)) {
        started = device.Start();
        peer = std::make_unique<PeerLine>(device.SlavePath());
    }
    sim::Simulator device;
    bool started = false;
    // Declared after device, so it is destroyed first: the slave end is closed before the
    // simulator is torn down.
    std::unique_ptr<PeerLine> peer;
};

// Runs the change on the start state of a fast config. When a change assigns the whole state, as
// in {.zero = 0, .span = 40}, the fields left out fall back to their defaults.
sim::SimConfig WithState(const std::function<void(sim::DeviceState&)>& change) {
    sim::SimConfig config = FastConfig();
    change(config.start);
    return config;
}

struct RequestCase {
    const char* name;
    sim::SimConfig config;
    Bytes request;
    Bytes reply;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class Requests : public ::testing::TestWithParam<RequestCase> {};

// Builds a fresh simulator for the case, so no state carries over. The bytes are compared whole,
// so an extra byte that arrives before the line has been quiet for 60 ms fails too.
TEST_P(Requests, AreAnsweredWithTheirReplyFrame) {
    Bench bench(GetParam().config);
    ASSERT_TRUE(bench.started) << bench.device.Error();
    ASSERT_TRUE(bench.peer->IsOpen());
    bench.peer->Send(GetParam().request);
    EXPECT_EQ(bench.peer->Receive(), GetParam().reply);
}

// A frame is the marker 0xAA, its total length, a code, the payload and the marker again, with
// 16-bit numbers low byte first: zero -50 is 0xFFCE and travels as CE FF, span 1300 is 0x0514 and
// travels as 14 05. Zero 170 is 0x00AA, so its low byte equals the marker and must not end the
// frame.
INSTANTIATE_TEST_SUITE_P(
    Sim, Requests,
    ::testing::Values(RequestCase{"ReadConfig",
                                  WithState([](auto& s) { s = {.sensor = 8, .zero = -50, .span = 1300}; }),
                                  {0xAA, 0x04, 0x08, 0xAA},
                                  {0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA}},
                      RequestCase{"ReadConfigWithMarkerInPayload",
                                  WithState([](auto& s) { s = {.sensor = 0, .zero = 170, .span = -1}; }),
                                  {0xAA, 0x04, 0x08, 0xAA},
                                  {0xAA, 0x09, 0x08, 0x00, 0xAA, 0x00, 0xFF, 0xFF, 0xAA}},
                      RequestCase{"ReadAlarmLow",
                                  WithState([](auto& s) { s.alarm = 0; }),
                                  {0xAA, 0x04, 0x0F, 0xAA},
                                  {0xAA, 0x05, 0x0F, 0x00, 0xAA}},
                      RequestCase{"ReadAlarmHigh",
                                  WithState([](auto& s) { s.alarm = 1; }),
                                  {0xAA, 0x04, 0x0F, 0xAA},
                                  {0xAA, 0x05, 0x0F, 0x01, 0xAA}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A command that changes state without a reply. The text in logged follows the hex dump in the log
// line; before prepares the start state and may be null.
struct SettingCase {
    const char* name;
    Bytes frame;
    std::string logged;
    std::function<void(sim::DeviceState&)> before;
    std::function<void(const sim::DeviceState&)> check;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name;
}

class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, ChangeTheStateLogTheirMeaningAndGetNoReply) {
    const SettingCase& c = GetParam();
    LogLines log;
    sim::SimConfig config = FastConfig();
    if (c.before) {
        c.before(config.start);
    }
    config.log = log.Sink();
    Bench bench(config);
    ASSERT_TRUE(bench.started) << bench.device.Error();
    bench.peer->Send(c.frame);
    // There is no reply to wait for, and the frame is handled on the simulator's own thread, so
    // the state is looked at only after the frame count has reached 1.
    ASSERT_TRUE(bench.device.WaitForFrames(1, 2s));
    c.check(bench.device.State());
    EXPECT_TRUE(log.Has("recv " + sim::Hex(c.frame) + "  " + c.logged)) << c.logged;
    // With no byte arriving the quiet time never starts, so this waits the full 150 ms before it
    // accepts that there is no reply.
    EXPECT_TRUE(bench.peer->Receive(60ms, 150ms).empty());
    EXPECT_EQ(bench.device.Counters().FramesWithCode(c.frame[2]), 1u);
}

// Corrections are signed 16-bit tenths: FF FF is -1, so -0.1, and 19 00 is 25, which added to the
// 5 in force gives 30, so 3.0. Loop current is one unsigned byte of tenths: D0 is 208, so 20.8 mA,
// while FF in its place ends the loop test instead of meaning 25.5 mA.
INSTANTIATE_TEST_SUITE_P(Sim, Settings,
                         ::testing::Values(SettingCase{"WriteConfig",
                                                       {0xAA, 0x09, 0x01, 0x08, 0xCE, 0xFF, 0x14, 0x05, 0xAA},
                                                       "write config: Pt100, zero -50, span 1300",
                                                       nullptr,
                                                       [](const auto& s) {
                                                           EXPECT_EQ(s.sensor, 8);
                                                           EXPECT_EQ(s.zero, -50);
                                                           EXPECT_EQ(s.span, 1300);
                                                       }},
                                           SettingCase{"WriteConfigZero170",
                                                       {0xAA, 0x09, 0x01, 0x00, 0xAA, 0x00, 0x20, 0x03, 0xAA},
                                                       "write config: TC K, zero 170, span 800",
                                                       nullptr,
                                                       [](const auto& s) {
                                                           EXPECT_EQ(s.sensor, 0);
                                                           EXPECT_EQ(s.zero, 170);
                                                           EXPECT_EQ(s.span, 800);
                                                       }},
                                           SettingCase{"CorrectionMinusOneTenth",
                                                       {0xAA, 0x06, 0x0C, 0xFF, 0xFF, 0xAA},
                                                       "correction: -0.1, in force -0.1",
                                                       nullptr,
                                                       [](const auto& s) { EXPECT_EQ(s.correction_tenths, -1); }},
                                           SettingCase{"CorrectionAddedToTheOneInForce",
                                                       {0xAA, 0x06, 0x0C, 0x19, 0x00, 0xAA},
                                                       "correction: 2.5, in force 3.0",
                                                       [](auto& s) { s.correction_tenths = 5; },
                                                       [](const auto& s) { EXPECT_EQ(s.correction_tenths, 30); }},
                                           SettingCase{"WriteAlarm",
                                                       {0xAA, 0x05, 0x0E, 0x01, 0xAA},
                                                       "write alarm: 20.8 mA",
                                                       nullptr,
                                                       [](const auto& s) { EXPECT_EQ(s.alarm, 1); }},
                                           SettingCase{"LoopTest",
                                                       {0xAA, 0x05, 0x02, 0xD0, 0xAA},
                                                       "loop test: 20.8 mA",
                                                       nullptr,
                                                       [](const auto& s) {
                                                           EXPECT_TRUE(s.loop_test);
                                                           EXPECT_EQ(s.loop_current_tenths, 208);
                                                       }},
                                           SettingCase{"LoopTestExit",
                                                       {0xAA, 0x05, 0x02, 0xFF, 0xAA},
                                                       "loop test: exit",
                                                       [](auto& s) {
                                                           s.loop_test = true;
                                                           s.loop_current_tenths = 40;
                                                       },
                                                       [](const auto& s) { EXPECT_FALSE(s.loop_test); }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Sim, WrittenConfigIsReadBack) {
    Bench bench(FastConfig());
    ASSERT_TRUE(bench.started) << bench.device.Error();
    // The write gets no answer, so the read can follow at once. Zero 9C FF is -100 and span AA 00
    // is 170, which puts the marker value into the payload in both directions.
    bench.peer->Send({0xAA, 0x09, 0x01, 0x0B, 0x9C, 0xFF, 0xAA, 0x00, 0xAA});
    bench.peer->Send({0xAA, 0x04, 0x08, 0xAA});
    EXPECT_EQ(bench.peer->Receive(), (Bytes{0xAA, 0x09, 0x08, 0x0B, 0x9C, 0xFF, 0xAA, 0x00, 0xAA}));
}

// Sends `count` PV requests one after the other and decodes the replies.
std::vector<float> ReadPvs(sim::SimConfig config, int count) {
    Bench bench(std::move(config));
    std::vector<float> values;
    // A simulator that failed to start gives an empty result and a reply of the wrong size ends
    // the loop early, so a short vector tells the caller that something failed.
    for (int i = 0; i < count && bench.started; ++i) {
        bench.peer->Send({0xAA, 0x04, 0x0D, 0xAA});
        Bytes reply = bench.peer->Receive(20ms);  // one write when unpaced
        EXPECT_EQ(reply.size(), 8u);
        if (reply.size() != 8) {
            break;
        }
        EXPECT_EQ((Bytes{reply[0], reply[1], reply[2], reply[7]}), (Bytes{0xAA, 0x08, 0x0D, 0xAA}));
        values.push_back(sim::ReadFloat(reply, 3));
    }
    return values;
}

TEST(Sim, PvStaysNearTheMiddleOfTheRangeAndDrifts) {
    // Zero 0 and span 40 put the middle at 20.0. The readings have to stay within 0.5 of it, yet a
    // constant value fails the last check, which wants the lowest and highest to differ.
    auto values = ReadPvs(WithState([](auto& s) { s = {.zero = 0, .span = 40}; }), 12);
    ASSERT_EQ(values.size(), 12u);
    for (float pv : values) {
        EXPECT_NEAR(pv, 20.0, 0.5);
    }
    EXPECT_NE(*std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

TEST(Sim, PvRepeatsForASeedAndCarriesTheCorrection) {
    sim::SimConfig config = WithState([](auto& s) { s = {.zero = -50, .span = 1300}; });
    config.seed = 42;
    auto first = ReadPvs(config, 5);
    // ReadPvs builds a new simulator per call and takes the config by value, so the same seed
    // starts the same sequence over and the floats can be compared exactly.
    EXPECT_EQ(ReadPvs(config, 5), first);

    config.start.correction_tenths = -1;
    auto corrected = ReadPvs(config, 5);
    ASSERT_EQ(corrected.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NEAR(corrected[i], first[i] - 0.1, 1e-4);
    }

    config.seed = 43;
    EXPECT_NE(ReadPvs(config, 5), first);
}

// Going through the unsigned type keeps the bit pattern: -55 becomes 0xFFC9 and is sent low byte
// first as C9 FF.
Bytes CorrectionFrame(std::int16_t tenths) {
    auto bits = static_cast<std::uint16_t>(tenths);
    return {0xAA, 0x06, 0x0C, static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8), 0xAA};
}

// Asks the device directly, with no line or serving thread between. A missing reply makes value()
// throw, which fails the test.
float ReadPv(sim::Device& device) {
    return sim::ReadFloat(device.Handle({0xAA, 0x04, 0x0D, 0xAA}).reply.value(), 3);
}

struct CorrectionCase {
    const char* name;
    std::int16_t start;  // --correction, in tenths
    std::vector<std::int16_t> sent;
    std::int16_t in_force;
    std::string last_logged;
};

// Names the case in test output instead of dumping its numbers.
void PrintTo(const CorrectionCase& c, std::ostream* os) {
    *os << c.name;
}

class Corrections : public ::testing::TestWithParam<CorrectionCase> {};

// Each correction is added to the reading as it stands, so the technician types the error seen now.
TEST_P(Corrections, AddUpFromTheStartValue) {
    const CorrectionCase& c = GetParam();
    sim::Device device({.correction_tenths = c.start}, 1);
    std::string logged;
    for (std::int16_t tenths : c.sent) {
        logged = device.Handle(CorrectionFrame(tenths)).what;
    }
    EXPECT_EQ(device.State().correction_tenths, c.in_force);
    EXPECT_EQ(logged, c.last_logged);
}

// The sum is held within a signed 16-bit number: 32700 + 100 would be 32800 and stops at 32767,
// logged as 3276.7. Likewise -32700 - 100 stops at -32768, and a further -32768 leaves it there
// instead of wrapping round. Away from the limits it is plain addition: -1 + 3 = 2, logged as 0.2.
INSTANTIATE_TEST_SUITE_P(
    Sim, Corrections,
    ::testing::Values(
        CorrectionCase{"SecondTenDegreesMovesByAnotherTen", 0, {100, 100}, 200, "correction: 10.0, in force 20.0"},
        CorrectionCase{"ZeroChangesNothing", 25, {0}, 25, "correction: 0.0, in force 2.5"},
        CorrectionCase{"StartValueCounts", -1, {3}, 2, "correction: 0.3, in force 0.2"},
        CorrectionCase{"OppositeCancels", 0, {-7, 7}, 0, "correction: 0.7, in force 0.0"},
        CorrectionCase{
            "HeldAtTheHighestItCanHold", 32700, {100}, 32767, "correction: 10.0, in force 3276.7 (the most it holds)"},
        CorrectionCase{"HeldAtTheLowestItCanHold",
                       -32700,
                       {-100, -32768},
                       -32768,
                       "correction: -3276.8, in force -3276.8 (the most it holds)"},
        CorrectionCase{"ComesBackFromTheLimit", 32767, {-67}, 32700, "correction: -6.7, in force 3270.0"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Sim, PvMovesByEveryCorrectionReceived) {
    // Same seed, same drift and noise: the corrected device reads what the other reads plus the
    // start value and every correction since.
    sim::Device plain({.zero = 0, .span = 40}, 7);
    sim::Device corrected({.zero = 0, .span = 40, .correction_tenths = -1}, 7);
    // Begins with the corrected device's start value and runs through 99, 199, 199 and 144, so the
    // last round expects the plain reading plus 14.4.
    int total = -1;
    for (std::int16_t tenths : std::initializer_list<std::int16_t>{100, 100, 0, -55}) {
        corrected.Handle(CorrectionFrame(tenths));
        total += tenths;
        // Both devices are read once per round; an extra read of one of them would put their
        // random sequences out of step.
        float expected = ReadPv(plain) + static_cast<float>(total) / 10.0f;
        EXPECT_NEAR(ReadPv(corrected), expected, 1e-3) << "after " << tenths;
    }
}

// A dry block at the sensor: the reading is what the sensor makes of its temperature (gain, offset,
// noise), plus the correction in force; without one the PV drifts around the middle again.
TEST(Sim, PvFollowsTheTemperatureThroughTheSensorsErrorAndTheCorrection) {
    sim::Device device({.zero = 0,
                        .span = 100,
                        .correction_tenths = -3,
                        .process_c = 50.0,
                        .sensor_offset_c = 0.8,
                        .sensor_gain = 1.01,
                        .noise_c = 0.02},
                       3);
    for (int i = 0; i < 20; ++i) {
        // Gain comes first, then offset, then correction: 50.5 + 0.8 - 0.3 = 51.0. A reading may
        // differ from that by the noise of 0.02 and a little float rounding.
        EXPECT_NEAR(ReadPv(device), 50.0 * 1.01 + 0.8 - 0.3, 0.02 + 1e-4);
    }
    device.SetProcessTemperature(100.0);
    // Adds to the -3 already in force, so the correction becomes -8 tenths and cancels the offset
    // of 0.8: at 100.0 the expected reading is 101.0.
    device.Handle(CorrectionFrame(-5));
    EXPECT_NEAR(ReadPv(device), 100.0 * 1.01 + 0.8 - 0.8, 0.02 + 1e-4);
    device.SetProcessTemperature(std::nullopt);
    // With no temperature set the base is the middle of the range again, while gain, offset and
    // correction still apply: 50.5. The drift is back as well, hence the wider 0.6.
    EXPECT_NEAR(ReadPv(device), 50.0 * 1.01 + 0.8 - 0.8, 0.6);
}

TEST(Sim, LogsThePvWithAPointWhateverTheLocale) {
    // The simulator also runs inside the window's process, whose toolkit sets the user's locale.
    sim::Device::Outcome outcome;
    {
        // German writes decimals with a comma, so text formatted by the locale would show here.
        // The outcome is declared outside the block so that it can be checked after the guard is
        // gone.
        const test_support::GermanLocale german;
        ASSERT_TRUE(german.Active()) << "no German locale: run scripts/setup.sh";
        sim::Device device({.zero = 0, .span = 40}, 1);
        outcome = device.Handle({0xAA, 0x04, 0x0D, 0xAA});
    }
    EXPECT_EQ(outcome.reply_what.find(','), std::string::npos) << outcome.reply_what;
    EXPECT_NE(outcome.reply_what.find('.'), std::string::npos) << outcome.reply_what;
}

TEST(Sim, PvGoesOnDuringALoopTest) {
    sim::SimConfig config = WithState([](auto& s) {
        s.loop_test = true;
        s.loop_current_tenths = 120;
    });
    auto values = ReadPvs(config, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 50.0, 1.0);
}

TEST(Sim, GarbageBeforeACommandDoesNotStopItsAnswer) {
    Bench bench(FastConfig());
    ASSERT_TRUE(bench.started) << bench.device.Error();
    // Noise, a frame with a bad length byte, and the head of a write-config frame that never ends.
    Bytes garbage{0x00, 0x55, 0xAA, 0x33, 0x0D, 0xAA, 0xAA, 0x09, 0x01, 0x08};
    // The last four garbage bytes promise a frame of nine bytes, and with the command behind them
    // only eight have come, so the reader waits. Once the line has been quiet for the gap it drops
    // AA 09 01 08 and finds the command. Receive allows up to 3 s for the first byte, which covers
    // this delay.
    Bytes stream = garbage;
    stream.insert(stream.end(), {0xAA, 0x04, 0x0F, 0xAA});
    bench.peer->Send(stream);
    EXPECT_EQ(bench.peer->Receive(), (Bytes{0xAA, 0x05, 0x0F, 0x00, 0xAA}));
    // The total has to be exactly the ten garbage bytes: fewer would mean noise was taken for a
    // frame, more that part of the command was lost.
    EXPECT_TRUE(bench.device.WaitFor([&](const auto& c) { return c.skipped_bytes == garbage.size(); }, 1s));
    EXPECT_EQ(bench.device.Counters().frames, 1u);

    // And the line is clean afterwards.
    bench.peer->Send({0xAA, 0x04, 0x0F, 0xAA});
    EXPECT_EQ(bench.peer->Receive(), (Bytes{0xAA, 0x05, 0x0F, 0x00, 0xAA}));
}

TEST(Sim, PacesRepliesLikeA1200BaudLine) {
    sim::SimConfig config = FastConfig();
    config.pacing = true;
    Bench bench(config);
    ASSERT_TRUE(bench.started) << bench.device.Error();
    auto sent = Clock::now();
    bench.peer->Send({0xAA, 0x04, 0x0D, 0xAA});
    auto reads = bench.peer->ReceiveTimed(sent, 60ms, 2s);
    std::size_t total = 0;
    for (const auto& read : reads) {
        total += read.second.size();
    }
    // Also makes sure that reads is not empty before back() is called on it.
    ASSERT_EQ(total, 8u);
    // Eight bytes of 8.3 ms each: about 67 ms on the wire. A busy machine can only delay the reader,
    // so the last byte's earliest arrival is what shows the pacing; the spread between reads is not
    // looked at, since a late reader finds every byte waiting at once.
    EXPECT_GE(reads.back().first, 55ms);
    EXPECT_LE(reads.back().first, 1000ms);
}

TEST(Sim, AnswersAfterItsDelay) {
    sim::SimConfig config = FastConfig();
    config.reply_delay = 150ms;
    Bench bench(config);
    ASSERT_TRUE(bench.started) << bench.device.Error();
    auto sent = Clock::now();
    bench.peer->Send({0xAA, 0x04, 0x0F, 0xAA});
    auto reads = bench.peer->ReceiveTimed(sent, 60ms, 2s);
    // Calling front() on an empty vector is undefined, so a missing reply ends the test here. With
    // pacing off, the 150 ms delay is what holds back the first byte; the times compared are cut
    // down to whole milliseconds.
    ASSERT_FALSE(reads.empty());
    EXPECT_GE(reads.front().first, 140ms);
    EXPECT_LE(reads.front().first, 1000ms);
}

}  // namespace
}  // namespace simtest
