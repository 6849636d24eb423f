// What the reply parser does with one chunk of received bytes, decided without a window or a port.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transmitter/protocol.h"

struct ChunkDecision {
    enum class Kind { None, Config, Pv, Alarm };
    Kind kind = Kind::None;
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

// The PV as the window shows it: two decimals; values too large for a short field in exponent form.
std::wstring FormatPv(float pv);
