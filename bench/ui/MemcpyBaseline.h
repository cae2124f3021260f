// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The yardstick of the painting benchmarks: a plain memcpy of one frame of
// AW x AH 32-bit pixels, the median of a few timed runs.
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

inline double MemcpyMs(int AW, int AH)
{
    using Clock = std::chrono::steady_clock;
    QImage src(AW, AH, QImage::Format_ARGB32_Premultiplied), dst(AW, AH, QImage::Format_ARGB32_Premultiplied);
    src.fill(0xff808080u);
    dst.fill(0u);
    const size_t bytes = size_t(src.sizeInBytes());
    std::vector<double> runs;
    for (int i = 0; i < 41; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(dst.bits(), src.constBits(), bytes);
        benchmark::ClobberMemory();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}
