// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's frame: layout figures, pixel probes of composed frames and
// the frame loop's repaints.
#include "MainWindowTestBase.h"

#include "Contrast.h"

#include "Rounding.h"
#include "UiFont.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <functional>

using namespace kfmain;

namespace {

// Drives the real main window on stepped time and compares its geometry, pixels and paint counts
// with fixed figures. The helpers read a pixel, compute the colour a translucent layer should
// give, and list the columns where a colour shows, from which the tests derive the edges of texts
// and tiles. Most tests set the player's values and levels first, then open the window, bring the
// game to a phase and compose a frame. A probe thus depends on the steps before it, as time moves
// on when a test steps it.
struct TRgb {
    int R, G, B;
};

TRgb Pixel(const QImage &AImage, int AX, int AY)
{
    const QRgb p = AImage.pixel(AX, AY);
    return {qRed(p), qGreen(p), qBlue(p)};
}

bool Near(TRgb A, TRgb B, int ATolerance)
{
    // The tolerance is inclusive and holds for each channel by itself; 0 asks for the exact
    // colour.
    return std::abs(A.R - B.R) <= ATolerance && std::abs(A.G - B.G) <= ATolerance && std::abs(A.B - B.B) <= ATolerance;
}

// Source-over of ARGB(AAlpha, AColor) over an opaque ABack.
TRgb Over(TRgb AColor, int AAlpha, TRgb ABack)
{
    // Example: {28, 32, 40} at alpha 165 over {30, 36, 48} gives red 18.12 + 10.59 = 28.71,
    // rounded to 29, and in all {29, 33, 43}. Probes of translucent areas allow 1 for a painter
    // that rounds differently.
    auto mix = [AAlpha](int AC, int AB) { return int(std::lround(AC * AAlpha / 255.0 + AB * (255 - AAlpha) / 255.0)); };
    return {mix(AColor.R, ABack.R), mix(AColor.G, ABack.G), mix(AColor.B, ABack.B)};
}

// Lets a failed expectation print the colour it found.
std::ostream &operator<<(std::ostream &AOut, TRgb AColor)
{
    return AOut << "RGB(" << AColor.R << ", " << AColor.G << ", " << AColor.B << ")";
}

const TRgb KPlain{30, 36, 48}; // the background without a picture

// Columns of ARect where some pixel lies within ATolerance of AColor.
std::vector<int> ColumnsOf(const QImage &AImage, QRect ARect, TRgb AColor, int ATolerance)
{
    // Filled from left to right with each column at most once, so front() and back() are the outer
    // edges of the ink. It stays empty when nothing matches, so callers check that before they use
    // the edges.
    std::vector<int> cols;
    for (int x = ARect.left(); x <= ARect.right(); ++x)
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            if (Near(Pixel(AImage, x, y), AColor, ATolerance)) {
                cols.push_back(x);
                break;
            }
    return cols;
}

// Builds a level file with a single Stufe whose first level is ALevel0. The characters left of the
// bar are the targets, those right of it the wrong ones: "M T | B E N" has two targets.
QString OneStufe(const QString &ALevel0)
{
    return QStringLiteral("[Stufe 1]\nSpalten=5\nZeilen=3\nMaxFehler=2\nZielanteil=40\nB0=%1\n").arg(ALevel0);
}

} // namespace

TEST_F(MainWindowTest, LayoutFigures)
{
    struct TCase {
        QSize Size;
        QSize Buffer;
        int Header, Margin;
        TRect Close, Menu, Action, Field;
    };
    // The figures hang together: at 1920 x 1080 the field starts a margin below the header, 67 +
    // 32 = 99, and ends 4 above the action button, 974 - 4 = 970. The last window is smaller than
    // the smallest buffer, and its figures follow the buffer: the close button ends at 100 - 6 =
    // 94, beyond the window's 90.
    const TCase cases[] = {
        {{1920, 1080}, {1920, 1080}, 67, 32, {1855, 4, 1914, 63}, {1786, 4, 1845, 63}, {1814, 974, 1904, 1064},
         {32, 99, 1888, 970}},
        // round(31) is below the minimum header of 34
        {{1024, 500}, {1024, 500}, 34, 15, {992, 4, 1018, 30}, {956, 4, 982, 30}, {971, 447, 1017, 493},
         {15, 49, 1009, 443}},
        {{90, 80}, {100, 100}, 34, 8, {68, 4, 94, 30}, {32, 4, 58, 30}, {50, 50, 96, 96}, {8, 42, 92, 46}},
    };
    Open("Anna");
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Size.width());
        FForm->setGeometry(0, 0, t.Size.width(), t.Size.height());
        FForm->ComposeFrame();
        EXPECT_EQ(FForm->Buffer().size(), t.Buffer);
        EXPECT_EQ(FForm->HeaderH(), t.Header);
        EXPECT_EQ(FForm->Margin(), t.Margin);
        EXPECT_EQ(FForm->RectClose(), t.Close);
        EXPECT_EQ(FForm->RectMenu(), t.Menu);
        EXPECT_EQ(FForm->RectAction(), t.Action);
        EXPECT_EQ(FForm->Field(), t.Field);
    }
}

TEST_F(MainWindowTest, ClockText)
{
    // Part seconds are cut off, not rounded: 999 ms is still 00:00, and 61500 ms is 61 whole
    // seconds, 01:01. There is no hours field, so the minutes grow to three digits at 100:00.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "00:00"}, {999, "00:00"}, {61500, "01:01"}, {3599999, "59:59"}, {6000000, "100:00"}};
    for (auto [ms, text] : cases)
        EXPECT_EQ(TFormMain::ClockText(ms), text) << ms;
}

TEST_F(MainWindowTest, HeaderProbes)
{
    SetValue("Anna", "Einflug", "0");
    Levels(OneStufe("X | O L"));
    Open("Anna");
    StartSearch();
    Run(61500);
    const QImage &f = FForm->ComposeFrame();
    const int H = FForm->HeaderH();

    // The band over the plain background.
    EXPECT_TRUE(Near(Pixel(f, 700, 2), Over({28, 32, 40}, 165, KPlain), 1)) << Pixel(f, 700, 2);
    EXPECT_TRUE(Near(Pixel(f, 700, H + 3), KPlain, 0)) << "below the header line";

    // The clock, in its colour, from the margin on.
    const std::vector<int> clock = ColumnsOf(f, QRect(0, 0, 400, H), {255, 160, 70}, 4);
    ASSERT_FALSE(clock.empty());
    // The clock may start up to 6 pixels late, since a glyph's ink need not begin at its left
    // edge.
    EXPECT_GE(clock.front(), FForm->Margin());
    EXPECT_LE(clock.front(), FForm->Margin() + 6);

    // The level label ends a margin before the menu button.
    const int labelEnd = FForm->RectMenu().Left - FForm->Margin();
    // Starting at x = 1200 keeps the clock and the middle of the header out of the search. At this
    // size the label ends at 1786 - 32 = 1754, so its last inked column must be 1748 to 1753.
    const std::vector<int> label = ColumnsOf(f, QRect(1200, 0, FForm->RectMenu().Left - 1200, H), {255, 130, 80}, 4);
    ASSERT_FALSE(label.empty());
    EXPECT_LT(label.back(), labelEnd);
    EXPECT_GE(label.back(), labelEnd - 6);
    // The left edge is measured with the font the header is expected to use, here Round(0.56 * 67)
    // = 38 in size. A change to the label's font or size must be made here as well.
    EXPECT_EQ(FForm->LevelLabelLeft(), labelEnd - QFontMetrics(kf::UiFont("Segoe UI", kf::Round(0.56 * H), true))
                                                      .horizontalAdvance("Stufe 1.0"));
}

// The longest result line stays clear of the clock, the level label and, on
// a moving board, the motion icon left of it, however small the screen; and
// it reads apart from "Weiter mit Stufe …": one and a half times the text's
// height between them, and another colour.
TEST_F(MainWindowTest, ResultLineKeepsClearOfClockAndLevelLabel)
{
    const struct {
        const char *Player;
        QSize Size;
        bool Moving;
    } cases[] = {{"Gross", {1920, 1080}, false}, {"Mittel", {1280, 720}, false}, {"Flach", {1024, 500}, false},
                 {"Bewegt", {1280, 720}, true}, {"Hoch", {1280, 1024}, false}, {"Breit", {1366, 768}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Player);
        SetValue(c.Player, "Einflug", "0");
        Levels(c.Moving ? QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=30\nMaxFehler=2\nB0=X | O L\n")
                        : OneStufe("X | O L"));
        Open(c.Player, c.Size);
        Key(Qt::Key_Return);
        // A moving board first shows its notice, which has to be dismissed before the search can
        // begin. The 900 ms lie beyond the 800 ms at which the notice's last line appears.
        if (c.Moving) {
            ASSERT_TRUE(FForm->NoticeShown());
            Run(900);
            FForm->DismissNotice();
            Run(30);
        } else {
            // The limit of 400 ticks, 6 s of stepped time, lets a fly-in that never ends fail the
            // assertion below instead of hanging the test.
            for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
                Run(15);
        }
        ASSERT_EQ(Game().Phase(), phSearch);
        // All the right items and one wrong one: this mix brings up the long result text, which a
        // faultless round would not.
        for (int i : Items(true))
            ClickItem(i);
        ClickItem(Items(false).front());
        Key(Qt::Key_Return);
        ASSERT_EQ(Game().Phase(), phResult);
        ASSERT_EQ(FForm->ResultText(), "Die rot markierten Zeichen gehören nicht dazu");

        const QImage &f = FForm->ComposeFrame();
        const int H = FForm->HeaderH();
        const QRect header(0, 0, f.width(), H);
        // The header's texts differ by colour: the result line is 20 away from the clock in green
        // and blue, and 30 away from the level label in blue. A tolerance of 4 therefore cannot
        // take one for another.
        const std::vector<int> line = ColumnsOf(f, header, {255, 140, 50}, 4);
        const std::vector<int> clock = ColumnsOf(f, QRect(0, 0, f.width() / 3, H), {255, 160, 70}, 4);
        ASSERT_FALSE(line.empty());
        ASSERT_FALSE(clock.empty());
        EXPECT_GT(line.front(), clock.back() + FForm->Margin() / 2);
        // The left edge of whatever comes first to the right of the result line. On a moving board
        // the icon takes 1.3 header heights plus 0.4 margins; with a header of 67 and a margin of
        // 32 that would be Round(99.9) = 100 pixels.
        const int obstacle = FForm->LevelLabelLeft() - (c.Moving ? kf::Round(1.3 * H + 0.4 * FForm->Margin()) : 0);
        EXPECT_LT(line.back(), obstacle - FForm->Margin() / 4) << "label at " << FForm->LevelLabelLeft();

        // What stands out from the band: the texts and the icon.
        std::vector<QRgb> bandRow;
        // A row near the top edge stands for the band's colour; the median keeps a few odd pixels
        // from shifting it.
        for (int x = 0; x < f.width(); ++x)
            bandRow.push_back(f.pixel(x, 1));
        const QRgb band = kfcontrast::MedianColor(bandRow);
        const auto ink = [&](QRect AArea) {
            std::vector<QRgb> pixels;
            // A contrast ratio of at least 3 counts as ink whatever its colour, which leaves out
            // the faint edges of smoothed glyphs.
            for (int x = AArea.left(); x <= AArea.right(); ++x)
                for (int y = AArea.top(); y <= AArea.bottom(); ++y)
                    if (kfcontrast::Ratio(f.pixel(x, y), band) >= 3)
                        pixels.push_back(f.pixel(x, y));
            return pixels;
        };
        // The frame's width stands for "none found yet", and the loop ends at the first column
        // with ink. It starts a margin early so that ink reaching left of the computed edge is
        // noticed.
        int labelInk = f.width();
        for (int x = obstacle - FForm->Margin(); x < FForm->RectMenu().Left && labelInk == f.width(); ++x)
            if (!ink(QRect(x, 0, 1, H)).empty())
                labelInk = x;
        const int em = kf::Round(0.56 * H);
        EXPECT_GE(labelInk - line.back(), 1.5 * em) << "between the result line and " << (c.Moving ? "the icon" : "the label");
        const QRgb lineColor = kfcontrast::MedianColor(ink(QRect(line.front(), 0, line.back() - line.front() + 1, H)));
        const QRgb labelColor = kfcontrast::MedianColor(
            ink(QRect(FForm->LevelLabelLeft(), 0, FForm->RectMenu().Left - FForm->LevelLabelLeft(), H)));
        EXPECT_GE(kfcontrast::DeltaE(lineColor, labelColor), 40)
            << std::hex << "line " << lineColor << ", label " << labelColor;
        // Destroys this window, so the next case starts with one of its own size and player.
        FForm.reset();
    }
}

TEST_F(MainWindowTest, TargetTilesInTheHeader)
{
    const std::pair<const char *, int> cases[] = {{"X | O L", 1}, {"M T | B E N", 2}, {"A B C | O L", 3}};
    for (auto [level, tiles] : cases) {
        SCOPED_TRACE(level);
        SetValue("Anna", "Einflug", "0");
        Levels(OneStufe(QString::fromLatin1(level)));
        Open("Anna");
        StartSearch();
        ASSERT_EQ(Game().TargetChars(), tiles);
        const QImage &f = FForm->ComposeFrame();
        EXPECT_EQ(FForm->HeaderTileH(), 54);
        EXPECT_EQ(FForm->HeaderTileW(), 54);
        const QRgb tile = ColorToARGB(FForm->CurrentSet()->TileColor(), 255);
        // A row through the tiles' top margin, where no glyph ink lies.
        const int y = (FForm->HeaderH() - FForm->HeaderTileH()) / 2 + 2;
        const std::vector<int> cols = ColumnsOf(f, QRect(0, y, f.width(), 1), {qRed(tile), qGreen(tile), qBlue(tile)}, 2);
        std::vector<int> runs; // lengths of the tile-coloured stretches
        // A gap in the column numbers starts a new stretch: columns 5, 6, 7, 10, 11 would give the
        // lengths 3 and 2. Each tile must give one stretch, so glyph ink in this row would split a
        // tile and spoil the count.
        for (size_t i = 0; i < cols.size(); ++i)
            if (i == 0 || cols[i] != cols[i - 1] + 1)
                runs.push_back(1);
            else
                ++runs.back();
        ASSERT_EQ(int(runs.size()), tiles);
        for (int r : runs) {
            // For a tile 54 wide the stretch must be 43 to 54 pixels long.
            EXPECT_GE(r, FForm->HeaderTileW() * 4 / 5); // rounded corners
            EXPECT_LE(r, FForm->HeaderTileW());
        }
        ASSERT_FALSE(cols.empty());
        EXPECT_GT(cols.front(), f.width() / 2 - 200) << "after the centred prefix";
        FForm.reset();
    }
}

TEST_F(MainWindowTest, ActionButtonDimmedFullAndGold)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    const TRect a = FForm->RectAction();
    const double s = a.Width();
    // Inside the circle, clear of the tick and of the chevrons.
    const int px = (a.Left + a.Right) / 2, py = kf::Round((a.Top + a.Bottom) / 2.0 - 0.3 * s);
    const TRgb green{30, 140, 40};

    // Alpha 77 is about 30 percent: the dimmed green over the plain background comes to {30, 67,
    // 46}.
    EXPECT_TRUE(Near(Pixel(FForm->ComposeFrame(), px, py), Over(green, 77, KPlain), 1)) << "before the first click";
    ClickItem(Items(false).front());
    EXPECT_TRUE(Near(Pixel(FForm->ComposeFrame(), px, py), green, 1)) << Pixel(FForm->Buffer(), px, py);
    Key(Qt::Key_Return);
    EXPECT_TRUE(Near(Pixel(FForm->ComposeFrame(), px, py), KPlain, 0)) << "hidden in the first second";
    Run(1000);
    EXPECT_TRUE(Near(Pixel(FForm->ComposeFrame(), px, py), TRgb{222, 170, 40}, 1)) << Pixel(FForm->Buffer(), px, py);
}

TEST_F(MainWindowTest, ParticlesFadeByTheirRemainingLife)
{
    // With a MaxLife of 2 the figures fit Life / 1.25, capped at 1: a life of 1.0 gives 0.8 * 255
    // = 204, and 0.625 gives 127.5, rounded to 128. A star stays opaque at first and fades towards
    // its end.
    const std::pair<float, int> cases[] = {{2.0f, 255}, {1.25f, 255}, {1.0f, 204}, {0.625f, 128}, {0.0f, 0}};
    for (auto [life, alpha] : cases) {
        TParticle p;
        p.MaxLife = 2.0f;
        p.Life = life;
        EXPECT_EQ(TFormMain::ParticleAlpha(p), alpha) << life;
    }

    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    TParticle p;
    p.X = 300;
    p.Y = 1020; // below the board, left of the action button
    p.Size = 30;
    p.MaxLife = 2.0f;
    p.Life = 0.625f;
    p.Color = RGB(255, 255, 255);
    FForm->ParticlesForTesting() = {p};
    EXPECT_TRUE(Near(Pixel(FForm->ComposeFrame(), 300, 1020), Over({255, 255, 255}, 128, KPlain), 1))
        << Pixel(FForm->Buffer(), 300, 1020);
    // 34 pixels above the centre is more than the star's size of 30, so the background must be
    // untouched.
    EXPECT_TRUE(Near(Pixel(FForm->Buffer(), 300, 1020 - 34), KPlain, 0)) << "outside the star";
}

TEST_F(MainWindowTest, ConfettiMotion)
{
    Open("Anna");
    FForm->SpawnParticles(200, 960, 486);
    // Speeds and sizes scale with the window's height against 800, here by 1.35.
    const float k = 1080.0f / 800.0f;
    for (const TParticle &p : FForm->Particles()) {
        // Each star starts with a random speed plus an upward kick of 380 * k. Adding the kick
        // back to VY leaves the random part, which must lie between 337.5 and 1215; the 0.01
        // allows for float rounding.
        const float speed = std::hypot(p.VX, p.VY + 380.0f * k);
        EXPECT_GE(speed, 250.0f * k - 0.01f);
        EXPECT_LT(speed, 900.0f * k + 0.01f);
        EXPECT_GE(p.Size, 8.0f * k - 0.01f);
        EXPECT_LT(p.Size, 22.0f * k + 0.01f);
        EXPECT_GE(p.MaxLife, 1.4f);
        EXPECT_LT(p.MaxLife, 2.6f);
        EXPECT_EQ(p.Life, p.MaxLife);
    }
    // This is the window's own list, not a copy, so the update below shrinks it in place.
    std::vector<TParticle> &ps = FForm->ParticlesForTesting();
    ps.resize(3);
    ps[0] = {0, 0, 100, -200, 10, 0, 1, 0.5f, 2, RGB(1, 2, 3)};
    ps[1] = {0, 0, 0, 0, 10, 0, 0, 0.01f, 2, RGB(4, 5, 6)}; // dies in this step
    ps[2] = {0, 0, 0, 0, 10, 0, 0, 0.02f, 2, RGB(7, 8, 9)}; // dies too, after moving into its place
    FForm->UpdateParticles(0.05f);
    ASSERT_EQ(ps.size(), 1u);
    // The position moves by the old speed, 100 * 0.05 = 5 and -200 * 0.05 = -10, before the speeds
    // change. Gravity then adds 0.05 * 900 * 1.35 = 60.75 to VY, and VX loses one percent.
    // Swapping the two steps would change X and Y.
    EXPECT_FLOAT_EQ(ps[0].X, 5.0f);
    EXPECT_FLOAT_EQ(ps[0].Y, -10.0f);
    EXPECT_FLOAT_EQ(ps[0].VY, -200.0f + 0.05f * 900.0f * k);
    EXPECT_FLOAT_EQ(ps[0].VX, 99.0f);
    EXPECT_FLOAT_EQ(ps[0].Rot, 0.05f);

    // A stalled loop moves them by at most 50 ms.
    ps[0] = {0, 0, 100, 0, 10, 0, 0, 2, 2, RGB(1, 2, 3)};
    // One normal tick first, so that the loop's last tick is recent and the 5 s gap is all that
    // the next one sees. The life left is 2 - 0.015 - 0.05 = 1.935.
    Run(15);
    kf::StepManualTime(5000);
    FForm->TimerAnimTimer();
    EXPECT_FLOAT_EQ(ps[0].Life, 2.0f - 0.015f - 0.05f);
}

TEST_F(MainWindowTest, BannerPopsInWithinA300msGrowth)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_EQ(FForm->Banner(), "Fehlerfrei!");
    // Confetti in a similar yellow could widen the measured span, so it goes before the first
    // frame.
    FForm->ParticlesForTesting().clear();
    auto width = [&] {
        const std::vector<int> cols =
            ColumnsOf(FForm->ComposeFrame(), QRect(0, 330, 1920, 250), {255, 215, 60}, 6);
        return cols.empty() ? 0 : cols.back() - cols.front();
    };
    const double w0 = width();
    Run(150);
    const double w150 = width();
    Run(150);
    const double w300 = width();
    Run(600);
    // Checked before the divisions, so a missing banner, whose width counts as 0, ends the test
    // here.
    ASSERT_GT(w300, 300);
    EXPECT_NEAR(w0 / w300, 0.6, 0.05);
    // The growth slows down: half the time brings 0.9 of the full width, where an even growth from
    // 0.6 would have reached 0.8.
    EXPECT_NEAR(w150 / w300, 0.9, 0.05);
    EXPECT_EQ(width(), w300) << "stands still after 300 ms";
}

TEST_F(MainWindowTest, NoticeBoxAndItsLateLine)
{
    Levels(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=20\nB0=X | O L\n"));
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    // The box is centred in the area below the header: bh is 665.28 and by is 347.72 / 2 + 67 =
    // 240.86, so its top edge is probed at row 241. bx is (1920 - 1188) / 2 = 366.
    const double bw = 1188, bh = 0.56 * bw, bx = 366, by = (1080 - 67 - bh) / 2 + 67;
    const QImage &f = FForm->ComposeFrame();
    EXPECT_TRUE(Near(Pixel(f, 960, kf::Round(by)), {255, 196, 30}, 1)) << Pixel(f, 960, kf::Round(by));
    EXPECT_TRUE(Near(Pixel(f, kf::Round(bx + 40), kf::Round(by + 40)), Over({28, 32, 40}, 225, KPlain), 1));
    EXPECT_TRUE(Near(Pixel(f, kf::Round(bx - 5), kf::Round(by + 40)), KPlain, 0)) << "outside the box";
    EXPECT_GE(FForm->LevelLabelLeft(), 0) << "the level label stays in the header";

    const QRect late(kf::Round(bx), kf::Round(by + 0.84 * bh), kf::Round(bw), kf::Round(0.08 * bh));
    EXPECT_TRUE(ColumnsOf(FForm->ComposeFrame(), late, {255, 160, 70}, 6).empty());
    // 795 ms is the last tick before the line is due at 800 ms; the next 15 ms carry it over.
    Run(795);
    EXPECT_TRUE(ColumnsOf(FForm->ComposeFrame(), late, {255, 160, 70}, 6).empty());
    Run(15);
    EXPECT_FALSE(ColumnsOf(FForm->ComposeFrame(), late, {255, 160, 70}, 6).empty());
}

// Paint events over AMs of stepped time, one tick of the frame loop per 15 ms:
// all of them, those that composed the whole frame, and the union of the
// parts the others composed.
struct TPaints {
    int All = 0, Full = 0;
    QRect Parts;
};

TPaints CountPaints(TFormMain &AForm, const std::function<void(int)> &ARun, int AMs)
{
    // Delivers paints still pending from earlier steps, which would otherwise count towards this
    // span.
    QCoreApplication::processEvents();
    TPaints p;
    // A span that is no multiple of 15 is rounded up to whole ticks: 2000 ms runs 134 ticks, 2010
    // ms. The expected counts below rely on this.
    for (int t = 0; t < AMs; t += 15) {
        const int all = AForm.PaintCount(), full = AForm.FullPaintCount();
        ARun(15);
        QCoreApplication::processEvents();
        p.All += AForm.PaintCount() - all;
        p.Full += AForm.FullPaintCount() - full;
        // More paints than full ones means that a part was composed in this tick. LastPaintRect
        // tells of the latest paint alone, so it is read after every tick.
        if (AForm.PaintCount() - all > AForm.FullPaintCount() - full)
            p.Parts |= AForm.LastPaintRect();
    }
    return p;
}

TEST_F(MainWindowTest, RepaintsOnlyWhenSomethingChanges)
{
    Levels(QStringLiteral("[Stufe 1]\nSpalten=5\nZeilen=3\nB0=X | K I W\n[Stufe 2]\nBewegt=1\nAnzahl=20\nB0=X | O L\n"));
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    const auto paints = [&](int AMs) { return CountPaints(*FForm, [this](int AStep) { Run(AStep); }, AMs); };
    EXPECT_EQ(paints(2000).All, 0) << "idle start screen";

    StartSearch();
    // Lets the start of the search settle. Any 3000 ms after that cross exactly three full
    // seconds, wherever the count begins.
    Run(400);
    const TPaints waiting = paints(3000);
    EXPECT_EQ(waiting.All, 3) << "a board waiting for clicks: the clock, once a second";
    EXPECT_EQ(waiting.Full, 3);

    for (int i : Items(false))
        ClickItem(i); // wrong clicks: no banner, no confetti
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phResult);
    // 975 ms are 65 ticks, just short of the button's second; the next two ticks reach 1005 ms and
    // bring its one paint.
    EXPECT_EQ(paints(975).All, 0) << "the result before the continue button";
    EXPECT_EQ(paints(30).All, 1) << "the continue button appears";
    EXPECT_EQ(paints(2000).All, 0) << "the result standing";

    Key(Qt::Key_Return); // the next round, then a faultless one
    for (int i = 0; i < 400 && Game().Phase() != phSearch; ++i)
        Run(15);
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_FALSE(FForm->Banner().isEmpty());
    FForm->ParticlesForTesting().clear(); // the banner alone
    // 21 ticks but 20 paints: those from 15 to 300 ms each change the size, the one at 315 ms does
    // not. The spans that follow end at 1320, 2520 and 2730 ms after the result, so the banner
    // must go between the last two.
    EXPECT_EQ(paints(315).All, 20) << "the banner grows: every tick up to 300 ms, where it stands at full size";
    EXPECT_EQ(paints(1000).All, 1) << "the banner standing; the continue button appears";
    EXPECT_EQ(paints(1200).All, 0) << "the banner standing";
    EXPECT_EQ(paints(200).All, 1) << "the banner goes";
    EXPECT_TRUE(FForm->Banner().isEmpty());

    Key(Qt::Key_Escape);
    Key(Qt::Key_2); // the notice before the moving Stufe
    ASSERT_TRUE(FForm->NoticeShown());
    // Over 2 s one whole frame, when the fourth line appears at 800 ms;
    // otherwise only the swaying icon's place, where it has moved.
    QRect swayed; // where the icon may be at all
    // Uniting rectangles gives their common bounds, so the three positions cover all those between
    // them too.
    for (int sway : {-40, 0, 40})
        swayed |= FForm->NoticeIconRect().translated(0, sway);
    // The three spans are counted in this order and follow on from each other: they end at 795,
    // 825 and 2010 ms. Reordering them would put the fourth line into the wrong one.
    const TPaints before = paints(795), late = paints(30), after = paints(1175);
    EXPECT_EQ(before.Full, 0) << "the notice before its fourth line";
    EXPECT_EQ(late.Full, 1) << "the notice: its fourth line appears";
    EXPECT_EQ(after.Full, 0) << "the notice standing";
    for (const TPaints &p : {before, after}) {
        EXPECT_GT(p.All, 0) << "the icon sways";
        EXPECT_TRUE(swayed.contains(p.Parts)) << "only the icon's place is composed again";
    }

    Key(Qt::Key_Escape);
    SetValue("Anna", "Einflug", "1");
    // The window is already open, so the changed setting has to be loaded again before the fly-in
    // can be seen.
    FForm->LoadPlayerSettings();
    Key(Qt::Key_2);
    Run(800);
    Key(Qt::Key_Return);
    ASSERT_TRUE(Game().Moving());
    for (int phase = 0; phase < 2; ++phase) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(paints(15).All, 1) << "tick " << i << (phase ? " in the search" : " in the fly-in");
        // Carries the first pass from the fly-in into the search; in the second pass the phase has
        // already changed and the loop ends at once.
        for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
            Run(15);
    }
    EXPECT_EQ(Game().Phase(), phSearch);
}

TEST_F(MainWindowTest, BackgroundsFollowTheScreenAndThePlayer)
{
    // Set before the window opens, so that its library lists the two pictures.
    FBackgrounds = true;
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    const QStringList backs = FForm->Library()->Backgrounds();
    ASSERT_EQ(backs.size(), 2);
    StartSearch();
    QString previous = FForm->BackFile();
    for (int i = 0; i < 10; ++i) {
        FForm->StartRound();
        EXPECT_TRUE(backs.contains(FForm->BackFile()));
        // With two pictures, never repeating the last one means strict alternation. Ten rounds
        // make it unlikely that a purely random choice would pass.
        EXPECT_NE(FForm->BackFile(), previous) << "two pictures alternate";
        previous = FForm->BackFile();
    }
    // The frame is the picture, not the plain fallback.
    EXPECT_FALSE(Near(Pixel(FForm->ComposeFrame(), 5, 1075), KPlain, 3));
}

TEST_F(MainWindowTest, CachedStarsMatchTheDrawnOnes)
{
    Open("Anna");
    FForm->SpawnParticles(60, 400, 300);
    // Spreads the stars out from their common starting point, so that they are compared at many
    // places and angles.
    FForm->UpdateParticles(0.3f);
    QImage direct(800, 600, QImage::Format_ARGB32_Premultiplied), drawn(800, 600, QImage::Format_ARGB32_Premultiplied);
    // The same colour as KPlain, so any difference from KPlain below comes from the stars.
    direct.fill(QColor(30, 36, 48));
    drawn.fill(QColor(30, 36, 48));
    {
        QPainter p(&direct);
        FForm->PaintParticles(p);
    }
    {
        QPainter p(&drawn);
        // The clip covers the whole image and cuts nothing off; it is there to choose the other
        // way of drawing.
        p.setClipRect(drawn.rect()); // forces the painter's own polygons
        FForm->PaintParticles(p);
    }
    // The cached stars sit within a pixel of the drawn ones (rounded centre,
    // radius and rotation); the ink they lay down is the same.
    int covered = 0, far = 0;
    double inkDirect = 0, inkDrawn = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const TRgb a = Pixel(direct, x, y), b = Pixel(drawn, x, y);
            covered += !Near(b, KPlain, 0);
            // A shift of up to a pixel changes the edges, so a pixel counts as far off when a
            // channel differs by more than 160, and up to 2 percent of the covered ones may.
            far += !Near(a, b, 160);
            // Sums the signed distance from the background over all channels, so small shifts
            // cancel out while stars that are too large, too small or too faint change the total.
            inkDirect += a.R + a.G + a.B - (KPlain.R + KPlain.G + KPlain.B);
            inkDrawn += b.R + b.G + b.B - (KPlain.R + KPlain.G + KPlain.B);
        }
    EXPECT_GT(covered, 5000);
    EXPECT_LT(far, covered / 50);
    EXPECT_NEAR(inkDirect / inkDrawn, 1.0, 0.03);
}
