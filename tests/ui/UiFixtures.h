// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the ui tests and the snapshot tool: glyph-set folders drawn on the
// fly, so the tests need nothing from the shipped asset folder.
#include <QColor>
#include <QSize>
#include <QString>

namespace kfui {

struct TSetSpec {
    TSetSpec(const QString &AId, const QString &AChars, QSize AImageSize = {64, 64}, const QString &ATileHex = {},
             QColor AInk = QColor(20, 40, 120))
        : Id(AId), Chars(AChars), ImageSize(AImageSize), TileHex(ATileHex), Ink(AInk)
    {
    }
    QString Id;
    QString Chars;     // one PNG per character
    QSize ImageSize;   // decides the set's aspect
    QString TileHex;   // "Kachel" in set.ini; empty: no set.ini, transparent tiles
    QColor Ink;
};

// Writes the set folder AFolder/Id with a PNG per character.
bool WriteGlyphSet(const QString &AFolder, const TSetSpec &ASpec);

// Makes a QGuiApplication (offscreen when no platform is set) if none exists.
void EnsureGuiApp();

} // namespace kfui
