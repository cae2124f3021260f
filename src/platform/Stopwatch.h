// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's monotonic time base in milliseconds. Tests switch it to a
// manual clock that they step, so that frame loops and time-outs run without
// waiting.
#include <cstdint>

namespace kf {

std::int64_t MonotonicMs();

// While manual time is on, MonotonicMs returns the value set here.
void SetManualTime(bool AOn, std::int64_t AStartMs = 0);
void StepManualTime(std::int64_t ADeltaMs);
bool ManualTimeOn();

class TStopwatch {
public:
    TStopwatch() { Start(); }
    void Start() { FStart = MonotonicMs(); }
    std::int64_t ElapsedMs() const { return MonotonicMs() - FStart; }

private:
    std::int64_t FStart = 0;
};

} // namespace kf
