// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include "UiFixtures.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace kfmain {

// Writes glyph sets and, if asked, two gradient pictures into a folder given by the caller.
// WriteFixtureAssets passes one result flag from step to step, so the first failure skips the
// writes still to come and makes the result false, though files already written stay there. The
// names below are shared with the tests through the header.
const char *const LetterSetId = "Buchstaben";
const char *const DigitSetId = "Ziffern";
const char *const TileHex = "F4E9D2";

namespace {
bool WriteBackground(const QString &AFile, QColor ATop, QColor ABottom)
{
    QImage img(320, 180, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 180);
    g.setColorAt(0, ATop);
    g.setColorAt(1, ABottom);
    p.fillRect(img.rect(), g);
    // Ends the painting before the image is saved, so the file holds the finished gradient.
    p.end();
    return img.save(AFile);
}
} // namespace

bool WriteFixtureAssets(const QString &AFolder, bool ABackgrounds, bool ASecondLetterSet, bool ADigitSet)
{
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    bool ok = kfui::WriteGlyphSet(AFolder, {QString::fromLatin1(LetterSetId), letters, {64, 64},
                                            QString::fromLatin1(TileHex)});
    if (ADigitSet)
        ok = ok && kfui::WriteGlyphSet(AFolder, {QString::fromLatin1(DigitSetId), QStringLiteral("0123456789"),
                                                 {48, 64}, {}, QColor(240, 240, 240)});
    if (ASecondLetterSet)
        ok = ok && kfui::WriteGlyphSet(AFolder, {QStringLiteral("Zweite"), letters, {64, 64}, QStringLiteral("D2E9F4"),
                                                 QColor(120, 20, 20)});
    if (ABackgrounds) {
        const QString back = AFolder + QStringLiteral("/Hintergründe/");
        // QImage::save creates no folders, so the path must exist before the first picture is
        // written.
        ok = ok && QDir().mkpath(back);
        ok = ok && WriteBackground(back + QStringLiteral("blau.png"), QColor(40, 70, 120), QColor(10, 20, 50));
        ok = ok && WriteBackground(back + QStringLiteral("gruen.png"), QColor(40, 110, 70), QColor(10, 40, 20));
    }
    return ok;
}

} // namespace kfmain
