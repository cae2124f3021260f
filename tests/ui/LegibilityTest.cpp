// SPDX-License-Identifier: GPL-3.0-or-later
// What the patient must see, measured on frames the main window composes with
// the shipped asset folder: the target characters in the header, the tiles
// and marks on the board and the header buttons, on every shipped background.
#include "MainWindowTestBase.h"

#include "Contrast.h"
#include "Rounding.h"
#include "UiFixtures.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>

using namespace kfmain;
using kfcontrast::MeasureGlyph;

namespace {

QString Name(const QString &APath) { return APath.mid(APath.lastIndexOf(u'/') + 1); }

// How glyph sets draw a tile: the frame width of a mark, the inset of the
// character (frame width and a twentieth of the shorter side) and the corner
// radius, rounded outwards.
struct TTileGeometry {
    int Frame, Inset, Corner;
};
TTileGeometry Geometry(const QRect &ATile)
{
    const double m = std::min(ATile.width(), ATile.height());
    const double g = std::max(0.075 * m, 3.0);
    return {int(std::ceil(g)), int(std::ceil(0.05 * m + g)), int(std::ceil(0.16 * m))};
}

// The square in which a tile shows its character.
QRect GlyphCell(const QRect &ATile)
{
    const int p = Geometry(ATile).Inset;
    return ATile.adjusted(p, p, -p, -p);
}

double BandLuminance(const QImage &AFrame, const QRect &ARect, int AFrom, int ATo, int ACorner)
{
    std::vector<double> l;
    for (QRgb p : kfcontrast::EdgeBand(AFrame, ARect, AFrom, ATo, ACorner))
        l.push_back(kfcontrast::Luminance(p));
    return kfcontrast::MedianLuminance(std::move(l));
}

// A tile's plate (the ring between its edge and its character) against the
// ground 2 to 4 pixels outside it.
double PlateRatio(const QImage &AFrame, const QRect &ATile)
{
    const TTileGeometry g = Geometry(ATile);
    return kfcontrast::Ratio(BandLuminance(AFrame, ATile, 1, g.Inset - 2, g.Corner),
                             BandLuminance(AFrame, ATile, -4, -2, g.Corner));
}

class LegibilityTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        FAssetFolder = QStringLiteral(KF_SOURCE_DIR "/Assets/");
        // Thin, wide and accented targets; distractors to click wrongly.
        Levels(QStringLiteral("[Stufe 1]\nSpalten=5\nZeilen=3\nMaxFehler=9\nZielanteil=40\n"
                              "B0=I W \u00C4 | O L\nZ0=1 4 8 | 0 7\n"));
    }

    QStringList SetIds()
    {
        TGlyphLibrary lib;
        lib.LoadFolder(FAssetFolder);
        QStringList ids;
        for (int i = 0; i < lib.Count(); ++i)
            ids << lib.GetSet(i)->Id();
        return ids;
    }

    // Plays rounds with the set until each round background has been drawn
    // (the fixed one last), and calls AVisit in the search of each.
    void ForEachBackground(const QString &ASetId, QSize ASize, const std::function<void()> &AVisit)
    {
        const QString player = QStringLiteral("Spieler") + ASetId;
        SetValue(player, "Einflug", "0");
        SetValue(player, "Sets", ASetId);
        SetValue(player, "FesterHintergrund", "0");
        Open(player, ASize);
        StartSearch();
        QSet<QString> pending(FForm->Library()->Backgrounds().begin(), FForm->Library()->Backgrounds().end());
        ASSERT_FALSE(pending.isEmpty());
        for (int round = 0; round < 300 && !pending.isEmpty(); ++round) {
            if (pending.remove(FForm->BackFile())) {
                SCOPED_TRACE(Name(FForm->BackFile()).toStdString());
                ASSERT_EQ(FForm->CurrentSet()->Id(), ASetId);
                AVisit();
            }
            FForm->StartRound();
            Run(15);
        }
        EXPECT_TRUE(pending.isEmpty()) << "backgrounds never drawn";
        if (!FForm->Library()->FixedBackground().isEmpty()) {
            SetValue(player, "FesterHintergrund", "1");
            FForm->LoadPlayerSettings();
            FForm->StartRound();
            Run(15);
            ASSERT_EQ(FForm->BackFile(), FForm->Library()->FixedBackground());
            SCOPED_TRACE(Name(FForm->BackFile()).toStdString());
            AVisit();
        }
        FForm.reset();
    }

    // The worst contrast of the header's targets to their ground in this frame.
    double HeaderTargetsRatio()
    {
        EXPECT_EQ(Game().Phase(), phSearch);
        const QImage &f = FForm->ComposeFrame();
        const std::vector<int> &lefts = FForm->HeaderTileLefts();
        EXPECT_EQ(int(lefts.size()), Game().TargetChars());
        EXPECT_EQ(Game().TargetChars(), 3);
        double worst = 21;
        for (size_t j = 0; j < lefts.size(); ++j) {
            SCOPED_TRACE(QString(Game().GlyphChars()[qsizetype(j)]).toStdString());
            const QRect tile(lefts[j], (FForm->HeaderH() - FForm->HeaderTileH()) / 2, FForm->HeaderTileW(),
                             FForm->HeaderTileH());
            const kfcontrast::TGlyphMeasure m = MeasureGlyph(f, GlyphCell(tile));
            EXPECT_GE(m.Ratio, 4.5) << "glyph " << m.Glyph << ", ground " << m.Ground;
            EXPECT_GE(m.GlyphPixels, 5);
            EXPECT_GE(m.GroundPixels, 20);
            worst = std::min(worst, m.Ratio);
        }
        return worst;
    }
};

} // namespace

// Every target in the header stands 4.5 : 1 against what surrounds it, for
// every shipped set on every background, on a large and on the smallest
// header.
TEST_F(LegibilityTest, HeaderTargetsOfTheShippedSetsStandOut)
{
    for (const QString &id : SetIds()) {
        SCOPED_TRACE(id.toStdString());
        for (QSize size : {QSize(1920, 1080), QSize(1024, 500)}) {
            SCOPED_TRACE(size.height());
            double worst = 21;
            ForEachBackground(id, size, [&] { worst = std::min(worst, HeaderTargetsRatio()); });
            RecordProperty(QStringLiteral("header_%1_%2").arg(id).arg(size.height()).toStdString(),
                           QString::number(worst, 'f', 2).toStdString());
        }
    }
}

// Whatever colours a set folder gives its characters and its tile, the header
// names them legibly, on a dark and on a light background.
TEST_F(LegibilityTest, HeaderTargetsStandOutWhateverTheSetsColours)
{
    const struct {
        const char *Id;
        QColor Ink;
        const char *Kachel; // empty: no tile
    } cases[] = {
        {"Dunkel", QColor(20, 20, 20), ""},
        {"Hell", QColor(245, 245, 235), ""},
        {"Grau", QColor(128, 128, 128), ""}, // neither white nor black gives much more than 4.5
        {"Orange", QColor(230, 120, 30), ""},
        {"DunkelAufGrau", QColor(20, 20, 20), "404040"},
        {"HellAufWeiss", QColor(240, 240, 240), "FFFFFF"},
        {"DunkelAufHell", QColor(20, 30, 90), "F0E0C0"},
    };
    QTemporaryDir own;
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4");
    for (const auto &c : cases)
        ASSERT_TRUE(kfui::WriteGlyphSet(own.path(), {QString::fromLatin1(c.Id), letters, {64, 64},
                                                     QString::fromLatin1(c.Kachel), c.Ink}));
    ASSERT_TRUE(QDir().mkpath(own.filePath(QStringLiteral("Hintergr\u00FCnde"))));
    for (auto [file, colour] : {std::pair{"dunkel.png", QColor(20, 24, 30)}, std::pair{"hell.png", QColor(245, 240, 225)}}) {
        QImage back(320, 180, QImage::Format_RGB32);
        back.fill(colour);
        ASSERT_TRUE(back.save(own.filePath(QStringLiteral("Hintergr\u00FCnde/") + QString::fromLatin1(file))));
    }
    FAssetFolder = own.path() + u'/';
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Id);
        ForEachBackground(QString::fromLatin1(c.Id), {1280, 720}, [&] { HeaderTargetsRatio(); });
    }
}

// Each shipped set's tiles stand out from every background: a tile's plate
// 1.5 : 1 against the background beside it, the character 4.5 : 1 against its
// own ground; on the start screen the icons' plates against the tile faces.
TEST_F(LegibilityTest, BoardTilesOfTheShippedSetsStandOut)
{
    for (const QString &id : SetIds()) {
        SCOPED_TRACE(id.toStdString());
        double plateWorst = 21, glyphWorst = 21;
        ForEachBackground(id, {1920, 1080}, [&] {
            const QImage &f = FForm->ComposeFrame();
            const bool plated = FForm->CurrentSet()->TileColor() != clNone;
            for (int i = 0; i < Game().Count(); ++i) {
                SCOPED_TRACE(i);
                const QRect r = FForm->Board()->ItemRect(i, Now()).ToQRect();
                if (plated) {
                    const double ratio = PlateRatio(f, r);
                    EXPECT_GE(ratio, 1.5) << "the tile's plate";
                    plateWorst = std::min(plateWorst, ratio);
                }
                const kfcontrast::TGlyphMeasure m = MeasureGlyph(f, GlyphCell(r));
                EXPECT_GE(m.Ratio, 4.5) << "glyph " << m.Glyph << ", ground " << m.Ground;
                EXPECT_GE(m.GlyphPixels, 50);
                glyphWorst = std::min(glyphWorst, m.Ratio);
            }
        });

        const QString player = QStringLiteral("Spieler") + id;
        Open(player);
        ASSERT_EQ(FForm->Screen(), scMenu);
        ASSERT_EQ(FForm->BackFile(), FForm->Library()->StartBackground());
        const QImage &f = FForm->ComposeFrame();
        for (int s = 0; s < int(FForm->Start()->Tiles().size()); ++s) {
            const TGlyphSet *set = FForm->Start()->IconSet(s);
            ASSERT_NE(set, nullptr);
            if (set->TileColor() == clNone)
                continue;
            const TRect t = FForm->Start()->Tiles()[size_t(s)];
            const int w = t.Width(), icon = FForm->Start()->IconSize();
            const QRect r(t.Left + (w - icon) / 2, t.Top + kf::Round(0.07 * w), icon, icon);
            const double ratio = PlateRatio(f, r);
            EXPECT_GE(ratio, 1.5) << "the icon of Stufe " << s + 1 << " on the start screen";
            plateWorst = std::min(plateWorst, ratio);
        }
        FForm.reset();
        if (plateWorst < 21)
            RecordProperty(QStringLiteral("plate_%1").arg(id).toStdString(), QString::number(plateWorst, 'f', 2).toStdString());
        RecordProperty(QStringLiteral("glyph_%1").arg(id).toStdString(), QString::number(glyphWorst, 'f', 2).toStdString());
    }
}

// A set of pictures covers the field of a mark with its own ground, so what
// shows of a mark is the frame and the field between frame and picture. Both
// stand 3 : 1 against the picture's ground beside them, and the three marks
// differ in colour from each other.
TEST_F(LegibilityTest, MarksOnTheShippedPictureSetStandOut)
{
    QString id;
    {
        TGlyphLibrary lib;
        lib.LoadFolder(FAssetFolder);
        for (int i = 0; i < lib.Count(); ++i)
            if (lib.GetSet(i)->Files()[0].endsWith(QStringLiteral(".jpg")))
                id = lib.GetSet(i)->Id();
    }
    ASSERT_FALSE(id.isEmpty()) << "a set of JPEG pictures";
    double worst = 21, closest = 1000;
    ForEachBackground(id, {1920, 1080}, [&] {
        const std::vector<int> targets = Items(true), others = Items(false);
        ASSERT_GE(targets.size(), 3u);
        ASSERT_GE(others.size(), 1u);
        ClickItem(targets[0]);
        ClickItem(others[0]);
        Key(Qt::Key_Return);
        ASSERT_EQ(Game().Phase(), phResult);
        FForm->ParticlesForTesting().clear();
        const QImage &f = FForm->ComposeFrame();
        std::map<TMark, QRgb> fields;
        for (int i = 0; i < Game().Count(); ++i) {
            const TMark mark = Game().GetItem(i).Mark;
            if (mark == mkNone)
                continue;
            SCOPED_TRACE(int(mark));
            const QRect r = FForm->Board()->ItemRect(i, Now()).ToQRect();
            const TTileGeometry g = Geometry(r);
            // The picture, fitted into the character's square.
            const QRect cell = GlyphCell(r);
            const double a = FForm->CurrentSet()->Aspect();
            const double s = std::min(double(cell.height()), cell.width() / a);
            const QRect picture(kf::Round(cell.center().x() - a * s / 2), kf::Round(cell.center().y() - s / 2),
                                kf::Round(a * s), kf::Round(s));
            // The field: what shows of it around the picture, clear of the frame.
            const int ring = std::max(1, g.Inset - g.Frame - 2);
            const double frame = BandLuminance(f, r, 1, g.Frame - 2, g.Corner);
            const double field = BandLuminance(f, picture, -ring - 1, -2, 0);
            const double ground = BandLuminance(f, picture, 2, 2 + ring, 0);
            EXPECT_GE(kfcontrast::Ratio(frame, ground), 3.0) << "the frame";
            EXPECT_GE(kfcontrast::Ratio(field, ground), 3.0) << "the field";
            worst = std::min({worst, kfcontrast::Ratio(frame, ground), kfcontrast::Ratio(field, ground)});
            fields[mark] = kfcontrast::MedianColor(kfcontrast::EdgeBand(f, picture, -ring - 1, -2, 0));
        }
        ASSERT_EQ(fields.size(), 3u) << "hit, wrong click and overlooked target";
        for (auto [a, b] : {std::pair{mkHit, mkError}, std::pair{mkHit, mkMissed}, std::pair{mkError, mkMissed}}) {
            const double d = kfcontrast::DeltaE(fields[a], fields[b]);
            EXPECT_GE(d, 30) << int(a) << " and " << int(b);
            closest = std::min(closest, d);
        }
    });
    RecordProperty("marks_ratio", QString::number(worst, 'f', 2).toStdString());
    RecordProperty("marks_delta_e", QString::number(closest, 'f', 1).toStdString());
}

// Both header buttons are recognisable wherever they stand, drawn from the
// shipped pictures or, without them, by the program: every way out of a
// button crosses two pixels in a row that stand 3 : 1 against what lies just
// beyond it, and its symbol stands 3 : 1 against the button itself. On the
// start screen (its own background) and on the game screen (every background),
// at a large and a small header.
TEST_F(LegibilityTest, HeaderButtonsStandOutOnEveryBackground)
{
    const auto expectRecognisable = [&](const char *AScreen, double &AWorst) {
        SCOPED_TRACE(AScreen);
        const QImage &f = FForm->ComposeFrame();
        for (auto [name, rect] : {std::pair{"menu", FForm->RectMenu()}, std::pair{"close", FForm->RectClose()}}) {
            const QRect r = rect.ToQRect();
            const double outline = kfcontrast::OutlineRatio(f, r);
            const QRect middle = r.adjusted(r.width() / 5, r.height() / 5, -r.width() / 5, -r.height() / 5);
            const double symbol = MeasureGlyph(f, middle).Ratio;
            EXPECT_GE(outline, 3.0) << name << " against its surroundings";
            EXPECT_GE(symbol, 3.0) << name << "'s symbol";
            AWorst = std::min({AWorst, outline, symbol});
        }
    };
    for (bool shipped : {true, false}) {
        SCOPED_TRACE(shipped ? "shipped pictures" : "drawn");
        if (!shipped) {
            FAssetFolder.clear();
            FBackgrounds = true;
        }
        const QString id = shipped ? SetIds().front() : QString::fromLatin1(LetterSetId);
        for (QSize size : {QSize(1920, 1080), QSize(1024, 500)}) {
            SCOPED_TRACE(size.height());
            double start = 21, game = 21;
            Open(QStringLiteral("Start"), size);
            ASSERT_EQ(FForm->Screen(), scMenu);
            expectRecognisable("start screen", start);
            FForm.reset();
            ForEachBackground(id, size, [&] { expectRecognisable("game screen", game); });
            const QString key = QStringLiteral("buttons_%1_%2_").arg(shipped ? "shipped" : "drawn").arg(size.height());
            RecordProperty((key + "start").toStdString(), QString::number(start, 'f', 2).toStdString());
            RecordProperty((key + "game").toStdString(), QString::number(game, 'f', 2).toStdString());
        }
    }
}
