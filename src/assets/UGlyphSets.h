// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing helpers shared by every screen, the character sets (a folder of images
// per set) rendered as tiles, and the library of all sets, backgrounds and
// button images found in the asset folder.
#include "UGame.h"
#include "USetLookup.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// 0x00BBGGRR, red in the low byte. System colours carry 0xFF in the high byte.
using TColor = std::uint32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x00000000;

constexpr TColor RGB(int AR, int AG, int AB)
{
    return TColor(AR & 0xFF) | (TColor(AG & 0xFF) << 8) | (TColor(AB & 0xFF) << 16);
}

// What GDI+ did with a colour matrix: a one-colour silhouette that keeps each
// pixel's alpha, and a scale of the alpha (the dimmed action button).
struct TImageAttributes {
    bool Silhouette = false;
    std::uint32_t SilhouetteColor = 0; // 0xAARRGGBB, its alpha is ignored
    float Opacity = 1.0f;
};

// The asset folder beside the program, one or two levels up; the first candidate
// when none exists. Composed, not resolved: "../" segments stay in the path.
QString AssetFolder(const QString &AProgramFolder);
QString AssetFolder(); // for the running program

// Decoded from an in-memory copy, so the file is closed once read. A null image
// when the file is missing, unreadable, too large or not decodable.
QImage LoadImageFile(const QString &AFileName);

// 0xAARRGGBB from a TColor; system colours resolve through the palette.
std::uint32_t ColorToARGB(TColor AColor, int AAlpha);

// The colours (0xAARRGGBB) that mark a clicked, wrongly clicked or missed
// character, for the board and for every drawing that stands for it.
struct TMarkColors {
    std::uint32_t Fill;
    std::uint32_t Frame;
};
TMarkColors MarkColors(TMark AMark);

QPainterPath RoundRectPath(const QRectF &ARect, float ARadius);

// Fitted and centred, aspect kept. Nothing for a null image or a rect under 1 px.
void DrawImageFit(QPainter &AGraphics, const QImage &AImage, const QRectF &ARect,
                  const TImageAttributes *AAttributes = nullptr);

// A transparent premultiplied-ARGB bitmap of at least 2 x 2 pixels.
QImage NewTileSurface(int AWidth, int AHeight);

// An opaque bitmap covered by the picture (centred, overhang cut off); plain
// dark when the picture is missing or broken.
QImage RenderCover(const QString &AFileName, int AWidth, int AHeight);

void DrawMotionIcon(QPainter &AGraphics, const QImage &AIcon, TColor AColor, float ACenterX,
                    float ACenterY, float AWidth, float APhase);
void DrawMotionFigure(QPainter &AGraphics, float ACenterX, float ACenterY, float ASize, float APhase);

enum TTintMode { tmGlyph, tmFrame };

class TGlyphSet {
public:
    explicit TGlyphSet(const QString &AFolder); // Create: reads nothing
    ~TGlyphSet() = default;
    TGlyphSet(const TGlyphSet &) = delete;
    TGlyphSet &operator=(const TGlyphSet &) = delete;

    // True when at least two characters of the set's kind were found.
    bool Scan();
    int IndexOfChar(QChar AChar) const;
    // Decoded on first request and kept; null when out of range or undecodable.
    QImage Image(int AIndex) const;
    // A new premultiplied bitmap of the character in the given mark state.
    QImage RenderTile(int AIndex, TMark AMark, int AWidth, int AHeight) const;
    // The character where it is named as a target, unmarked, legible on any
    // ground: on the set's tile when the character stands out from it (and
    // always for a picture with its own ground), otherwise on a light or a
    // dark card, whichever it stands out from more.
    QImage RenderTargetTile(int AIndex, int AWidth, int AHeight) const;
    // Flat preview: tile colour (square) and the character over the whole rect.
    static void DrawGlyphCell(QPainter &ACanvas, const TGlyphSet *ASet, int AIndex, const QRect &ARect);

    const QString &Id() const { return FId; }
    const QString &Name() const { return FName; }
    const QString &Folder() const { return FFolder; }
    TCharKind Kind() const { return FKind; }
    const QString &Chars() const { return FChars; }
    const QStringList &Files() const { return FFiles; }
    TColor TileColor() const { return FTileColor; }
    TTintMode Tint() const { return FTint; }
    float Aspect() const { return FAspect; }
    int Count() const { return int(FChars.size()); }
    // How many character images are decoded now (loading is lazy).
    int DecodedCount() const;

private:
    void ReadDescription(const QString &AFileName);
    QImage RenderTileOn(int AIndex, TMark AMark, int AWidth, int AHeight, TColor ATileColor) const;

    QString FId;
    QString FName;
    QString FFolder;
    TCharKind FKind = ckLetters;
    QString FChars;
    QStringList FFiles;
    mutable std::vector<QImage> FImages;
    // The last character shrunk for RenderTile, reused for its other marks.
    mutable QImage FScaled;
    mutable int FScaledIndex = -1;
    TColor FTileColor = clNone;
    TTintMode FTint = tmFrame;
    float FAspect = 1.0f;
};

class TGlyphLibrary : public TSetLookup {
public:
    TGlyphLibrary() = default;
    ~TGlyphLibrary() override = default;
    TGlyphLibrary(const TGlyphLibrary &) = delete;
    TGlyphLibrary &operator=(const TGlyphLibrary &) = delete;

    void LoadFolder(const QString &AFolder);
    int Count() const { return int(FSets.size()); }
    // Throws std::out_of_range outside 0 .. Count() - 1.
    TGlyphSet *GetSet(int AIndex) const;
    // Id compared ignoring ASCII case; nullptr when no set has it.
    TGlyphSet *FindById(const QString &AId) const;

    bool HasSet(const QString &AId) const override;
    QStringList LetterSetIds() const override;

    const QStringList &Backgrounds() const { return FBackgrounds; }
    const QString &StartBackground() const { return FStartBackground; }
    const QString &FixedBackground() const { return FFixedBackground; }
    const QImage &ButtonOk() const { return FButtonOk; }
    const QImage &ButtonClose() const { return FButtonClose; }
    const QImage &MotionIcon() const { return FMotionIcon; }
    const QString &Folder() const { return FFolder; }

private:
    std::vector<std::unique_ptr<TGlyphSet>> FSets;
    QStringList FBackgrounds;
    QString FStartBackground;
    QString FFixedBackground;
    QImage FButtonOk;
    QImage FButtonClose;
    QImage FMotionIcon;
    QString FFolder;
};
