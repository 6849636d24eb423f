// The COM ports that can be opened now: what the main dialog's port list and the check window's dry
// block list offer.
#pragma once

#include <vector>

// COM1 to COM20 (PORT_PROBE_FIRST..PORT_PROBE_LAST), those that exist and are free, in order. A probe
// asks for no access: it neither configures nor holds a port. The trace names the ports found and,
// for each of the others, the system's error code.
std::vector<int> ProbeComPorts();
