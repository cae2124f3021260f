// SPDX-License-Identifier: GPL-3.0-or-later
#include "GameTestUtil.h"

#include "RandomGen.h"

#include <vector>

namespace {

// Clicks every target but AOmit of them and AWrong non-targets, then finishes.
void PlayRound(TGame &AGame, int AWrong, int AOmit, std::int64_t AStart = 1000, std::int64_t AEnd = 5000)
{
    // With false as the third argument the round is in the search phase at once, so the clicks
    // below count without a Tick first.
    AGame.NewRound(AllLetters, ckLetters, false, AStart);
    for (int i = 0; i < AGame.Count(); ++i) {
        const bool target = AGame.GetItem(i).IsTarget;
        // Omissions are taken from the first targets in item order and wrong clicks from the first
        // non-targets. With AWrong 1 and AOmit 2, the first two targets stay unclicked, later
        // targets are hit, and one non-target is clicked.
        if (target && AOmit > 0)
            --AOmit;
        else if (target)
            EXPECT_EQ(AGame.Click(i), mkHit);
        else if (!target && AWrong > 0) {
            --AWrong;
            EXPECT_EQ(AGame.Click(i), mkError);
        }
    }
    // Each counter is lowered only while positive, so the sum is zero only when both were used up.
    // ASSERT_EQ leaves just this helper: on failure the round stays unfinished and the caller's
    // own checks still run.
    ASSERT_EQ(AWrong + AOmit, 0) << "board too small for the case";
    AGame.Finish(AEnd);
}

TEST(Scoring, SidesOfAFixedBoard)
{
    // An odd number of columns has a middle one that belongs to neither side: column 2 of 5, or
    // the single column of a one-column board.
    const struct {
        int Cols;
        const char *Sides; // per column: L, M (middle, no side counter) or R
    } cases[] = {{5, "LLMRR"}, {6, "LLLRRR"}, {1, "M"}, {2, "LR"}, {7, "LLLMRRR"}};
    for (const auto &c : cases) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\nSpalten=%1\nZeilen=3\nZielanteil=50\n").arg(c.Cols));
        TGame g(&f.List);
        // Seeding must come before NewRound, which lays out the board; a fixed seed per case keeps
        // a failure repeatable.
        kf::RandomSeed(c.Cols);
        g.NewRound(AllLetters, ckLetters, false, 0);
        for (int i = 0; i < g.Count(); ++i) {
            const TItem it = g.GetItem(i);
            // The counters are copied before and after one click, so the differences below belong
            // to that click alone.
            const TRoundStats before = g.Stats();
            const TMark m = g.Click(i);
            const TRoundStats after = g.Stats();
            const char side = c.Sides[it.Col];
            SCOPED_TRACE(testing::Message() << c.Cols << " columns, column " << it.Col);
            EXPECT_EQ(m, it.IsTarget ? mkHit : mkError);
            EXPECT_EQ(g.GetItem(i).Mark, m);
            // Only the counter pair that fits the item is compared: hits for a target, errors for
            // any other item. A middle column must leave both sides at 0 while the total still
            // rises by 1.
            const int dl = it.IsTarget ? after.HitsL - before.HitsL : after.ErrorsL - before.ErrorsL;
            const int dr = it.IsTarget ? after.HitsR - before.HitsR : after.ErrorsR - before.ErrorsR;
            EXPECT_EQ(dl, side == 'L' ? 1 : 0);
            EXPECT_EQ(dr, side == 'R' ? 1 : 0);
            EXPECT_EQ(after.Hits - before.Hits, it.IsTarget ? 1 : 0);
            EXPECT_EQ(after.Errors - before.Errors, it.IsTarget ? 0 : 1);
            EXPECT_EQ(g.Click(i), mkNone); // counted once
        }
        // Every item was clicked twice, so this total equals the item count only if the second
        // clicks added nothing.
        EXPECT_EQ(g.Stats().Hits + g.Stats().Errors, g.Count());
    }
}

TEST(Scoring, SidesOfAMovingBoardFollowU)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=60\nZielanteil=50\n"));
    TGame g(&f.List);
    kf::RandomSeed(3);
    g.NewRound(AllLetters, ckLetters, false, 0);
    // No Tick runs between this one and the clicks, so the U read from each item is the position
    // its click is scored at.
    g.Tick(80);
    int left = 0;
    for (int i = 0; i < g.Count(); i += 2) { // the rest stays for the omissions
        const TItem it = g.GetItem(i);
        const TRoundStats b = g.Stats();
        g.Click(i);
        const TRoundStats a = g.Stats();
        // Hits and errors are summed because the clicked item may be either kind; one click must
        // add exactly 1 to one side.
        const int dl = a.HitsL - b.HitsL + a.ErrorsL - b.ErrorsL;
        const int dr = a.HitsR - b.HitsR + a.ErrorsR - b.ErrorsR;
        // A moving board has no neutral middle: U below 0.5 counts left, and 0.5 itself already
        // counts right.
        EXPECT_EQ(dl, it.U < 0.5f ? 1 : 0) << it.U;
        EXPECT_EQ(dr, it.U < 0.5f ? 0 : 1) << it.U;
        left += dl;
    }
    // Without at least one click on the left, the loop above would have checked only one half of
    // the rule.
    EXPECT_GT(left, 0);
    g.Finish(100);
    int missedL = 0, missedR = 0;
    // Odd items were never clicked, so each target among them is an omission. The side is taken
    // from U as it stands after Finish.
    for (int i = 1; i < g.Count(); i += 2) {
        const TItem it = g.GetItem(i);
        if (it.IsTarget)
            ++(it.U < 0.5f ? missedL : missedR);
    }
    EXPECT_EQ(g.Stats().MissedL, missedL);
    EXPECT_EQ(g.Stats().MissedR, missedR);
    EXPECT_EQ(g.Stats().Missed, missedL + missedR);
}

TEST(Scoring, ClicksOutsideTheSearchAreIgnored)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    EXPECT_EQ(g.Click(0), mkNone); // idle
    g.NewRound(AllLetters, ckLetters, true, 0);
    EXPECT_EQ(g.Phase(), phFlyIn);
    EXPECT_EQ(g.Click(0), mkNone);
    g.Finish(10); // not in the search: no effect
    EXPECT_EQ(g.Phase(), phFlyIn);
    // The fly-in ends through Tick; only then does the phase change to the search, where the index
    // checks below mean something.
    g.Tick(5000);
    ASSERT_EQ(g.Phase(), phSearch);
    // The indices just below and just past the valid range must be refused without touching a
    // counter.
    EXPECT_EQ(g.Click(-1), mkNone);
    EXPECT_EQ(g.Click(g.Count()), mkNone);
    EXPECT_EQ(g.Stats().Hits + g.Stats().Errors, 0);
    g.Finish(6000);
    EXPECT_EQ(g.Click(0), mkNone);
    EXPECT_EQ(g.Stats().Hits + g.Stats().Errors, 0);
}

TEST(Scoring, FinishCountsOmissionsOnce)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    kf::RandomSeed(11);
    g.NewRound(AllLetters, ckLetters, false, 1000);
    int targets = 0, left = 0, right = 0;
    for (int i = 0; i < g.Count(); ++i) {
        const TItem it = g.GetItem(i);
        if (it.IsTarget) {
            ++targets;
            // The comparison adds 0 or 1. Targets in column 2 add to neither side, so left plus
            // right can be less than targets.
            left += it.Col < 2;
            right += it.Col > 2;
        }
    }
    EXPECT_EQ(g.ElapsedMs(3000), 2000);
    g.Finish(4500);
    const TRoundStats s = g.Stats();
    EXPECT_EQ(g.Phase(), phResult);
    EXPECT_EQ(s.Targets, targets);
    EXPECT_EQ(s.Missed, targets);
    EXPECT_EQ(s.MissedL, left);
    EXPECT_EQ(s.MissedR, right);
    EXPECT_EQ(s.DurationMs, 3500);
    EXPECT_EQ(g.SearchEnd(), 4500);
    // After Finish the elapsed time stands still at 4500 - 1000 = 3500, whatever later time is
    // asked for; a running clock would give 8000 here.
    EXPECT_EQ(g.ElapsedMs(9000), 3500);
    for (int i = 0; i < g.Count(); ++i)
        EXPECT_EQ(g.GetItem(i).Mark, g.GetItem(i).IsTarget ? mkMissed : mkNone);
    EXPECT_EQ(g.Outcome(), ocDown);

    g.Finish(8000); // once per round
    EXPECT_EQ(g.Stats().Missed, targets);
    EXPECT_EQ(g.Stats().DurationMs, 3500);
    EXPECT_EQ(g.SearchEnd(), 4500);

    g.Abort();
    EXPECT_EQ(g.ElapsedMs(9000), 0);
    EXPECT_EQ(g.Stats().Missed, targets); // counters survive Abort
}

TEST(Scoring, OutcomeLadder)
{
    // Wrong clicks and omissions are added up and compared with MaxErr. A sum of 0 goes up, 1 to
    // MaxErr stays, more goes down: with MaxErr 2, 1 + 1 stays and 2 + 1 drops. Levels run from 0
    // to 9, so going up from 9 leads to Level 0 of the next Stufe, and going down from 0 leads to
    // Level 9 of the one before, within the plan and the table.
    const struct {
        int Stufen, MaxErr, From, To; // To < 0: no plan
        int Stufe, Level, Wrong, Omit;
        TOutcome Outcome;
        int NextStufe, NextLevel;
        // True only when the Stufe itself rises; a step from Level 5 to 6, or a return to Level 0
        // of the same Stufe, leaves it false.
        bool Up;
    } cases[] = {
        {4, 2, 0, -1, 0, 9, 0, 0, ocUp, 1, 0, true},
        {4, 2, 0, -1, 0, 5, 0, 0, ocUp, 0, 6, false},
        {4, 2, 0, -1, 3, 9, 0, 0, ocUp, 3, 0, false},  // last Stufe: back to its Level 0
        {4, 2, 1, 2, 2, 9, 0, 0, ocUp, 2, 0, false},   // top of the plan range
        {4, 2, 1, 2, 1, 9, 0, 0, ocUp, 2, 0, true},
        {2, 2, 0, 7, 1, 9, 0, 0, ocUp, 1, 0, false},   // range beyond the table
        {4, 2, 0, -1, 1, 5, 1, 0, ocSame, 1, 5, false},
        {4, 2, 0, -1, 1, 5, 1, 1, ocSame, 1, 5, false},
        {4, 2, 0, -1, 1, 5, 0, 2, ocSame, 1, 5, false},
        {4, 2, 0, -1, 1, 5, 2, 1, ocDown, 1, 4, false},
        {4, 2, 0, -1, 1, 0, 3, 0, ocDown, 0, 9, false},
        {4, 2, 0, -1, 0, 0, 3, 0, ocDown, 0, 0, false}, // bottom: stays, still down
        {4, 2, 1, 3, 1, 0, 3, 0, ocDown, 1, 0, false},  // bottom of the plan range
        {4, 2, 1, 3, 2, 0, 3, 0, ocDown, 1, 9, false},
        {4, 0, 0, -1, 1, 5, 0, 1, ocDown, 1, 4, false}, // no tolerance: one omission
        {4, 0, 0, -1, 1, 5, 1, 0, ocDown, 1, 4, false},
        {4, 5, 0, -1, 2, 3, 3, 2, ocSame, 2, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << TGame::StufeLabel(c.Stufe, c.Level).toStdString()
                                        << ", " << c.Wrong << " wrong, " << c.Omit << " omitted");
        TLevelFile f;
        f.Load(RepeatStufe(c.Stufen, QStringLiteral("Spalten=6\nZeilen=4\nMaxFehler=%1").arg(c.MaxErr)));
        TGame g(&f.List);
        if (c.To >= 0)
            g.SetRange(c.From, c.To);
        g.SetPosition(c.Stufe, c.Level);
        kf::RandomSeed(c.Stufe * 10 + c.Level);
        PlayRound(g, c.Wrong, c.Omit);
        EXPECT_EQ(g.Stats().Errors, c.Wrong);
        EXPECT_EQ(g.Stats().Missed, c.Omit);
        EXPECT_EQ(g.Outcome(), c.Outcome);
        EXPECT_EQ(g.NextStufe(), c.NextStufe);
        EXPECT_EQ(g.NextLevel(), c.NextLevel);
        EXPECT_EQ(g.StufeUp(), c.Up);
        EXPECT_EQ(g.Stufe(), c.Stufe); // only Advance moves the position
        EXPECT_EQ(g.Level(), c.Level);
        // Finish has already worked out the next position; Advance takes it over, so both must
        // agree.
        g.Advance();
        EXPECT_EQ(g.Stufe(), c.NextStufe);
        EXPECT_EQ(g.Level(), c.NextLevel);
    }
}

TEST(Scoring, NeglectSwapMirrorsTheBoard)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=2\nZielanteil=50\n"));
    TGame g(&f.List);
    kf::RandomSeed(21);
    g.NewRound(AllLetters, ckLetters, false, 0);
    // One marked item is needed so that the loop after the swap can show that marks move along.
    // Whether item 0 is a target does not matter, as either counter on the left will do.
    g.Click(0); // column 0, left
    ASSERT_EQ(g.Stats().HitsL + g.Stats().ErrorsL, 1);
    std::vector<TItem> before;
    for (int i = 0; i < g.Count(); ++i)
        before.push_back(g.GetItem(i));

    ASSERT_TRUE(g.NeglectSwap(1000));
    EXPECT_EQ(g.Stats().NeglectCount, 1);
    for (int i = 0; i < g.Count(); ++i) {
        const TItem it = g.GetItem(i);
        // With six columns, column c goes to 5 - c, so 0 and 5 change places and rows stay as they
        // are.
        EXPECT_EQ(it.Col, 5 - before[i].Col);
        EXPECT_EQ(it.Row, before[i].Row);
        // U jumps to the new resting place at once, and FromU keeps the old one. The glide exists
        // only in what ItemPos returns, which is why scoring can use the new side immediately.
        EXPECT_FLOAT_EQ(it.U, it.Col + 0.5f);
        EXPECT_FLOAT_EQ(it.V, before[i].V);
        EXPECT_EQ(it.Mark, before[i].Mark); // marks travel with their items
        EXPECT_EQ(it.AnimKind, akSwap);
        EXPECT_EQ(it.AnimStart, 1000);
        EXPECT_EQ(it.AnimDur, 700);
        EXPECT_FLOAT_EQ(it.FromU, before[i].U);
    }
    // The item that stood in column 0 now counts on the right, already while
    // it glides there.
    const int right = g.Stats().HitsR + g.Stats().ErrorsR;
    g.Click(1); // was column 1, now column 4
    EXPECT_EQ(g.Stats().HitsR + g.Stats().ErrorsR, right + 1);

    // A swap in the middle of a swap starts from where the items are shown.
    float u, v, s;
    // Time 1350 is 350 ms into the 700 ms glide that began at 1000.
    g.ItemPos(2, 1350, u, v, s);
    EXPECT_FLOAT_EQ(u, 3.0f); // from 2.5 to 3.5, half-way
    ASSERT_TRUE(g.NeglectSwap(1350));
    // Starting from the resting place 3.5 instead of the shown 3.0 would make the item jump on
    // screen.
    EXPECT_FLOAT_EQ(g.GetItem(2).FromU, 3.0f);
    EXPECT_EQ(g.GetItem(2).Col, 2);
    EXPECT_EQ(g.Stats().NeglectCount, 2);

    // Finish ends the glide and counts at the resting place: column 0 again.
    g.Finish(1400);
    // At 1400 the second glide was only 50 ms old, so an animation left running would show up
    // here.
    for (int i = 0; i < g.Count(); ++i)
        EXPECT_EQ(g.GetItem(i).AnimKind, akNone);
    // Two swaps cancel out, so columns 0 to 2 are again the left half they were when the round
    // began.
    int missedL = 0, missedR = 0;
    for (int i = 0; i < g.Count(); ++i)
        if (g.GetItem(i).Mark == mkMissed)
            ++(g.GetItem(i).Col < 3 ? missedL : missedR);
    EXPECT_EQ(g.Stats().MissedL, missedL);
    EXPECT_EQ(g.Stats().MissedR, missedR);
}

TEST(Scoring, NeglectSwapOnlyOnAFixedBoardInTheSearch)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    EXPECT_FALSE(g.NeglectSwap(0)); // idle
    g.NewRound(AllLetters, ckLetters, true, 0);
    EXPECT_FALSE(g.NeglectSwap(10)); // fly-in
    g.Tick(5000);
    g.Finish(6000);
    EXPECT_FALSE(g.NeglectSwap(6100)); // result
    EXPECT_EQ(g.Stats().NeglectCount, 0);

    g.SetPosition(3, 0); // moving board
    g.NewRound(AllLetters, ckLetters, false, 7000);
    // The search phase must be confirmed first; otherwise the refusal below could come from the
    // phase and not from the moving board.
    ASSERT_EQ(g.Phase(), phSearch);
    const float u0 = g.GetItem(0).U;
    EXPECT_FALSE(g.NeglectSwap(7100));
    EXPECT_EQ(g.Stats().NeglectCount, 0);
    // No Tick lies between the two readings, so U must be exactly equal: a refused swap leaves the
    // items untouched.
    EXPECT_EQ(g.GetItem(0).U, u0);
    EXPECT_EQ(g.GetItem(0).AnimKind, akNone);
}

} // namespace
