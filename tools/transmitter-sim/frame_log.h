// One line for each frame the simulator received or sent, with a time stamp and a short decoding:
//   03:04:28.549 recv AA 09 01 08 CE FF 14 05 AA  write config: Pt100, zero -50, span 1300
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/transmitter-sim/link_frames.h"

namespace sim {

// Receives one line at a time, without the line end.
using LogSink = std::function<void(std::string_view line)>;

class FrameLog {
public:
    explicit FrameLog(LogSink sink) : sink_(std::move(sink)) {}

    void Received(const Bytes& frame, std::string_view what) { Line("recv", Hex(frame), what); }
    void Sent(const Bytes& bytes, std::string_view what) { Line("sent", Hex(bytes), what); }
    void Skipped(const Bytes& bytes) { Line("skip", Hex(bytes), "no frame"); }
    void Note(std::string_view text) { Line("note", {}, text); }
    // The dry block's line: a command received, a reply sent (without its line end), bytes other than
    // printable ASCII shown as \xNN:
    //   03:04:28.549 block< SOUR:SPO 150.00  set point 150.00 C (from 23.00 C)
    void BlockReceived(std::string_view command, std::string_view what) { Line("block<", Escaped(command), what); }
    void BlockSent(std::string_view reply, std::string_view what) { Line("block>", Escaped(reply), what); }

private:
    static std::string Escaped(std::string_view text);
    void Line(std::string_view direction, std::string_view hex, std::string_view what);

    LogSink sink_;
};

}  // namespace sim
