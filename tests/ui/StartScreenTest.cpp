// SPDX-License-Identifier: GPL-3.0-or-later
#include "UStartScreen.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UiFixtures.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Checks the start screen in three stages: which glyph set and character each Stufe's icon uses,
// where its tile lands and is hit, and which pixels are painted. The base fixture writes glyph
// sets to a temporary folder, loads them into a library and hands that library and a Stufen list
// to a TStartScreen. The tests choose icons, lay the screen out for a size, then read its tiles or
// paint it into an image. Layout has to come before Tiles, TileAt and a visible Paint. The paint
// fixture bundles these steps, so its tests only set public fields and count or probe colours.
const QString AllLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString AllDigits = QStringLiteral("0123456789");

// Builds a minimal Stufen table with one section per Stufe. Sections are numbered from 1 while the
// screen counts from 0, so "[Stufe 3]" becomes index 2 in the tests.
QString GridTable(int ACount)
{
    QString ini;
    for (int i = 1; i <= ACount; ++i)
        ini += QStringLiteral("[Stufe %1]\nSpalten=3\n").arg(i);
    return ini;
}

class StartScreenTest : public ::testing::Test {
protected:
    // Writes each set to the temporary folder and then loads the whole folder. It has to return
    // void because the ASSERT macros leave a function with a plain return.
    void MakeLibrary(const std::vector<kfui::TSetSpec> &ASets)
    {
        ASSERT_TRUE(Dir.isValid());
        for (const kfui::TSetSpec &s : ASets)
            ASSERT_TRUE(kfui::WriteGlyphSet(Dir.path(), s));
        Lib.LoadFolder(Dir.path());
        // A set that was written but not loaded stops the helper here, instead of surfacing later
        // as a puzzling wrong icon.
        ASSERT_EQ(Lib.Count(), int(ASets.size()));
    }
    // The character a Stufe's icon shows, and the set it comes from.
    QString Icon(const TStartScreen &AScreen, int AStufe)
    {
        const TGlyphSet *set = AScreen.IconSet(AStufe);
        // "-" stands for a Stufe without an icon. The index is read only once there is a set to
        // apply it to.
        if (!set)
            return QStringLiteral("-");
        return set->Id() + u':' + set->Chars().at(AScreen.IconIndex(AStufe));
    }

    // GoogleTest builds a fresh fixture for each test, so the folder, library and table start
    // empty every time. The folder is deleted when the fixture is destroyed.
    QTemporaryDir Dir;
    TGlyphLibrary Lib;
    TStufenList Stufen;
};

// ---------------------------------------------------------------------------
// Icons

TEST_F(StartScreenTest, BuiltInTableShowsABCAndTheDigit4)
{
    // D2 is listed before Z3, and also sorts before it, so a Z3 icon below cannot come from mere
    // library order.
    MakeLibrary({{QStringLiteral("D2"), AllDigits},
                 {QStringLiteral("L1"), AllLetters},
                 {QStringLiteral("L2"), AllLetters},
                 {QStringLiteral("Z3"), AllDigits}});
    Stufen.LoadBuiltIn();
    TStartScreen screen(&Lib, &Stufen);
    // The player's choice holds no set at all: every letter set, and Z3 ahead
    // of the other digit sets.
    screen.ChooseIcons({QStringLiteral("gibt es nicht")});
    EXPECT_EQ(Icon(screen, 0), QStringLiteral("L1:A"));
    EXPECT_EQ(Icon(screen, 1), QStringLiteral("L1:B"));
    EXPECT_EQ(Icon(screen, 2), QStringLiteral("L2:C"));
    EXPECT_EQ(Icon(screen, 3), QStringLiteral("Z3:4"));

    // Chosen digit sets win over Z3; ids match ignoring ASCII case.
    screen.ChooseIcons({QStringLiteral("d2"), QStringLiteral("l2")});
    // With l2 as the only chosen letter set, the pool has one entry, so Stufe 1 moves from L1 to
    // L2 and Stufe 3 stays on L2.
    EXPECT_EQ(Icon(screen, 0), QStringLiteral("L2:A"));
    EXPECT_EQ(Icon(screen, 2), QStringLiteral("L2:C"));
    EXPECT_EQ(Icon(screen, 3), QStringLiteral("D2:4"));
}

// The start set is pool entry (s / 2) mod pool size for the zero-based Stufe s. With two sets, s =
// 2 gives 1, which is S2, and s = 4 gives 2 mod 2 = 0, which is S1 again. The letter itself
// advances with every Stufe.
TEST_F(StartScreenTest, PoolOfTwoSetsAlternatesByPairs)
{
    MakeLibrary({{QStringLiteral("S1"), AllLetters}, {QStringLiteral("S2"), AllLetters}});
    Stufen.LoadFromText(GridTable(6));
    TStartScreen screen(&Lib, &Stufen);
    screen.ChooseIcons({QStringLiteral("S1"), QStringLiteral("S2")});
    const char *expected[] = {"S1:A", "S1:B", "S2:C", "S2:D", "S1:E", "S1:F"};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(Icon(screen, s), QString::fromLatin1(expected[s])) << "Stufe " << s + 1;
}

TEST_F(StartScreenTest, SetWithoutTheLetter)
{
    QString noB = AllLetters;
    noB.remove(u'B');
    MakeLibrary({{QStringLiteral("Full"), AllLetters}, {QStringLiteral("NoB"), noB}, {QStringLiteral("XYZ"),
                                                                                      QStringLiteral("XYZ")}});
    Stufen.LoadFromText(GridTable(4));
    TStartScreen screen(&Lib, &Stufen);
    // Stufe 2 starts at NoB, which lacks B: the next set of the pool has it.
    screen.ChooseIcons({QStringLiteral("NoB"), QStringLiteral("Full")});
    // The pool follows the order of the player's choice: NoB is named first and serves Stufe 1,
    // although Full comes first in the list of sets written.
    EXPECT_EQ(Icon(screen, 0), QStringLiteral("NoB:A"));
    EXPECT_EQ(Icon(screen, 1), QStringLiteral("Full:B"));
    EXPECT_EQ(Icon(screen, 2), QStringLiteral("Full:C"));
    // No set of the pool has the letter: the start set, character s mod its count.
    screen.ChooseIcons({QStringLiteral("XYZ")});
    EXPECT_EQ(Icon(screen, 0), QStringLiteral("XYZ:X"));
    EXPECT_EQ(Icon(screen, 1), QStringLiteral("XYZ:Y"));
    // Index 3 mod 3 characters wraps to 0, hence X again.
    EXPECT_EQ(Icon(screen, 3), QStringLiteral("XYZ:X"));
}

TEST_F(StartScreenTest, NoSetsGiveNoIconsButStillPaint)
{
    Stufen.LoadBuiltIn();
    TStartScreen screen(&Lib, &Stufen);
    screen.ChooseIcons({QStringLiteral("L1")});
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(Icon(screen, s), QStringLiteral("-"));
    QImage img(800, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(qRgb(200, 200, 200));
    // QImage shares its pixels until one copy is written to, so painting on img detaches it and
    // this copy keeps the plain grey.
    const QImage before = img;
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&img);
        screen.Paint(p); // before the first layout: nothing
    }
    EXPECT_EQ(img, before);
    screen.Layout(800, 600);
    {
        QPainter p(&img);
        screen.Paint(p);
    }
    // Without any glyph set the title and tiles still have to appear, so any difference from the
    // grey background is enough.
    EXPECT_NE(img, before);
}

// A digit-only library: letter Stufen fall back to the digit pool.
TEST_F(StartScreenTest, DigitsOnlyLibrary)
{
    MakeLibrary({{QStringLiteral("Ziffern"), AllDigits}});
    Stufen.LoadBuiltIn();
    TStartScreen screen(&Lib, &Stufen);
    screen.ChooseIcons({});
    EXPECT_EQ(Icon(screen, 0), QStringLiteral("Ziffern:0")); // 'A' missing: index 0 mod 10
    EXPECT_EQ(Icon(screen, 2), QStringLiteral("Ziffern:2"));
    // The digit 4 is present, so it is found by character. The modulo fallback would have given
    // index 3, the digit 3.
    EXPECT_EQ(Icon(screen, 3), QStringLiteral("Ziffern:4"));
}

// ---------------------------------------------------------------------------
// Layout and hit test

TEST_F(StartScreenTest, LayoutOfFourStufenAt1920x1080)
{
    Stufen.LoadBuiltIn();
    TStartScreen screen(&Lib, &Stufen);
    screen.Layout(1920, 1080);
    // Cell 378 = 0.7 * 1080 / 2, tile 325.08, the block centred at x = 960.
    const std::vector<TRect> expected = {
        {608, 307, 934, 632}, {986, 307, 1312, 632}, {608, 685, 934, 1010}, {986, 685, 1312, 1010}};
    EXPECT_EQ(screen.Tiles(), expected);
    EXPECT_EQ(screen.IconSize(), 215);
    EXPECT_EQ(screen.TitleRect(), (TRect{0, 22, 1920, 259}));

    // Left and top edges belong to a tile, right and bottom edges do not: x = 933 hits tile 0 and
    // x = 934 misses. Gaps, the title and the space below the tiles give -1.
    struct TProbe {
        int X, Y, Expected;
    } probes[] = {
        {771, 470, 0}, {608, 307, 0},   {933, 631, 0},  {934, 470, -1}, {960, 470, -1}, // between tiles
        {986, 307, 1}, {771, 1050, -1}, {771, 100, -1}, {1311, 1009, 3}, {1312, 1009, -1},
    };
    for (const TProbe &p : probes)
        EXPECT_EQ(screen.TileAt(p.X, p.Y), p.Expected) << p.X << "," << p.Y;
}

TEST_F(StartScreenTest, RowsAndColumnsByCount)
{
    // The tile area at 1600 x 900 is 1408 x 630, and a cell is the smaller of width / columns and
    // height / rows. Three in a row are limited by the width, 1408 / 3 = 469.3, while two rows are
    // limited by the height, 630 / 2 = 315. Four Stufen are expected as 2 x 2 although a single
    // row would allow cells of 352, so the grid is not simply the one with the largest cells.
    struct TCase {
        int Count;
        std::vector<int> Row, Col; // expected place of each Stufe
        int Rows, Cols;
        float Cell; // e at 1600 x 900
    } cases[] = {
        {1, {0}, {0}, 1, 1, 630.0f},
        {3, {0, 0, 0}, {0, 1, 2}, 1, 3, 0.88f * 1600 / 3},
        {4, {0, 0, 1, 1}, {0, 1, 0, 1}, 2, 2, 315.0f},
        {5, {0, 0, 0, 1, 1}, {0, 1, 2, 0, 1}, 2, 3, 315.0f}, // the short row starts at the left
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Count);
        Stufen.LoadFromText(GridTable(c.Count));
        TStartScreen screen(&Lib, &Stufen);
        screen.Layout(1600, 900);
        const std::vector<TRect> &t = screen.Tiles();
        ASSERT_EQ(int(t.size()), c.Count);
        for (int i = 0; i < c.Count; ++i) {
            // Each edge is rounded to a whole pixel on its own, so a width can differ from the
            // exact value by up to one.
            EXPECT_NEAR(t[i].Width(), 0.86f * c.Cell, 1.0f);
            EXPECT_NEAR(t[i].Height(), 0.86f * c.Cell, 1.0f);
            for (int j = 0; j < c.Count; ++j) {
                // Comparing every pair checks both directions: the same row must share its top
                // edge, and different rows must not.
                EXPECT_EQ(c.Row[i] == c.Row[j], t[i].Top == t[j].Top) << i << " " << j;
                EXPECT_EQ(c.Col[i] == c.Col[j], t[i].Left == t[j].Left) << i << " " << j;
                if (c.Col[i] < c.Col[j]) {
                    EXPECT_LT(t[i].Right, t[j].Left);
                }
            }
        }
        // The block of cells is centred in the tile area both ways.
        const float x0 = 0.06f * 1600 + (0.88f * 1600 - c.Cols * c.Cell) / 2;
        const float y0 = 0.26f * 900 + (0.7f * 900 - c.Rows * c.Cell) / 2;
        // A tile fills 0.86 of its cell, which leaves 0.07 on each side. For five Stufen, x0 is 96
        // + (1408 - 945) / 2 = 327.5 and the first tile starts near 349.6.
        EXPECT_NEAR(t[0].Left, x0 + 0.07f * c.Cell, 1.0f);
        EXPECT_NEAR(t[0].Top, y0 + 0.07f * c.Cell, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Painted pixels

class StartScreenPaintTest : public StartScreenTest {
protected:
    // Only a letter set is chosen, so the digit Stufe has to draw on Z3, the only digit set in the
    // library.
    void SetUp() override
    {
        MakeLibrary({{QStringLiteral("L1"), AllLetters}, {QStringLiteral("Z3"), AllDigits}});
        Stufen.LoadBuiltIn();
        Screen = std::make_unique<TStartScreen>(&Lib, &Stufen);
        Screen->ChooseIcons({QStringLiteral("L1")});
    }
    // Lays out before painting, so Tiles() and TitleRect() describe the latest rendered size.
    // Rectangles have to be read again after rendering at another size.
    QImage Render(int AW = 1920, int AH = 1080)
    {
        Screen->Layout(AW, AH);
        QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
        img.fill(qRgb(200, 200, 200));
        QPainter p(&img);
        Screen->Paint(p);
        return img;
    }
    // Counts the matching pixels of an area, clipped to the image because pixel() needs valid
    // coordinates. Right and bottom are exclusive, as in the hit test.
    static int Count(const QImage &AImg, const TRect &AArea, const std::function<bool(QRgb)> &APred)
    {
        int n = 0;
        for (int y = std::max(AArea.Top, 0); y < std::min(AArea.Bottom, AImg.height()); ++y)
            for (int x = std::max(AArea.Left, 0); x < std::min(AArea.Right, AImg.width()); ++x)
                n += APred(AImg.pixel(x, y));
        return n;
    }
    // Compares each colour channel separately and ignores alpha. Tolerance 0 accepts the exact
    // colour only, which leaves out blended glyph edges.
    static std::function<bool(QRgb)> Near(QRgb AColor, int ATolerance)
    {
        return [=](QRgb c) {
            return std::abs(qRed(c) - qRed(AColor)) <= ATolerance && std::abs(qGreen(c) - qGreen(AColor)) <= ATolerance &&
                   std::abs(qBlue(c) - qBlue(AColor)) <= ATolerance;
        };
    }
    // As a member of the derived class it is destroyed before the library and the table whose
    // addresses it was given.
    std::unique_ptr<TStartScreen> Screen;
};

TEST_F(StartScreenPaintTest, SavedStufeHasTheGoldBorderAndItsNote)
{
    // The index is zero-based, so 2 with level 4 appears as "3.4" in the note.
    Screen->SavedStufe = 2;
    Screen->SavedLevel = 4;
    QImage img = Render();
    const TRect t2 = Screen->Tiles()[2], t0 = Screen->Tiles()[0];
    const int mid = (t2.Top + t2.Bottom) / 2;
    // Border pen 0.045 * 326 = 14.7 wide, centred on the tile's edge.
    EXPECT_EQ(img.pixel(t2.Left + 1, mid), qRgb(255, 196, 30));
    EXPECT_EQ(img.pixel(t2.Right - 2, mid), qRgb(255, 196, 30));
    EXPECT_FALSE(Near(qRgb(255, 196, 30), 40)(img.pixel(t0.Left + 1, (t0.Top + t0.Bottom) / 2)));

    // "weiter bei 3.4" in the top-right corner of the saved tile only.
    const int w = t2.Width();
    // For the 326-pixel tile this is the strip from 108 pixels right of its left edge to its right
    // edge, 40 pixels high.
    const TRect noteBand{t2.Left + w / 3, t2.Top, t2.Right, t2.Top + w / 8};
    const auto brown = Near(qRgb(120, 70, 0), 6);
    EXPECT_GT(Count(img, noteBand, brown), 40);
    EXPECT_EQ(Count(img, {t0.Left + w / 3, t0.Top, t0.Right, t0.Top + w / 8}, brown), 0);
    // At level 0 there is no note, the border stays.
    Screen->SavedLevel = 0;
    img = Render();
    EXPECT_EQ(Count(img, noteBand, brown), 0);
    EXPECT_EQ(img.pixel(t2.Left + 1, mid), qRgb(255, 196, 30));
}

TEST_F(StartScreenPaintTest, LockVeilAndPadlock)
{
    Screen->SavedStufe = 0;
    // Both images differ only in Locked, so the open one supplies the colours underneath the veil.
    const QImage open = Render();
    Screen->Locked = {false, false, false, true};
    const QImage locked = Render();
    const TRect t = Screen->Tiles()[3];
    const float w = float(t.Width());
    // Veil ARGB(150, 30, 24, 18) over whatever the open tile shows there.
    auto veil = [](int AVeil, int AUnder) { return (AVeil * 150 + AUnder * 105 + 127) / 255; };
    // The three points lie near the tile's sides and clear of the padlock, which would otherwise
    // hide the veil.
    for (QPoint p : {QPoint(t.Left + int(0.1f * w), t.Top + int(0.5f * w)), QPoint(t.Left + 4, t.Top + 20),
                     QPoint(t.Right - int(0.1f * w), t.Bottom - int(0.05f * w))}) {
        const QRgb under = open.pixel(p), got = locked.pixel(p);
        EXPECT_NEAR(qRed(got), veil(30, qRed(under)), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(got), veil(24, qGreen(under)), 2);
        EXPECT_NEAR(qBlue(got), veil(18, qBlue(under)), 2);
    }
    // Padlock: cream body, dark keyhole at its centre line.
    const float S = 0.34f * w, cx = t.Left + 0.5f * w, cy = t.Top + 0.4f * w;
    // The body hangs from the bottom of the padlock's square: with w = 326, S is about 110.8, the
    // body about 80 x 61, and its top edge y1 lies near 810.
    const float bw = 0.72f * S, bh = 0.55f * S, y1 = cy + S / 2 - bh;
    EXPECT_EQ(locked.pixel(int(cx - 0.3f * bw), int(y1 + 0.5f * bh)), qRgb(235, 225, 205));
    EXPECT_EQ(locked.pixel(int(cx), int(y1 + 0.39f * bh)), qRgb(70, 50, 35));
    EXPECT_EQ(locked.pixel(int(cx), int(y1 + 0.6f * bh)), qRgb(70, 50, 35));
    // The shackle's leg, and nothing of the lock on the open tiles.
    EXPECT_EQ(locked.pixel(int(cx - 0.32f * bw), int(y1 - 0.05f * S)), qRgb(235, 225, 205));
    EXPECT_EQ(Count(locked, Screen->Tiles()[0], Near(qRgb(235, 225, 205), 3)), 0);
    EXPECT_TRUE(Screen->IsLocked(3));
    EXPECT_FALSE(Screen->IsLocked(2));
    // One past the last Stufe and -1, the miss value of TileAt, both count as not locked.
    EXPECT_FALSE(Screen->IsLocked(4));
    EXPECT_FALSE(Screen->IsLocked(-1));
}

TEST_F(StartScreenPaintTest, TitleColourShadowAndWidthRule)
{
    QImage img = Render();
    const TRect band = Screen->TitleRect();
    const auto red = Near(qRgb(110, 8, 8), 0);
    EXPECT_GT(Count(img, band, red), 2000);
    EXPECT_GT(Count(img, band, Near(qRgb(0, 0, 0), 0)), 200); // the shadow shows below and right
    // Starting values outside the image let the first red pixel set both ends.
    int minX = 1920, maxX = -1;
    for (int y = band.Top; y < band.Bottom; ++y)
        for (int x = 0; x < 1920; ++x)
            if (red(img.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_NEAR((minX + maxX) / 2.0, 960.0, 20.0);
    EXPECT_EQ(Count(img, {0, 0, 1920, band.Top}, red), 0);

    // A narrow, tall screen: the title shrinks to 94 % of the width.
    img = Render(300, 1000);
    const TRect narrow = Screen->TitleRect();
    minX = 300, maxX = -1;
    for (int y = narrow.Top; y < narrow.Bottom; ++y)
        for (int x = 0; x < 300; ++x)
            if (red(img.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    // Without a red pixel the width would come out as -1 - 300 + 1 = -300 and pass the upper
    // limit, so this has to be checked first.
    ASSERT_GE(maxX, 0);
    // 282 is 0.94 * 300. Centred, that would leave 9 pixels on each side, so the limit of 3 below
    // has some slack.
    EXPECT_LE(maxX - minX + 1, 282);
    EXPECT_GE(maxX - minX + 1, 200);
    EXPECT_GE(minX, 3);
}

TEST_F(StartScreenPaintTest, NameIconsAndMotionMark)
{
    const auto nameColour = Near(qRgb(60, 35, 20), 4);
    const TRect corner{0, 0, 384, 60};
    QImage img = Render();
    // The zero count shows that neither title nor background has this colour in the corner, so the
    // pixels counted later must come from the name.
    EXPECT_EQ(Count(img, corner, nameColour), 0);
    Screen->PlayerName = QStringLiteral("Anna Beispiel");
    img = Render();
    EXPECT_GT(Count(img, corner, nameColour), 30);

    // Icons show the fixture's ink; the moving Stufe 4 carries the motion
    // figure (gold disc) left of its label, the others none.
    const auto ink = Near(qRgb(20, 40, 120), 10);
    const auto gold = Near(qRgb(255, 196, 30), 3);
    for (int i = 0; i < 4; ++i) {
        const TRect t = Screen->Tiles()[i];
        const int w = t.Width();
        EXPECT_GT(Count(img, {t.Left, t.Top, t.Right, t.Top + w * 3 / 4}, ink), 200) << "Stufe " << i + 1;
        // For a 326-pixel tile the band stops 16 pixels above the bottom edge. The saved tile's
        // border reaches only about 7 pixels inwards and has the same gold, so it cannot be
        // mistaken for the motion figure.
        const TRect labelBand{t.Left + w / 6, t.Bottom - w / 4, t.Right - w / 6, t.Bottom - w / 20}; // inside the border
        if (i == 3) {
            EXPECT_GT(Count(img, labelBand, gold), 100);
        } else {
            EXPECT_EQ(Count(img, labelBand, gold), 0) << "Stufe " << i + 1;
        }
        EXPECT_GT(Count(img, labelBand, Near(qRgb(25, 20, 15), 6)), 30) << "label of Stufe " << i + 1;
    }
}

} // namespace
