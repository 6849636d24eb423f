/*
 * Commands come in through FrameReader and replies go out through the builders, with small helpers
 * for the little-endian fields. Feed appends received bytes to a pending buffer and Scan cuts that
 * into frames and skipped bytes; what stays behind is the possible start of a frame. The caller
 * passes in the time and is expected to call Expire at the Deadline, since nothing here runs on
 * its own.
 */
#include "tools/transmitter-sim/link_frames.h"

#include <bit>
#include <cstdio>

namespace sim {

// These are command lengths, not reply lengths: kReadConfig is 4 bytes as a command, while its
// reply has 9.
std::size_t CommandLength(std::uint8_t code) {
    switch (code) {
        case kReadConfig:
        case kReadPv:
        case kReadAlarm:
            return 4;
        case kLoopTest:
        case kWriteAlarm:
            return 5;
        case kPvCorrection:
            return 6;
        case kWriteConfig:
            return 9;
        default:
            return 0;
    }
}

namespace {

void PutInt16(Bytes& out, std::int16_t value) {
    // Shifting the unsigned bits keeps the sign out of it: -50 is 0xFFCE and goes out as CE FF,
    // 1300 is 0x0514 and goes out as 14 05.
    auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

}  // namespace

Bytes ConfigReply(std::uint8_t sensor, std::int16_t zero, std::int16_t span) {
    Bytes frame{kMarker, 9, kReadConfig, sensor};
    PutInt16(frame, zero);
    PutInt16(frame, span);
    frame.push_back(kMarker);
    return frame;
}

Bytes PvReply(float pv) {
    // The float's own bit pattern is sent, low byte first: 1.0 is 0x3F800000, so 00 00 80 3F.
    auto bits = std::bit_cast<std::uint32_t>(pv);
    Bytes frame{kMarker, 8, kReadPv};
    for (int shift = 0; shift < 32; shift += 8) {
        frame.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
    }
    frame.push_back(kMarker);
    return frame;
}

Bytes AlarmReply(std::uint8_t alarm) {
    return Bytes{kMarker, 5, kReadAlarm, alarm, kMarker};
}

std::int16_t ReadInt16(const Bytes& frame, std::size_t offset) {
    // at() throws std::out_of_range when the field runs past the end of the frame.
    auto bits = static_cast<std::uint16_t>(frame.at(offset) | (frame.at(offset + 1) << 8));
    return static_cast<std::int16_t>(bits);
}

float ReadFloat(const Bytes& frame, std::size_t offset) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(frame.at(offset + i)) << (8 * i);
    }
    return std::bit_cast<float>(bits);
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += digits;
    }
    return text;
}

FrameReader::Result FrameReader::Feed(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
    Result result;
    // An empty read must not renew last_byte_, or it would put off the expiry of an incomplete
    // frame.
    if (size == 0) {
        return result;
    }
    pending_.insert(pending_.end(), data, data + size);
    last_byte_ = now;
    Scan(result);
    return result;
}

FrameReader::Result FrameReader::Expire(Clock::time_point now) {
    Result result;
    // Whatever is still pending is an incomplete frame; after the gap none of it can be completed,
    // but a whole frame may sit behind its first marker.
    if (pending_.empty() || now - last_byte_ < kFrameGap) {
        return result;
    }
    // Each round gives up one byte and scans again, so the loop ends with nothing pending. With AA
    // 09 01 AA 04 0D AA pending, the first three bytes are skipped and AA 04 0D AA comes out as a
    // frame.
    while (!pending_.empty()) {
        result.skipped.push_back(pending_.front());
        pending_.erase(pending_.begin());
        Scan(result);
    }
    return result;
}

std::optional<FrameReader::Clock::time_point> FrameReader::Deadline() const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    return last_byte_ + kFrameGap;
}

void FrameReader::Reset() {
    pending_.clear();
}

// Afterwards pending_ is empty or begins with a marker whose frame can still be completed. Bytes
// are used up by moving pos and erased once at the end.
void FrameReader::Scan(Result& result) {
    std::size_t pos = 0;
    auto skip_one = [&] { result.skipped.push_back(pending_[pos++]); };
    while (pos < pending_.size()) {
        std::size_t left = pending_.size() - pos;
        if (pending_[pos] != kMarker) {
            skip_one();
            continue;
        }
        if (left < 3) {
            // Judge the length byte as soon as it is there; the code decides whether it fits.
            if (left == 2 && (pending_[pos + 1] < 4 || pending_[pos + 1] > 9)) {
                skip_one();
                continue;
            }
            break;
        }
        std::size_t length = CommandLength(pending_[pos + 2]);
        if (length == 0 || pending_[pos + 1] != length) {
            skip_one();
            continue;
        }
        if (left < length) {
            break;
        }
        if (pending_[pos + length - 1] != kMarker) {
            skip_one();
            continue;
        }
        result.frames.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(pos),
                                   pending_.begin() + static_cast<std::ptrdiff_t>(pos + length));
        // The end marker goes with its frame and cannot also start the next one.
        pos += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace sim
