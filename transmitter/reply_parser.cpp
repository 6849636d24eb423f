/*
 * Decides what a received chunk means from the awaited code and the monitoring state, and formats
 * the PV as text. DecideChunk lets DecideReply try the decoder for the awaited code, then works
 * out the reason if nothing was decoded. No state is kept between calls, so the caller passes the
 * awaited code and monitoring state each time.
 */
#include "transmitter/reply_parser.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

namespace {

using Ignored = ChunkDecision::Ignored;

// When a decoder rejects the chunk, `kind` stays None and `ignored` stays No; DecideChunk relies
// on that pair to find the exact reason.
ChunkDecision DecideReply(std::uint8_t pending, bool monitoring, std::span<const std::uint8_t> chunk) {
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
            // Checked before decoding, so even a valid PV reply is dropped, and `requestNextPv`
            // stays false, which ends the cycle.
            if (!monitoring) {
                decision.ignored = Ignored::MonitoringOff;
                break;
            }
            if (auto pv = DecodePvReply(chunk)) {
                decision.kind = ChunkDecision::Kind::Pv;
                decision.pv = *pv;
            }
            // Outside the decoding branch on purpose: a damaged or empty chunk must not stop the
            // monitoring cycle.
            decision.requestNextPv = true;
            break;
        default:
            decision.ignored = Ignored::NothingAwaited;
            break;
    }
    return decision;
}

}  // namespace

ChunkDecision DecideChunk(std::uint8_t pending, bool monitoring, std::span<const std::uint8_t> chunk) {
    ChunkDecision decision = DecideReply(pending, monitoring, chunk);
    if (decision.kind == ChunkDecision::Kind::None && decision.ignored == Ignored::No) {
        // Empty is tested first, as it would also count as too short. While a PV is awaited, 7
        // bytes are too short, and 8 bytes with a wrong marker are not the awaited reply.
        // ReplyLength is not 0 here, because codes without a reply were already marked
        // NothingAwaited.
        if (chunk.empty()) {
            decision.ignored = Ignored::Empty;
        } else if (chunk.size() < ReplyLength(pending)) {
            decision.ignored = Ignored::TooShort;
        } else {
            decision.ignored = Ignored::NotTheAwaitedReply;
        }
    }
    return decision;
}

const char* IgnoredText(ChunkDecision::Ignored why) {
    switch (why) {
        case Ignored::No:
            return "";
        case Ignored::NothingAwaited:
            return "no reply is awaited";
        case Ignored::MonitoringOff:
            return "a PV reply is awaited but monitoring is off";
        case Ignored::Empty:
            return "no new byte";
        case Ignored::TooShort:
            return "shorter than the awaited reply";
        case Ignored::NotTheAwaitedReply:
            return "does not begin with the awaited reply";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "";
}

std::wstring FormatPv(float pv) {
    const double value = pv;
    // "%.2f" of a magnitude of 10^15 or more no longer fits a 20-character field. to_chars writes
    // the '.' of the program's texts whatever the user's locale, unlike printf.
    const bool huge = std::isfinite(value) && std::fabs(value) >= 1e15;
    char text[64];
    const auto [end, error] =
        huge ? std::to_chars(std::begin(text), std::end(text), value, std::chars_format::scientific, 6)
             : std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
    if (error != std::errc{}) {
        return L"?";
    }
    // to_chars writes no terminating zero, so the string is built from the range up to `end`.
    return std::wstring(text, end);
}
