#include "transmitter/reply_parser.h"

#include <cmath>
#include <cwchar>

ChunkDecision DecideChunk(std::uint8_t pending, bool monitoring, std::span<const std::uint8_t> chunk) {
    ChunkDecision decision;
    switch (pending) {
        case CMD_READ_CONFIG:
            if (auto config = DecodeConfigReply(chunk)) {
                decision.kind = ChunkDecision::Kind::Config;
                decision.config = *config;
            }
            break;
        case CMD_READ_ALARM:
            if (auto alarm = DecodeAlarmReply(chunk)) {
                decision.kind = ChunkDecision::Kind::Alarm;
                decision.alarm = *alarm;
            }
            break;
        case CMD_READ_PV:
            if (!monitoring) {
                break;
            }
            if (auto pv = DecodePvReply(chunk)) {
                decision.kind = ChunkDecision::Kind::Pv;
                decision.pv = *pv;
            }
            decision.requestNextPv = true;
            break;
        default:
            break;
    }
    return decision;
}

std::wstring FormatPv(float pv) {
    const double value = pv;
    wchar_t text[32];
    // "%.2f" of a magnitude of 10^15 or more no longer fits a 20-character field.
    const wchar_t* format = std::isfinite(value) && std::fabs(value) >= 1e15 ? L"%.6e" : L"%.2f";
    std::swprintf(text, sizeof text / sizeof text[0], format, value);
    return text;
}
