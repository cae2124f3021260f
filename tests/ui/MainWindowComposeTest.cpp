// SPDX-License-Identifier: GPL-3.0-or-later
// The frame composed row by row, with its caches (background under the
// header band, sprites for buttons and text, the grid's layer of tiles), must
// show what the plain composition shows: every layer over the whole frame
// through QPainter, in order, without any cache. So must a part of the frame
// composed alone, and the frame the window composes into its backing store.
#include "MainWindowTestBase.h"
#include "UBlendRow.h"
#include "UFrameLayers.h"
#include "UiFixtures.h"

#include <QBackingStore>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace kfmain;

namespace {

struct TFrameDiff {
    int Worst = 0;     // largest difference of one channel, alpha included
    int Differing = 0; // pixels not bit-identical
    QPoint At;         // where the worst one lies
};

TFrameDiff Compare(const QImage &A, const QImage &B)
{
    TFrameDiff d;
    for (int y = 0; y < A.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x) {
            if (a[x] == b[x])
                continue;
            ++d.Differing;
            const int w = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (w > d.Worst) {
                d.Worst = w;
                d.At = QPoint(x, y);
            }
        }
    }
    return d;
}

// Pixels that differ from the frame's own corner below the header: the frame
// really holds the state's content.
int Drawn(const QImage &AFrame, QRect AArea)
{
    const QRgb back = AFrame.pixel(2, AFrame.height() - 2);
    int n = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            n += AFrame.pixel(x, y) != back;
    return n;
}

class FrameCompositionTest : public MainWindowTest {
protected:
    // The optimised frame, then the reference of the very same state.
    void ExpectSameAsPlain(const char *AState, QRect AContent, int AMinDrawn)
    {
        SCOPED_TRACE(AState);
        const QImage fast = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(true);
        const QImage plain = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(false);
        ASSERT_EQ(fast.size(), plain.size());
        ASSERT_EQ(fast.format(), plain.format());
        const TFrameDiff d = Compare(fast, plain);
        EXPECT_LE(d.Worst, 1) << "at " << d.At.x() << ", " << d.At.y() << ": fast " << std::hex
                              << fast.pixel(d.At) << ", plain " << plain.pixel(d.At) << std::dec << "; "
                              << d.Differing << " pixels differ";
        EXPECT_GE(Drawn(plain, AContent), AMinDrawn) << "the state's content is in the frame";
        // And again from the caches now filled: still the same.
        EXPECT_LE(Compare(FForm->ComposeFrame(), plain).Worst, 1);
    }

    void Confetti(float AX, float AY, float AFlight)
    {
        FForm->SpawnParticles(220, AX, AY);
        FForm->UpdateParticles(AFlight);
    }

    // What the window's backing store holds at the paint box, after the
    // paint events due.
    QImage Shown()
    {
        QCoreApplication::processEvents();
        const auto *store = static_cast<const QImage *>(FForm->backingStore()->paintDevice());
        return store->copy(QRect(QPoint(0, 0), FForm->FrameSize()));
    }
    QImage Painted()
    {
        FForm->PaintBox()->repaint();
        return Shown();
    }

    // Each part composed alone into a frame of other pixels: the part is the
    // whole frame's, and nothing beyond its rows' cache lines is touched.
    void ExpectPartsAsWhole(const char *AState)
    {
        SCOPED_TRACE(AState);
        const QImage whole = FForm->ComposeFrame().copy();
        const int W = whole.width(), H = whole.height();
        const QRect parts[] = {QRect(0, 0, W, FForm->HeaderH() + 2), QRect(W / 3, H / 4, W / 3 + 7, H / 2 + 3),
                               QRect(W - 97, H - 61, 97, 61),       QRect(0, H / 2, W, 1),
                               QRect(5, 7, 1, H - 7),               FForm->NoticeIconRect()};
        for (const QRect &part : parts) {
            if (part.isEmpty())
                continue;
            QImage frame(whole.size(), QImage::Format_RGB32);
            frame.fill(0xff123456u);
            FForm->ComposeInto(frame, part);
            // Beside the part, its rows may be composed on to whole cache
            // lines (16 pixels), as the whole frame has them.
            const QRect lines = part.adjusted(-15, 0, 15, 0);
            int wrong = 0, stray = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const QRgb p = frame.pixel(x, y);
                    if (part.contains(x, y))
                        wrong += p != whole.pixel(x, y);
                    else if (p != 0xff123456u)
                        stray += !lines.contains(x, y) || p != whole.pixel(x, y);
                }
            EXPECT_EQ(wrong, 0) << "part " << part.x() << ", " << part.y() << ", " << part.width() << " x "
                                << part.height();
            EXPECT_EQ(stray, 0) << "outside part " << part.x() << ", " << part.y();
        }
    }
};

} // namespace

TEST_F(FrameCompositionTest, MenuSearchAndResultMatchThePlainComposition)
{
    FBackgrounds = true; // a picture under the header band
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    ASSERT_EQ(FForm->Screen(), scMenu);
    Confetti(960, 300, 0.3f); // stars over the menu button and beyond the edges
    ExpectSameAsPlain("start screen with confetti", QRect(0, 0, 1920, 1080), 20000);

    FForm->ParticlesForTesting().clear();
    StartSearch();
    Run(61500);
    ExpectSameAsPlain("grid search before the first click", QRect(0, 0, 1920, 200), 5000);
    ClickItem(Items(false).front());
    ExpectSameAsPlain("grid search, a wrong click made", QRect(0, 900, 1920, 180), 1000);

    FForm->ParticlesForTesting().clear();
    for (int i : Items(false))
        ClickItem(i); // wrong clicks: marks on the board, no banner
    Key(Qt::Key_Return);
    Run(1050);
    ASSERT_EQ(Game().Phase(), phResult);
    ExpectSameAsPlain("result with marks and the continue button", QRect(0, 0, 1920, 1080), 50000);
}

TEST_F(FrameCompositionTest, BannerAndConfettiMatchThePlainComposition)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_EQ(FForm->Banner(), "Fehlerfrei!");
    ASSERT_FALSE(FForm->Particles().empty());
    Run(150);
    ExpectSameAsPlain("banner growing", QRect(400, 300, 1120, 300), 20000);
    Run(300);
    Confetti(960, 120, 0.1f); // also through the header, over its text
    ExpectSameAsPlain("banner standing, confetti", QRect(400, 300, 1120, 300), 20000);
}

TEST_F(FrameCompositionTest, MovingBoardMatchesThePlainComposition)
{
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=60\nB0=X | O L\n"));
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(900);
    ExpectSameAsPlain("the notice", QRect(366, 240, 1188, 665), 100000);

    FForm->DismissNotice();
    ASSERT_TRUE(Game().Moving());
    Run(3000); // the characters wander, also under the header band
    bool underHeader = false;
    for (int i = 0; i < Game().Count(); ++i)
        underHeader |= FForm->Board()->ItemRect(i, Now()).Top < FForm->HeaderH();
    Confetti(300, 60, 0.05f);
    ExpectSameAsPlain("moving board with confetti", QRect(0, 0, 1920, 1080), 100000);
    for (int t = 0; t < 4000 && !underHeader; t += 15) {
        Run(15);
        for (int i = 0; i < Game().Count(); ++i)
            underHeader |= FForm->Board()->ItemRect(i, Now()).Top < FForm->HeaderH();
    }
    ASSERT_TRUE(underHeader);
    ExpectSameAsPlain("moving board, a character under the header", QRect(0, 0, 1920, 1080), 100000);

    // However many threads share the bands, the frame is the same to the bit.
    Confetti(900, 500, 0.2f);
    FForm->SetComposeThreads(1);
    const QImage one = FForm->ComposeFrame().copy();
    for (int threads : {2, 4, 7}) {
        FForm->SetComposeThreads(threads);
        EXPECT_EQ(FForm->ComposeFrame(), one) << threads << " threads";
    }
}

// Each instruction set the kernels are built for lays the same frame, to the
// bit, with two rows of scratch or three: tiles marked and not, opaque runs
// copied, translucent ones blended, a mark's field laid by its table (on
// clear tiles, where it is translucent), stars, on a moving board and on a
// grid's layer.
class EveryKernelTest : public FrameCompositionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryKernelTest, LaysTheSameFrame)
{
    using namespace kf::blend;
    struct TWidest {
        ~TWidest() { LimitIsaForTesting(isaAvx512); }
    } widest;
    const bool clear = GetParam();
    SetValue("Anna", "Einflug", "0");
    if (clear) {
        ASSERT_TRUE(kfui::WriteGlyphSet(FAssets.path(), {QStringLiteral("Klar"), QStringLiteral("XOLKIWAM")}));
        SetValue("Anna", "Sets", "Klar");
    }
    Levels(QStringLiteral(
        "[Stufe 1]\nBewegt=1\nAnzahl=60\nB0=X | O L\n[Stufe 2]\nSpalten=6\nZeilen=4\nB0=X | K I W\n"));
    Open("Anna");
    Key(Qt::Key_Return);
    Run(900);
    FForm->DismissNotice();
    ASSERT_TRUE(Game().Moving());
    ASSERT_EQ(FForm->CurrentSet()->Id(), clear ? QStringLiteral("Klar") : QStringLiteral("Buchstaben"));
    Run(1500);
    for (int i : Items(true))
        Game().Click(i); // marked where they are
    Confetti(900, 500, 0.2f);
    const TIsa isas[] = {isaScalar, isaSse2, isaAvx2, isaAvx512};
    const auto each = [&](const char *AState) {
        QImage first;
        for (int rows : {3, 2})
            for (TIsa isa : isas) {
                LimitIsaForTesting(isa);
                if (Isa() != isa)
                    continue; // not built or not on this processor
                FForm->SetScratchRowsForTesting(rows);
                SCOPED_TRACE(testing::Message() << "instruction set " << int(isa) << ", " << rows << " rows");
                ExpectSameAsPlain(AState, QRect(0, 0, 1920, 1080), 100000);
                const QImage frame = FForm->ComposeFrame().copy();
                FForm->SetPlainComposeForTesting(true);
                EXPECT_EQ(Compare(frame, FForm->ComposeFrame()).Differing, 0)
                    << AState << ": the plain composition's pixels";
                FForm->SetPlainComposeForTesting(false);
                if (first.isNull())
                    first = frame;
                EXPECT_EQ(frame, first) << AState;
            }
        FForm->SetScratchRowsForTesting(0);
    };
    each("moving board, marked tiles, confetti");

    Key(Qt::Key_Escape);
    Key(Qt::Key_2);
    Run(400);
    for (int i : Items(false))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phResult);
    Confetti(900, 500, 0.2f);
    each("grid result with marks, confetti");
}

INSTANTIATE_TEST_SUITE_P(Tiles, EveryKernelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &AInfo) {
                             return AInfo.param ? "ClearTiles" : "OpaqueTiles";
                         });

TEST_F(FrameCompositionTest, FlyInMatchesThePlainComposition)
{
    Open("Anna", {1280, 720});
    Key(Qt::Key_Return);
    Run(150);
    ASSERT_EQ(Game().Phase(), phFlyIn);
    ExpectSameAsPlain("stretched tiles flying in", QRect(0, 0, 1280, 720), 20000);
}

// A whole frame after each click (as when the clock's second comes with it);
// with nothing composed in between, the first click's frame builds the grid's
// layer and the later ones patch it, instead of laying every tile again, and
// show what the plain composition does.
TEST_F(FrameCompositionTest, ClicksOnANewGridPatchItsLayer)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    FForm->ComposeFrame(); // the new board
    const int before = FForm->LayerPatchesForTesting();
    std::vector<int> items = Items(false);
    const std::vector<int> targets = Items(true);
    items.insert(items.end(), targets.begin(), targets.begin() + std::min<size_t>(2, targets.size()));
    ASSERT_GE(items.size(), 3u);
    for (size_t k = 0; k < items.size(); ++k) {
        ASSERT_NE(Game().Click(items[k]), mkNone);
        const QImage fast = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(true);
        const TFrameDiff d = Compare(fast, FForm->ComposeFrame());
        FForm->SetPlainComposeForTesting(false);
        EXPECT_EQ(d.Differing, 0) << "click " << k << ", at " << d.At.x() << ", " << d.At.y();
    }
    EXPECT_EQ(FForm->LayerPatchesForTesting() - before, int(items.size()) - 1);
}

TEST_F(FrameCompositionTest, ASwapGlidingAndSettledMatchesThePlainComposition)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    ClickItem(Items(true).front());
    FForm->ComposeFrame(); // the grid's layer, standing
    FForm->ComposeFrame();
    Key(Qt::Key_N);
    Run(300);
    ExpectSameAsPlain("tiles gliding to their mirrored places", QRect(0, 0, 1920, 1080), 50000);
    Run(600);
    ExpectSameAsPlain("the swap settled", QRect(0, 0, 1920, 1080), 50000);
    ClickItem(Items(false).front());
    ExpectSameAsPlain("a click after the swap", QRect(0, 0, 1920, 1080), 50000);
}

TEST_F(FrameCompositionTest, APartComposedAloneIsThatPartOfTheWholeFrame)
{
    FBackgrounds = true;
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=4\nB0=X | K I W\n[Stufe 2]\nBewegt=1\nAnzahl=60\nB0=X | O L\n"));
    Open("Anna");
    Confetti(960, 300, 0.3f);
    ExpectPartsAsWhole("start screen with confetti");
    FForm->ParticlesForTesting().clear();
    StartSearch();
    ClickItem(Items(false).front());
    Confetti(700, 100, 0.1f);
    ExpectPartsAsWhole("grid with a wrong click, confetti over the header");
    FForm->ParticlesForTesting().clear();
    Key(Qt::Key_Escape);
    Key(Qt::Key_2);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(450);
    ExpectPartsAsWhole("the notice, its icon swayed");
    Run(500);
    FForm->DismissNotice();
    Run(3000);
    Confetti(300, 60, 0.05f);
    ExpectPartsAsWhole("moving board with confetti");
}

// Many small moving characters gain nothing from a region of their places:
// after a few steps in a row the board is laid whole, and only now and then
// is its region worked out again. The next board, whose region pays, gets it
// from its first step.
TEST_F(FrameCompositionTest, AMovingBoardThatGainsNothingFromARegionIsLaidWhole)
{
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=400\nB0=X | O L\n[Stufe 2]\nBewegt=1\nAnzahl=40\nB0=X | O L\n"));
    Open("Anna");
    const QRect frame(QPoint(0, 0), FForm->FrameSize());
    struct TSteps {
        int Parts = 0, Whole = 0, Worked = 0;
    };
    const auto follow = [&](int ASteps) {
        TSteps s;
        const int worked = FForm->RegionsWorkedOut();
        for (int i = 0; i < ASteps; ++i) {
            Run(15);
            const QRegion asked = FForm->RequestedRegion();
            (asked == QRegion(frame) ? s.Whole : s.Parts) += asked.isEmpty() ? 0 : 1;
            if (i % 8 == 0) {
                const QImage shown = Shown();
                FForm->SetPlainComposeForTesting(true);
                EXPECT_LE(Compare(shown, FForm->ComposeFrame()).Worst, 1) << "step " << i;
                FForm->SetPlainComposeForTesting(false);
            }
        }
        s.Worked = FForm->RegionsWorkedOut() - worked;
        return s;
    };
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(900);
    FForm->DismissNotice();
    Run(30);
    ASSERT_TRUE(Game().Moving());
    const TSteps many = follow(48);
    EXPECT_EQ(many.Parts, 0);
    EXPECT_EQ(many.Whole, 48);
    EXPECT_GE(many.Worked, 3) << "worked out again now and then";
    EXPECT_LE(many.Worked, 6);

    Key(Qt::Key_Escape);
    Key(Qt::Key_2);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(900);
    FForm->DismissNotice();
    Run(15);
    const TSteps few = follow(10);
    EXPECT_GE(few.Parts, 8) << "a second of the clock may bring one whole frame";
    EXPECT_GE(few.Worked, 8);
}

// The frame goes straight into the backing store: the window keeps no buffer
// of its own, and what it shows is the frame.
TEST_F(FrameCompositionTest, TheBackingStoreShowsTheFrame)
{
    FBackgrounds = true;
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=4\nB0=X | K I W\n[Stufe 2]\nBewegt=1\nAnzahl=60\nB0=X | O L\n"));
    Open("Anna");
    const auto expectShown = [&](const char *AState) {
        SCOPED_TRACE(AState);
        const QImage shown = Painted();
        EXPECT_TRUE(FForm->Buffer().isNull()) << "no frame buffer of the window's own";
        EXPECT_EQ(Compare(shown, FForm->ComposeFrame()).Differing, 0) << "the backing store holds the frame";
        FForm->SetPlainComposeForTesting(true);
        EXPECT_LE(Compare(shown, FForm->ComposeFrame()).Worst, 1) << "as the plain composition";
        FForm->SetPlainComposeForTesting(false);
    };
    expectShown("start screen");
    StartSearch();
    ClickItem(Items(false).front());
    Confetti(960, 300, 0.3f);
    expectShown("grid with a wrong click and confetti");
    FForm->ParticlesForTesting().clear();
    Key(Qt::Key_Escape);
    Key(Qt::Key_2);
    Run(900);
    expectShown("the notice");
    FForm->DismissNotice();
    Run(2000);
    expectShown("moving board");
}

// While the notice shows, only where its icon sways is the frame composed
// again; what the window shows after those parts is the whole frame.
TEST_F(FrameCompositionTest, TheSwayingIconLeavesNothingBehind)
{
    Levels(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=20\nB0=X | O L\n"));
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    Painted();
    int parts = 0;
    for (int t = 0; t < 1700; t += 15) {
        const int before = FForm->PaintCount() - FForm->FullPaintCount();
        Run(15);
        QCoreApplication::processEvents();
        parts += FForm->PaintCount() - FForm->FullPaintCount() - before;
        if (t % 150 == 0) {
            EXPECT_EQ(Compare(Shown(), FForm->ComposeFrame()).Differing, 0) << "at " << t << " ms";
        }
    }
    EXPECT_GT(parts, 20) << "the icon swayed, a part at a time";
}

// A click changes one tile: the window composes only its place, a hit and a
// wrong click alike, also where a frame step that asks for nothing comes
// between the click and the paint; what it shows stays the whole frame.
TEST_F(FrameCompositionTest, AClickComposesOnlyItsTilesPlace)
{
    FBackgrounds = true;
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=4\nB0=X | K I W\n"));
    Open("Anna");
    StartSearch();
    Run(15); // the clock shows
    const QRect frame(QPoint(0, 0), FForm->FrameSize());
    Painted();
    const std::vector<int> targets = Items(true), others = Items(false);
    ASSERT_GE(targets.size(), 2u);
    ASSERT_GE(others.size(), 2u);
    const struct {
        const char *Name;
        int Item;
        bool StepBetween;
    } cases[] = {{"hit", targets[0], false},
                 {"wrong click", others[0], false},
                 {"hit, a step between", targets[1], true},
                 {"wrong click, a step between", others[1], true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TRect r = FForm->Board()->ItemRect(c.Item, Now());
        const int full = FForm->FullPaintCount(), paints = FForm->PaintCount();
        ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_NE(Game().GetItem(c.Item).Mark, mkNone);
        if (c.StepBetween)
            FForm->TimerAnimTimer(); // no time on: nothing of its own to ask for
        const QRegion asked = FForm->RequestedRegion();
        EXPECT_TRUE(asked.intersects(r.ToQRect()));
        EXPECT_LE(kf::RegionArea(asked), kf::RegionArea(QRegion(frame)) / 4);
        const QImage shown = Shown();
        EXPECT_GT(FForm->PaintCount(), paints);
        EXPECT_EQ(FForm->FullPaintCount(), full) << "only the tile's place";
        FForm->SetPlainComposeForTesting(true);
        const TFrameDiff d = Compare(shown, FForm->ComposeFrame());
        FForm->SetPlainComposeForTesting(false);
        EXPECT_LE(d.Worst, 1) << "at " << d.At.x() << ", " << d.At.y();
    }
}

// While only the confetti moves over a board standing still, a frame step
// asks for the stars' old and new places alone, and the window composes only
// those: what it shows stays the whole frame, step after step. A step that
// finds more changed than it was asked for (a tile changed unasked) asks for
// all of it. Over a moving board the same holds for its tiles.
TEST_F(FrameCompositionTest, OnlyWhereSomethingMovedIsComposedAgain)
{
    FBackgrounds = true;
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nSpalten=6\nZeilen=4\nB0=X | K I W\n[Stufe 2]\nBewegt=1\nAnzahl=40\nB0=X | O L\n"));
    Open("Anna");
    const QRect frame(QPoint(0, 0), FForm->FrameSize());
    // The reference is the plain composition, which leaves the window's own
    // composition alone (a frame composed elsewhere would make the next one
    // in the window whole).
    const auto plain = [&] {
        FForm->SetPlainComposeForTesting(true);
        const QImage p = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(false);
        return p;
    };
    const auto follow = [&](const char *AState, int ASteps) {
        SCOPED_TRACE(AState);
        Painted();
        int parts = 0;
        for (int i = 0; i < ASteps; ++i) {
            const int full = FForm->FullPaintCount();
            Run(15);
            const QRegion asked = FForm->RequestedRegion();
            const QImage shown = Shown();
            if (!asked.isEmpty() && asked != QRegion(frame)) {
                ++parts;
                EXPECT_EQ(FForm->FullPaintCount(), full) << "step " << i << ": only the part asked for";
            }
            const TFrameDiff d = Compare(shown, plain());
            EXPECT_LE(d.Worst, 1) << "step " << i << ", at " << d.At.x() << ", " << d.At.y();
        }
        return parts;
    };
    StartSearch();
    ClickItem(Items(false).front());
    Confetti(960, 300, 0.3f);
    EXPECT_GE(follow("grid with confetti", 30), 28);
    // A tile changes between a step and its paint, unasked: the part asked
    // for misses it, and the whole frame follows.
    Run(15);
    const int full = FForm->FullPaintCount();
    ASSERT_NE(Game().Click(Items(true).front()), mkNone);
    QCoreApplication::processEvents(); // the part asked for
    QTest::qWait(50);                  // and the whole frame it asks for
    EXPECT_LE(Compare(Shown(), plain()).Worst, 1) << "after a change nobody asked for";
    EXPECT_GT(FForm->FullPaintCount(), full);

    // Moving characters: where their tiles were and are, each step.
    FForm->ParticlesForTesting().clear();
    Key(Qt::Key_Escape);
    Key(Qt::Key_2);
    Run(900);
    FForm->DismissNotice();
    Run(300);
    ASSERT_TRUE(Game().Moving());
    EXPECT_GE(follow("moving characters", 20), 18);
    Confetti(700, 100, 0.1f); // also through the header
    for (int rows : {3, 2}) { // the rows of a region's bands differ in their spans
        FForm->SetScratchRowsForTesting(rows);
        EXPECT_GE(follow(rows == 3 ? "moving characters and confetti, three rows of scratch"
                                   : "moving characters and confetti, two rows of scratch",
                         20),
                  18);
    }
    FForm->SetScratchRowsForTesting(0);
    // A mark changes between a step and its paint, unasked.
    Run(15);
    const int fullMoving = FForm->FullPaintCount();
    ASSERT_NE(Game().Click(Items(true).front()), mkNone);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_LE(Compare(Shown(), plain()).Worst, 1) << "after a change nobody asked for, moving";
    EXPECT_GT(FForm->FullPaintCount(), fullMoving);
}
