// A simulated temperature transmitter serving a pseudo-terminal, for tests, demos and training.
//
//   sim::SimConfig config;
//   config.com_dir = dir;  config.com_number = 3;   // publishes dir/COM3
//   config.pacing = false; config.reply_delay = {};  // fast tests
//   sim::Simulator device(config);
//   if (!device.Start()) { ... device.Error() ... }
//   ... the program opens dir/COM3 and talks ...
//   device.WaitForFrames(1, 2s);  device.State().zero;  device.Counters().FramesWithCode(0x0D);
//   device.SetFault({.mode = sim::FaultMode::kSilent});
//   device.HangUp();  device.ComeBack();
//
// With config.block set, a simulated dry block serves a second pseudo-terminal (BlockSlavePath,
// published as block->link) in the common SCPI dialect, and the transmitter's sensor sits in its well:
//   device.Block()->temperature_c;  device.WaitFor([](auto& c) { return c.block_commands >= 2; }, 2s);
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/transmitter-sim/device.h"
#include "tools/transmitter-sim/dry_block.h"
#include "tools/transmitter-sim/faults.h"
#include "tools/transmitter-sim/frame_log.h"
#include "tools/transmitter-sim/link_frames.h"
#include "tools/transmitter-sim/pty_line.h"

namespace sim {

// One byte at 1200 baud with a start and a stop bit: 10 bits.
inline constexpr std::chrono::microseconds kByteTime{8333};

struct SimConfig {
    DeviceState start;
    std::uint64_t seed = 1;
    std::chrono::milliseconds reply_delay{20};
    bool pacing = true;  // send one byte every kByteTime, as the real line does
    FaultConfig fault;
    std::string com_dir;  // when set, the line is published as com_dir/COM<com_number>
    unsigned com_number = 1;
    LogSink log;  // called on the serving thread; none: no log
    // A dry block on a line of its own, whose temperature the sensor follows; none: no block.
    std::optional<BlockConfig> block;
};

struct SimCounters {
    std::array<std::uint64_t, 256> frames_by_code{};
    std::uint64_t frames = 0;         // whole command frames received
    std::uint64_t replies = 0;        // replies whose last byte has gone out
    std::uint64_t skipped_bytes = 0;  // received bytes that made no frame
    std::uint64_t flood_bytes = 0;
    std::uint64_t dropped_bytes = 0;  // could not be written: nobody was reading the line
    std::uint64_t hang_ups = 0;
    std::uint64_t block_commands = 0;  // command lines the dry block received
    std::uint64_t block_replies = 0;   // its replies that have gone out

    std::uint64_t FramesWithCode(std::uint8_t code) const { return frames_by_code[code]; }
};

class Simulator {
public:
    explicit Simulator(SimConfig config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the line, publishes the link and starts serving on a thread of its own.
    bool Start();
    // Stops serving, closes the line and removes the link. Also done by the destructor.
    void Stop();
    // Why Start or ComeBack failed.
    std::string Error() const;

    std::string SlavePath() const;       // the pseudo-terminal the program opens; empty while hung up
    std::string LinkPath() const;        // com_dir/COMn, or empty
    std::string BlockSlavePath() const;  // the dry block's pseudo-terminal; empty without a block
    std::string BlockLinkPath() const;   // block->link, or empty
    // The dry block now; nothing without a block.
    std::optional<BlockState> Block() const;
    bool Connected() const;

    DeviceState State() const;
    SimCounters Counters() const;
    // Waits until `done` holds for the counters; false after `timeout`.
    bool WaitFor(const std::function<bool(const SimCounters&)>& done, std::chrono::milliseconds timeout) const;
    bool WaitForFrames(std::uint64_t total, std::chrono::milliseconds timeout) const;

    FaultConfig Fault() const;
    // Takes effect for the next reply; a flood starts at once, a hang-up counts frames from now.
    void SetFault(const FaultConfig& fault);

    // The temperature at the sensor (a dry block's or a bath's), which the PV follows from the next
    // reading on; nothing: the PV drifts around the middle of the range.
    void SetProcessTemperature(std::optional<double> celsius);

    // Closes the line as a pulled cable does: the program's reads fail, the link disappears.
    bool HangUp();
    // Plugs the device in again on a new pseudo-terminal and points the link at it.
    bool ComeBack();

private:
    using Clock = std::chrono::steady_clock;

    struct Write {
        Clock::time_point due;
        Bytes bytes;
        // Set on the last write of a burst: what the log says about the whole burst.
        std::optional<Bytes> burst;
        std::string what;
        bool ends_reply = false;
    };

    void Serve();
    bool RunOnLoop(std::function<bool()> task);
    void ApplyFault(const FaultConfig& fault, Clock::time_point now);
    void ReadLine(Clock::time_point now);
    void Take(const FrameReader::Result& result);
    void HandleFrame(const Bytes& frame, Clock::time_point now);
    void Schedule(const std::vector<Burst>& bursts, const std::string& what, Clock::time_point now);
    void WriteDue(Clock::time_point now);
    void Flood(Clock::time_point now);
    void Put(const std::uint8_t* data, std::size_t size);
    std::optional<Clock::time_point> NextWake() const;
    bool DoHangUp(Clock::time_point now);
    bool DoComeBack();
    void Wake();
    // Simulated seconds since serving started, at the block's speed.
    double BlockTime(Clock::time_point now) const;
    void ReadBlockLine(Clock::time_point now);
    void HandleBlockLine(const std::string& line, Clock::time_point now);
    void WriteBlockDue(Clock::time_point now);

    const SimConfig config_;
    std::string link_path_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Device device_;
    SimCounters counters_;
    FaultConfig fault_;
    bool fault_changed_ = false;
    bool stop_ = false;
    bool running_ = false;
    std::string slave_path_;
    std::string error_;
    std::vector<std::function<void()>> tasks_;
    std::unique_ptr<DryBlock> block_;
    Clock::time_point block_epoch_{};
    std::string block_slave_path_;

    // Owned by the serving thread while it runs.
    PtyLine line_;
    int wake_read_ = -1;
    int wake_write_ = -1;
    FrameLog log_;
    FrameReader reader_;
    std::deque<Write> out_;
    Clock::time_point line_free_{};
    bool flooding_ = false;
    std::optional<Clock::time_point> flood_end_;
    Clock::time_point next_flood_{};
    SeededRandom flood_random_;
    unsigned frames_since_fault_ = 0;
    bool hang_up_pending_ = false;
    bool stalled_ = false;  // the line is not read while the stall fault lasts
    std::optional<Clock::time_point> hang_up_at_;
    std::optional<Clock::time_point> come_back_at_;
    bool line_full_noted_ = false;

    // The dry block's line, owned by the serving thread while it runs.
    struct BlockWrite {
        Clock::time_point due;
        std::string reply;  // without its line end
        std::string what;
    };
    PtyLine block_line_;
    std::string block_rx_;  // the command line being received, at most kBlockLineBytes
    bool block_rx_overflow_ = false;
    std::deque<BlockWrite> block_out_;

    std::thread thread_;
};

}  // namespace sim
