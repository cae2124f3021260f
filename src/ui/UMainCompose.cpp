// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's frame composition: all layers of a frame laid row by row
// straight into the window's backing store (or into the window's own buffer
// where the platform gives no raster image), over the part that changed.
#include "UMain.h"

#include "Rounding.h"
#include "UChangedPlaces.h"
#include "UGame.h"
#include "UPaintHelpers.h"
#include "UStartScreen.h"

#include <QBackingStore>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

using kf::Argb;
using kf::SmoothHints;

// RGB32 is premultiplied ARGB whose alpha byte is always 255; every frame is
// opaque, so the blends give the same pixels in both.
bool FrameFormat(QImage::Format AFormat)
{
    return AFormat == QImage::Format_ARGB32_Premultiplied || AFormat == QImage::Format_RGB32;
}

// The columns AX0 .. AX1 - 1 of ARows rows, each block starting at row 0.
void CopyRows(uchar *ADst, qsizetype ADstStride, const uchar *ASrc, qsizetype ASrcStride, int ARows, int AX0, int AX1)
{
    const size_t bytes = size_t(AX1 - AX0) * 4;
    if (ADstStride == ASrcStride && qsizetype(bytes) == ADstStride) {
        std::memcpy(ADst, ASrc, bytes * size_t(ARows));
        return;
    }
    for (int y = 0; y < ARows; ++y)
        std::memcpy(ADst + y * ADstStride + AX0 * 4, ASrc + y * ASrcStride + AX0 * 4, bytes);
}

void FillRows(uchar *ADst, qsizetype AStride, int ARows, int AX0, int AX1, std::uint32_t AColor)
{
    for (int y = 0; y < ARows; ++y)
        std::fill_n(reinterpret_cast<std::uint32_t *>(ADst + y * AStride) + AX0, AX1 - AX0, AColor);
}

constexpr std::uint32_t KBlack = 0xff000000u;

} // namespace

void TFormMain::EnsureLayout()
{
    const double scale = FPaintBoxGame->devicePixelRatioF();
    const int W = std::max(kf::Round(FPaintBoxGame->width() * scale), 100);
    const int H = std::max(kf::Round(FPaintBoxGame->height() * scale), 100);
    if (FLayoutDirty || FFrameW != W || FFrameH != H || FScale != scale)
        LayoutScreen(false);
}

void TFormMain::EnsureBuffer()
{
    if (FBuffer.width() == FFrameW && FBuffer.height() == FFrameH &&
        FBuffer.format() == QImage::Format_ARGB32_Premultiplied)
        return;
    FBuffer = QImage(FFrameW, FFrameH, QImage::Format_ARGB32_Premultiplied);
    FBuffer.fill(Qt::black);
}

const QImage &TFormMain::ComposeFrame()
{
    if (FAmEnde || !FBoard || !FGame)
        return FBuffer;
    EnsureLayout();
    EnsureBuffer();
    ComposeInto(FBuffer, FBuffer.rect());
    return FBuffer;
}

void TFormMain::ComposeInto(QImage &ATarget, const QRect &AClip) { ComposeInto(ATarget, QRegion(AClip)); }

void TFormMain::ComposeInto(QImage &ATarget, const QRegion &ARegion)
{
    if (FAmEnde || !FBoard || !FGame || !FrameFormat(ATarget.format()))
        return;
    EnsureLayout();
    if (ATarget.width() != FFrameW || ATarget.height() != FFrameH)
        return;
    const QRegion region = ARegion & ATarget.rect();
    const QRect clip = region.boundingRect();
    if (clip.isEmpty())
        return;
    const std::int64_t now = NowMs();
    FRequestPending = false;
    FFrameCache.Text.NextFrame();
    ATarget.bits(); // detach now, not under the painter
    if (FFrameCache.Plain) {
        if (FLook.Target == ATarget.constBits())
            FLook.Valid = false;
        ComposePlain(ATarget, now);
        return;
    }
    // Only the band by band composition of the game screen keeps what the
    // frame was made of; every other way leaves it unknown.
    const bool lookWas = FLook.Valid && FLook.Target == ATarget.constBits();
    FLook.Valid = false;
    FLookMissed = false;
    QPainter canvas(&ATarget);
    if (clip != ATarget.rect())
        canvas.setClipRect(clip);
    if (PlayerName().isEmpty()) {
        // No player yet: the selection dialog stands over a quiet screen.
        CopyBackgroundRows(ATarget, clip);
    } else if (FScreen == scGame) {
        // Text, header tiles, a standing banner and the motion icon are all
        // sprites and join the bands; the notice and a growing banner are
        // drawn over the finished frame.
        const bool overlayInBands = !FNotice && !BannerGrowing(now);
        ComposeBands(ATarget, canvas, clip, region, now, true, overlayInBands, lookWas);
        if (!overlayInBands)
            PaintOverlayText(canvas, now);
    } else {
        FLevelLabelLeft = -1;
        FHeaderTileLefts.clear();
        CopyBackgroundRows(ATarget, clip);
        FStart->Paint(canvas);
        ComposeBands(ATarget, canvas, clip, region, now, false, false, false);
    }
}

// The reference: every layer over the whole frame, in order, through QPainter;
// tiles at 1 : 1 are drawn without smoothing, as any plain painter would.
void TFormMain::ComposePlain(QImage &ATarget, std::int64_t ANow)
{
    QPainter canvas(&ATarget);
    if (!FBackground.isNull())
        canvas.drawImage(0, 0, FBackground);
    else
        canvas.fillRect(ATarget.rect(), Qt::black);
    if (PlayerName().isEmpty()) {
    } else if (FScreen == scGame) {
        canvas.setClipRect(ATarget.rect()); // the board through QPainter
        FBoard->Paint(canvas, ANow);
        canvas.setClipping(false);
        PaintOverlay(canvas, ANow);
    } else {
        FLevelLabelLeft = -1;
        FHeaderTileLefts.clear();
        FStart->Paint(canvas);
        canvas.save();
        SmoothHints(canvas);
        PaintButtons(canvas);
        PaintParticles(canvas);
        canvas.restore();
    }
}

bool TFormMain::BackgroundFits() const
{
    return !FBackground.isNull() && FBackground.width() == FFrameW && FBackground.height() == FFrameH &&
           FBackground.format() == QImage::Format_ARGB32_Premultiplied;
}

// Null where the background is not opaque throughout, or does not fit.
const uchar *TFormMain::PackedBackground()
{
    kf::TFrameCaches &c = FFrameCache;
    if (!BackgroundFits())
        return nullptr;
    const qint64 key = FBackground.cacheKey();
    if (c.PackedBackKey != key) {
        c.PackedBackKey = key;
        kf::PackOpaqueImage(FBackground, c.PackedBack);
    }
    return c.PackedBack.Empty() ? nullptr : c.PackedBack.Data();
}

void TFormMain::CopyBackgroundRows(QImage &ATarget, const QRect &AClip)
{
    const qsizetype stride = ATarget.bytesPerLine();
    uchar *dst = ATarget.bits() + AClip.top() * stride;
    const int rows = AClip.height(), x0 = AClip.left(), x1 = AClip.right() + 1;
    if (BackgroundFits())
        CopyRows(dst, stride, FBackground.constScanLine(AClip.top()), FBackground.bytesPerLine(), rows, x0, x1);
    else
        FillRows(dst, stride, rows, x0, x1, KBlack);
}

// The header band over the background changes only with the background, the
// width and the header height; band and line alone serve frames with
// characters moving under the band.
void TFormMain::PrepareHeaderBand(int ARows)
{
    kf::TFrameCaches &c = FFrameCache;
    const int W = FFrameW;
    const qint64 backKey = BackgroundFits() ? FBackground.cacheKey() : 0;
    if (c.HeaderW == W && c.HeaderH == FHeaderH && c.HeaderRows == ARows && c.HeaderBackKey == backKey &&
        !c.HeaderFill.isNull())
        return;
    auto paint = [&](QImage &AImage, bool ABand, bool ALine) {
        QPainter p(&AImage);
        SmoothHints(p);
        if (ABand)
            p.fillRect(QRectF(0, 0, W, FHeaderH), Argb(165, 28, 32, 40));
        if (ALine) {
            p.setPen(QPen(Argb(200, 235, 215, 130), 1.0));
            p.drawLine(QPointF(0, FHeaderH), QPointF(W, FHeaderH));
        }
    };
    c.HeaderOverBack = QImage(W, ARows, QImage::Format_ARGB32_Premultiplied);
    if (BackgroundFits())
        CopyRows(c.HeaderOverBack.bits(), c.HeaderOverBack.bytesPerLine(), FBackground.constBits(),
                 FBackground.bytesPerLine(), ARows, 0, W);
    else
        c.HeaderOverBack.fill(Qt::black);
    paint(c.HeaderOverBack, true, true);
    c.HeaderFill = QImage(W, ARows, QImage::Format_ARGB32_Premultiplied);
    c.HeaderFill.fill(Qt::transparent);
    paint(c.HeaderFill, true, false);
    // A band of one colour over whole rows, nothing below it: each row is
    // blended from the first.
    const size_t rowBytes = size_t(W) * 4;
    int fill = std::min(FHeaderH, ARows);
    for (int y = 1; y < ARows && fill > 0; ++y) {
        const bool same = std::memcmp(c.HeaderFill.constScanLine(y), c.HeaderFill.constScanLine(0), rowBytes) == 0;
        const auto *row = reinterpret_cast<const std::uint32_t *>(c.HeaderFill.constScanLine(y));
        const bool clear = std::all_of(row, row + W, [](std::uint32_t APixel) { return APixel == 0; });
        if (y < FHeaderH ? !same : !clear)
            fill = 0;
    }
    c.HeaderFillRows = fill;
    c.HeaderFillUniform = false;
    if (fill > 0) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(c.HeaderFill.constScanLine(0));
        c.HeaderFillUniform =
            std::all_of(row, row + W, [&](std::uint32_t APixel) { return APixel == row[0]; });
        if (c.HeaderFillUniform)
            kf::blend::MakeByteTable(c.HeaderFillTable, row[0]);
    }
    QImage line(W, ARows, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    paint(line, false, true);
    int first = ARows, last = -1;
    for (int y = 0; y < ARows; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(line.constScanLine(y));
        if (std::any_of(row, row + W, [](std::uint32_t APixel) { return APixel != 0; })) {
            first = std::min(first, y);
            last = y;
        }
    }
    c.HeaderLine = last < first ? kf::TFrameSprite{} : kf::TFrameSprite{line.copy(0, first, W, last - first + 1), 0, first};
    c.HeaderW = W;
    c.HeaderH = FHeaderH;
    c.HeaderRows = ARows;
    c.HeaderBackKey = backKey;
}

TFormMain::TLayerUse TFormMain::BoardLayerUse(bool AWholeFrame)
{
    kf::TFrameCaches &c = FFrameCache;
    const qint64 backKey = BackgroundFits() ? FBackground.cacheKey() : 0;
    if (c.BoardLayer.width() != FFrameW || c.BoardLayer.height() != FFrameH || c.BoardLayerBackKey != backKey)
        c.BoardLayerValid = false;
    const auto build = [&] {
        if (c.BoardLayer.width() != FFrameW || c.BoardLayer.height() != FFrameH)
            c.BoardLayer = QImage(FFrameW, FFrameH, QImage::Format_ARGB32_Premultiplied);
        c.BoardLayerBackKey = backKey;
        return luBuild;
    };
    switch (FBoard->ChangeSinceLast()) {
    case TBoardPainter::chNone:
        if (c.BoardLayerValid)
            return luRead;
        if (!AWholeFrame)
            break;
        return build(); // the board stands still: this frame builds the layer on its way
    case TBoardPainter::chRects:
        if (c.BoardLayerValid) {
            if (PatchBoardLayer())
                return luRead;
            break;
        }
        // A whole frame with a click's change in it (the clock's second, or
        // a click whose place did not pay): without a layer every such frame
        // would lay all tiles again, as a new board is followed by clicks,
        // rarely by a whole frame without a change. This one builds it, the
        // next clicks patch it.
        if (AWholeFrame && ChangedAreaIsSmall())
            return build();
        break;
    case TBoardPainter::chAll:
        break;
    }
    // Tiles in motion (a swap, a new board): straight onto the frame, the
    // layer again once they stand still.
    c.BoardLayerValid = false;
    return luNone;
}

// A click changes one tile, the end of a round a few: only their places are
// composed again. Beyond a quarter of the frame a new layer costs no more.
bool TFormMain::ChangedAreaIsSmall() const
{
    qint64 area = 0;
    for (const TRect &r : FBoard->ChangedRects())
        area += qint64(std::max(std::min(r.Right, FFrameW) - std::max(r.Left, 0), 0)) *
                std::max(std::min(r.Bottom, FFrameH) - std::max(r.Top, 0), 0);
    return area <= qint64(FFrameW) * FFrameH / 4;
}

bool TFormMain::PatchBoardLayer()
{
    kf::TFrameCaches &c = FFrameCache;
    const QRect frame(0, 0, FFrameW, FFrameH);
    if (!ChangedAreaIsSmall())
        return false;
    uchar *bits = c.BoardLayer.bits();
    const qsizetype stride = c.BoardLayer.bytesPerLine();
    for (const TRect &changed : FBoard->ChangedRects()) {
        const QRect r = changed.ToQRect() & frame;
        if (r.isEmpty())
            continue;
        CopyBackgroundRows(c.BoardLayer, r);
        FBoard->PaintRect(TRect::FromQRect(r), bits, stride);
        if (c.PackedLayerValid) {
            uchar *packed = c.PackedLayer.Data() + size_t(r.left()) * 3;
            const size_t line = size_t(FFrameW) * 3;
            for (int y = r.top(); y <= r.bottom() && c.PackedLayerValid; ++y)
                c.PackedLayerValid = kf::blend::PackOpaque(packed + size_t(y) * line,
                                                           bits + y * stride + qsizetype(r.left()) * 4,
                                                           size_t(r.width()));
        }
    }
    ++c.LayerPatches;
    return true;
}

void TFormMain::ComposeBands(QImage &ATarget, QPainter &ACanvas, const QRect &AClip, const QRegion &ARegion,
                             std::int64_t ANow, bool AGameScreen, bool AOverlay, bool ALookWas)
{
    kf::TFrameCaches &c = FFrameCache;
    const int W = FFrameW, H = FFrameH;
    const qsizetype stride = ATarget.bytesPerLine();
    const qsizetype lineBytes = qsizetype(W) * 4; // background, layer, header and scratch rows
    // Bands: the rows one thread composes in turn, and what the tiles are
    // sorted by; on the game screen the first band is the header.
    const int bandRows = std::max(4, int(qsizetype(kf::BandBytes()) / lineBytes));
    const int headerRows = std::min(FHeaderH + 2, H); // band and line
    const int firstRows = AGameScreen ? headerRows : bandRows;
    const int x0 = AClip.left(), x1 = AClip.right() + 1, cy0 = AClip.top(), cy1 = AClip.bottom() + 1;
    const bool whole = AClip == ATarget.rect() && ARegion.rectCount() == 1;

    // On the game screen each band is composed from the background up. Where
    // QPainter has drawn into the frame first (the start screen, a board
    // being stretched in), the remaining layers are blended in place.
    bool bands = false;
    if (AGameScreen) {
        PrepareHeaderBand(headerRows);
        bands = FBoard->PrepareBands(W, H, ANow, firstRows, bandRows);
        if (!bands) {
            CopyBackgroundRows(ATarget, AClip);
            FBoard->Paint(ACanvas, ANow);
        }
    }
    const bool back = BackgroundFits();

    // A grid's tiles come from its layer while they stand still.
    TLayerUse layer = luNone;
    if (bands && !FGame->Moving()) {
        layer = BoardLayerUse(whole);
    } else if (!AGameScreen || FGame->Moving()) {
        c.BoardLayer = QImage(); // not needed now
        c.BoardLayerValid = false;
        c.PackedLayer.Clear();
    } else {
        c.BoardLayerValid = false; // tiles stretched in by QPainter
    }
    if (!c.BoardLayerValid)
        c.PackedLayerValid = false;
    uchar *layerBits = layer == luBuild ? c.BoardLayer.bits() : nullptr; // before reading it, detached
    // The layer being built is packed row by row as each is done, while it
    // is still in the first-level cache.
    const bool avx2 = kf::blend::Isa() >= kf::blend::isaAvx2;
    const size_t packedBytes = size_t(W) * size_t(H) * 3 + kf::blend::KPackedSlack;
    uchar *packLayer = nullptr;
    if (layerBits && avx2 && (c.PackedLayer.Size() == packedBytes || c.PackedLayer.Allocate(packedBytes)))
        packLayer = c.PackedLayer.Data();
    std::atomic<bool> layerOpaque{packLayer != nullptr};
    // Moving boards are laid on the background kept three bytes a pixel
    // where it is opaque, a standing grid on its packed layer: a quarter
    // less for memory to read.
    const uchar *packed = nullptr;
    if (bands && avx2 && layer == luNone)
        packed = PackedBackground();
    else if (bands && avx2 && layer == luRead && c.PackedLayerValid)
        packed = c.PackedLayer.Data();
    const uchar *source = packed            ? packed
                          : layer != luNone ? c.BoardLayer.constBits()
                          : back            ? FBackground.constBits()
                                            : nullptr;

    c.Sprites.clear();
    c.SpriteSink = &c.Sprites;
    PaintButtons(ACanvas);
    c.Overlay.clear();
    if (AOverlay) {
        c.SpriteSink = &c.Overlay;
        PaintOverlayText(ACanvas, ANow);
    }
    c.SpriteSink = nullptr;
    PrepareStars();

    // A frame made of these lists alone is composed only where the region
    // asks, once the region holds every place where it differs from the
    // frame in the target; else over the region's bounds. A region that
    // misses a change leaves the target's frame unknown, and asks for the
    // whole frame.
    const bool listed = AGameScreen && bands && AOverlay;
    bool covered = whole;
    if (listed) {
        FChangedNow.clear();
        TakeLook(FNextLook);
        const bool known = ALookWas && ChangesSince(FLook, FNextLook, FChangedNow);
        if (!covered && known) {
            covered = FChangedNow == FPredicted && (ARegion == FRequested || FRequested.subtracted(ARegion).isEmpty());
            // A click asks for more than may change (the action button may
            // or may not): a few places are looked up one by one.
            constexpr size_t KFewPlaces = 32;
            if (!covered && FChangedNow.size() <= KFewPlaces)
                covered = std::all_of(FChangedNow.begin(), FChangedNow.end(), [&](const QRect &APlace) {
                    return QRegion(APlace & ATarget.rect()).subtracted(ARegion).isEmpty();
                });
        }
        FLookMissed = !covered;
    }
    if (listed && !whole) {
        // Spans of whole cache lines of the frame: a line that goes out
        // streamed only in part is read from memory first. The columns added
        // are composed like all others.
        const bool lines = stride % 64 == 0;
        FRegionRows.SetBanded(&*ARegion.begin(), ARegion.rectCount(), 0, W, lines ? 16 : 1,
                              lines ? int((std::uintptr_t(ATarget.constBits()) & 63) / 4) : 0);
    } else {
        FRegionRows.SetRect(x0, cy0, x1, cy1);
    }

    // Each row is laid in a row of scratch of its thread, from its base up,
    // and streamed into the frame while the next row is laid, as the base of
    // the row after it comes in: the frame is written once and never read,
    // all layers of a row meet in the first-level cache, and memory works
    // while the core blends. Where QPainter has drawn first, the rows of the
    // frame take the rest.
    const int threads = c.Workers.Threads();
    const bool scratch = bands;
    const int ring = kf::ScratchRowCount(size_t(lineBytes), c.ScratchRows);
    c.Scratch.resize(size_t(threads));
    for (kf::TBandScratch &sc : c.Scratch)
        for (int r = 0; r < ring; ++r)
            sc.Rows[size_t(r)].resize(size_t(W));
    uchar *bits = ATarget.bits();
    const auto bandOf = [&](int AY) { return AY < firstRows ? 0 : 1 + (AY - firstRows) / bandRows; };
    const int bFirst = bandOf(cy0), bLast = bandOf(cy1 - 1);
    const std::vector<kf::TRegionRows::TBand> &spanBands = FRegionRows.Bands();
    const int spanBandCount = int(spanBands.size());
    // Everything a band reads was prepared above; from here on each band
    // writes only its own rows (and its own thread's scratch).
    c.Workers.Run(bLast - bFirst + 1, [&](int AIndex, int AThread) {
        const int b = bFirst + AIndex;
        const int by0 = b == 0 ? 0 : firstRows + (b - 1) * bandRows;
        const int by1 = std::min(H, b == 0 ? firstRows : by0 + bandRows);
        const int y0 = std::max(by0, cy0), y1 = std::min(by1, cy1);
        if (y0 >= y1)
            return;
        // The rows of the region in this band, one after the other.
        int band = FRegionRows.BandFrom(y0);
        const auto firstFrom = [&](int &ABand, int AY) {
            while (ABand < spanBandCount && spanBands[size_t(ABand)].Y1 <= AY)
                ++ABand;
            const int y = ABand < spanBandCount ? std::max(AY, spanBands[size_t(ABand)].Y0) : y1;
            return std::min(y, y1);
        };
        int y = firstFrom(band, y0);
        if (y >= y1)
            return;
        kf::TBandScratch &sc = c.Scratch[size_t(AThread)];
        sc.Pick(c.Sprites, c.Stars, c.Overlay, y0, y1);
        const bool header = AGameScreen && b == 0;
        const bool headerOverBack = header && bands && !FBoard->BandHasTiles(0);
        // The band's one colour by its table (the same pixels as the blend).
        const bool headerByTable = header && c.HeaderFillUniform && kf::blend::ByteTablesInUse();
        const std::uint32_t headerColor =
            headerByTable ? *reinterpret_cast<const std::uint32_t *>(c.HeaderFill.constScanLine(0)) : 0;
        // The base a row is laid on; null for black.
        const uchar *base = headerOverBack ? c.HeaderOverBack.constBits() : source;
        const bool basePacked = !headerOverBack && packed;
        const qsizetype baseLine = basePacked ? qsizetype(W) * 3 : lineBytes;
        // The k-th row laid: the row being laid is never the one coming in
        // or going out; with two rows the one coming in follows the one
        // going out.
        const auto scratchRow = [&](int AK) { return reinterpret_cast<uchar *>(sc.Rows[size_t(AK % ring)].data()); };
        kf::blend::TRowPipe *pipe = scratch ? &sc.Pipe : nullptr;
        // A layer built on the way is the base only once its row is built.
        const bool baseAhead = scratch && base && !layerBits;
        const auto spansOf = [&](int ABand) { return FRegionRows.Spans(spanBands[size_t(ABand)]); };
        const auto nextRowOf = [&](int ABand) {
            const kf::blend::TColumnSpan *sp = spansOf(ABand);
            const bool whole = spanBands[size_t(ABand)].Count == 1 && sp[0].X0 == 0 && sp[0].X1 == W;
            return whole ? std::size_t(0) : std::size_t(baseLine);
        };
        if (baseAhead)
            pipe->StartInSpans(scratchRow(0), base + y * baseLine, spansOf(band), spanBands[size_t(band)].Count,
                               basePacked, nextRowOf(band));
        for (int k = 0; y < y1; ++k) {
            const kf::blend::TColumnSpan *spans = spansOf(band);
            const int spanCount = spanBands[size_t(band)].Count;
            const int ex0 = spans[0].X0, ex1 = spans[spanCount - 1].X1;
            int nextBand = band;
            const int next = firstFrom(nextBand, y + 1);
            uchar *frameRow = bits + y * stride;
            uchar *row = scratch ? scratchRow(k) : frameRow;
            const auto step = [pipe] {
                if (pipe)
                    pipe->Step();
            };
            if (bands) {
                if (layerBits) {
                    uchar *l = layerBits + y * lineBytes;
                    if (back)
                        std::memcpy(l, FBackground.constScanLine(y), size_t(lineBytes));
                    else
                        FillRows(l, lineBytes, 1, 0, W, KBlack);
                    FBoard->PaintBandRow(b, y, l, 0, W, pipe);
                    if (packLayer && !kf::blend::PackOpaque(packLayer + size_t(y) * size_t(W) * 3, l, size_t(W)))
                        layerOpaque.store(false, std::memory_order_relaxed);
                }
                if (baseAhead) {
                    pipe->FinishIn();
                    if (next < y1)
                        pipe->StartInSpans(scratchRow(k + 1), base + next * baseLine, spansOf(nextBand),
                                           spanBands[size_t(nextBand)].Count, basePacked, nextRowOf(nextBand));
                } else if (base) {
                    // Only a layer being built comes here, never the packed background.
                    CopyRows(row, 0, base + y * lineBytes, 0, 1, ex0, ex1);
                } else {
                    FillRows(row, 0, 1, ex0, ex1, KBlack);
                }
                if (!headerOverBack && layer == luNone)
                    FBoard->PaintBandRow(b, y, row, ex0, ex1, pipe);
            }
            if (header && !headerOverBack) {
                if (c.HeaderFillRows > 0) {
                    if (y < c.HeaderFillRows) {
                        if (headerByTable)
                            kf::blend::BlendUniformRow(reinterpret_cast<std::uint32_t *>(row) + ex0, headerColor,
                                                       c.HeaderFillTable, ex1 - ex0);
                        else
                            kf::BlendRepeatedRow(c.HeaderFill, 1, row, 0, ex0, ex1);
                    }
                } else {
                    kf::BlendSpriteRows({c.HeaderFill, 0, 0}, y, y + 1, row, 0, ex0, ex1);
                }
                kf::BlendSpriteRows(c.HeaderLine, y, y + 1, row, 0, ex0, ex1);
                step();
            }
            for (const kf::TFrameSprite *sp : sc.Sprites) {
                kf::BlendSpriteRows(*sp, y, y + 1, row, 0, ex0, ex1);
                step();
            }
            kf::BlendMasksRow(sc.Stars.data(), sc.Stars.size(), y, row, ex0, ex1, pipe);
            for (const kf::TFrameSprite *sp : sc.Overlay) {
                kf::BlendSpriteRows(*sp, y, y + 1, row, 0, ex0, ex1);
                step();
            }
            if (pipe) {
                pipe->Finish();
                pipe->StartOutSpans(frameRow, row, spans, spanCount);
            }
            y = next;
            band = nextBand;
        }
        if (pipe) {
            pipe->Finish();
            kf::StreamFence(); // before the frame is shown, or another thread reads it
        }
    });
    if (layer == luBuild) {
        c.BoardLayerValid = true;
        c.PackedLayerValid = layerOpaque.load(std::memory_order_relaxed);
    }
    if (listed) {
        std::swap(FLook, FNextLook);
        FLook.Valid = covered;
        FLook.Target = ATarget.constBits();
    }
}

void TFormMain::TakeLook(kf::TFrameLook &ALook) const
{
    const kf::TFrameCaches &c = FFrameCache;
    ALook.Keys = {FFrameW,
                  FFrameH,
                  FHeaderH,
                  BackgroundFits() ? FBackground.cacheKey() : 0,
                  c.HeaderOverBack.cacheKey(),
                  c.HeaderFill.cacheKey(),
                  c.HeaderFillRows,
                  c.HeaderLine.Image.cacheKey(),
                  c.HeaderLine.Y};
    ALook.Sprites.clear();
    const auto add = [&](const std::vector<kf::TFrameSprite> &AList) {
        for (const kf::TFrameSprite &sp : AList)
            ALook.Sprites.push_back({sp.Image.cacheKey(), QRect(QPoint(sp.X, sp.Y), sp.Image.size())});
    };
    add(c.Sprites);
    ALook.Sprites.push_back({-1, QRect()}); // under the stars, then over them
    add(c.Overlay);
    ALook.Stars = c.Stars;
    ALook.StarGeneration = FStarMaskGeneration;
}

bool TFormMain::ChangesSince(const kf::TFrameLook &AOld, const kf::TFrameLook &ANew, std::vector<QRect> &AChanged)
{
    if (AOld.Keys != ANew.Keys || AOld.StarGeneration != ANew.StarGeneration)
        return false;
    switch (FBoard->ChangeSinceLast()) {
    case TBoardPainter::chAll:
        return false;
    case TBoardPainter::chRects:
        for (const TRect &r : FBoard->ChangedRects())
            AChanged.push_back(r.ToQRect());
        break;
    case TBoardPainter::chNone:
        break;
    }
    kf::AddChangedStars(AOld.Stars, ANew.Stars, AChanged);
    using TSpriteLook = kf::TFrameLook::TSpriteLook;
    kf::AddChangedPlaces(
        AOld.Sprites, ANew.Sprites, [](const TSpriteLook &A, const TSpriteLook &B) { return A == B; },
        [](const TSpriteLook &A) { return A.Rect; }, AChanged);
    return true;
}

// ---------------------------------------------------------------------------
// Showing the frame

bool TFormMain::BackingStoreFrame(QImage &AFrame) const
{
    QBackingStore *store = FPaintBoxGame->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (!FrameFormat(image->format()) || image->devicePixelRatio() != FScale)
        return false;
    const QPoint logical = FPaintBoxGame->mapTo(FPaintBoxGame->window(), QPoint(0, 0));
    const int ox = kf::Round(logical.x() * FScale), oy = kf::Round(logical.y() * FScale);
    if (ox < 0 || oy < 0 || ox + FFrameW > image->width() || oy + FFrameH > image->height())
        return false;
    const qsizetype stride = image->bytesPerLine();
    AFrame = QImage(image->bits() + oy * stride + qsizetype(ox) * 4, FFrameW, FFrameH, stride, image->format());
    return true;
}

void TFormMain::PaintBoxGamePaint(const QRegion &ARegion)
{
    if (FAmEnde || !FBoard || !FGame)
        return;
    ++FPaintCount;
    EnsureLayout();
    const QRect frame(0, 0, FFrameW, FFrameH);
    // The region's bounds in device pixels, rounded outwards.
    const QRect logical = ARegion.boundingRect();
    QRect clip(QPoint(int(std::floor(logical.left() * FScale)), int(std::floor(logical.top() * FScale))),
               QPoint(int(std::ceil((logical.right() + 1) * FScale)) - 1,
                      int(std::ceil((logical.bottom() + 1) * FScale)) - 1));
    clip &= frame;
    QImage store;
    bool whole = false;
    if (BackingStoreFrame(store)) {
        FBuffer = QImage(); // the frame lives in the backing store
    } else {
        // No raster image to compose into: the window's own buffer, copied
        // over. Scaled it is copied whole, so it is composed whole.
        const bool fresh = FBuffer.size() != frame.size();
        EnsureBuffer();
        whole = fresh || FScale != 1.0;
        if (whole)
            clip = frame;
    }
    FLastPaintRect = clip;
    // At scale 1 the region's own rectangles (the moving tiles' places reach
    // from edge to edge of the frame, their bounds are all of it), else its
    // bounds.
    const QRegion region = FScale == 1.0 && !whole ? ARegion & frame : QRegion(clip);
    if (kf::RegionArea(region) == qint64(FFrameW) * FFrameH)
        ++FFullPaintCount;
    ComposeInto(store.isNull() ? FBuffer : store, region);
    if (FLookMissed) // the region did not hold all that changed: all of it next
        FPaintBoxGame->update();
    if (!store.isNull())
        return;
    QPainter target(FPaintBoxGame);
    if (FScale != 1.0) {
        target.drawImage(QRectF(0, 0, FBuffer.width() / FScale, FBuffer.height() / FScale), FBuffer);
    } else {
        target.setCompositionMode(QPainter::CompositionMode_Source);
        target.drawImage(0, 0, FBuffer);
    }
}
