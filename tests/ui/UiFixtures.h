#pragma once
// Shared by the ui tests and the snapshot tool: glyph-set folders drawn on the
// fly, so the tests need nothing from the shipped asset folder.
#include <QColor>
#include <QSize>
#include <QString>

namespace kfui {

struct TSetSpec {
    QString Id;
    QString Chars;            // one PNG per character
    QSize ImageSize{64, 64};  // decides the set's aspect
    QString TileHex;          // "Kachel" in set.ini; empty: no set.ini, transparent tiles
    QColor Ink{20, 40, 120};
};

// Writes the set folder AFolder/Id with a PNG per character.
bool WriteGlyphSet(const QString &AFolder, const TSetSpec &ASpec);

// Makes a QGuiApplication (offscreen when no platform is set) if none exists.
void EnsureGuiApp();

} // namespace kfui
