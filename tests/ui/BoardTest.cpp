// SPDX-License-Identifier: GPL-3.0-or-later
#include "UBoard.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "RandomGen.h"
#include "UiFixtures.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

// Counts C++ heap allocations, to show that painting and hit-testing a laid-out
// board allocate nothing per frame.
namespace {
std::atomic<long> Allocations{0};
}
void *operator new(std::size_t ASize)
{
    ++Allocations;
    if (void *p = std::malloc(ASize ? ASize : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *APtr) noexcept { std::free(APtr); }
void operator delete(void *APtr, std::size_t) noexcept { std::free(APtr); }

namespace {

const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

class BoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kfui::EnsureGuiApp();
        Dir = new QTemporaryDir;
        ASSERT_TRUE(Dir->isValid());
        const QString p = Dir->path();
        ASSERT_TRUE(kfui::WriteGlyphSet(p, {QStringLiteral("Plain"), Letters}));
        ASSERT_TRUE(kfui::WriteGlyphSet(p, {QStringLiteral("Opaque"), Letters, {64, 64}, QStringLiteral("F0E0C0")}));
        ASSERT_TRUE(kfui::WriteGlyphSet(p, {QStringLiteral("Narrow"), QStringLiteral("ABCX"), {32, 64}}));
        ASSERT_TRUE(kfui::WriteGlyphSet(p, {QStringLiteral("Wide"), QStringLiteral("ABCX"), {192, 64}}));
        Lib = new TGlyphLibrary;
        Lib->LoadFolder(p);
        ASSERT_EQ(Lib->Count(), 4);
    }
    static void TearDownTestSuite()
    {
        delete Lib;
        delete Dir;
        Lib = nullptr;
        Dir = nullptr;
    }
    static const TGlyphSet *Set(const char *AId) { return Lib->FindById(QString::fromLatin1(AId)); }

    // One Stufe from INI keys, position 0.0, a round of the given set.
    void StartRound(const QString &AKeys, const TGlyphSet *ASet, bool AFlyIn = false, std::int64_t ANow = 0)
    {
        Stufen.LoadFromText(QStringLiteral("[Stufe 1]\n") + AKeys);
        Game = std::make_unique<TGame>(&Stufen);
        Game->SetPosition(0, 0);
        Game->NewRound(ASet->Chars(), ASet->Kind(), AFlyIn, ANow);
    }

    static inline QTemporaryDir *Dir = nullptr;
    static inline TGlyphLibrary *Lib = nullptr;
    TStufenList Stufen;
    std::unique_ptr<TGame> Game;
    TBoardPainter Painter;
};

QImage Frame(int AW, int AH, QRgb AFill = qRgb(255, 255, 255))
{
    QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
    img.fill(AFill);
    return img;
}

// ---------------------------------------------------------------------------
// Layout

struct TGridCase {
    int Cols, Rows;
    TRect Field;
    float CellW, CellH, GridLeft, GridTop;
    int TileW, TileH;
};

TEST_F(BoardTest, GridLayoutTable)
{
    const TGridCase cases[] = {
        // Cells 200 x 150 narrowed to 187.5 wide; 178.5 rounds to the even 178.
        {6, 4, {0, 0, 1200, 600}, 187.5f, 150, 37.5f, 0, 178, 141},
        // Square cells stay, the grid fills the height exactly.
        {2, 6, {0, 0, 400, 1200}, 200, 200, 0, 0, 188, 188},
        // Too high a cell is cut to 1.5 times its width and centred vertically.
        {1, 1, {0, 0, 100, 400}, 100, 150, 0, 125, 94, 144},
        // The field's own offset is added.
        {6, 4, {100, 50, 1300, 650}, 187.5f, 150, 137.5f, 50, 178, 141},
        // A tiny field never gives tiles below 8 pixels.
        {6, 4, {0, 0, 30, 20}, 5, 5, 0, 0, 8, 8},
    };
    for (const TGridCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Cols << "x" << c.Rows << " in " << c.Field.Width() << "x"
                                        << c.Field.Height());
        StartRound(QStringLiteral("Spalten=%1\nZeilen=%2\n").arg(c.Cols).arg(c.Rows), Set("Plain"));
        Painter.Layout(c.Field, Game.get(), Set("Plain"), true);
        EXPECT_NEAR(Painter.CellWidth(), c.CellW, 1e-4);
        EXPECT_NEAR(Painter.CellHeight(), c.CellH, 1e-4);
        EXPECT_NEAR(Painter.GridLeft(), c.GridLeft, 1e-4);
        EXPECT_NEAR(Painter.GridTop(), c.GridTop, 1e-4);
        EXPECT_EQ(Painter.TileWidth(), c.TileW);
        EXPECT_EQ(Painter.TileHeight(), c.TileH);
    }
}

struct TMovingCase {
    const char *SetId;
    int Count, SizePercent;
    TRect Field;
    int TileW, TileH;
    float WrapU, WrapV;
};

TEST_F(BoardTest, MovingLayoutTable)
{
    const TMovingCase cases[] = {
        // g = sqrt(1600 * 900 / 45) * 0.8 = 143.1; margin 143 / 2 + 4 = 75.5.
        {"Plain", 45, 100, {0, 0, 1600, 900}, 143, 143, 75.5f / 1600, 75.5f / 900},
        // Aspect 0.5: half as wide as high.
        {"Narrow", 45, 100, {0, 0, 1600, 900}, 72, 143, 75.5f / 1600, 75.5f / 900},
        // Aspect 3 counts as 2.5.
        {"Wide", 45, 100, {0, 0, 1600, 900}, 143, 57, 75.5f / 1600, 75.5f / 900},
        // The size factor scales the tiles.
        {"Plain", 45, 50, {0, 0, 1600, 900}, 72, 72, 40.0f / 1600, 40.0f / 900},
        // 4-pixel tiles are raised to 8, the margins come from the size before that.
        {"Plain", 400, 100, {0, 0, 100, 100}, 8, 8, 6.0f / 100, 6.0f / 100},
    };
    for (const TMovingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.SetId << " " << c.Count << " items " << c.SizePercent << "%");
        StartRound(QStringLiteral("Bewegt=1\nAnzahl=%1\nGroesse=%2\n").arg(c.Count).arg(c.SizePercent), Set(c.SetId));
        ASSERT_EQ(Game->Count(), c.Count);
        Painter.Layout(c.Field, Game.get(), Set(c.SetId), true);
        EXPECT_EQ(Painter.TileWidth(), c.TileW);
        EXPECT_EQ(Painter.TileHeight(), c.TileH);
        EXPECT_NEAR(Game->WrapU(), c.WrapU, 1e-6);
        EXPECT_NEAR(Game->WrapV(), c.WrapV, 1e-6);
    }
}

TEST_F(BoardTest, TileCacheKeptOrRebuilt)
{
    StartRound(QStringLiteral("Spalten=6\nZeilen=4\n"), Set("Plain"));
    Painter.Layout({0, 0, 1200, 600}, Game.get(), Set("Plain"), true);
    EXPECT_EQ(Painter.CachedTileCount(), 0);
    QImage img = Frame(1200, 600);
    {
        QPainter p(&img);
        Painter.Paint(p, 0);
    }
    const int rendered = Painter.CachedTileCount();
    EXPECT_EQ(rendered, int(Game->GlyphChars().size())); // one unmarked tile per character

    // A wider field whose cells are bound by the height keeps the tile size.
    Painter.Layout({0, 0, 1400, 600}, Game.get(), Set("Plain"), false);
    EXPECT_EQ(Painter.TileWidth(), 178);
    EXPECT_EQ(Painter.CachedTileCount(), rendered);

    Painter.Layout({0, 0, 1400, 600}, Game.get(), Set("Opaque"), false);
    EXPECT_EQ(Painter.CachedTileCount(), 0) << "another set must not reuse the old tiles";

    {
        QPainter p(&img);
        Painter.Paint(p, 0);
    }
    EXPECT_GT(Painter.CachedTileCount(), 0);
    Painter.Layout({0, 0, 1400, 600}, Game.get(), Set("Opaque"), true);
    EXPECT_EQ(Painter.CachedTileCount(), 0) << "a reset rebuilds";

    {
        QPainter p(&img);
        Painter.Paint(p, 0);
    }
    Painter.Layout({0, 0, 1200, 500}, Game.get(), Set("Opaque"), false);
    EXPECT_NE(Painter.TileHeight(), 141);
    EXPECT_EQ(Painter.CachedTileCount(), 0) << "a new tile size rebuilds";

    // Without a set nothing is cached and nothing is painted.
    Painter.Layout({0, 0, 1200, 500}, Game.get(), nullptr, false);
    QImage blank = Frame(200, 200);
    const QImage before = blank;
    {
        QPainter p(&blank);
        Painter.Paint(p, 0);
    }
    EXPECT_EQ(blank, before);
}

// ---------------------------------------------------------------------------
// Item rectangles and hit tests

TEST_F(BoardTest, GridItemRectsAndHits)
{
    StartRound(QStringLiteral("Spalten=6\nZeilen=4\n"), Set("Plain"));
    Painter.Layout({0, 0, 1200, 600}, Game.get(), Set("Plain"), true);
    // Cell 0's centre is (37.5 + 93.75, 75); the top 75 - 70.5 = 4.5 rounds to 4.
    EXPECT_EQ(Painter.ItemRect(0, 0), (TRect{42, 4, 220, 145}));
    // Cell 1 starts at round(229.75) = 230: pixels 220 ... 229 are the gap.
    EXPECT_EQ(Painter.ItemRect(1, 0), (TRect{230, 4, 408, 145}));
    // Cell (1, 1): its top 225 - 70.5 = 154.5 rounds to the even 154.
    EXPECT_EQ(Painter.ItemRect(7, 0), (TRect{230, 154, 408, 295}));

    struct TProbe {
        int X, Y, Expected;
    } probes[] = {
        {42, 4, 0},    {219, 144, 0}, {131, 75, 0}, // corners and centre of tile 0
        {220, 75, -1}, {229, 75, -1},               // the gap between tiles 0 and 1
        {230, 75, 1},  {41, 75, -1},  {42, 3, -1}, // tile 1, left of and above tile 0
        {131, 145, -1}, {10, 300, -1},              // below tile 0, left of the centred grid
        {1162 - 1, 300, -1},
    };
    for (const TProbe &p : probes)
        EXPECT_EQ(Painter.ItemAt(p.X, p.Y, 0), p.Expected) << p.X << "," << p.Y;
    // Marks do not matter for the hit test.
    Game->Click(0);
    EXPECT_EQ(Painter.ItemAt(131, 75, 0), 0);
}

TEST_F(BoardTest, MovingBoardHitsOnlyTheInnerPart)
{
    kf::RandomSeed(7);
    TRect r0, r1;
    bool apart = false;
    for (int attempt = 0; attempt < 100 && !apart; ++attempt) {
        // g = sqrt(1600 * 900 / 2) * 0.8 * 0.3 = 203.6: tiles of 204.
        StartRound(QStringLiteral("Bewegt=1\nAnzahl=2\nGroesse=30\n"), Set("Plain"));
        Painter.Layout({0, 0, 1600, 900}, Game.get(), Set("Plain"), true);
        r0 = Painter.ItemRect(0, 0);
        r1 = Painter.ItemRect(1, 0);
        apart = r0.Right <= r1.Left || r1.Right <= r0.Left || r0.Bottom <= r1.Top || r1.Bottom <= r0.Top;
    }
    ASSERT_TRUE(apart);
    ASSERT_EQ(r0.Width(), 204);
    ASSERT_EQ(r0.Height(), 204);
    const int midY = (r0.Top + r0.Bottom) / 2, midX = (r0.Left + r0.Right) / 2;
    struct TProbe {
        int X, Y, Expected;
    } probes[] = {
        {r0.Left + 10, midY, -1}, // 5 % inside the left edge
        {r0.Left + 19, midY, -1},  {r0.Left + 20, midY, 0}, // 204 div 10 = 20 pixels are cut off
        {r0.Right - 21, midY, 0},  {r0.Right - 20, midY, -1},
        {midX, r0.Top + 19, -1},   {midX, r0.Top + 20, 0},
        {midX, r0.Bottom - 21, 0}, {midX, r0.Bottom - 20, -1},
    };
    for (const TProbe &p : probes)
        EXPECT_EQ(Painter.ItemAt(p.X, p.Y, 0), p.Expected) << p.X - r0.Left << "," << p.Y - r0.Top;
}

TEST_F(BoardTest, TheItemDrawnLastWins)
{
    // Before their random start every flying character waits at the centre at
    // a quarter of its size, all on top of each other.
    StartRound(QStringLiteral("Spalten=6\nZeilen=4\n"), Set("Plain"), true, 1000);
    Painter.Layout({0, 0, 1200, 600}, Game.get(), Set("Plain"), true);
    EXPECT_EQ(Painter.ItemAt(600, 300, 1000), 23);
    EXPECT_EQ(Painter.ItemRect(5, 1000), (TRect{578, 282, 622, 317})); // 44.5 -> 44, 35.25 -> 35 wide/high

    StartRound(QStringLiteral("Bewegt=1\nAnzahl=45\n"), Set("Plain"), true, 1000);
    Painter.Layout({0, 0, 1600, 900}, Game.get(), Set("Plain"), true);
    EXPECT_EQ(Painter.ItemAt(800, 450, 1000), 44);
    EXPECT_EQ(Painter.ItemAt(0, 0, 1000), -1);

    // The stretched fly-in frame paints without trouble, the tiles stay cached.
    QImage img = Frame(1600, 900);
    {
        QPainter p(&img);
        Painter.Paint(p, 1000);
    }
    EXPECT_NE(img.pixel(800, 450), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(100, 100), qRgb(255, 255, 255));
}

// ---------------------------------------------------------------------------
// Painted pixels

int MaxChannelDiff(QRgb A, QRgb B)
{
    return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)), std::abs(qBlue(A) - qBlue(B)),
                     std::abs(qAlpha(A) - qAlpha(B))});
}

TEST_F(BoardTest, MarkedTilesShowTheirFrameAndFill)
{
    StartRound(QStringLiteral("Spalten=3\nZeilen=1\nZielanteil=34\nB0=X | O L\n"), Set("Plain"));
    ASSERT_EQ(Game->Count(), 3);
    Painter.Layout({0, 0, 600, 400}, Game.get(), Set("Plain"), true);
    ASSERT_EQ(Painter.TileWidth(), 188); // cells 200 x 300, gap 12
    ASSERT_EQ(Painter.TileHeight(), 288);
    int target = -1, other = -1, untouched = -1;
    for (int i = 0; i < 3; ++i)
        (Game->GetItem(i).IsTarget ? target : (other < 0 ? other : untouched)) = i;
    ASSERT_GE(target, 0);
    ASSERT_GE(other, 0);
    ASSERT_GE(untouched, 0);
    ASSERT_EQ(Game->Click(target), mkHit);
    ASSERT_EQ(Game->Click(other), mkError);

    QImage img = Frame(600, 400);
    {
        QPainter p(&img);
        Painter.Paint(p, 0);
    }
    // Frame width 0.075 * 188 = 14.1 from the tile edge; the character starts
    // 23.5 in, so 16 pixels in lies on the translucent fill over white.
    auto at = [&](int AItem, int ADx) {
        const TRect r = Painter.ItemRect(AItem, 0);
        return img.pixel(r.Left + ADx, (r.Top + r.Bottom) / 2);
    };
    EXPECT_EQ(at(target, 7), qRgb(30, 170, 30));
    EXPECT_EQ(at(other, 7), qRgb(215, 30, 25));
    EXPECT_EQ(at(untouched, 7), qRgb(255, 255, 255));
    auto over = [](int AC, int AA) { return (AC * AA + 255 * (255 - AA)) / 255; };
    EXPECT_LE(MaxChannelDiff(at(target, 16), qRgb(over(30, 110), over(170, 110), over(30, 110))), 2);
    EXPECT_LE(MaxChannelDiff(at(other, 16), qRgb(over(215, 110), over(30, 110), over(25, 110))), 2);
    // The gap and the character's ink.
    EXPECT_EQ(img.pixel(Painter.ItemRect(0, 0).Right + 2, 200), qRgb(255, 255, 255));
    const TRect r = Painter.ItemRect(untouched, 0);
    int ink = 0;
    for (int x = r.Left; x < r.Right; ++x)
        ink += MaxChannelDiff(img.pixel(x, (r.Top + r.Bottom) / 2), qRgb(20, 40, 120)) < 40;
    EXPECT_GT(ink, 10);
}

TEST_F(BoardTest, PaintAndItemAtAllocateNothingOnceTilesExist)
{
    kf::RandomSeed(5);
    StartRound(QStringLiteral("Bewegt=1\nAnzahl=400\n"), Set("Plain"));
    for (int i = 0; i < 400; i += 2)
        Game->Click(i);
    Painter.Layout({0, 0, 1280, 720}, Game.get(), Set("Plain"), true);
    QImage img = Frame(1280, 720);
    QPainter p(&img);
    Painter.Paint(p, 0); // renders the tiles
    for (std::int64_t now = 0; now < 2000; now += 500) {
        Game->Tick(now); // the characters move: other overlaps every frame
        const long before = Allocations.load();
        Painter.Paint(p, now);
        int hits = 0;
        for (int x = 0; x < 1280; x += 40)
            hits += Painter.ItemAt(x, 360, now) >= 0;
        EXPECT_EQ(Allocations.load() - before, 0) << "at " << now << " ms";
        EXPECT_GT(hits, 0);
    }
}

// The direct blend must give what QPainter gives (a clip forces the QPainter
// route), also for tiles cut by the image edges.
TEST_F(BoardTest, DirectBlendMatchesQPainter)
{
    kf::RandomSeed(11);
    for (const char *id : {"Plain", "Opaque"}) {
        SCOPED_TRACE(id);
        StartRound(QStringLiteral("Bewegt=1\nAnzahl=400\nGroesse=200\n"), Set(id));
        for (int i = 0; i < 400; i += 3)
            Game->Click(i);
        Painter.Layout({0, 0, 640, 360}, Game.get(), Set(id), true);
        QImage base(640, 360, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                base.setPixel(x, y, qRgb(x * 255 / 639, y * 255 / 359, (x + y) % 256));
        QImage direct = base.copy(), viaPainter = base.copy();
        {
            QPainter p(&direct);
            Painter.Paint(p, 0);
        }
        {
            QPainter p(&viaPainter);
            p.setClipRect(viaPainter.rect());
            Painter.Paint(p, 0);
        }
        int worst = 0, changed = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) {
                worst = std::max(worst, MaxChannelDiff(direct.pixel(x, y), viaPainter.pixel(x, y)));
                changed += direct.pixel(x, y) != base.pixel(x, y);
            }
        EXPECT_LE(worst, 1);
        EXPECT_GT(changed, 640 * 360 / 4);
    }
}

} // namespace
