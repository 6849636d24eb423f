// What a soak measures of its own process, and how the values shown compare with those sent.
#pragma once

#include <QStringList>
#include <cstdint>

namespace soak {

struct Memory {
    std::int64_t rss_kib = 0;   // resident now
    std::int64_t peak_kib = 0;  // the highest resident size so far
};
// From /proc/self/status; zeros where it cannot be read.
Memory ReadMemory();
// User plus system time of this process, in seconds.
double CpuSeconds();
// User plus system time of the children that have ended and been waited for, in seconds.
double ChildrenCpuSeconds();

// The values of the PV replies in a simulator log ("... sent AA 08 0D ...  pv 600.10"), in order,
// however a fault shaped them on the line.
QStringList SentPvs(const QStringList& logLines);
// Runs of one value made one: the edit reports a change only when its text changes.
QStringList WithoutRepeats(const QStringList& values);

struct Comparison {
    qsizetype wrong = 0;    // shown values that were not sent, or not in the order they were sent
    qsizetype unshown = 0;  // sent values (repeats made one) that were never shown
};
Comparison Compare(const QStringList& shown, const QStringList& sent);

}  // namespace soak
