// SPDX-License-Identifier: GPL-3.0-or-later
#include "GameTestUtil.h"

#include "RandomGen.h"
#include "Rounding.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace {

// Glyph characters shown on the board, by count.
std::map<QChar, int> BoardChars(const TGame &AGame)
{
    // Glyph is an index into GlyphChars. Only characters that occur get an entry, so count() on
    // the result tells whether one is on the board.
    std::map<QChar, int> r;
    for (int i = 0; i < AGame.Count(); ++i)
        ++r[AGame.GlyphChars()[AGame.GetItem(i).Glyph]];
    return r;
}

TEST(RoundSetup, CreateAndPositionClamps)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    EXPECT_EQ(g.Phase(), phIdle);
    EXPECT_EQ(g.Count(), 0);
    EXPECT_FLOAT_EQ(g.Aspect(), 1.6f);
    EXPECT_FLOAT_EQ(g.WrapU(), 0.06f);
    EXPECT_FLOAT_EQ(g.WrapV(), 0.1f);
    EXPECT_EQ(g.RangeFrom(), 0);
    EXPECT_EQ(g.RangeTo(), std::numeric_limits<int>::max());
    // In the label the Stufe counts from 1 and the level from 0.
    EXPECT_EQ(TGame::StufeLabel(g.Stufe(), g.Level()), "1.0");

    // The built-in table ends at Stufe index 3 and levels run from 0 to 9, so 7 and 12 become 3
    // and 9. The next position is set along with the current one.
    const struct {
        int S, L, ExpS, ExpL;
    } pos[] = {{7, 12, 3, 9}, {-2, -1, 0, 0}, {2, 5, 2, 5}};
    for (const auto &p : pos) {
        g.SetPosition(p.S, p.L);
        EXPECT_EQ(g.Stufe(), p.ExpS);
        EXPECT_EQ(g.Level(), p.ExpL);
        EXPECT_EQ(g.NextStufe(), p.ExpS);
        EXPECT_EQ(g.NextLevel(), p.ExpL);
    }
    EXPECT_EQ(g.CurrentDef().Cols, 11);

    // A negative start becomes 0, and an end below the start is raised to it, so (2, 1) becomes
    // (2, 2).
    const struct {
        int From, To, ExpFrom, ExpTo;
    } ranges[] = {{-3, -5, 0, 0}, {2, 1, 2, 2}, {1, 3, 1, 3}};
    for (const auto &r : ranges) {
        g.SetRange(r.From, r.To);
        EXPECT_EQ(g.RangeFrom(), r.ExpFrom);
        EXPECT_EQ(g.RangeTo(), r.ExpTo);
    }
    g.SetPosition(0, 0); // the range does not restrict the position
    EXPECT_EQ(g.Stufe(), 0);
}

TEST(RoundSetup, BuiltInFirstStufeWithLetters)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    // Collects the target counts over all seeds, to show afterwards that both 3 and 4 really
    // occur. A quarter of 15 cells is 3.75, and the random factor from 0.8 to 1.2 spreads it from
    // 3.0 to just under 4.5.
    std::set<int> ks;
    for (int seed = 1; seed <= 40; ++seed) {
        kf::RandomSeed(seed);
        g.NewRound(AllLetters, ckLetters, false, 1000);
        ASSERT_EQ(g.GlyphChars(), "XOL");
        ASSERT_EQ(g.TargetChars(), 1);
        ASSERT_EQ(g.Count(), 15);
        EXPECT_EQ(g.Cols(), 5);
        EXPECT_EQ(g.Rows(), 3);
        EXPECT_EQ(g.MaxErrors(), 2);
        EXPECT_FALSE(g.Moving());
        EXPECT_EQ(g.Phase(), phSearch);
        EXPECT_EQ(g.SearchStart(), 1000);
        const int k = CountTargets(g);
        ks.insert(k);
        EXPECT_TRUE(k == 3 || k == 4) << k;
        for (int p = 0; p < g.Count(); ++p) {
            const TItem it = g.GetItem(p);
            // Target characters stand first in GlyphChars. With a single target, index 0 alone
            // marks a target item.
            EXPECT_EQ(it.IsTarget, it.Glyph == 0);
            // Items are stored row by row, so index 7 is column 2 of row 1. U and V give the
            // middle of the cell.
            EXPECT_EQ(it.Col, p % 5);
            EXPECT_EQ(it.Row, p / 5);
            EXPECT_FLOAT_EQ(it.U, it.Col + 0.5f);
            EXPECT_FLOAT_EQ(it.V, it.Row + 0.5f);
            EXPECT_EQ(it.Mark, mkNone);
            EXPECT_EQ(it.AnimKind, akNone);
        }
    }
    EXPECT_EQ(ks, (std::set<int>{3, 4}));
    EXPECT_EQ(g.TargetString(QStringLiteral(" ")), "X");

    g.SetPosition(1, 0);
    g.NewRound(AllLetters, ckLetters, false, 0);
    EXPECT_EQ(g.TargetString(QStringLiteral(" ")), "M T");
    EXPECT_EQ(g.TargetString(QStringLiteral(", ")), "M, T");
    const auto chars = BoardChars(g);
    EXPECT_TRUE(chars.count(u'M') && chars.count(u'T')); // every target character at least once

    g.SetPosition(0, 0);
    // The same position has its own characters for digits: target 4 with distractors 0 and 8.
    g.NewRound(QStringLiteral("0123456789"), ckDigits, false, 0);
    EXPECT_EQ(g.GlyphChars(), "408");
}

// Characters chosen for sub-levels that the set can show only in part.
TEST(RoundSetup, CharactersAreReplacedAndToppedUp)
{
    // Characters missing from the set are replaced by random ones from it, and distractors are
    // filled up to two as far as the set allows. "A Z Y" on "ABC" keeps A and replaces one of the
    // two missing targets, because the last character is held back as a distractor. "A B C" on the
    // same set keeps its three targets, since all of them are available, and has no distractor.
    const struct {
        const char *SubLevel, *Avail;
        const char *FixedPrefix; // what must open FGlyphChars
        int Targets, Distractors;
    } cases[] = {
        {"X | O L", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "XOL", 1, 2},
        {"X | O", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "XO", 1, 2},        // one random distractor added
        {"X | O K I W", "XOKIW", "XOKIW", 1, 4},                    // more than two are kept
        {"4 | 7 9", "ABCDEFGH", "", 1, 2},                          // all replaced from the set
        {"X | X O", "XOP", "XO", 1, 2},                             // a target is never a distractor
        {"", "ABCDEFGH", "", 1, 2},                                 // empty sub-level
        {"Q", "Q", "Q", 1, 0},                                      // one-character set
        {"A B C", "ABC", "ABC", 3, 0},                              // named targets all kept
        {"A Z Y", "ABC", "A", 2, 1},                                // one left over for distractors
        {"A B C | D", "ABCD", "ABCD", 3, 1},
        {"Z Y", "AB", "", 1, 1},
    };
    for (const auto &c : cases) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=4\nB0=%1\n").arg(QLatin1String(c.SubLevel)));
        TGame g(&f.List);
        const QString avail = QLatin1String(c.Avail);
        // Replacements are random, so every case has to hold for a number of seeds.
        for (int seed = 0; seed < 20; ++seed) {
            kf::RandomSeed(seed);
            g.NewRound(avail, ckLetters, false, 0);
            const QString glyphs = g.GlyphChars();
            SCOPED_TRACE(std::string(c.SubLevel) + " / " + c.Avail + " -> " + glyphs.toStdString());
            ASSERT_EQ(g.TargetChars(), c.Targets);
            ASSERT_EQ(glyphs.size(), c.Targets + c.Distractors);
            EXPECT_TRUE(glyphs.startsWith(QLatin1String(c.FixedPrefix)));
            for (int i = 0; i < glyphs.size(); ++i) {
                EXPECT_TRUE(avail.contains(glyphs[i]));
                EXPECT_EQ(glyphs.indexOf(glyphs[i]), i); // no character twice
            }
            // The 24 cells have room for every target character, so each must appear at least
            // once.
            const auto chars = BoardChars(g);
            for (int t = 0; t < c.Targets; ++t)
                EXPECT_TRUE(chars.count(glyphs[t]));
            // Without distractor characters every cell has to be a target; otherwise at least one
            // cell is not.
            if (c.Distractors == 0)
                EXPECT_EQ(CountTargets(g), g.Count());
            else
                EXPECT_LT(CountTargets(g), g.Count());
        }
    }
}

TEST(RoundSetup, RandomCharactersComeFromTheWholeSet)
{
    TLevelFile f;
    // None of these digits is in the letter set used below, so target and distractors are all
    // drawn at random.
    f.Load(QStringLiteral("[Stufe 1]\nB0=4 | 7 9\n"));
    TGame g(&f.List);
    std::set<QChar> targets, distractors;
    for (int seed = 0; seed < 200; ++seed) {
        kf::RandomSeed(seed);
        g.NewRound(QStringLiteral("ABCDEFGH"), ckLetters, false, 0);
        // Index 0 is the only target, 1 and 2 are the distractors. Over 200 rounds each of the
        // eight letters should turn up in both roles.
        targets.insert(g.GlyphChars()[0]);
        distractors.insert(g.GlyphChars()[1]);
        distractors.insert(g.GlyphChars()[2]);
    }
    EXPECT_EQ(targets.size(), 8u);
    EXPECT_EQ(distractors.size(), 8u);
}

TEST(RoundSetup, MoreTargetsThanCells)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nSpalten=3\nZeilen=1\nB0=A B C D E | F G\n"));
    TGame g(&f.List);
    kf::RandomSeed(5);
    g.NewRound(QStringLiteral("ABCDEFG"), ckLetters, false, 0);
    EXPECT_EQ(g.GlyphChars(), "ABCDEFG");
    EXPECT_EQ(g.TargetChars(), 5);
    EXPECT_EQ(g.TargetString(QStringLiteral(" ")), "A B C D E");
    // Three cells take the first three targets once each. D and E stay in the target string though
    // they have no cell, and no distractor gets one.
    const auto chars = BoardChars(g);
    EXPECT_EQ(chars, (std::map<QChar, int>{{u'A', 1}, {u'B', 1}, {u'C', 1}}));
}

TEST(RoundSetup, TargetCountFollowsItsShareAndSpread)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    g.SetPosition(2, 0); // 11 x 6 = 66 items, 20 %
    const int rounds = 4000;
    std::map<int, int> seen;
    // Seeded once before the loop: the 4000 rounds differ from each other, but a repeated run sees
    // the same ones.
    kf::RandomSeed(2024);
    for (int r = 0; r < rounds; ++r) {
        g.NewRound(AllLetters, ckLetters, false, 0);
        ASSERT_EQ(g.Count(), 66);
        const int k = CountTargets(g);
        // The extremes are 0.8 * 13.2 = 10.56, rounded to 11, and 1.2 * 13.2 = 15.84, rounded to
        // 16.
        ASSERT_GE(k, 11);
        ASSERT_LE(k, 16);
        ++seen[k];
    }
    // K = round(f * 13.2) for f uniform in [0.8, 1.2): each K owns a slice of f.
    for (int k = 11; k <= 16; ++k) {
        // The slice is cut at the ends of the factor's range. K = 12 has its full width, a share
        // of about 0.19, while K = 16 starts at 1.174 and keeps only about 0.06.
        const double lo = std::max((k - 0.5) / 13.2, 0.8), hi = std::min((k + 0.5) / 13.2, 1.2);
        const double p = (hi - lo) / 0.4;
        EXPECT_NEAR(seen[k] / double(rounds), p, 0.025) << "K = " << k;
    }
    EXPECT_GT(seen[11], 0);
    EXPECT_GT(seen[16], 0);
}

TEST(RoundSetup, TargetCountIsClamped)
{
    // 1 % of 2 cells rounds to 0, raised to the three target characters; 90 %
    // of 4 cells leaves one distractor cell.
    const struct {
        const char *Body;
        int Expected;
    } cases[] = {
        {"Spalten=2\nZeilen=1\nZielanteil=1\nB0=A|B", 1},
        {"Spalten=5\nZeilen=1\nZielanteil=1\nB0=A C D|B", 3},
        {"Spalten=4\nZeilen=1\nZielanteil=90\nB0=A|B", 3},
        {"Spalten=1\nZeilen=1\nZielanteil=90\nB0=A|B", 1},
    };
    for (const auto &c : cases) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\n") + QLatin1String(c.Body));
        TGame g(&f.List);
        // The share factor changes with the seed. 90 % of 4 cells gives 2.88 to 4.32, so 3 or 4
        // before clamping, and the limit has to bring every seed to 3.
        for (int seed = 0; seed < 20; ++seed) {
            kf::RandomSeed(seed);
            g.NewRound(QStringLiteral("ABCD"), ckLetters, false, 0);
            EXPECT_EQ(CountTargets(g), c.Expected) << c.Body;
        }
    }
}

// The generator is drawn in a fixed order: the share factor, the glyph list,
// the shuffle, then one start delay per item.
TEST(RoundSetup, DrawOrderIsFixed)
{
    TStufenList list;
    list.LoadBuiltIn(); // 5 x 3, "X | O L": no character draws needed
    TGame g(&list);
    kf::RandomSeed(77);
    // The fly-in has to be on, because the start delays at the end of the order belong to it.
    g.NewRound(AllLetters, ckLetters, true, 500);

    // The same seed again: from here the test repeats the draws by hand. A draw added, dropped or
    // moved in NewRound shifts all later values and fails the comparison.
    kf::RandomSeed(77);
    const float f = kf::RandomFloat(0.8f, 1.2f);
    // 3.75 is a quarter of 15 cells. The upper limit of 14 leaves one cell for a distractor.
    const int k = std::clamp(kf::Round(double(f) * 3.75), 1, 14);
    int glyph[15];
    // The first cell gets the target without a draw. The other targets choose among one character,
    // which can only give 0 but still uses up a draw. The rest choose between the distractors at 1
    // and 2.
    for (int t = 0; t < 15; ++t)
        glyph[t] = t == 0 ? 0 : t < k ? kf::Random(1) : 1 + kf::Random(2);
    // Shuffles from the last cell down, swapping each with a random one at or before it.
    for (int t = 14; t >= 1; --t)
        std::swap(glyph[t], glyph[kf::Random(t + 1)]);
    for (int p = 0; p < 15; ++p) {
        EXPECT_EQ(g.GetItem(p).Glyph, glyph[p]) << p;
        // The delay is drawn inside the comparison, so this line must run exactly once per item
        // and in item order.
        EXPECT_EQ(g.GetItem(p).AnimStart, 500 + kf::Random(120)) << p;
    }
}

TEST(RoundSetup, MovingBoard)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=300\nTempo=0,1\nMaxFehler=5\n"));
    TGame g(&f.List);
    // Set before NewRound, so that the round's speeds are made for this aspect; the check below
    // divides VV by the same 2.0.
    g.SetAspect(2.0f);
    kf::RandomSeed(9);
    g.NewRound(AllLetters, ckLetters, false, 0);
    ASSERT_EQ(g.Count(), 300);
    EXPECT_TRUE(g.Moving());
    EXPECT_EQ(g.MaxErrors(), 5);
    double minSpeed = 1, maxSpeed = 0;
    for (int i = 0; i < g.Count(); ++i) {
        const TItem it = g.GetItem(i);
        // Moving items have no cell, so column and row stay 0 and only U and V place them.
        EXPECT_EQ(it.Col, 0);
        EXPECT_EQ(it.Row, 0);
        EXPECT_GE(it.U, 0.04f);
        EXPECT_LT(it.U, 0.96f);
        EXPECT_GE(it.V, 0.04f);
        EXPECT_LT(it.V, 0.96f);
        // V counts in field heights: divided by the aspect the speed is in widths
        const double s = std::hypot(it.VU, it.VV / 2.0);
        minSpeed = std::min(minSpeed, s);
        maxSpeed = std::max(maxSpeed, s);
    }
    // The speed varies by 30 % around Tempo: 0.07 to 0.13 for 0.1. The two checks after these
    // limits make sure that 300 items come close to both ends.
    EXPECT_GE(minSpeed, 0.07 - 1e-6);
    EXPECT_LT(maxSpeed, 0.13 + 1e-6);
    EXPECT_LT(minSpeed, 0.075);
    EXPECT_GT(maxSpeed, 0.125);
}

TEST(RoundSetup, NewRoundResetsAndAbortClears)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    // The highest level of the first Stufe, so that a round without errors leads up into the next
    // Stufe.
    g.SetPosition(0, 9);
    g.NewRound(AllLetters, ckLetters, false, 0);
    for (int i = 0; i < g.Count(); ++i)
        if (g.GetItem(i).IsTarget)
            g.Click(i);
    g.Finish(2000);
    ASSERT_EQ(g.Outcome(), ocUp);
    ASSERT_TRUE(g.StufeUp());

    g.NewRound(AllLetters, ckLetters, true, 3000);
    EXPECT_EQ(g.Outcome(), ocSame);
    EXPECT_FALSE(g.StufeUp());
    // Back to the position being played: the earlier Finish changed only the proposed next
    // position, not the current one.
    EXPECT_EQ(g.NextStufe(), 0);
    EXPECT_EQ(g.NextLevel(), 9);
    EXPECT_EQ(g.Stats().Hits, 0);
    EXPECT_EQ(g.SearchEnd(), 0);
    // Still 0 although the round began at 3000, since the search clock waits for the end of the
    // fly-in.
    EXPECT_EQ(g.SearchStart(), 0);
    EXPECT_EQ(g.Phase(), phFlyIn);

    g.Abort();
    EXPECT_EQ(g.Phase(), phIdle);
    EXPECT_EQ(g.Count(), 0);
    EXPECT_TRUE(g.GlyphChars().isEmpty());
    EXPECT_EQ(g.TargetChars(), 0);
    EXPECT_EQ(g.TargetString(QStringLiteral(" ")), "");
}

TEST(RoundSetup, EmptyCharacterSetLeavesGameIdle)
{
    TStufenList list;
    list.LoadBuiltIn();
    TGame g(&list);
    g.NewRound(AllLetters, ckLetters, false, 0);
    // The round started just before is discarded too, so no old items remain behind an idle phase.
    g.NewRound(QString(), ckLetters, true, 100);
    EXPECT_EQ(g.Phase(), phIdle);
    EXPECT_EQ(g.Count(), 0);
    EXPECT_TRUE(g.GlyphChars().isEmpty());
    // Every call on the idle game has to be without effect, including Finish, which must not move
    // it to another phase.
    EXPECT_FALSE(g.Tick(200));
    EXPECT_EQ(g.Click(0), mkNone);
    EXPECT_FALSE(g.NeglectSwap(200));
    g.Finish(300);
    EXPECT_EQ(g.Phase(), phIdle);

    // A default item instead of a crash for any index.
    const TItem none = g.GetItem(0);
    EXPECT_EQ(none.Glyph, 0);
    EXPECT_FALSE(none.IsTarget);
    EXPECT_EQ(none.AnimKind, akNone);
    // Preset to a value ItemPos would not produce here, so the scale of 1 must have been written
    // by the call, even for index -1.
    float u = 7, v = 7, s = 7;
    g.ItemPos(-1, 0, u, v, s);
    EXPECT_EQ(s, 1.0f);
}

TEST(RoundSetup, GameWithoutTableUsesDefaults)
{
    TGame g(nullptr);
    // Without a table there is only Stufe 0, so the request for 4 is pulled back to it.
    g.SetPosition(4, 4);
    EXPECT_EQ(g.Stufe(), 0);
    g.NewRound(AllLetters, ckLetters, false, 0);
    EXPECT_EQ(g.Count(), 24); // 6 x 4
    EXPECT_TRUE(g.GlyphChars().startsWith(QStringLiteral("XO")));
}

} // namespace
