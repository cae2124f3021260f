// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the start screen and boards into PNGs for a look by eye:
//   ui_snapshots OUTDIR [ASSETFOLDER]
// Without an asset folder, generated glyph sets stand in.
#include "UBoard.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UStartScreen.h"
#include "RandomGen.h"
#include "UiFixtures.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both branches end in the same premultiplied format, so callers can paint on the result without
// caring whether it came from a picture or the gradient.
QImage Background(const TGlyphLibrary &ALib, const QString &AFile, int AW, int AH)
{
    if (!AFile.isEmpty())
        return RenderCover(AFile, AW, AH).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    (void)ALib;
    QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, AH);
    g.setColorAt(0, QColor(250, 236, 205));
    g.setColorAt(1, QColor(214, 184, 140));
    p.fillRect(img.rect(), g);
    return img;
}

bool Save(const QImage &AImg, const QString &AFile)
{
    const bool ok = AImg.save(AFile);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(AFile));
    return ok;
}

} // namespace

// Exit code 2 means OUTDIR is missing, 1 that no glyph set was loaded or a picture could not be
// saved, 0 that all were written.
int main(int argc, char **argv)
{
    kfui::EnsureGuiApp();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [ASSETFOLDER]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // Deletes its folder when main returns, so it is declared out here, where the generated sets
    // outlast the block that writes them.
    QTemporaryDir tmp;
    QString assets = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // An empty second argument counts as no asset folder too.
    if (assets.isEmpty()) {
        assets = tmp.path();
        kfui::WriteGlyphSet(assets, {QStringLiteral("Buchstaben"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")});
        kfui::WriteGlyphSet(assets, {QStringLiteral("Kacheln"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                                     {64, 64}, QStringLiteral("F4E9D2"), QColor(90, 20, 20)});
        kfui::WriteGlyphSet(assets, {QStringLiteral("Z3"), QStringLiteral("0123456789")});
    }
    TGlyphLibrary lib;
    lib.LoadFolder(assets);
    std::printf("%d glyph sets in %s\n", lib.Count(), qPrintable(assets));
    if (lib.Count() == 0)
        return 1;

    TStufenList stufen;
    stufen.LoadBuiltIn();
    bool ok = true;

    // Start screen: saved position 3.4, Stufe 4 locked, a player.
    {
        TStartScreen screen(&lib, &stufen);
        QStringList ids;
        for (int i = 0; i < lib.Count(); ++i)
            ids << lib.GetSet(i)->Id();
        screen.ChooseIcons(ids);
        // Counted from 0, unlike SavedLevel: 2 here is the 3 of position 3.4. The fourth entry of
        // Locked is likewise Stufe 4.
        screen.SavedStufe = 2;
        screen.SavedLevel = 4;
        screen.PlayerName = QStringLiteral("Anna Beispiel");
        screen.Locked = {false, false, false, true};
        for (QSize size : {QSize(1920, 1080), QSize(1280, 1024)}) {
            screen.Layout(size.width(), size.height());
            QImage img = Background(lib, lib.StartBackground(), size.width(), size.height());
            {
                QPainter p(&img);
                screen.Paint(p);
            }
            // With &= a failed save is remembered, yet the remaining pictures are still rendered.
            ok &= Save(img, out + QStringLiteral("/start_%1x%2.png").arg(size.width()).arg(size.height()));
        }
    }

    // Boards of every set kind: a marked grid (Stufe 2, 7 x 4) and the moving Stufe 4.
    kf::RandomSeed(5);
    for (int s = 0; s < lib.Count(); ++s) {
        const TGlyphSet *set = lib.GetSet(s);
        TGame game(&stufen);
        // Also counted from 0: 1 and 3 are Stufe 2 and Stufe 4, hence the + 1 in the file name.
        for (int stufe : {1, 3}) {
            game.SetPosition(stufe, 0);
            // Has to agree with the field laid out below, which runs from y 140 to 1080 and so is
            // 940 high.
            game.SetAspect(1920.0f / 940.0f);
            game.NewRound(set->Chars(), set->Kind(), false, 0);
            int clicks = 0;
            // Mixes right, wrong and missing marks on one board. Targets at even indices are
            // clicked and those at odd ones left. Of the other items, those at 1, 6, 11 and so on
            // are clicked, three at most: if 1, 6, 11 and 16 are all non-targets, 16 stays
            // unclicked. The counter moves only for such an item, since && skips it otherwise.
            for (int i = 0; i < game.Count(); ++i)
                if (game.GetItem(i).IsTarget ? (i % 2 == 0) : (i % 5 == 1 && clicks++ < 3))
                    game.Click(i);
            game.Finish(0); // unclicked targets become missed
            TBoardPainter painter;
            const TRect field{0, 140, 1920, 1080};
            painter.Layout(field, &game, set, true);
            QImage img = Background(lib, lib.FixedBackground(), 1920, 1080);
            {
                QPainter p(&img);
                painter.Paint(p, 0);
            }
            ok &= Save(img, out + QStringLiteral("/board_%1_stufe%2.png").arg(set->Id()).arg(stufe + 1));
        }
    }
    return ok ? 0 : 1;
}
