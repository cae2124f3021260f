// SPDX-License-Identifier: GPL-3.0-or-later
// Every click of a round's search, recorded by the main window and stored as
// the round's click line after its protocol row.
#include "MainWindowTestBase.h"

using namespace kfmain;

namespace {

QString Grids()
{
    QString ini;
    for (int s = 1; s <= 2; ++s) {
        ini += QStringLiteral("[Stufe %1]\nSpalten=6\nZeilen=3\nMaxFehler=9\nZielanteil=40\n").arg(s);
        for (int l = 0; l < 10; ++l)
            ini += QStringLiteral("B%1=X | O L\n").arg(l);
    }
    ini += QStringLiteral("[Stufe 3]\nBewegt=1\nAnzahl=12\nTempo=0.2\nMaxFehler=9\nZielanteil=25\n");
    for (int l = 0; l < 10; ++l)
        ini += QStringLiteral("B%1=X | O L\n").arg(l);
    return ini;
}

class MainWindowClicks : public MainWindowTest {
protected:
    // The click line of the player's only round.
    TRoundTrace OnlyTrace(const QString &APlayer)
    {
        const TProtocolRows rows = ReadPlayerRows(APlayer);
        EXPECT_EQ(rows.size(), 1);
        const TClickTraces traces = ReadPlayerClicks(APlayer);
        EXPECT_EQ(traces.size(), 1);
        if (rows.isEmpty() || !traces.contains(RowKey(rows[0])))
            return {};
        return traces.value(RowKey(rows[0]));
    }
    // Where a grid item's cell centre lies in the field, in stored units.
    std::pair<int, int> CellCentre(int AIndex) const
    {
        const TBoardPainter &b = *FForm->Board();
        const TItem it = Game().GetItem(AIndex);
        const TRect f = b.Field();
        return {PosOfFraction((b.GridLeft() + (it.Col + 0.5) * b.CellWidth() - f.Left) / f.Width()),
                PosOfFraction((b.GridTop() + (it.Row + 0.5) * b.CellHeight() - f.Top) / f.Height())};
    }
};

} // namespace

// A grid round in both editions: an empty click, a hit, a wrong click, a
// repeat click, then the board mirrored and one more hit on the other side.
TEST_F(MainWindowClicks, GridRoundKeepsEveryClickAndWhereTheTargetsEnded)
{
    for (char edition : {'T', 'P'}) {
        SCOPED_TRACE(edition);
        kf::SetEdition(edition);
        const QString player = edition == 'T' ? "Anna" : "Paul";
        SetValue(player, "Einflug", "0");
        Levels(Grids());
        Open(player);
        StartSearch();
        const std::vector<int> targets = Items(true), others = Items(false);
        ASSERT_GE(targets.size(), 3u);
        const TRect field = FForm->Board()->Field();
        const QPoint empty(field.Left + 2, field.Bottom - 3); // beside the centred grid
        ASSERT_EQ(FForm->Board()->ItemAt(empty.x(), empty.y(), Now()), -1);

        Run(300);
        ClickAt(empty);
        Run(900);
        const auto before = CellCentre(targets[0]);
        ClickItem(targets[0]);
        Run(450);
        ClickItem(others[0]);
        Run(30);
        ClickItem(targets[0]);
        Key(Qt::Key_N);
        Run(720); // the swap is over
        ClickItem(targets[1]);
        ClickAt(QPoint(5, 5)); // the header is not the board
        Run(600);
        Key(Qt::Key_Return);
        ASSERT_EQ(Game().Phase(), phResult);

        const TRoundTrace t = OnlyTrace(player);
        EXPECT_FALSE(t.Moving);
        EXPECT_EQ(t.Cols, 6);
        EXPECT_EQ(t.Rows, 3);
        EXPECT_EQ(t.FieldW, field.Width());
        EXPECT_EQ(t.FieldH, field.Height());
        EXPECT_EQ(t.DurationMs, Game().Stats().DurationMs);
        ASSERT_EQ(t.Clicks.size(), 5u);
        const TClickResult kinds[] = {crEmpty, crHit, crError, crRepeat, crHit};
        const int times[] = {300, 1200, 1650, 1680, 2400};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(t.Clicks[i].Result, kinds[i]) << i;
            EXPECT_EQ(t.Clicks[i].TimeMs, times[i]) << i;
        }
        EXPECT_EQ(t.Clicks[0].Item, -1);
        EXPECT_EQ(t.Clicks[0].X, PosOfFraction(2.0 / field.Width()));
        EXPECT_EQ(t.Clicks[0].Y, PosOfFraction((field.Height() - 3.0) / field.Height()));
        EXPECT_EQ(t.Clicks[1].Item, targets[0]);
        EXPECT_EQ(std::pair(t.Clicks[1].ItemX, t.Clicks[1].ItemY), before);
        EXPECT_NEAR(t.Clicks[1].X, before.first, 30); // the tile's centre pixel
        EXPECT_EQ(t.Clicks[2].Item, others[0]);
        EXPECT_EQ(t.Clicks[4].Item, targets[1]);

        // At the end every target, where the mirrored board shows it.
        ASSERT_EQ(t.Targets.size(), targets.size());
        for (std::size_t k = 0; k < targets.size(); ++k) {
            EXPECT_EQ(t.Targets[k].Item, targets[k]);
            EXPECT_EQ(std::pair(t.Targets[k].X, t.Targets[k].Y), CellCentre(targets[k]));
            EXPECT_EQ(t.Targets[k].Found, k < 2);
        }
        EXPECT_EQ(t.Targets[0].X, KPosScale - before.first);
        EXPECT_EQ(MeasureSearch(t).Hits, Game().Stats().Hits);

        FForm.reset();
    }
}

// On a moving board a hit keeps where the character was at the click; the
// end keeps where it drifted to.
TEST_F(MainWindowClicks, MovingRoundKeepsThePlaceOfTheClick)
{
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "Stufe", "3");
    Levels(Grids());
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(900);
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phSearch);
    ASSERT_TRUE(Game().Moving());
    Run(400);
    const int target = Items(true).front();
    float u, v, s;
    Game().ItemPos(target, Now(), u, v, s);
    ClickItem(target);
    ASSERT_EQ(Game().GetItem(target).Mark, mkHit);
    Run(1500);
    Key(Qt::Key_Return);
    Game().ItemPos(target, Now(), u, v, s); // before: at the click; now: at the end
    float cu, cv;
    {
        const TRoundTrace t = OnlyTrace("Anna");
        ASSERT_EQ(t.Clicks.size(), 1u);
        EXPECT_TRUE(t.Moving);
        EXPECT_EQ(t.ItemCount, 12);
        cu = float(t.Clicks[0].ItemX) / KPosScale;
        cv = float(t.Clicks[0].ItemY) / KPosScale;
        const auto spot = std::find_if(t.Targets.begin(), t.Targets.end(),
                                       [&](const TTargetSpot &AS) { return AS.Item == target; });
        ASSERT_NE(spot, t.Targets.end());
        EXPECT_TRUE(spot->Found);
        EXPECT_EQ(spot->X, PosOfFraction(u));
        EXPECT_EQ(spot->Y, PosOfFraction(v));
    }
    // 1.5 s at 0.14 … 0.26 field widths per second moved it well away.
    EXPECT_GT(std::hypot(cu - u, cv - v), 0.1);
}

TEST_F(MainWindowClicks, ADroppedRoundLeavesNoClickLine)
{
    SetValue("Anna", "Einflug", "0");
    Levels(Grids());
    Open("Anna");
    StartSearch();
    ClickItem(Items(true).front());
    Key(Qt::Key_Escape);
    StartSearch();
    ClickItem(Items(false).front());
    Key(Qt::Key_Return);
    const TRoundTrace t = OnlyTrace("Anna");
    ASSERT_EQ(t.Clicks.size(), 1u);
    EXPECT_EQ(t.Clicks[0].Result, crError);
}
