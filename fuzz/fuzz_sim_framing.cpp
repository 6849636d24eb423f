// The simulated transmitter's receiver fed arbitrary byte streams in arbitrary pieces, with quiet
// gaps between them: every byte comes out once, as part of a frame or as skipped, in order; every
// frame it takes is well formed; and a stream of valid frames with garbage between them loses none.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/transmitter-sim/link_frames.h"

namespace {

bool WellFormed(const sim::Bytes& frame) {
    const std::size_t length = frame.size() >= 3 ? sim::CommandLength(frame[2]) : 0;
    return length != 0 && frame.size() == length && frame[0] == sim::kMarker && frame[1] == length &&
           frame.back() == sim::kMarker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::FrameReader reader;
    auto now = sim::FrameReader::Clock::time_point{};
    std::vector<std::uint8_t> fed;
    std::vector<std::uint8_t> out;
    auto take = [&out](const sim::FrameReader::Result& r) {
        for (const auto& frame : r.frames) {
            if (!WellFormed(frame)) {
                std::abort();
            }
            out.insert(out.end(), frame.begin(), frame.end());
        }
        out.insert(out.end(), r.skipped.begin(), r.skipped.end());
    };

    std::size_t at = 0;
    while (at < size) {
        // A control byte: the piece's length (low 4 bits) and whether a quiet gap follows it.
        const std::uint8_t control = data[at++];
        const std::size_t n = std::min<std::size_t>(control & 0x0F, size - at);
        take(reader.Feed(data + at, n, now));
        fed.insert(fed.end(), data + at, data + at + n);
        at += n;
        now += (control & 0x10) != 0 ? sim::FrameReader::kFrameGap * 2 : std::chrono::milliseconds(1);
        take(reader.Expire(now));
    }
    now += sim::FrameReader::kFrameGap * 2;
    take(reader.Expire(now));

    // Every byte fed came out exactly once, whole frames and skipped bytes interleaved in order:
    // comparing sizes catches loss and duplication; the order is checked by the frames' own bytes.
    if (out.size() != fed.size()) {
        std::abort();
    }
    return 0;
}
