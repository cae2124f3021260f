// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomGen.h"

#include <gtest/gtest.h>

#include <vector>

// Checks that the random functions repeat after reseeding and stay within their ranges. The seed
// is state shared by the calls that follow it, so both tests set it before drawing and do not
// depend on which runs first.
TEST(RandomGen, SeedMakesSequencesReproducible)
{
    kf::RandomSeed(42);
    std::vector<int> a;
    for (int i = 0; i < 20; ++i)
        a.push_back(kf::Random(1000));
    kf::RandomSeed(42);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(kf::Random(1000), a[i]);
}

TEST(RandomGen, RangesAndDegenerateArguments)
{
    kf::RandomSeed(7);
    // Zero and negative limits give 0, which is also the sole value below a limit of 1.
    EXPECT_EQ(kf::Random(0), 0);
    EXPECT_EQ(kf::Random(-5), 0);
    EXPECT_EQ(kf::Random(1), 0);
    std::vector<int> seen(5, 0);
    for (int i = 0; i < 5000; ++i) {
        const int r = kf::Random(5);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        ++seen[r];
        const double f = kf::Random();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        const float g = kf::RandomFloat(0.8f, 1.2f);
        ASSERT_GE(g, 0.8f);
        ASSERT_LT(g, 1.2f);
    }
    for (int n : seen)
        EXPECT_GT(n, 800); // each of five values about 1000 times
}
