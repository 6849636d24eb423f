// Each fault mode, seen from the program's end of the line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/sim/peer_line.h"
#include "tools/transmitter-sim/simulator.h"

namespace simtest {
namespace {

using sim::FaultMode;

// A request frame: 0xAA at both ends, then the length of the whole frame (4), then the command
// code, here 0x08.
Bytes ReadConfig() {
    return {0xAA, 0x04, 0x08, 0xAA};
}
// Asks for the alarm setting with code 0x0F; the answer carries one data byte, as in AA 05 0F 01
// AA for alarm 1.
Bytes ReadAlarm() {
    return {0xAA, 0x04, 0x0F, 0xAA};
}
// The answer to ReadConfig from a device in its default state: Pt100, zero 0, span 100.
Bytes DefaultConfig() {
    // After the length 9 and the code 0x08 come the sensor (0x08), the zero and the span. The last
    // two take two bytes each, low byte first, so 64 00 is 0x0064 = 100.
    return {0xAA, 0x09, 0x08, 0x08, 0x00, 0x00, 0x64, 0x00, 0xAA};
}

// The second copy is read from b and not from the vector being grown, whose iterators an insert
// may invalidate.
Bytes Twice(const Bytes& b) {
    Bytes both = b;
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

// The extra byte is 0x00, which cannot be taken for the 0xAA that opens a frame.
Bytes StrayFirst(const Bytes& b) {
    Bytes with{0x00};
    with.insert(with.end(), b.begin(), b.end());
    return with;
}

// Works on its own copy, so the caller's frame is untouched. The position counts from 0 and must
// lie within the frame.
Bytes Changed(Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

// A folder for the COMn link, removed again at the end.
struct LinkFolder {
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array. A
    // fresh folder for each test keeps their COM3 links apart.
    LinkFolder() {
        char pattern[] = "/tmp/sim-faults-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~LinkFolder() { rmdir(path.c_str()); }  // fails, and so shows in the folder, if a link was left
    std::string Link() const { return path + "/COM3"; }
    std::string path;
};

// lstat looks at the link itself. stat would follow it and report a link to a vanished terminal as
// missing, hiding a link that was left behind.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The condition is tested before the clock, so one that already holds succeeds even with no time
// left, and it gets a last look after the final sleep.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A fault mode and the exact bytes that a configuration request must then bring back.
struct ShapeCase {
    const char* name;
    FaultMode mode;
    Bytes expected;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyShapes : public ::testing::TestWithParam<ShapeCase> {};

// The fault is set on a running device, so this also shows that a change takes effect without a
// restart.
TEST_P(ReplyShapes, AreWhatTheFaultPromises) {
    sim::Simulator device(FastConfig());
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    device.SetFault({.mode = GetParam().mode});
    peer.Send(ReadConfig());
    EXPECT_EQ(peer.Receive(60ms, 300ms), GetParam().expected);
    // The request must be counted in every mode. For Silent this proves that the frame arrived and
    // the missing answer is the fault's doing.
    EXPECT_EQ(device.Counters().FramesWithCode(0x08), 1u);
}

// CorruptLength changes byte 1 from 9 to 10 while still sending nine bytes; CorruptEnd replaces
// the closing 0xAA, byte 8, with 0x55. The other bytes stay right, so a reader meets one error at
// a time.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyShapes,
    ::testing::Values(ShapeCase{"None", FaultMode::kNone, DefaultConfig()}, ShapeCase{"Silent", FaultMode::kSilent, {}},
                      ShapeCase{"Stray", FaultMode::kStray, StrayFirst(DefaultConfig())},
                      ShapeCase{"Double", FaultMode::kDouble, Twice(DefaultConfig())},
                      ShapeCase{"CorruptLength", FaultMode::kCorruptLength, Changed(DefaultConfig(), 1, 0x0A)},
                      ShapeCase{"CorruptEnd", FaultMode::kCorruptEnd, Changed(DefaultConfig(), 8, 0x55)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Settings frames are accepted and counted but change nothing, while reads are answered as usual.
TEST(Faults, ReadOnlyAnswersButKeepsItsSettings) {
    sim::SimConfig config = FastConfig();
    config.fault.mode = FaultMode::kReadOnly;
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    const sim::DeviceState before = device.State();
    // Writes sensor 0, zero 0 and span 100. Only the sensor differs from the default state, so it
    // is the field that would give away a write that got through.
    peer.Send({0xAA, 0x09, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0xAA});
    peer.Send({0xAA, 0x05, 0x0E, 0x01, 0xAA});
    EXPECT_TRUE(device.WaitForFrames(2, 1s));
    peer.Send(ReadConfig());
    // An exact match also shows that the two settings frames drew no reply, as its bytes would
    // come first.
    EXPECT_EQ(peer.Receive(60ms, 300ms), DefaultConfig());
    EXPECT_EQ(device.State().sensor, before.sensor);
    EXPECT_EQ(device.State().zero, before.zero);
    EXPECT_EQ(device.State().alarm, before.alarm);
}

// The opposite of read-only: the alarm is changed although even the read after it gets no answer.
TEST(Faults, SilentStillAppliesSettings) {
    sim::SimConfig config = FastConfig();
    config.fault.mode = FaultMode::kSilent;
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    peer.Send({0xAA, 0x05, 0x0E, 0x01, 0xAA});
    peer.Send(ReadAlarm());
    EXPECT_TRUE(peer.Receive(60ms, 200ms).empty());
    // The device serves frames on its own thread, so its state is read only after both frames are
    // counted.
    EXPECT_TRUE(device.WaitForFrames(2, 1s));
    EXPECT_EQ(device.State().alarm, 1);
}

TEST(Faults, LateAnswersAfterItsTime) {
    sim::SimConfig config = FastConfig();
    config.fault = {.mode = FaultMode::kLate, .late = 300ms};
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    // Taken before sending, so the time spent on sending can only lengthen the measured delay.
    auto sent = Clock::now();
    peer.Send(ReadConfig());
    auto reads = peer.ReceiveTimed(sent, 60ms, 2s);
    ASSERT_FALSE(reads.empty());
    // Allows 10 ms less than the 300 ms asked for.
    EXPECT_GE(reads.front().first, 290ms);
    // The reply may arrive over several reads, so they are joined before comparing.
    Bytes all;
    for (const auto& [when, bytes] : reads) {
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(all, DefaultConfig());
}

TEST(Faults, SplitLeavesAGapLongerThanAReadersIntervalTimeout) {
    sim::SimConfig config = FastConfig();
    config.fault.mode = FaultMode::kSplit;  // default gap: 250 ms
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    peer.Send(ReadConfig());
    auto reads = peer.ReceiveTimed(Clock::now(), 400ms, 2s);  // quiet longer than the gap
    Bytes before_gap;
    Bytes all;
    std::chrono::milliseconds widest{0};
    // Finds the longest pause between reads and what had arrived before it. The copy must be made
    // before the current read is added: with 4 bytes, a pause of 250 ms and 5 more, before_gap
    // keeps just the first 4.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (i > 0 && reads[i].first - reads[i - 1].first > widest) {
            widest = reads[i].first - reads[i - 1].first;
            before_gap = all;
        }
        all.insert(all.end(), reads[i].second.begin(), reads[i].second.end());
    }
    EXPECT_EQ(all, DefaultConfig());
    // 50 ms under the set gap, because a first part that is read late makes the pause look
    // shorter.
    EXPECT_GE(widest, 200ms);
    Bytes reply = DefaultConfig();
    // The break falls after four of the nine bytes, so the reader is left with a valid start and
    // length but an unfinished frame.
    EXPECT_EQ(before_gap, Bytes(reply.begin(), reply.begin() + 4));
}

TEST(Faults, TimedFloodSendsRandomBytesAtLineSpeedThenStops) {
    sim::SimConfig config = FastConfig();
    config.fault = {.mode = FaultMode::kFlood, .flood_time = 300ms};
    // The fault is in the starting configuration, so the clock has to run before the device
    // exists.
    auto started = Clock::now();
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    auto reads = peer.ReceiveTimed(started, 150ms, 2s);
    std::size_t count = 0;
    for (const auto& read : reads) {
        count += read.second.size();
    }
    // 300 ms at 8.3 ms a byte is 36 bytes; generous both ways for a busy machine.
    EXPECT_GE(count, 18u);
    EXPECT_LE(count, 48u);
    ASSERT_FALSE(reads.empty());
    EXPECT_LE(reads.back().first, 600ms);
    // The flood may begin before the peer opens the line, so equal counts also require that those
    // early bytes were kept for it.
    EXPECT_EQ(device.Counters().flood_bytes, count);
    // A timed flood clears its own fault when it ends, and the request below is then answered
    // normally.
    EXPECT_TRUE(WaitUntil([&] { return device.Fault().mode == FaultMode::kNone; }, 1s));

    peer.Send(ReadConfig());
    EXPECT_EQ(peer.Receive(), DefaultConfig());
}

// With no flood time set, the flood ends only when another fault setting replaces it.
TEST(Faults, UntimedFloodRunsUntilTheFaultChanges) {
    sim::Simulator device(FastConfig());
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(device.SlavePath());
    device.SetFault({.mode = FaultMode::kFlood});
    // The bytes never pause for 500 ms, so the 250 ms limit ends this read. About 30 bytes fit in
    // that time at 8.3 ms each; 10 leaves room for a slow machine.
    EXPECT_GE(peer.Receive(500ms, 250ms).size(), 10u);
    device.SetFault({});
    peer.Receive(30ms, 30ms);  // what was already on its way
    EXPECT_TRUE(peer.Receive(60ms, 200ms).empty());
}

TEST(Faults, HangUpAfterFramesClosesTheLineAndRemovesTheLink) {
    // Declared before the device and so destroyed after it: rmdir removes only an empty folder, so
    // the link must be gone by then.
    LinkFolder folder;
    sim::SimConfig config = FastConfig();
    config.com_dir = folder.path;
    config.com_number = 3;
    config.fault = {.mode = FaultMode::kHangUp, .hang_up_after = 2};
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(folder.Link());
    ASSERT_TRUE(peer.IsOpen());

    peer.Send(ReadConfig());
    EXPECT_EQ(peer.Receive(), DefaultConfig());
    peer.Send(ReadConfig());
    EXPECT_EQ(peer.Receive(), DefaultConfig()) << "the last frame before the hang-up is still served";
    // The hang-up follows the reply to the second frame, so a program sees a complete exchange and
    // then a dead line.
    EXPECT_TRUE(peer.WaitForHangUp(1s));
    EXPECT_FALSE(Exists(folder.Link()));
    EXPECT_FALSE(device.Connected());
    EXPECT_EQ(device.Counters().hang_ups, 1u);
}

TEST(Faults, HangUpCanComeBackOnANewLine) {
    LinkFolder folder;
    sim::SimConfig config = FastConfig();
    config.com_dir = folder.path;
    config.com_number = 3;
    config.fault = {.mode = FaultMode::kHangUp, .hang_up_after = 1, .come_back = 200ms};
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    {
        // The inner scope closes this end of the old line before the device's return is awaited.
        PeerLine peer(folder.Link());
        peer.Send({0xAA, 0x05, 0x0E, 0x01, 0xAA});
        EXPECT_TRUE(peer.WaitForHangUp(1s));
    }
    // Waits for the link as well as the connection, since the next peer opens the line by the
    // link's name.
    ASSERT_TRUE(WaitUntil([&] { return device.Connected() && Exists(folder.Link()); }, 2s));
    PeerLine again(folder.Link());
    again.Send(ReadAlarm());
    EXPECT_EQ(again.Receive(), (Bytes{0xAA, 0x05, 0x0F, 0x01, 0xAA})) << "settings survive the replug";
}

TEST(Faults, HangUpAndComeBackOnRequest) {
    LinkFolder folder;
    sim::SimConfig config = FastConfig();
    config.com_dir = folder.path;
    config.com_number = 3;
    sim::Simulator device(config);
    ASSERT_TRUE(device.Start()) << device.Error();
    PeerLine peer(folder.Link());

    ASSERT_TRUE(device.HangUp());
    EXPECT_TRUE(peer.WaitForHangUp(1s));
    EXPECT_FALSE(Exists(folder.Link()));
    // With no line there is no terminal to name, so the path is empty until ComeBack opens a new
    // one.
    EXPECT_EQ(device.SlavePath(), "");
    EXPECT_FALSE(device.HangUp()) << "nothing left to hang up";

    ASSERT_TRUE(device.ComeBack()) << device.Error();
    // readlink adds no terminating zero, so the text below is built from the length it returns.
    std::vector<char> target(256);
    ssize_t n = readlink(folder.Link().c_str(), target.data(), target.size());
    ASSERT_GT(n, 0);
    // The link must lead to the new terminal; one still naming the old line would exist but be of
    // no use.
    EXPECT_EQ(std::string(target.data(), static_cast<std::size_t>(n)), device.SlavePath());
    PeerLine again(folder.Link());
    again.Send(ReadConfig());
    EXPECT_EQ(again.Receive(), DefaultConfig());

    // An orderly stop removes the link too, just as a hang-up does.
    device.Stop();
    EXPECT_FALSE(Exists(folder.Link()));
}

}  // namespace
}  // namespace simtest
