// SPDX-License-Identifier: GPL-3.0-or-later
// The search measures on hand-made boards. Every expected figure below was
// worked out by hand from the definitions in the README (positions in
// ten-thousandths of the field; "d" a distance in those units with x scaled
// by the field's aspect; the diagonal is sqrt(aspect² + 1) × 10000).
#include "USearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TSpot {
    int Item, X, Y;
    bool Found;
};
struct TClick {
    int Ms;
    TClickResult Result;
    int Item, X, Y; // the item's centre (the click point for empty clicks)
};

TRoundTrace Trace(const std::vector<TSpot> &ATargets, const std::vector<TClick> &AClicks, int ADurationMs,
                  int AFieldW = 1000, int AFieldH = 1000)
{
    TRoundTrace t;
    t.ItemCount = 30;
    t.Cols = 6;
    t.Rows = 5;
    t.FieldW = AFieldW;
    t.FieldH = AFieldH;
    t.DurationMs = ADurationMs;
    for (const TSpot &s : ATargets)
        t.Targets.push_back({s.Item, s.X, s.Y, s.Found});
    for (const TClick &c : AClicks)
        t.Clicks.push_back({c.Ms, c.X, c.Y, c.Result, c.Result == crEmpty ? -1 : c.Item, c.X, c.Y});
    return t;
}

using Opt = std::optional<double>;

struct TCase {
    std::string Name;
    TRoundTrace Trace;
    int Hits, Errors, Empty;
    Opt CocX, CocY, StartX;
    int Intersections;
    Opt Rate, BestR, MeanDistance, StandardDistance, InterHitS, Q;
};

// Four targets, used by the first two cases:
//   0 (1000,2000)  1 (4000,8000)  2 (7000,2000)  3 (9000,8000)
// x normalised with lo 1000, span 8000: -1, -0.25, 0.5, 1 (mean 0.0625);
// y normalised with lo 2000, span 6000: -1, 1, -1, 1 (mean 0).
std::vector<TSpot> FourTargets(bool A0, bool A1, bool A2, bool A3)
{
    return {{0, 1000, 2000, A0}, {1, 4000, 8000, A1}, {2, 7000, 2000, A2}, {3, 9000, 8000, A3}};
}

std::vector<TCase> Cases()
{
    std::vector<TCase> c;

    // All found, in the order 0 1 2 3 at 1, 2, 3 and 5 s of 10 s.
    // CoC: every target found -> 0, 0. Start: x 1000 -> -1.
    // Path: segments 0-1 and 2-3 are the only non-adjacent pair; 0-1 lies in
    //   x 1000..4000, 2-3 in 7000..9000: no crossing, rate 0 / 4.
    // R: x against order 0..3 (mean 1.5, x mean 5250): sxy 13500, sxx 5,
    //   syy 36,750,000 -> 13500 / sqrt(183,750,000) = 0.99591;
    //   y: sxy 6000, syy 36,000,000 -> 0.44721. Best 0.99591.
    // Distances (aspect 1, diagonal 14142.136): sqrt(45e6) 6708.204 twice and
    //   sqrt(40e6) 6324.555 -> mean 6580.321 -> 0.465298.
    // Standard distance around (5250, 5000): squares 27,062,500, 10,562,500,
    //   12,062,500, 23,062,500; mean 18,187,500 -> 4264.681 -> 0.301559.
    // Time: (5000 - 1000) / 3 = 1.33333 s. Q: 4/4 x 4/10 = 0.4.
    c.push_back({"all found", Trace(FourTargets(true, true, true, true),
                                    {{1000, crHit, 0, 1000, 2000}, {2000, crHit, 1, 4000, 8000},
                                     {3000, crHit, 2, 7000, 2000}, {5000, crHit, 3, 9000, 8000}},
                                    10000),
                 4, 0, 0, 0.0, 0.0, -1.0, 0, 0.0, 0.99591, 0.465298, 0.301559, 1.33333, 0.4});

    // Only the right half: 3 at 2 s, then 2 at 4 s, of 8 s; a wrong click on
    // item 10 and an empty click before.
    // CoC x: found 0.5 and 1 -> 0.75, less the mean of all 0.0625 = 0.6875.
    // CoC y: found -1 and 1 -> 0, less 0 = 0. Start: x 9000 -> +1.
    // One segment: no crossing, rate 0 / 2. Best R: fewer than three hits.
    // Distance: sqrt(2000² + 6000²) = 6324.555 -> 0.447214.
    // Standard distance around (8000, 5000): both d² 1e7 -> 3162.278 -> 0.223607.
    // Time: 2 s. Q: 2/4 x 2/8 = 0.125.
    c.push_back({"right half only", Trace(FourTargets(false, false, true, true),
                                          {{500, crEmpty, -1, 3000, 3000}, {1000, crError, 10, 2000, 5000},
                                           {2000, crHit, 3, 9000, 8000}, {4000, crHit, 2, 7000, 2000}},
                                          8000),
                 2, 1, 1, 0.6875, 0.0, 1.0, 0, 0.0, std::nullopt, 0.447214, 0.223607, 2.0, 0.125});

    // A perfect sweep, row by row, left to right, on a field twice as wide
    // as high (diagonal sqrt(5) x 10000 = 22360.680): targets at x 2000, 5000,
    // 8000 in rows y 2500 and 7500, hit one a second from 1 s, of 6 s.
    // CoC 0, 0; start -1.
    // Crossings: the jump back (8000,2500)-(2000,7500) touches the row lines
    //   only at its own ends, rows are parallel: none.
    // R: order mean 2.5, sxx 17.5. y: sxy 22500, syy 37,500,000 ->
    //   22500 / sqrt(656,250,000) = 0.878310. x: sxy 12000, syy 36,000,000 ->
    //   0.478091. Best 0.878310.
    // Distances with x doubled: 6000, 6000, sqrt(12000² + 5000²) = 13000, 6000,
    //   6000 -> mean 7400 -> 0.330938.
    // Standard distance around (5000, 5000): four of 36e6 + 6.25e6, two of
    //   6.25e6 -> mean 30.25e6 -> 5500 -> 0.245967.
    // Time (6000 - 1000) / 5 = 1 s. Q: 6/6 x 6/6 = 1.
    c.push_back({"row-by-row sweep",
                 Trace({{0, 2000, 2500, true}, {1, 5000, 2500, true}, {2, 8000, 2500, true},
                        {3, 2000, 7500, true}, {4, 5000, 7500, true}, {5, 8000, 7500, true}},
                       {{1000, crHit, 0, 2000, 2500}, {2000, crHit, 1, 5000, 2500}, {3000, crHit, 2, 8000, 2500},
                        {4000, crHit, 3, 2000, 7500}, {5000, crHit, 4, 5000, 7500}, {6000, crHit, 5, 8000, 7500}},
                       6000, 2000, 1000),
                 6, 0, 0, 0.0, 0.0, -1.0, 0, 0.0, 0.878310, 0.330938, 0.245967, 1.0, 1.0});

    // A random order: corners A (2000,2000), B (8000,2000), C (2000,8000),
    // D (8000,8000) and E (5000,1000), hit A D B C E at 1, 3, 4, 7, 8 s of 10 s.
    // Crossings: A-D with B-C (the two diagonals) and A-D with C-E (A and D lie
    //   on either side of C-E: cross products -18e6 and 42e6); D-B is at
    //   x 8000, C-E within 2000..5000: 2 crossings, rate 2 / 5 = 0.4.
    // CoC 0, 0 (all found); start -1.
    // R: order mean 2, sxx 10. x 2000 8000 8000 2000 5000: sxy 0 -> 0.
    //   y 2000 8000 2000 8000 1000 (mean 4200): sxy -2000, syy 48.8e6 ->
    //   2000 / sqrt(488e6) = 0.090536.
    // Distances 8485.281, 6000, 8485.281, sqrt(58e6) 7615.773 -> mean 7646.584
    //   -> 0.540697.
    // Standard distance around (5000, 4200): squares 13.84e6, 23.44e6, 13.84e6,
    //   23.44e6, 10.24e6 -> mean 16.96e6 -> 4118.252 -> 0.291205.
    // Time (8000 - 1000) / 4 = 1.75 s. Q: 5/5 x 5/10 = 0.5.
    c.push_back({"random order",
                 Trace({{0, 2000, 2000, true}, {1, 8000, 2000, true}, {2, 2000, 8000, true}, {3, 8000, 8000, true},
                        {4, 5000, 1000, true}},
                       {{1000, crHit, 0, 2000, 2000}, {3000, crHit, 3, 8000, 8000}, {4000, crHit, 1, 8000, 2000},
                        {7000, crHit, 2, 2000, 8000}, {8000, crHit, 4, 5000, 1000}},
                       10000),
                 5, 0, 0, 0.0, 0.0, -1.0, 2, 0.4, 0.090536, 0.540697, 0.291205, 1.75, 0.5});

    // One target, found at 2.5 s of 5 s: everything found, one column, a path
    // without segments. Standard distance of one point 0. Q: 1 x 1/5 = 0.2.
    c.push_back({"one target", Trace({{7, 5000, 5000, true}}, {{2500, crHit, 7, 5000, 5000}}, 5000), 1, 0, 0,
                 0.0, 0.0, 0.0, 0, 0.0, std::nullopt, std::nullopt, 0.0, std::nullopt, 0.2});

    // No hit: only a wrong and an empty click. No position measure has a
    // value; Q is 0/2 x 0/4 s = 0.
    c.push_back({"no hit",
                 Trace({{0, 3000, 5000, false}, {1, 7000, 5000, false}},
                       {{800, crError, 5, 4000, 4000}, {1200, crEmpty, -1, 100, 100}}, 4000),
                 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, 0.0});

    // Targets in one column, the upper one found: x 0 (one column); y with
    // lo 2000, span 6000: found -1, mean of all 0 -> -1. Start 0.
    c.push_back({"one column", Trace({{0, 5000, 2000, true}, {1, 5000, 8000, false}}, {{1000, crHit, 0, 5000, 2000}}, 2000),
                 1, 0, 0, 0.0, -1.0, 0.0, 0, 0.0, std::nullopt, std::nullopt, 0.0, std::nullopt, 0.25});

    // A moving board: target 0 was hit at x 1000 and had drifted to 9000 by
    // the end; target 1 was missed at 5000. Found counts where clicked:
    // x lo 1000, span 4000 -> found -1, mean of all 0 -> CoC -1 (with the end
    // position it would be +1). y all 5000: one row -> 0. Start -1.
    // Q: 1/2 x 1/1 s = 0.5.
    c.push_back({"moving: found where clicked",
                 Trace({{0, 9000, 5000, true}, {1, 5000, 5000, false}}, {{400, crHit, 0, 1000, 5000}}, 1000),
                 1, 0, 0, -1.0, 0.0, -1.0, 0, 0.0, std::nullopt, std::nullopt, 0.0, std::nullopt, 0.5});
    return c;
}

void ExpectNear(const char *AWhat, const Opt &AActual, const Opt &AExpected)
{
    SCOPED_TRACE(AWhat);
    ASSERT_EQ(AActual.has_value(), AExpected.has_value());
    if (AExpected) {
        EXPECT_NEAR(*AActual, *AExpected, 5e-5);
    }
}

TEST(SearchMeasures, HandWorkedBoards)
{
    for (const TCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TSearchMeasures m = MeasureSearch(c.Trace);
        EXPECT_EQ(m.Targets, int(c.Trace.Targets.size()));
        EXPECT_EQ(m.Hits, c.Hits);
        EXPECT_EQ(m.Errors, c.Errors);
        EXPECT_EQ(m.Empty, c.Empty);
        ExpectNear("CoC x", m.CocX, c.CocX);
        ExpectNear("CoC y", m.CocY, c.CocY);
        ExpectNear("start x", m.StartX, c.StartX);
        EXPECT_EQ(m.Intersections, c.Intersections);
        ExpectNear("intersection rate", m.IntersectionRate, c.Rate);
        ExpectNear("best R", m.BestR, c.BestR);
        ExpectNear("mean distance", m.MeanDistance, c.MeanDistance);
        ExpectNear("standard distance", m.StandardDistance, c.StandardDistance);
        ExpectNear("time between hits", m.MeanInterHitS, c.InterHitS);
        ExpectNear("Q", m.QScore, c.Q);
    }
}

// A path that only touches itself does not cross: in (0,0)-(4000,0)-(4000,4000)
// -(2000,0) the last segment ends on the first one.
TEST(SearchMeasures, TouchingIsNoCrossing)
{
    const TRoundTrace t = Trace({{0, 0, 0, true}, {1, 4000, 0, true}, {2, 4000, 4000, true}, {3, 2000, 0, true}},
                                {{1, crHit, 0, 0, 0}, {2, crHit, 1, 4000, 0}, {3, crHit, 2, 4000, 4000}, {4, crHit, 3, 2000, 0}},
                                10);
    EXPECT_EQ(MeasureSearch(t).Intersections, 0);
}

TEST(SearchMeasures, PositionsAreClampedIntoThePossibleRange)
{
    EXPECT_EQ(PosOfFraction(0.5), 5000);
    EXPECT_EQ(PosOfFraction(0.123456), 1235);
    EXPECT_EQ(PosOfFraction(-3.0), KPosMin);
    EXPECT_EQ(PosOfFraction(7.0), KPosMax);
    EXPECT_EQ(PosOfFraction(std::nan("")), 0);
}

TEST(SearchRecorder, KeepsEveryHitAndWrongClickButCapsTheRest)
{
    TSearchRecorder r;
    r.Begin(false, 2, 2, 4);
    for (int i = 0; i < TSearchRecorder::KMaxOtherClicks + 10; ++i)
        r.Click({i, 100, 100, crEmpty, -1, 100, 100});
    r.Click({9000, 1, 1, crHit, 0, 2500, 2500});
    r.Click({9001, 1, 1, crError, 1, 7500, 2500});
    r.Click({9002, 1, 1, crRepeat, 0, 2500, 2500});
    r.Target({0, 2500, 2500, true});
    r.End(9500, 800, 600);
    const TRoundTrace &t = r.Trace();
    EXPECT_FALSE(r.Active());
    ASSERT_EQ(t.Clicks.size(), std::size_t(TSearchRecorder::KMaxOtherClicks + 2));
    EXPECT_EQ(t.Clicks[TSearchRecorder::KMaxOtherClicks].Result, crHit);
    EXPECT_EQ(t.Clicks.back().Result, crError);
    EXPECT_EQ(t.Dropped, 11);
    EXPECT_EQ(t.Targets.size(), 1u);
    EXPECT_EQ(t.DurationMs, 9500);
    EXPECT_EQ(t.FieldW, 800);

    // A click after the end, or after a dropped round, is not kept.
    r.Click({9600, 1, 1, crEmpty, -1, 1, 1});
    EXPECT_EQ(r.Trace().Clicks.size(), std::size_t(TSearchRecorder::KMaxOtherClicks + 2));
    r.Begin(true, 9, 9, 40);
    EXPECT_TRUE(r.Trace().Clicks.empty());
    EXPECT_EQ(r.Trace().Dropped, 0);
    EXPECT_EQ(r.Trace().Cols, 0);
    EXPECT_TRUE(r.Trace().Moving);
    r.Clear();
    r.Click({1, 1, 1, crEmpty, -1, 1, 1});
    EXPECT_TRUE(r.Trace().Clicks.empty());
}

} // namespace
