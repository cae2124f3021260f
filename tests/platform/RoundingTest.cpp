// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rounding.h"

#include <gtest/gtest.h>

#include <limits>

using kf::Round;

TEST(Rounding, HalvesGoToEvenNeighbour)
{
    const struct { double in; int out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0.0, 0}, {536.9, 537}, {1e12, std::numeric_limits<int>::max()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Round(c.in), c.out) << c.in;
        if (std::abs(c.in) < 1e6)
            EXPECT_EQ(Round(static_cast<float>(c.in)), c.out) << "float " << c.in;
    }
}

TEST(Rounding, NotFiniteGivesZeroAndLargeValuesRoundIn64Bits)
{
    EXPECT_EQ(Round(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(kf::Round64(5000000000.5), 5000000000LL);
    EXPECT_EQ(kf::Round64(5000000001.5), 5000000002LL);
}
