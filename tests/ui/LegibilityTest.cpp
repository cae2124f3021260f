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

using namespace kfmain;
using kfcontrast::MeasureGlyph;

namespace {

QString Name(const QString &APath) { return APath.mid(APath.lastIndexOf(u'/') + 1); }

// The square in which a tile of AW x AH shows its character, as glyph sets
// draw it: inset by the frame width and a twentieth of the shorter side.
QRect GlyphCell(const QRect &ATile)
{
    const double m = std::min(ATile.width(), ATile.height());
    const int p = int(std::ceil(0.05 * m + std::max(0.075 * m, 3.0)));
    return ATile.adjusted(p, p, -p, -p);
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
