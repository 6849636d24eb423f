/*
 * One constant table ties each fault mode to its command-line name and its help line, and the
 * lookups in both directions and the list of modes all walk that table, so they cannot disagree.
 * ShapeReply is separate: it turns one finished reply into the writes that carry it under a fault.
 * It keeps no state and does no waiting or sending; the pauses go back to the caller as gaps.
 */
#include "tools/transmitter-sim/faults.h"

#include <array>

namespace sim {

namespace {

struct FaultEntry {
    FaultMode mode;
    std::string_view name;
    std::string_view summary;
};

// The size is written out, so a new mode needs both a row and a higher count. A row too many does
// not compile, but a count too high leaves a zeroed row: mode kNone with an empty name, which
// ParseFaultName would then accept for empty input.
constexpr std::array<FaultEntry, 12> kFaults = {{
    {FaultMode::kNone, "none", "a well-behaved transmitter"},
    {FaultMode::kSilent, "silent", "applies every command, answers nothing"},
    {FaultMode::kLate, "late", "answers after --late ms"},
    {FaultMode::kSplit, "split", "sends each reply in two writes, --split-gap ms apart"},
    {FaultMode::kStray, "stray", "puts a stray 00 byte before each reply"},
    {FaultMode::kDouble, "double", "sends each reply twice in one go"},
    {FaultMode::kCorruptLength, "corrupt-length", "sends a length byte one too high"},
    {FaultMode::kCorruptEnd, "corrupt-end", "sends 55 instead of the end marker"},
    {FaultMode::kFlood, "flood", "sends random bytes at line speed for --flood-time ms, between replies"},
    {FaultMode::kHangUp, "hangup", "closes the line after --hangup-after frames, like a pulled cable"},
    {FaultMode::kStall, "stall", "stops reading the line, like a wedged bridge: what is sent to it piles up"},
    {FaultMode::kReadOnly, "read-only",
     "answers as usual but keeps its settings: a written configuration reads back unchanged"},
}};

}  // namespace

std::string_view FaultName(FaultMode mode) {
    for (const FaultEntry& entry : kFaults) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    return "?";
}

std::string_view FaultSummary(FaultMode mode) {
    for (const FaultEntry& entry : kFaults) {
        if (entry.mode == mode) {
            return entry.summary;
        }
    }
    return "?";
}

// The match is exact and case-sensitive: "late" gives kLate, "Late" gives nothing.
std::optional<FaultMode> ParseFaultName(std::string_view name) {
    for (const FaultEntry& entry : kFaults) {
        if (entry.name == name) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

const std::vector<FaultMode>& AllFaultModes() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order is that of the table.
    static const std::vector<FaultMode> modes = [] {
        std::vector<FaultMode> all;
        all.reserve(kFaults.size());
        for (const FaultEntry& entry : kFaults) {
            all.push_back(entry.mode);
        }
        return all;
    }();
    return modes;
}

std::vector<Burst> ShapeReply(const Bytes& reply, const FaultConfig& fault, std::chrono::milliseconds delay) {
    switch (fault.mode) {
        case FaultMode::kSilent:
            return {};
        case FaultMode::kLate:
            // The late time replaces the usual delay and is not added to it: with a delay of 20 ms
            // and late at 1000 ms the reply leaves after 1000 ms.
            return {{fault.late, reply, "late"}};
        case FaultMode::kSplit: {
            // An odd byte goes to the second part: a 9-byte reply is cut into 4 and 5 bytes.
            auto half = reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2);
            return {{delay, Bytes(reply.begin(), half), "split, first part"},
                    {fault.split_gap, Bytes(half, reply.end()), "split, second part"}};
        }
        case FaultMode::kStray: {
            // The braces make a vector holding the one byte 00; parentheses would take the value
            // as a size and make it empty.
            Bytes bytes{kStrayByte};
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            return {{delay, bytes, "stray byte first"}};
        }
        case FaultMode::kDouble: {
            Bytes bytes = reply;
            // Copied from the reply, not from the vector being grown, whose iterators an insertion
            // may invalidate.
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            return {{delay, bytes, "twice"}};
        }
        case FaultMode::kCorruptLength: {
            Bytes bytes = reply;
            // Only the stated length changes, not the number of bytes sent: a PV reply of 8 bytes
            // says 9.
            bytes[1] = static_cast<std::uint8_t>(bytes[1] + 1);
            return {{delay, bytes, "bad length byte"}};
        }
        case FaultMode::kCorruptEnd: {
            Bytes bytes = reply;
            // back() is undefined on an empty vector, so an empty reply passes through as it is.
            if (!bytes.empty()) {
                bytes.back() = kBadEndMarker;
            }
            return {{delay, bytes, "bad end marker"}};
        }
        case FaultMode::kNone:
        case FaultMode::kFlood:
        case FaultMode::kHangUp:
        case FaultMode::kStall:
        case FaultMode::kReadOnly:
            break;
    }
    return {{delay, reply, ""}};
}

}  // namespace sim
