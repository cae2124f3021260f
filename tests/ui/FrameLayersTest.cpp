// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers that share a frame's bands: every band composed exactly once,
// by a thread the caller can tell apart, and all of them done on return.
#include "UFrameLayers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TCase {
    int Threads, Count;
};

class BandWorkersTest : public ::testing::TestWithParam<TCase> {};

TEST_P(BandWorkersTest, EachIndexOnceAndAllDoneOnReturn)
{
    const TCase c = GetParam();
    kf::TBandWorkers workers(c.Threads);
    ASSERT_EQ(workers.Threads(), c.Threads);
    for (int run = 0; run < 50; ++run) {
        std::vector<std::atomic<int>> calls(size_t(c.Count));
        std::vector<int> result(size_t(c.Count), -1);
        std::atomic<int> badThread{0};
        workers.Run(c.Count, [&](int AIndex, int AThread) {
            if (AThread < 0 || AThread >= c.Threads)
                ++badThread;
            if (AIndex % 7 == 0) // some bands take longer: others must not wait for them to start
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++calls[size_t(AIndex)];
            result[size_t(AIndex)] = AIndex * 3;
        });
        for (int i = 0; i < c.Count; ++i) {
            ASSERT_EQ(calls[size_t(i)].load(), 1) << "run " << run << ", index " << i;
            ASSERT_EQ(result[size_t(i)], i * 3) << "run " << run << ", index " << i;
        }
        ASSERT_EQ(badThread.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, BandWorkersTest,
                         ::testing::Values(TCase{1, 64}, TCase{2, 0}, TCase{2, 1}, TCase{2, 3}, TCase{4, 2},
                                           TCase{4, 64}, TCase{3, 1000}),
                         [](const ::testing::TestParamInfo<TCase> &AInfo) {
                             return std::to_string(AInfo.param.Threads) + "threads_" +
                                    std::to_string(AInfo.param.Count) + "bands";
                         });

TEST(BandWorkers, FewerThreadsLaterUseOnlyTheFirstHelpers)
{
    kf::TBandWorkers workers(4);
    for (int threads : {4, 2, 1, 3, 4}) {
        workers.SetThreads(threads);
        std::atomic<int> seen{0}, calls{0};
        workers.Run(200, [&](int, int AThread) {
            seen |= 1 << AThread;
            ++calls;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
        EXPECT_EQ(calls.load(), 200);
        EXPECT_EQ(seen.load() & ~((1 << threads) - 1), 0) << threads << " threads";
        EXPECT_TRUE(seen.load() & 1) << "the caller takes part";
    }
}

TEST(BandWorkers, DefaultIsBetweenOneAndFour)
{
    kf::TBandWorkers workers;
    EXPECT_GE(workers.Threads(), 1);
    EXPECT_LE(workers.Threads(), 4);
    workers.SetThreads(-3);
    EXPECT_GE(workers.Threads(), 1);
}

} // namespace
