// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stopwatch.h"

#include <QElapsedTimer>
#include <atomic>

namespace kf {

namespace {
std::atomic<bool> GManual{false};
std::atomic<std::int64_t> GManualMs{0};

const QElapsedTimer &Base()
{
    // The timer starts on the first call to Base, so real time counts from the first unmanual
    // reading; only differences between readings carry meaning.
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

std::int64_t MonotonicMs()
{
    if (GManual.load())
        return GManualMs.load();
    return Base().elapsed();
}

void SetManualTime(bool AOn, std::int64_t AStartMs)
{
    // The value goes in before the flag, so a thread that sees manual time on also sees its start
    // value.
    GManualMs.store(AStartMs);
    GManual.store(AOn);
}

void StepManualTime(std::int64_t ADeltaMs) { GManualMs.fetch_add(ADeltaMs); }

bool ManualTimeOn() { return GManual.load(); }

} // namespace kf
