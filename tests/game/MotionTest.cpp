// SPDX-License-Identifier: GPL-3.0-or-later
#include "GameTestUtil.h"

#include "RandomGen.h"

#include <cmath>

namespace {

// Tests how a TGame moves its characters: the fly-in, the glide after a swap, and the drift with
// wrap-around on moving boards. The game has no clock of its own here; NewRound, Tick and ItemPos
// are given the time in milliseconds, so a test can jump to any moment. Tick advances the state
// and ends animations, while ItemPos works out where an item is drawn at a given time. Where
// random values matter, the generator is seeded before NewRound to make the board repeatable.
TEST(Motion, EasingCurves)
{
    // EaseOut is 1 - (1 - t)^3, so a quarter of the time gives 1 - 0.421875. EaseInOut is 4 t^3 up
    // to the middle and mirrored after it: 0.0625 at a quarter, 0.9375 at three quarters.
    const struct {
        float T, Out, InOut;
    } cases[] = {{0, 0, 0}, {0.25f, 0.578125f, 0.0625f}, {0.5f, 0.875f, 0.5f},
                 {0.75f, 0.984375f, 0.9375f}, {1, 1, 1}};
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(EaseOutCubic(c.T), c.Out) << c.T;
        EXPECT_FLOAT_EQ(EaseInOutCubic(c.T), c.InOut) << c.T;
    }
}

TEST(Motion, FlyInDurationsGrowWithDistanceFromTheCentre)
{
    const struct {
        int Cols, Rows;
    } boards[] = {{5, 3}, {1, 1}, {6, 4}, {24, 24}, {60, 40}};
    for (const auto &b : boards) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\nSpalten=%1\nZeilen=%2\n").arg(b.Cols).arg(b.Rows));
        TGame g(&f.List);
        kf::RandomSeed(b.Cols);
        g.NewRound(AllLetters, ckLetters, true, 10000);
        EXPECT_EQ(g.Phase(), phFlyIn);
        EXPECT_EQ(g.SearchStart(), 0);
        // Positions on a fixed board are counted in cells, so 5 x 3 has its centre at (2.5, 1.5).
        // The radius reaches from there to a corner of the board.
        const double cu = b.Cols / 2.0, cv = b.Rows / 2.0;
        const double radius = std::max(std::sqrt(cu * cu + cv * cv), 0.5);
        // Both start just outside the permitted delays of 0 to 119 ms, so the first item replaces
        // them.
        int earliest = 120, latest = -1;
        for (int i = 0; i < g.Count(); ++i) {
            const TItem it = g.GetItem(i);
            const double d = std::sqrt(std::pow(it.Col + 0.5 - cu, 2) + std::pow(it.Row + 0.5 - cv, 2));
            const double x = 700.0 * std::min(d / radius, 1.0);
            // halves to even, written out
            double whole = std::floor(x);
            if (x - whole > 0.5 || (x - whole == 0.5 && std::fmod(whole, 2.0) != 0))
                whole += 1;
            EXPECT_EQ(it.AnimKind, akFlyIn);
            // 350 ms at the centre plus up to 700 ms with growing distance.
            EXPECT_EQ(it.AnimDur, 350 + int(whole)) << it.Col << "," << it.Row;
            EXPECT_FLOAT_EQ(it.FromU, float(cu));
            EXPECT_FLOAT_EQ(it.FromV, float(cv));
            const int delay = int(it.AnimStart - 10000);
            EXPECT_GE(delay, 0);
            EXPECT_LT(delay, 120);
            earliest = std::min(earliest, delay);
            latest = std::max(latest, delay);
        }
        // On a board with few items, equal delays could be drawn by chance.
        if (g.Count() > 10) {
            EXPECT_LT(earliest, latest); // each item its own delay
        }
    }

    // The figures of the 5 x 3 board and the 1 x 1 board.
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nSpalten=5\nZeilen=3\n[Stufe 2]\nSpalten=1\nZeilen=1\n"));
    TGame g(&f.List);
    g.NewRound(AllLetters, ckLetters, true, 0);
    // Cell (0, 0) lies (2, 1) from the centre, which is 2.236 of a radius of 2.915. 700 * 0.767
    // rounds to 537, added to 350.
    EXPECT_EQ(g.GetItem(0).AnimDur, 887);  // cell (0, 0)
    EXPECT_EQ(g.GetItem(7).AnimDur, 350);  // cell (2, 1), the centre
    EXPECT_EQ(g.GetItem(14).AnimDur, 887); // cell (4, 2)
    g.SetPosition(1, 0);
    g.NewRound(AllLetters, ckLetters, true, 0);
    ASSERT_EQ(g.Count(), 1);
    EXPECT_EQ(g.GetItem(0).AnimDur, 350);

    // 24 x 24: cell (1, 1) lies at 7/8 of the radius, 612.5 ms, rounded to even.
    TLevelFile sq;
    sq.Load(QStringLiteral("[Stufe 1]\nSpalten=24\nZeilen=24\n"));
    TGame h(&sq.List);
    h.NewRound(AllLetters, ckLetters, true, 0);
    EXPECT_EQ(h.GetItem(25).AnimDur, 962);
    // The fraction .5 goes to the even neighbour in both cases: 612.5 becomes 612 and 262.5
    // becomes 262, each plus 350.
    EXPECT_EQ(h.GetItem(7 * 24 + 7).AnimDur, 612); // 3/8: 262.5
}

TEST(Motion, MovingBoardFliesInFromTheFieldCentre)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=50\n"));
    TGame g(&f.List);
    kf::RandomSeed(4);
    g.NewRound(AllLetters, ckLetters, true, 0);
    for (int i = 0; i < g.Count(); ++i) {
        const TItem it = g.GetItem(i);
        const double d = std::hypot(it.U - 0.5, it.V - 0.5);
        // Moving boards use field fractions from 0 to 1, where a corner is about 0.71 from the
        // centre. The tolerance allows for rounding to whole milliseconds.
        EXPECT_NEAR(it.AnimDur, 350 + 700 * std::min(d / 0.71, 1.0), 0.5 + 1e-3);
        EXPECT_FLOAT_EQ(it.FromU, 0.5f);
        EXPECT_FLOAT_EQ(it.FromV, 0.5f);
    }
    // No drift during the fly-in.
    const float u0 = g.GetItem(0).U;
    // 50 ms is well inside the shortest fly-in of 350 ms, so the board is surely still in that
    // phase.
    g.Tick(50);
    EXPECT_EQ(g.GetItem(0).U, u0);
}

TEST(Motion, ItemPosDuringTheFlyIn)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    kf::RandomSeed(8);
    g.NewRound(AllLetters, ckLetters, true, 1000);
    // an item whose own delay has not run out at ANow
    int late = -1;
    // Column 0 is far from the centre in U, so the way travelled can be measured; a start after
    // 1000 means there is a delay to wait out.
    for (int i = 0; i < g.Count() && late < 0; ++i)
        if (g.GetItem(i).AnimStart > 1000 && g.GetItem(i).Col == 0)
            late = i;
    ASSERT_GE(late, 0);
    const TItem it = g.GetItem(late);
    float u, v, s;
    // Before its own start an item rests at the centre (2.5, 1.5) at a quarter of its size.
    g.ItemPos(late, 1000, u, v, s);
    EXPECT_FLOAT_EQ(u, 2.5f);
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_FLOAT_EQ(s, 0.25f);

    const std::int64_t mid = it.AnimStart + it.AnimDur / 2;
    // Computed from the actual times instead of set to 0.5, because an odd duration does not halve
    // exactly.
    const float t = float(mid - it.AnimStart) / it.AnimDur;
    const float gain = 1 - std::pow(1 - t, 3.0f);
    g.ItemPos(late, mid, u, v, s);
    EXPECT_NEAR(s, 0.25f + 0.75f * gain, 1e-5);
    EXPECT_NEAR(u, 2.5f + (it.U - 2.5f) * gain, 1e-5);
    EXPECT_NEAR(v, 1.5f + (it.V - 1.5f) * gain, 1e-5);

    // over but not yet cleared: the end position
    g.ItemPos(late, it.AnimStart + it.AnimDur + 500, u, v, s);
    EXPECT_FLOAT_EQ(u, it.U);
    EXPECT_FLOAT_EQ(v, it.V);
    EXPECT_FLOAT_EQ(s, 1.0f);
    // ItemPos only calculates. Without a Tick the animation stays registered, even long after its
    // end.
    EXPECT_TRUE(g.IsAnimating());
}

TEST(Motion, TickEndsTheFlyInAndStartsTheSearchClock)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    EXPECT_FALSE(g.Tick(0)); // idle, no items
    kf::RandomSeed(12);
    g.NewRound(AllLetters, ckLetters, true, 1000);
    std::int64_t end = 0;
    // The phase ends with the slowest item, so the latest of all the ends is needed.
    for (int i = 0; i < g.Count(); ++i)
        end = std::max(end, g.GetItem(i).AnimStart + g.GetItem(i).AnimDur);
    EXPECT_TRUE(g.Tick(end - 1));
    EXPECT_EQ(g.Phase(), phFlyIn);
    EXPECT_EQ(g.SearchStart(), 0);
    EXPECT_EQ(g.ElapsedMs(end - 1), 0);
    EXPECT_TRUE(g.IsAnimating());

    EXPECT_TRUE(g.Tick(end));
    EXPECT_EQ(g.Phase(), phSearch);
    EXPECT_EQ(g.SearchStart(), end);
    EXPECT_FALSE(g.IsAnimating());
    EXPECT_EQ(g.ElapsedMs(end + 250), 250);
    // The return value of Tick says whether the board has to be redrawn.
    EXPECT_FALSE(g.Tick(end + 15)); // a still fixed board needs no repaint

    // Without the fly-in the search starts at once.
    g.NewRound(AllLetters, ckLetters, false, 50000);
    EXPECT_EQ(g.Phase(), phSearch);
    EXPECT_EQ(g.SearchStart(), 50000);
    EXPECT_FALSE(g.IsAnimating());
    EXPECT_FALSE(g.Tick(50015));
}

TEST(Motion, SwapGlideClearedByTick)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    g.NewRound(AllLetters, ckLetters, false, 0);
    ASSERT_TRUE(g.NeglectSwap(100));
    float u, v, s;
    g.ItemPos(0, 100, u, v, s);
    EXPECT_FLOAT_EQ(u, 0.5f);
    // The glide lasts 700 ms from 100, so 275 is a quarter of the way in time: 0.5 + 0.0625 * 4 =
    // 0.75.
    g.ItemPos(0, 275, u, v, s); // a quarter: 4 t^3 = 0.0625 of the way to 4.5
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_TRUE(g.Tick(799));
    EXPECT_TRUE(g.IsAnimating());
    // The tick that clears the animation still returns true, so the final position gets drawn;
    // only the next one reports nothing to do.
    EXPECT_TRUE(g.Tick(800));
    EXPECT_FALSE(g.IsAnimating());
    g.ItemPos(0, 800, u, v, s);
    EXPECT_FLOAT_EQ(u, 4.5f);
    EXPECT_FALSE(g.Tick(815));
}

TEST(Motion, MovingCharactersDriftWithCappedSteps)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=30\nTempo=0,2\n"));
    TGame g(&f.List);
    g.SetWrapU(10); // no wrapping in this test
    g.SetWrapV(10);
    kf::RandomSeed(6);
    g.NewRound(AllLetters, ckLetters, false, 1000);

    // Dt is the time since the previous tick in seconds, kept between 0 and 0.1. The jump of 2 s
    // to 3015 therefore moves only 0.1 s. Going back to 3000 moves nothing but still resets
    // LastTick, so 3050 counts as 0.05 s.
    const struct {
        std::int64_t Now;
        float Dt;
    } steps[] = {{1015, 0.015f}, {3015, 0.1f}, {3000, 0.0f}, {3050, 0.05f}, {3150, 0.1f}, {3150, 0.0f}};
    for (const auto &st : steps) {
        std::vector<TItem> before;
        for (int i = 0; i < g.Count(); ++i)
            before.push_back(g.GetItem(i));
        EXPECT_EQ(g.Tick(st.Now), st.Dt > 0) << st.Now;
        EXPECT_EQ(g.LastTick(), st.Now);
        for (int i = 0; i < g.Count(); ++i) {
            const TItem it = g.GetItem(i);
            EXPECT_NEAR(it.U, before[i].U + before[i].VU * st.Dt, 1e-6) << st.Now;
            EXPECT_NEAR(it.V, before[i].V + before[i].VV * st.Dt, 1e-6) << st.Now;
        }
    }

    // They keep moving while the result is shown.
    g.Finish(3200);
    const float u0 = g.GetItem(0).U;
    EXPECT_TRUE(g.Tick(3250));
    EXPECT_NE(g.GetItem(0).U, u0);
}

TEST(Motion, WrapAroundTheField)
{
    // A value beyond the margin is shifted by 1 + 2 * Wrap: 1.07 - 1.12 = -0.05. Exactly on the
    // margin, as with 1.06, it stays.
    const struct {
        float Value, Wrap, Expected;
    } cases[] = {
        {1.07f, 0.06f, -0.05f}, {1.06f, 0.06f, 1.06f}, {-0.07f, 0.06f, 1.05f},
        {-0.06f, 0.06f, -0.06f}, {0.5f, 0.1f, 0.5f}, {1.15f, 0.1f, -0.05f},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(WrapPosition(c.Value, c.Wrap), c.Expected, 1e-6) << c.Value;

    // On the board: every character stays within field plus margins, and
    // some of them cross.
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=100\nTempo=0,5\n"));
    TGame g(&f.List);
    kf::RandomSeed(1);
    g.NewRound(AllLetters, ckLetters, false, 0);
    int wraps = 0;
    for (std::int64_t t = 15; t <= 6000; t += 15) {
        std::vector<float> before;
        for (int i = 0; i < g.Count(); ++i)
            before.push_back(g.GetItem(i).U);
        g.Tick(t);
        for (int i = 0; i < g.Count(); ++i) {
            const TItem it = g.GetItem(i);
            ASSERT_GE(it.U, -0.06f);
            ASSERT_LE(it.U, 1.06f);
            ASSERT_GE(it.V, -0.1f);
            ASSERT_LE(it.V, 1.1f);
            // One step of 15 ms at about half a field per second covers less than 0.01, so a
            // change of more than 0.5 can only be a wrap.
            wraps += std::abs(it.U - before[i]) > 0.5f;
        }
    }
    EXPECT_GT(wraps, 10);
}

} // namespace
