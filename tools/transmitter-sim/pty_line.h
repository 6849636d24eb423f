// The pseudo-terminal that stands for the serial line, and the COMn link that names it.
#pragma once

#include <string>

namespace sim {

// The device end (master) and a slave descriptor the simulator keeps open itself: with no slave open
// the master reports a hang-up continuously, so holding one keeps the line up between the program's
// opens and closes. The slave is raw, like a serial port at 1200 baud 8N1.
struct PtyLine {
    int master = -1;  // non-blocking
    int slave = -1;
    std::string slave_path;
};

bool OpenPtyLine(PtyLine& line, std::string& error);
void ClosePtyLine(PtyLine& line);

// Makes `link` a symbolic link to `target`, replacing it atomically when it is a link of ours or a
// link whose device is gone; anything else that already has the name is left alone and is an error.
bool PublishLink(const std::string& link, const std::string& target, std::string& error);
// Removes `link` if it still points at `target`.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace sim
