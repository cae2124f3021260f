// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every set of an asset folder as the board would show it: each
// character as a tile in all four marks, on one of the backgrounds. For looking
// at the shipped folder, not used by the program.
//
//   kf_tile_sheet <asset folder> <output.png> [tile size]
#include "UGlyphSets.h"
#include "UiFont.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kf_tile_sheet <asset folder> <output.png> [tile size]\n");
        return 2;
    }
    const int tile = args.size() > 3 ? std::max(8, args[3].toInt()) : 44;
    TGlyphLibrary lib;
    lib.LoadFolder(args[1]);
    if (lib.Count() == 0) {
        std::fprintf(stderr, "no character sets in %s\n", qPrintable(args[1]));
        return 1;
    }
    int cols = 0;
    for (int i = 0; i < lib.Count(); ++i)
        cols = std::max(cols, lib.GetSet(i)->Count());
    const int label = 24, pad = 10;
    const int blockH = label + 4 * tile + pad;
    const int W = pad * 2 + cols * tile, H = pad + lib.Count() * blockH;

    const QString back = lib.Backgrounds().isEmpty() ? QString() : lib.Backgrounds().first();
    QImage sheet = RenderCover(back, W, H);
    QPainter p(&sheet);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.setFont(kf::UiFont(QStringLiteral("Segoe UI"), 15, true));
    for (int i = 0; i < lib.Count(); ++i) {
        const TGlyphSet *s = lib.GetSet(i);
        const int y0 = pad + i * blockH;
        p.setPen(QColor(40, 30, 20));
        p.drawText(QRect(pad, y0, W - 2 * pad, label), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1  [%2]  %3").arg(s->Name(), s->Id(), s->Kind() == ckDigits ? "Ziffern" : "Buchstaben"));
        for (int m = 0; m < 4; ++m)
            for (int c = 0; c < s->Count(); ++c)
                p.drawImage(pad + c * tile, y0 + label + m * tile, s->RenderTile(c, TMark(m), tile, tile));
    }
    // The motion icon and the two buttons at the bottom right, as drawn.
    p.end();
    if (!sheet.save(args[2])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
