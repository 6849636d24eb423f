/*
 * Takes this process's memory and CPU time from the kernel, and checks the values a window showed
 * against those in a simulator's log. SentPvs pulls the values out of the log lines as text, and
 * Compare reduces both lists with WithoutRepeats before matching them in order. Only the compiled
 * pattern outlives a call.
 */
#include "bench/soak/soak_figures.h"

#include <sys/resource.h>

#include <QFile>
#include <QRegularExpression>

namespace soak {

namespace {

// simplified() turns the tab and padding into single spaces, so the number is always parts[1]; a
// line without one gives 0.
std::int64_t Kib(const QByteArray& line) {
    // "VmRSS:	   51234 kB"
    const QList<QByteArray> parts = line.simplified().split(' ');
    return parts.size() >= 2 ? parts[1].toLongLong() : 0;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

Memory ReadMemory() {
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return memory;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            memory.rss_kib = Kib(line);
        } else if (line.startsWith("VmHWM:")) {
            memory.peak_kib = Kib(line);
        }
    }
    return memory;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

QStringList SentPvs(const QStringList& logLines) {
    // The captured text keeps its two decimals, since Compare matches strings, not numbers.
    static const QRegularExpression pv(QStringLiteral(" sent .* pv (-?[0-9]+\\.[0-9]{2})"));
    QStringList values;
    for (const QString& line : logLines) {
        if (line.contains(QStringLiteral("second part"))) {
            continue;  // a split reply is logged with each of its halves
        }
        const auto match = pv.match(line);
        if (match.hasMatch()) {
            values << match.captured(1);
        }
    }
    return values;
}

QStringList WithoutRepeats(const QStringList& values) {
    QStringList runs;
    for (const QString& value : values) {
        if (runs.isEmpty() || runs.back() != value) {
            runs << value;
        }
    }
    return runs;
}

// Searches forward from the last match. Sent 1, 2, 3, 4 and shown 1, 3, 2 give wrong 1 (2 comes
// too late) and unshown 2 (2 and 4).
Comparison Compare(const QStringList& shown, const QStringList& sent) {
    Comparison result;
    const QStringList sentRuns = WithoutRepeats(sent);
    qsizetype next = 0;
    qsizetype matched = 0;
    for (const QString& value : WithoutRepeats(shown)) {
        qsizetype at = next;
        while (at < sentRuns.size() && sentRuns[at] != value) {
            ++at;
        }
        // next stays put, so one wrong value doesn't spoil the matches after it.
        if (at == sentRuns.size()) {
            ++result.wrong;
            continue;
        }
        ++matched;
        next = at + 1;
    }
    result.unshown = sentRuns.size() - matched;
    return result;
}

}  // namespace soak
