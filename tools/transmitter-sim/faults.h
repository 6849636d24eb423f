// Ways the simulated transmitter misbehaves on purpose, and how each one shapes a reply on the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/transmitter-sim/link_frames.h"

namespace sim {

enum class FaultMode {
    kNone,
    kSilent,         // reads and applies every frame, answers nothing
    kLate,           // answers after late_ms instead of the usual delay
    kSplit,          // sends a reply in two writes, split_gap_ms apart
    kStray,          // puts one stray byte in front of a reply
    kDouble,         // sends each reply twice in one write
    kCorruptLength,  // a wrong length byte (one more than the reply's length)
    kCorruptEnd,     // a wrong end marker (0x55)
    kFlood,          // random bytes at line speed for flood_ms, or until the fault is changed
    kHangUp,         // closes the line after hang_up_after frames, as a pulled USB cable does
    kStall,          // stops reading the line, as a wedged bridge or a stopped process does
    kReadOnly,       // answers as usual but keeps its settings: written values do not read back
};

struct FaultConfig {
    FaultMode mode = FaultMode::kNone;
    std::chrono::milliseconds late{1000};
    // Longer than the 100 ms a reader waits after a byte before it calls a read complete.
    std::chrono::milliseconds split_gap{250};
    std::chrono::milliseconds flood_time{0};  // 0: until the fault is changed or the simulator stops
    unsigned hang_up_after = 3;               // frames served before the line drops
    std::chrono::milliseconds come_back{0};   // after a hang-up: 0 stays away, else a new line after this
};

inline constexpr std::uint8_t kStrayByte = 0x00;
inline constexpr std::uint8_t kBadEndMarker = 0x55;

// Names as typed on the command line: "none", "silent", "late", "split", "stray", "double",
// "corrupt-length", "corrupt-end", "flood", "hangup", "stall", "read-only".
std::string_view FaultName(FaultMode mode);
std::optional<FaultMode> ParseFaultName(std::string_view name);
// One line on what the mode does, for --help.
std::string_view FaultSummary(FaultMode mode);
const std::vector<FaultMode>& AllFaultModes();

// One write on the line: after `gap` (counted from the end of the previous burst, or from the
// request for the first one), these bytes in one go.
struct Burst {
    std::chrono::milliseconds gap;
    Bytes bytes;
    std::string note;  // what the fault did, for the log; empty when nothing
};

// The writes that carry `reply` under `fault`; `delay` is the usual answer delay. Empty when silent.
std::vector<Burst> ShapeReply(const Bytes& reply, const FaultConfig& fault, std::chrono::milliseconds delay);

}  // namespace sim
