#include "check/stability.h"

#include <algorithm>
#include <cmath>

#include "check/decimal.h"

namespace check {

namespace {

std::int64_t ToMs(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

}  // namespace

StabilityTracker::StabilityTracker(StabilitySettings settings)
    : settings_(settings), settleMs_(ToMs(settings.settleS)), maxGapMs_(ToMs(settings.maxGapS)) {}

StabilityInput StabilityTracker::Add(std::int64_t ms, double valueC) {
    if (!std::isfinite(valueC)) {
        return StabilityInput::NotANumber;
    }
    if (!run_.empty() && ms < run_.back().ms) {
        return StabilityInput::BackInTime;
    }
    if (!run_.empty() && ms - run_.back().ms > maxGapMs_) {
        run_.clear();
    }
    // The new run ends at this reading and reaches back as far as every reading fits in the band with
    // it. The band is compared as the certificate shows it (0.01 °C), so a spread of 0.2000000001 is a
    // spread of 0.20.
    const double band = Units(settings_.bandC, DECIMALS_C);
    double low = valueC;
    double high = valueC;
    std::size_t keep = 0;
    for (std::size_t i = run_.size(); i-- > 0;) {
        low = std::min(low, run_[i].valueC);
        high = std::max(high, run_[i].valueC);
        if (Units(high - low, DECIMALS_C) > band) {
            break;
        }
        ++keep;
    }
    run_.erase(run_.begin(), run_.end() - static_cast<std::ptrdiff_t>(keep));
    run_.push_back({ms, valueC});
    // Readings before the last settle time matter only as the one that shows the run reaches back that far.
    while (run_.size() >= 2 && run_[1].ms <= ms - settleMs_) {
        run_.pop_front();
    }
    return StabilityInput::Taken;
}

bool StabilityTracker::Stale(std::int64_t nowMs) const {
    return !run_.empty() && nowMs - run_.back().ms > maxGapMs_;
}

StabilityStatus StabilityTracker::Status() const {
    StabilityStatus status;
    if (run_.empty()) {
        return status;
    }
    const std::int64_t last = run_.back().ms;
    const std::int64_t covered = last - run_.front().ms;
    status.settled = covered >= settleMs_;
    status.progress =
        settleMs_ > 0 ? std::min(1.0, static_cast<double>(covered) / static_cast<double>(settleMs_)) : 1.0;
    double sum = 0.0;
    std::int64_t first = last;
    for (const Reading& r : run_) {
        if (r.ms >= last - settleMs_) {
            sum += r.valueC;
            first = std::min(first, r.ms);
            ++status.count;
        }
    }
    status.meanC = sum / status.count;
    status.windowS = static_cast<double>(last - first) / 1000.0;
    return status;
}

void StabilityTracker::Restart() {
    run_.clear();
}

}  // namespace check
