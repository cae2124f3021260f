// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>

using kf::Round;

// Checks that Round takes halves to the even neighbour, clamps to the range of int and turns NaN
// into 0. Round64 follows the same rule for halves beyond that range. The last test repeats Round
// under the four rounding modes.
TEST(Rounding, HalvesGoToEvenNeighbour)
{
    const struct { double in; int out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0.0, 0}, {536.9, 537}, {1e12, std::numeric_limits<int>::max()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Round(c.in), c.out) << c.in;
        // Leaves out 1e12. The other inputs stay on the same side of the half as floats, so
        // 2.4999f still gives 2.
        if (std::abs(c.in) < 1e6) {
            EXPECT_EQ(Round(static_cast<float>(c.in)), c.out) << "float " << c.in;
        }
    }
}

TEST(Rounding, NotFiniteGivesZeroAndLargeValuesRoundIn64Bits)
{
    EXPECT_EQ(Round(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(kf::Round64(5000000000.5), 5000000000LL);
    EXPECT_EQ(kf::Round64(5000000001.5), 5000000002LL);
}

// Whatever rounding mode a library leaves behind, and at the ends of the
// range, where the processor's own conversion would overflow.
TEST(Rounding, SameUnderEveryRoundingModeAndAtTheEndsOfTheRange)
{
    // -2147483647.5 lies between ...647 and ...648; the even one is the smallest int, so it is
    // reached by rounding, while -3e9 gets there by clamping.
    const struct { double in; int out; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4, 2}, {-2.6, -3}, {7.0, 7},
        {2147483646.5, 2147483646}, {2147483646.6, 2147483647}, {2147483647.0, 2147483647},
        {3e9, std::numeric_limits<int>::max()}, {-2147483647.5, -2147483648}, {-2147483648.0, -2147483648},
        {-2147483648.4, -2147483648}, {-3e9, std::numeric_limits<int>::min()},
    };
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    // The mode belongs to the thread and would otherwise carry over into later tests.
    const int before = std::fegetround();
    for (const int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const auto &c : cases)
            EXPECT_EQ(Round(c.in), c.out) << c.in << " in mode " << mode;
        EXPECT_EQ(Round(2.5f), 2) << "float in mode " << mode;
        EXPECT_EQ(Round(-0.5f), 0) << "float in mode " << mode;
    }
    std::fesetround(before);
}
