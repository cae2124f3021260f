// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The board painter: lays a round out on the field rectangle, paints every
// character as a cached tile at its animated place, and finds the character
// under a mouse position.
#include "UBlendRow.h"
#include "UGame.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class TGlyphSet;

// Screen rectangle with exclusive Right and Bottom (Right = Left + width).
// Qt's QRect::right()/bottom() are inclusive; convert only through ToQRect.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool Contains(int AX, int AY) const
    {
        return AX >= Left && AX < Right && AY >= Top && AY < Bottom;
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect FromQRect(const QRect &ARect)
    {
        return {ARect.x(), ARect.y(), ARect.x() + ARect.width(), ARect.y() + ARect.height()};
    }
    friend constexpr bool operator==(const TRect &, const TRect &) = default;
};

// A run of one tile row that the frame compositor either copies (opaque
// throughout) or blends without looking at each block's alpha first; a run
// of one translucent colour (Uniform) it may lay by its table.
struct TTileSpan {
    std::uint16_t First = 0, End = 0;
    bool Opaque = false;
    bool Uniform = false;
    std::uint16_t Table = 0; // of a uniform run, in the tile's Tables
};

// One cached tile: the premultiplied bitmap and, per row, the run of pixels
// that are not fully transparent, so painting skips the empty margins of
// glyphs on transparent tiles.
struct TTileBitmap {
    QImage Bitmap;
    std::vector<std::uint16_t> RowFirst; // first non-transparent column per row
    std::vector<std::uint16_t> RowEnd;   // one past the last, RowFirst == RowEnd when empty
    // The bounds of those runs (InkTop == InkBottom when the tile is empty):
    // outside them a tile at 1 : 1 leaves the frame as it is.
    int InkLeft = 0, InkTop = 0, InkRight = 0, InkBottom = 0;
    // Row y's spans are Spans[SpanStart[y] .. SpanStart[y + 1] - 1], left to
    // right; between them the row is transparent.
    std::vector<TTileSpan> Spans;
    std::vector<std::uint32_t> SpanStart;
    // One per translucent colour of the uniform runs (a mark's field).
    std::vector<kf::blend::TByteTable> Tables;
    // Bitmap's pixels, taken once: a row's address per tile and row costs a
    // call into Qt otherwise.
    const uchar *Bits = nullptr;
    qsizetype BytesPerLine = 0;
    bool IsNull() const { return Bitmap.isNull(); }
};

using TTileStates = std::array<TTileBitmap, 4>; // indexed by TMark

class TBoardPainter {
public:
    TBoardPainter() = default;
    virtual ~TBoardPainter();
    TBoardPainter(const TBoardPainter &) = delete;
    TBoardPainter &operator=(const TBoardPainter &) = delete;

    // After every new round with AReset true, and whenever the field changes.
    // Sets the game's wrap margins on a moving board. AGame and ASet are not
    // owned and must stay alive until the next Layout.
    void Layout(const TRect &AField, TGame *AGame, const TGlyphSet *ASet, bool AReset);
    // Draws every item over what the canvas holds. Allocation-free once the
    // tiles exist; a canvas over a premultiplied or RGB32 image without clip
    // or transform takes a direct blend, anything else goes through QPainter.
    void Paint(QPainter &ACanvas, std::int64_t ANow);
    // The same direct blend for a compositor that lays all its layers band by
    // band: the first band holds the rows 0 .. AFirstRows - 1, every later one
    // ABandRows rows. False when the frame cannot be blended this way (a
    // stretched tile during the fly-in); then Paint draws the board whole.
    bool PrepareBands(int AImageW, int AImageH, std::int64_t ANow, int AFirstRows, int ABandRows);
    bool BandHasTiles(int ABand) const;
    // How the prepared frame's tiles differ from those of the frame prepared
    // before it: not at all, only inside ChangedRects (the old and the new
    // places of every draw that differs), or in ways no rectangle tells (a new
    // cache, another image size, a frame that could not be prepared).
    enum TChange { chNone, chRects, chAll };
    TChange ChangeSinceLast() const { return FChange; }
    const std::vector<TRect> &ChangedRects() const { return FChangedRects; }
    // Before the frame is prepared: appends the places ChangedRects would
    // hold if it were prepared at ANow, in the same order. False (and
    // nothing appended) where no rectangles would tell.
    bool PredictChanges(int AImageW, int AImageH, std::int64_t ANow, std::vector<QRect> &AChanged);
    // Blends the tiles of band ABand into the image rows AY0 .. AY1 - 1, which
    // lie from ARows on (row AY0 first; a scratch band or the image itself),
    // only in the image columns AX0 .. AX1 - 1.
    void PaintBand(int ABand, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0, int AX1) const;
    // The same for the one row AY of band ABand, at ARow; APipe (may be null)
    // takes a step after every tile.
    void PaintBandRow(int ABand, int AY, uchar *ARow, int AX0, int AX1, kf::blend::TRowPipe *APipe) const;
    // Blends every prepared tile that reaches into AClip, cut to it, into the
    // image at ABits (row 0 first).
    void PaintRect(const TRect &AClip, uchar *ABits, qsizetype AStride) const;
    TRect ItemRect(int AIndex, std::int64_t ANow) const;
    // The item drawn last under the point wins; -1 for none. On a moving
    // board only the inner part of a tile counts.
    int ItemAt(int AX, int AY, std::int64_t ANow) const;
    // Fractions of the field's width and height (0 … 1 inside it): of a point,
    // and of an item's centre as displayed at ANow.
    void FieldFraction(double AX, double AY, double &AU, double &AV) const;
    void ItemFieldFraction(int AIndex, std::int64_t ANow, double &AU, double &AV) const;

    int TileWidth() const { return FTileW; }
    int TileHeight() const { return FTileH; }
    float CellWidth() const { return FCellW; }
    float CellHeight() const { return FCellH; }
    float GridLeft() const { return FGridLeft; }
    float GridTop() const { return FGridTop; }
    const TRect &Field() const { return FField; }
    // How many tile bitmaps have been rendered since the cache was last built.
    int CachedTileCount() const;

private:
    void FreeCache();
    const TTileBitmap *TileBitmap(int AGlyph, TMark AMark);
    // One tile to blend this frame, cut to the image.
public:
    struct TDrawOp {
        const TTileBitmap *Tile;
        TRect Rect;
        int X0, X1; // tile columns inside the image
        int Y0, Y1; // image rows
        bool Stretch;
    };

private:
    // Every item with a tile and a non-empty rectangle, in item order.
    template <class TVisit> void ForEachTile(std::int64_t ANow, TVisit &&AVisit);
    bool PaintDirect(QPainter &ACanvas, std::int64_t ANow);
    // This frame's draws cut to the image, into AOps; true when one is
    // stretched.
    bool CollectOps(int AImageW, int AImageH, std::int64_t ANow, std::vector<TDrawOp> &AOps);
    static bool SameOp(const TDrawOp &A, const TDrawOp &B)
    {
        return A.Tile == B.Tile && A.Rect == B.Rect && A.X0 == B.X0 && A.X1 == B.X1 && A.Y0 == B.Y0 && A.Y1 == B.Y1;
    }
    void BucketOps(int AImageH, int AFirstRows, int ABandRows);
    int BandOf(int AY) const { return AY < FFirstRows ? 0 : 1 + (AY - FFirstRows) / FBandRows; }
    // ARow is the frame's row AY0 (the first to blend); only the frame
    // columns AX0 .. AX1 - 1.
    static void BlendRows(const TDrawOp &AOp, int AY0, int AY1, uchar *ARow, qsizetype AStride, int AX0, int AX1);
    static TRect OpRect(const TDrawOp &AOp) { return {AOp.Rect.Left + AOp.X0, AOp.Y0, AOp.Rect.Left + AOp.X1, AOp.Y1}; }
    void NoteChanges(bool AOk, int AImageW, int AImageH);
    void PaintWithPainter(QPainter &ACanvas, std::int64_t ANow);

    TGame *FGame = nullptr;
    const TGlyphSet *FSet = nullptr;
    const TGlyphSet *FCacheSet = nullptr; // the set the cached tiles were rendered from
    TRect FField;
    float FCellW = 0, FCellH = 0;
    float FGridLeft = 0, FGridTop = 0;
    int FTileW = 8, FTileH = 8;
    std::vector<int> FMap;
    std::vector<TTileStates> FCache;
    // Per-frame scratch of the direct blend; grows once, then reused.
    std::vector<TDrawOp> FOps;
    std::vector<int> FBandStart, FBandFill, FBandOps;
    int FFirstRows = 1, FBandRows = 1;
    std::vector<TDrawOp> FLastOps, FNextOps;
    std::uint64_t FGeneration = 0, FLastGeneration = 0;
    int FLastW = 0, FLastH = 0;
    bool FLastOk = false;
    TChange FChange = chAll;
    std::vector<TRect> FChangedRects;
};
