// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start screen: title, player name and one large tile per Stufe with its
// character icon, label, motion mark, "weiter bei" note and padlock.
#include "UBoard.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;
class TGlyphLibrary;
class TGlyphSet;
class TStufenList;

class TStartScreen {
public:
    // Neither is owned; both must outlive the start screen.
    TStartScreen(const TGlyphLibrary *ALibrary, const TStufenList *AStufen);
    virtual ~TStartScreen();
    TStartScreen(const TStartScreen &) = delete;
    TStartScreen &operator=(const TStartScreen &) = delete;

    // ASetIds: the sets the player plays with, in his order; unknown ids are
    // skipped.
    void ChooseIcons(const QStringList &ASetIds);
    void Layout(int AWidth, int AHeight);
    // Draws over what the canvas holds; nothing before the first Layout.
    void Paint(QPainter &ACanvas);
    int TileAt(int AX, int AY) const;
    bool IsLocked(int AIndex) const;

    const std::vector<TRect> &Tiles() const { return FTiles; }
    const TRect &TitleRect() const { return FTitleRect; }
    int IconSize() const { return FIconSize; }
    const TGlyphSet *IconSet(int AStufe) const;
    int IconIndex(int AStufe) const;
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // Filled by the main window each time it shows the start screen.
    int SavedStufe = 0;
    int SavedLevel = 0;
    QString PlayerName;
    QList<bool> Locked;

    // The padlock drawn over locked tiles, centred at (ACX, ACY), ASize high.
    static void DrawLockIcon(QPainter &AGraphics, float ACX, float ACY, float ASize);

private:
    void FreeIcons();
    const QImage *IconBitmap(int AIndex);

    const TGlyphLibrary *FLibrary;
    const TStufenList *FStufen;
    std::vector<TRect> FTiles;
    std::vector<const TGlyphSet *> FIconSet;
    std::vector<int> FIconIdx;
    std::vector<QImage> FIcons;
    int FIconSize = 0;
    int FWidth = 0;
    int FHeight = 0;
    TRect FTitleRect;
    // Where Paint puts each moving Stufe's motion mark; sized by Layout.
    std::vector<QPointF> FMotionCenters;
    std::vector<char> FHasMotion;
};
