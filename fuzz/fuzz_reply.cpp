// Reply acceptance and decoding at the start of arbitrary batches. Input: awaited code, monitoring
// flag, then the batch.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "transmitter/protocol.h"
#include "transmitter/reply_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t awaited = data[0];
    const bool monitoring = (data[1] & 1) != 0;
    const std::span<const std::uint8_t> batch(data + 2, size - 2);

    const bool accepted = AcceptReply(awaited, batch);
    const std::size_t length = ReplyLength(awaited);
    if (accepted && (length == 0 || batch.size() < length || batch[0] != FRAME_MARKER || batch[1] != length ||
                     batch[length - 1] != FRAME_MARKER)) {
        std::abort();
    }
    const ChunkDecision d = DecideChunk(awaited, monitoring, batch);
    const bool decoded = d.kind != ChunkDecision::Kind::None;
    // A decision shows a value exactly when the awaited reply starts the batch (PV only while monitoring).
    if (decoded != (accepted && (awaited != CMD_READ_PV || monitoring))) {
        std::abort();
    }
    if (d.requestNextPv != (awaited == CMD_READ_PV && monitoring)) {
        std::abort();
    }
    if (d.kind == ChunkDecision::Kind::Pv) {
        (void)FormatPv(d.pv);
    }
    if (d.kind == ChunkDecision::Kind::Config &&
        (d.config.sensor != batch[3] || d.config.zero != ReadInt16LE(&batch[4]))) {
        std::abort();
    }
    return 0;
}
