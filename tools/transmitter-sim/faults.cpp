#include "tools/transmitter-sim/faults.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr std::array<std::pair<FaultMode, std::string_view>, 10> kNames = {{
    {FaultMode::kNone, "none"},
    {FaultMode::kSilent, "silent"},
    {FaultMode::kLate, "late"},
    {FaultMode::kSplit, "split"},
    {FaultMode::kStray, "stray"},
    {FaultMode::kDouble, "double"},
    {FaultMode::kCorruptLength, "corrupt-length"},
    {FaultMode::kCorruptEnd, "corrupt-end"},
    {FaultMode::kFlood, "flood"},
    {FaultMode::kHangUp, "hangup"},
}};

}  // namespace

std::string_view FaultName(FaultMode mode) {
    for (const auto& [m, name] : kNames) {
        if (m == mode) {
            return name;
        }
    }
    return "?";
}

std::optional<FaultMode> ParseFaultName(std::string_view name) {
    for (const auto& [mode, n] : kNames) {
        if (n == name) {
            return mode;
        }
    }
    return std::nullopt;
}

const std::vector<FaultMode>& AllFaultModes() {
    static const std::vector<FaultMode> modes = [] {
        std::vector<FaultMode> all;
        for (const auto& entry : kNames) {
            all.push_back(entry.first);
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
            return {{fault.late, reply, "late"}};
        case FaultMode::kSplit: {
            auto half = reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2);
            return {{delay, Bytes(reply.begin(), half), "split, first part"},
                    {fault.split_gap, Bytes(half, reply.end()), "split, second part"}};
        }
        case FaultMode::kStray: {
            Bytes bytes{kStrayByte};
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            return {{delay, bytes, "stray byte first"}};
        }
        case FaultMode::kDouble: {
            Bytes bytes = reply;
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            return {{delay, bytes, "twice"}};
        }
        case FaultMode::kCorruptLength: {
            Bytes bytes = reply;
            bytes[1] = static_cast<std::uint8_t>(bytes[1] + 1);
            return {{delay, bytes, "bad length byte"}};
        }
        case FaultMode::kCorruptEnd: {
            Bytes bytes = reply;
            bytes.back() = kBadEndMarker;
            return {{delay, bytes, "bad end marker"}};
        }
        case FaultMode::kNone:
        case FaultMode::kFlood:
        case FaultMode::kHangUp:
            break;
    }
    return {{delay, reply, ""}};
}

}  // namespace sim
