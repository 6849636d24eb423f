// What the reply parser does with one chunk of received bytes, decided without a window or a port.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transmitter/protocol.h"

struct ChunkDecision {
    enum class Kind { None, Config, Pv, Alarm };
    // Why a chunk decoded nothing.
    enum class Ignored { No, NothingAwaited, MonitoringOff, Empty, TooShort, NotTheAwaitedReply };
    Kind kind = Kind::None;
    Ignored ignored = Ignored::No;
    ConfigReply config;
    float pv = 0.0f;
    std::uint8_t alarm = 0;
    // The monitoring cycle goes on: pause, then request the PV again.
    bool requestNextPv = false;
};

// A reply counts only at the start of the chunk, whole, and of the awaited kind. A PV reply is
// shown only while monitoring, and every chunk taken while monitoring (reply or not, empty or not)
// continues the cycle.
ChunkDecision DecideChunk(std::uint8_t pending, bool monitoring, std::span<const std::uint8_t> chunk);

// A short English text for the trace: why the chunk decoded nothing ("" when it decoded a reply).
const char* IgnoredText(ChunkDecision::Ignored why);

// The PV as the window shows it: two decimals; values too large for a short field in exponent form.
std::wstring FormatPv(float pv);
