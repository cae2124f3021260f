// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The yardstick of the painting benchmarks: a plain memcpy of one frame of
// AW x AH 32-bit pixels between two buffers of its own. It is taken between
// the frames of a case, one copy at a time, so that it meets the caches the
// frames leave behind instead of copying the same warm buffers again and again.
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

class TMemcpyYardstick {
public:
    TMemcpyYardstick(int AW, int AH)
        : FSrc(AW, AH, QImage::Format_ARGB32_Premultiplied), FDst(AW, AH, QImage::Format_ARGB32_Premultiplied)
    {
        FSrc.fill(0xff808080u);
        FDst.fill(0u);
    }
    // One timed copy; returns its milliseconds.
    double Take()
    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        std::memcpy(FDst.bits(), FSrc.constBits(), size_t(FSrc.sizeInBytes()));
        benchmark::ClobberMemory();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        FTotalMs += ms;
        ++FCount;
        return ms;
    }
    double MeanMs() const { return FCount ? FTotalMs / double(FCount) : 0.0; }

private:
    QImage FSrc, FDst;
    double FTotalMs = 0;
    int FCount = 0;
};
