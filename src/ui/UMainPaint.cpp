// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's frame: layout, background, the game screen's header with
// its buttons and target line, and the effects drawn over it.
#include "UMain.h"

#include "RandomGen.h"
#include "Rounding.h"
#include "UGame.h"
#include "UStartScreen.h"
#include "UiFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

QColor Argb(int AA, int AR, int AG, int AB) { return QColor(AR, AG, AB, AA); }
QColor ColorOf(TColor AColor, int AAlpha = 255) { return QColor::fromRgba(ColorToARGB(AColor, AAlpha)); }

// Canvas text: (AX, AY) is the top of the text cell, not the baseline.
// With the frame caches the line comes from the text cache, and goes to the
// sprite sink if one is set.
void TextOut(QPainter &ACanvas, int AX, int AY, const QString &AText, kf::TFrameCaches *ACaches = nullptr)
{
    if (ACaches)
        ACaches->Text.Draw(ACanvas, AX, AY, AText, ACaches->SpriteSink);
    else
        ACanvas.drawText(QPoint(AX, AY + ACanvas.fontMetrics().ascent()), AText);
}

int TextWidth(const QPainter &ACanvas, const QString &AText) { return ACanvas.fontMetrics().horizontalAdvance(AText); }

void SmoothHints(QPainter &AGraphics)
{
    AGraphics.setRenderHint(QPainter::Antialiasing, true);
    AGraphics.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPen RoundPen(const QColor &AColor, double AWidth)
{
    QPen pen(AColor, AWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QRectF ToRectF(const TRect &ARect)
{
    return QRectF(ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
}

// The caches for text lines; none for the reference composition.
kf::TFrameCaches *TextCacheOf(kf::TFrameCaches &ACaches) { return ACaches.Plain ? nullptr : &ACaches; }

// While the banner grows each frame has another size: not worth caching.
bool BannerGrowing(const QString &ABanner, std::int64_t AStart, std::int64_t ANow)
{
    return !ABanner.isEmpty() && double(ANow - AStart) / 300.0 < 1.0;
}

const TColor KPalette[6] = {RGB(255, 208, 48), RGB(255, 230, 0),   RGB(255, 140, 60),
                            RGB(80, 220, 80),  RGB(80, 200, 255), RGB(255, 255, 255)};

} // namespace

// ---------------------------------------------------------------------------
// Layout

void TFormMain::LayoutScreen(bool AReset)
{
    FLayoutDirty = false;
    FScale = FPaintBoxGame->devicePixelRatioF();
    const int W = std::max(kf::Round(FPaintBoxGame->width() * FScale), 100);
    const int H = std::max(kf::Round(FPaintBoxGame->height() * FScale), 100);
    if (FBuffer.width() != W || FBuffer.height() != H) {
        FBuffer = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
        FBuffer.fill(Qt::black);
    }
    FBuffer.setDevicePixelRatio(1.0); // drawn in device pixels, scaled when shown

    FHeaderH = std::max(kf::Round(0.062 * H), 34);
    FMargin = std::max(kf::Round(0.03 * H), 8);
    const int A = kf::Round(1.35 * FHeaderH);
    const int b = FHeaderH - 8;
    FRectClose = {W - b - 6, 4, W - 6, 4 + b};
    FRectMenu = {FRectClose.Left - b - 10, 4, FRectClose.Left - 10, 4 + b};
    FRectAction = {W - A - FMargin / 2, H - A - FMargin / 2, W - FMargin / 2, H - FMargin / 2};

    if (FGame->Moving())
        FField = {0, 0, W, H};
    else
        FField = {FMargin, FHeaderH + FMargin, W - FMargin, FRectAction.Top - 4};
    FGame->SetAspect(float(FField.Width()) / float(std::max(FField.Height(), 1)));

    if (FBackground.isNull() || FBackground.width() != W || FBackground.height() != H || FBackRendered != FBackFile) {
        FBackground = RenderCover(FBackFile, W, H);
        if (FBackground.format() != QImage::Format_ARGB32_Premultiplied)
            FBackground = FBackground.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FBackRendered = FBackFile;
    }

    FBoard->Layout(FField, FGame.get(), FSet, AReset);
    FStart->Layout(W, H);

    const int tileH = kf::Round(0.8 * FHeaderH);
    const float r = FSet ? std::clamp(FSet->Aspect(), 0.5f, 1.6f) : 1.0f;
    const int w = kf::Round(r * float(tileH));
    if (AReset || w != FHeaderTileW || tileH != FHeaderTileH) {
        ClearHeaderTiles();
        FHeaderTileW = w;
    }
    FHeaderTileH = tileH;
}

// ---------------------------------------------------------------------------
// Frame composition

const QImage &TFormMain::ComposeFrame()
{
    if (FAmEnde || FBuffer.isNull() || !FBoard || !FGame)
        return FBuffer;
    const int W = std::max(kf::Round(FPaintBoxGame->width() * FPaintBoxGame->devicePixelRatioF()), 100);
    const int H = std::max(kf::Round(FPaintBoxGame->height() * FPaintBoxGame->devicePixelRatioF()), 100);
    if (FLayoutDirty || FBuffer.width() != W || FBuffer.height() != H)
        LayoutScreen(false);
    const std::int64_t now = NowMs();
    FFrameCache.Text.NextFrame();

    if (FFrameCache.Plain) {
        // The reference: every layer over the whole frame, in order.
        QPainter canvas(&FBuffer);
        if (!FBackground.isNull())
            canvas.drawImage(0, 0, FBackground);
        else
            canvas.fillRect(FBuffer.rect(), Qt::black);
        if (PlayerName().isEmpty()) {
        } else if (FScreen == scGame) {
            canvas.setClipRect(FBuffer.rect()); // the board through QPainter
            FBoard->Paint(canvas, now);
            canvas.setClipping(false);
            PaintOverlay(canvas, now);
        } else {
            FLevelLabelLeft = -1;
            FStart->Paint(canvas);
            canvas.save();
            SmoothHints(canvas);
            PaintButtons(canvas);
            PaintParticles(canvas);
            canvas.restore();
        }
        return FBuffer;
    }

    FBuffer.bits(); // detach now, not under the painter
    QPainter canvas(&FBuffer);
    if (PlayerName().isEmpty()) {
        // No player yet: the selection dialog stands over a quiet screen.
        CopyBackgroundRows(0, H);
    } else if (FScreen == scGame) {
        // Text, header tiles, a standing banner and the motion icon are all
        // sprites and join the bands; the notice and a growing banner are
        // drawn over the finished frame.
        const bool overlayInBands = !FNotice && !BannerGrowing(FBanner, FBannerStart, now);
        ComposeBands(canvas, now, true, overlayInBands);
        if (!overlayInBands)
            PaintOverlayText(canvas, now);
    } else {
        FLevelLabelLeft = -1;
        CopyBackgroundRows(0, H);
        FStart->Paint(canvas);
        ComposeBands(canvas, now, false, false);
    }
    return FBuffer;
}

// The background has the buffer's size and format: rows are block copies.
void TFormMain::CopyBackgroundRows(int AY0, int AY1)
{
    if (AY0 >= AY1)
        return;
    const qsizetype stride = FBuffer.bytesPerLine();
    uchar *dst = FBuffer.bits() + AY0 * stride;
    if (!FBackground.isNull() && FBackground.size() == FBuffer.size() && FBackground.format() == FBuffer.format() &&
        FBackground.bytesPerLine() == stride) {
        std::memcpy(dst, FBackground.constBits() + AY0 * stride, size_t(AY1 - AY0) * size_t(stride));
    } else {
        for (int y = AY0; y < AY1; ++y, dst += stride)
            std::fill_n(reinterpret_cast<std::uint32_t *>(dst), FBuffer.width(), 0xff000000u);
    }
}

// The header band over the background changes only with the background, the
// width and the header height; band and line alone serve frames with
// characters moving under the band.
void TFormMain::PrepareHeaderBand(int ARows)
{
    kf::TFrameCaches &c = FFrameCache;
    const int W = FBuffer.width();
    const qint64 backKey = FBackground.isNull() ? 0 : FBackground.cacheKey();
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
    const qsizetype stride = c.HeaderOverBack.bytesPerLine();
    if (!FBackground.isNull() && FBackground.size() == FBuffer.size() && FBackground.format() == FBuffer.format() &&
        FBackground.bytesPerLine() == stride)
        std::memcpy(c.HeaderOverBack.bits(), FBackground.constBits(), size_t(ARows) * size_t(stride));
    else
        c.HeaderOverBack.fill(Qt::black);
    paint(c.HeaderOverBack, true, true);
    c.HeaderFill = QImage(W, ARows, QImage::Format_ARGB32_Premultiplied);
    c.HeaderFill.fill(Qt::transparent);
    paint(c.HeaderFill, true, false);
    c.HeaderLine = QImage(W, ARows, QImage::Format_ARGB32_Premultiplied);
    c.HeaderLine.fill(Qt::transparent);
    paint(c.HeaderLine, false, true);
    c.HeaderW = W;
    c.HeaderH = FHeaderH;
    c.HeaderRows = ARows;
    c.HeaderBackKey = backKey;
}

void TFormMain::ComposeBands(QPainter &ACanvas, std::int64_t ANow, bool AGameScreen, bool AOverlay)
{
    kf::TFrameCaches &c = FFrameCache;
    const int W = FBuffer.width(), H = FBuffer.height();
    const qsizetype stride = FBuffer.bytesPerLine();
    // Bands that fill about half the second-level cache, so that all layers
    // of one band meet there; on the game screen the first band is the header.
    const int bandRows = std::max(4, int(qsizetype(kf::BandBytes()) / std::max<qsizetype>(stride, 1)));
    const int headerRows = std::min(FHeaderH + 2, H); // band and line
    const int firstRows = AGameScreen ? headerRows : bandRows;

    // On the game screen each band is composed from the background up in a
    // scratch band and then streamed into the frame. Where QPainter has drawn
    // into the frame first (the start screen, a board being stretched in),
    // the remaining layers are blended into the frame in place.
    bool scratch = false;
    if (AGameScreen) {
        PrepareHeaderBand(headerRows);
        scratch = FBoard->PrepareBands(W, H, ANow, firstRows, bandRows);
        if (!scratch) {
            CopyBackgroundRows(0, H);
            FBoard->Paint(ACanvas, ANow);
        }
    }
    const bool back = !FBackground.isNull() && FBackground.size() == FBuffer.size() &&
                      FBackground.format() == FBuffer.format() && FBackground.bytesPerLine() == stride;

    // A grid's tiles come from the board layer, rebuilt when a tile changes.
    const bool layer = scratch && !FGame->Moving();
    if (layer) {
        const qint64 backKey = back ? FBackground.cacheKey() : 0;
        if (!c.BoardLayerValid || !FBoard->SameAsLastBands() || c.BoardLayer.size() != FBuffer.size() ||
            c.BoardLayerBackKey != backKey) {
            if (c.BoardLayer.size() != FBuffer.size())
                c.BoardLayer = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
            uchar *dst = c.BoardLayer.bits();
            if (back)
                std::memcpy(dst, FBackground.constBits(), size_t(H) * size_t(stride));
            else
                c.BoardLayer.fill(Qt::black);
            for (int y0 = 0, b = 0; y0 < H; y0 += (b == 0 ? firstRows : bandRows), ++b)
                FBoard->PaintBand(b, y0, std::min(H, y0 + (b == 0 ? firstRows : bandRows)), dst + y0 * stride, stride);
            c.BoardLayerBackKey = backKey;
            c.BoardLayerValid = true;
        }
    } else if (c.BoardLayerValid) {
        c.BoardLayer = QImage(); // a moving board or the start screen: not needed now
        c.BoardLayerValid = false;
    }
    const uchar *source = layer ? c.BoardLayer.constBits() : back ? FBackground.constBits() : nullptr;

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

    const int threads = c.Workers.Threads();
    if (scratch) {
        c.Bands.resize(size_t(threads));
        for (std::vector<std::uint32_t> &band : c.Bands)
            band.resize(size_t(std::max(firstRows, bandRows)) * size_t(stride / 4));
    }
    uchar *bits = FBuffer.bits();
    const int bands = H <= firstRows ? 1 : 1 + (H - firstRows + bandRows - 1) / bandRows;
    // Everything a band reads was prepared above; from here on each band
    // writes only its own rows (and its own thread's scratch).
    c.Workers.Run(bands, [&](int b, int AThread) {
        const int y0 = b == 0 ? 0 : firstRows + (b - 1) * bandRows;
        const int y1 = std::min(H, b == 0 ? firstRows : y0 + bandRows);
        const size_t bytes = size_t(y1 - y0) * size_t(stride);
        uchar *rows = scratch ? reinterpret_cast<uchar *>(c.Bands[size_t(AThread)].data()) : bits + y0 * stride;
        bool headerDone = false;
        if (scratch) {
            if (b == 0 && !FBoard->BandHasTiles(0)) {
                std::memcpy(rows, c.HeaderOverBack.constBits(), bytes);
                headerDone = true;
            } else if (source) {
                std::memcpy(rows, source + y0 * stride, bytes);
            } else {
                std::fill_n(reinterpret_cast<std::uint32_t *>(rows), bytes / 4, 0xff000000u);
            }
            if (!layer)
                FBoard->PaintBand(b, y0, y1, rows, stride);
        }
        if (AGameScreen && b == 0 && !headerDone) {
            kf::BlendSpriteRows({c.HeaderFill, 0, 0}, y0, y1, rows, stride, W);
            kf::BlendSpriteRows({c.HeaderLine, 0, 0}, y0, y1, rows, stride, W);
        }
        for (const kf::TFrameSprite &sp : c.Sprites)
            kf::BlendSpriteRows(sp, y0, y1, rows, stride, W);
        for (const kf::TMaskDraw &m : c.Stars)
            kf::BlendMaskRows(m, y0, y1, rows, stride, W);
        for (const kf::TFrameSprite &sp : c.Overlay)
            kf::BlendSpriteRows(sp, y0, y1, rows, stride, W);
        if (scratch) {
            // The source of the band this thread will most likely take next.
            const int nextY = y1 + (threads - 1) * bandRows;
            const int nextRows = std::max(0, std::min(H - nextY, bandRows));
            kf::StreamCopy(bits + y0 * stride, rows, bytes, source && nextRows ? source + nextY * stride : nullptr,
                           source ? size_t(nextRows) * size_t(stride) : 0);
            kf::StreamFence(); // before another thread may read the frame
        }
    });
}

void TFormMain::PaintBoxGamePaint(QPainter &ATarget)
{
    if (FAmEnde)
        return;
    ++FPaintCount;
    const QImage &frame = ComposeFrame();
    if (FScale != 1.0) {
        ATarget.drawImage(QRectF(0, 0, frame.width() / FScale, frame.height() / FScale), frame);
    } else {
        ATarget.setCompositionMode(QPainter::CompositionMode_Source);
        ATarget.drawImage(0, 0, frame);
    }
}

// ---------------------------------------------------------------------------
// Game screen header

void TFormMain::PaintOverlay(QPainter &ACanvas, std::int64_t ANow)
{
    PaintOverlayBand(ACanvas);
    PaintOverlayText(ACanvas, ANow);
}

void TFormMain::PaintOverlayBand(QPainter &AGraphics)
{
    const int W = FBuffer.width();
    AGraphics.save();
    SmoothHints(AGraphics);
    AGraphics.fillRect(QRectF(0, 0, W, FHeaderH), Argb(165, 28, 32, 40));
    AGraphics.setPen(QPen(Argb(200, 235, 215, 130), 1.0));
    AGraphics.drawLine(QPointF(0, FHeaderH), QPointF(W, FHeaderH));
    PaintButtons(AGraphics);
    PaintParticles(AGraphics);
    AGraphics.restore();
}

void TFormMain::PaintOverlayText(QPainter &ACanvas, std::int64_t ANow)
{
    const int W = FBuffer.width();
    kf::TFrameCaches *text = TextCacheOf(FFrameCache);
    ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.56 * FHeaderH), true));
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    const int y0 = (FHeaderH - ACanvas.fontMetrics().height()) / 2;

    const std::int64_t e = FGame->ElapsedMs(ANow);
    ACanvas.setPen(ColorOf(RGB(255, 160, 70)));
    TextOut(ACanvas, FMargin, y0, ClockText(e), text);

    FLevelLabelLeft = -1;
    if (FGame->Count() > 0 || FNotice) {
        const QString label = FGame->Phase() == phResult
                                  ? QStringLiteral("Weiter mit Stufe ") + TGame::StufeLabel(FGame->NextStufe(), FGame->NextLevel())
                                  : QStringLiteral("Stufe ") + TGame::StufeLabel(FGame->Stufe(), FGame->Level());
        const int x = FRectMenu.Left - FMargin - TextWidth(ACanvas, label);
        ACanvas.setPen(ColorOf(RGB(255, 130, 80)));
        TextOut(ACanvas, x, y0, label, text);
        FLevelLabelLeft = x;
    }

    // The motion icon left of the level label, on moving boards.
    const bool motionIcon = FLevelLabelLeft >= 0 && (FGame->Moving() || FNotice);
    const float iconW = 1.3f * float(FHeaderH);
    const float iconCx = float(FLevelLabelLeft) - 0.4f * float(FMargin) - 0.65f * float(FHeaderH);

    if (!FSet && !FNotice) {
        const QString t = QStringLiteral("Keine Zeichensätze gefunden");
        ACanvas.setPen(ColorOf(RGB(255, 140, 50)));
        TextOut(ACanvas, (W - TextWidth(ACanvas, t)) / 2, y0, t, text);
    } else if (FGame->Phase() == phResult) {
        ACanvas.setPen(ColorOf(FResultColor));
        PaintResultLine(ACanvas, y0, ClockText(e), motionIcon ? kf::Round(iconCx - 0.6f * iconW) - 2 : -1);
    } else if (FGame->Phase() == phFlyIn || FGame->Phase() == phSearch) {
        PaintTargets(ACanvas, y0);
    }

    if (!FBanner.isEmpty())
        PaintBanner(ACanvas, ANow);

    if (motionIcon) {
        const float w = iconW, cx = iconCx;
        const float cy = float(FHeaderH) / 2.0f;
        const QImage &icon = FLibrary->MotionIcon();
        const float h = icon.isNull() || icon.width() == 0 ? w : w * float(icon.height()) / float(icon.width());
        const float halfW = 0.6f * w + 2, halfH = 0.6f * std::max(w, h) + 2;
        const QRect bounds(QPoint(int(std::floor(cx - halfW)), int(std::floor(cy - halfH))),
                           QPoint(int(std::ceil(cx + halfW)), int(std::ceil(cy + halfH))));
        DrawCached(ACanvas, spMotion, QStringLiteral("%1,%2,%3").arg(cx).arg(cy).arg(w), bounds,
                   [&](QPainter &AP) { DrawMotionIcon(AP, icon, RGB(255, 130, 80), cx, cy, w, 0.0f); });
    }

    if (FNotice)
        PaintNotice(ACanvas, ANow);
}

// Centred in the header, unless that runs into the clock or the level label
// (a long line on a narrow or low screen): then centred between the two, in a
// smaller font where even that space is too short. AObstacleLeft is the left
// edge of the motion icon, -1 without one.
void TFormMain::PaintResultLine(QPainter &ACanvas, int AY0, const QString &AClock, int AObstacleLeft)
{
    kf::TFrameCaches *text = TextCacheOf(FFrameCache);
    const int W = FBuffer.width();
    const int left = FMargin + TextWidth(ACanvas, AClock) + FMargin;
    int right = (FLevelLabelLeft >= 0 ? FLevelLabelLeft : FRectMenu.Left) - FMargin;
    if (AObstacleLeft >= 0)
        right = std::min(right, AObstacleLeft - FMargin / 2);
    int width = TextWidth(ACanvas, FResultText);
    int x = (W - width) / 2;
    if (x >= left && x + width <= right) {
        TextOut(ACanvas, x, AY0, FResultText, text);
        return;
    }
    const QFont font = ACanvas.font();
    QFont smaller = font;
    const int room = std::max(right - left, 1);
    for (int px = font.pixelSize(); width > room && px > 8;) {
        px = std::max(8, std::min(px - 1, px * room / std::max(width, 1)));
        smaller.setPixelSize(px);
        ACanvas.setFont(smaller);
        width = TextWidth(ACanvas, FResultText);
    }
    x = left + (room - width) / 2;
    TextOut(ACanvas, x, (FHeaderH - ACanvas.fontMetrics().height()) / 2, FResultText, text);
    ACanvas.setFont(font);
}

QString TFormMain::ClockText(std::int64_t AElapsedMs)
{
    return QStringLiteral("%1:%2")
        .arg(AElapsedMs / 60000, 2, 10, QLatin1Char('0'))
        .arg((AElapsedMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

// The buttons and the header's motion icon change only with the layout or the
// phase, but scaling their pictures is costly: each is drawn once into a
// sprite at an integer offset (so the pixels are the same) and then blitted.
void TFormMain::DrawCached(QPainter &AGraphics, TSpriteSlot ASlot, const QString &AKey, const QRect &ABounds,
                           const std::function<void(QPainter &)> &ADraw)
{
    if (ABounds.isEmpty())
        return;
    TSprite &sp = FSprites[size_t(ASlot)];
    if (sp.Key != AKey || sp.Image.isNull()) {
        sp.Key = AKey;
        sp.Image = QImage(ABounds.size(), QImage::Format_ARGB32_Premultiplied);
        sp.Image.fill(Qt::transparent);
        QPainter p(&sp.Image);
        SmoothHints(p);
        p.translate(-ABounds.topLeft());
        ADraw(p);
    }
    if (FFrameCache.SpriteSink)
        FFrameCache.SpriteSink->push_back({sp.Image, ABounds.left(), ABounds.top()});
    else
        AGraphics.drawImage(ABounds.topLeft(), sp.Image);
}

void TFormMain::PaintButtons(QPainter &AGraphics)
{
    const auto keyOf = [](const TRect &AR) {
        return QStringLiteral("%1,%2,%3,%4").arg(AR.Left).arg(AR.Top).arg(AR.Width()).arg(AR.Height());
    };
    DrawCached(AGraphics, spMenu, keyOf(FRectMenu), FRectMenu.ToQRect(), [this](QPainter &AP) {
        const QRectF R = ToRectF(FRectMenu);
        AP.fillPath(RoundRectPath(R, float(0.2 * R.height())), Argb(90, 255, 255, 255));
        AP.setPen(RoundPen(Argb(230, 255, 255, 255), std::max(0.09 * R.height(), 2.0)));
        for (int i = -1; i <= 1; ++i) {
            const double y = R.top() + R.height() / 2 + i * 0.22 * R.height();
            AP.drawLine(QPointF(R.left() + 0.25 * R.width(), y), QPointF(R.left() + 0.75 * R.width(), y));
        }
    });
    DrawCached(AGraphics, spClose, keyOf(FRectClose), FRectClose.ToQRect(), [this](QPainter &AP) {
        const QRectF R = ToRectF(FRectClose);
        if (!FLibrary->ButtonClose().isNull()) {
            DrawImageFit(AP, FLibrary->ButtonClose(), R);
            return;
        }
        AP.setPen(QPen(Argb(255, 220, 30, 30), std::max(0.12 * R.height(), 2.0)));
        AP.drawLine(QPointF(R.left() + 0.2 * R.width(), R.top() + 0.2 * R.height()),
                    QPointF(R.left() + 0.8 * R.width(), R.top() + 0.8 * R.height()));
        AP.drawLine(QPointF(R.left() + 0.8 * R.width(), R.top() + 0.2 * R.height()),
                    QPointF(R.left() + 0.2 * R.width(), R.top() + 0.8 * R.height()));
    });

    const TPhase phase = FGame->Phase();
    const bool result = phase == phResult;
    if (!(phase == phFlyIn || phase == phSearch || (result && CanContinue())))
        return;
    const int alpha = result || CanFinish() ? 255 : 77;
    const QString key = keyOf(FRectAction) + QStringLiteral(";%1;%2").arg(result).arg(alpha);
    DrawCached(AGraphics, spAction, key, FRectAction.ToQRect().adjusted(-2, -2, 2, 2), [=, this](QPainter &AP) {
        const QRectF R = ToRectF(FRectAction);
        if (!result && !FLibrary->ButtonOk().isNull()) {
            if (alpha == 255) {
                DrawImageFit(AP, FLibrary->ButtonOk(), R);
            } else {
                TImageAttributes dim;
                dim.Opacity = 77.0f / 255.0f;
                DrawImageFit(AP, FLibrary->ButtonOk(), R, &dim);
            }
            return;
        }
        const QRectF circle(R.left() + 2, R.top() + 2, R.width() - 4, R.height() - 4);
        AP.setPen(QPen(result ? Argb(255, 140, 95, 10) : Argb(alpha, 10, 80, 20), std::max(0.05 * R.width(), 2.0)));
        AP.setBrush(result ? Argb(255, 222, 170, 40) : Argb(alpha, 30, 140, 40));
        AP.drawEllipse(circle);
        AP.setBrush(Qt::NoBrush);
        AP.setPen(RoundPen(Argb(alpha, 255, 255, 255), std::max(0.1 * R.width(), 3.0)));
        const double cx = R.center().x(), cy = R.center().y(), s = R.width();
        if (result) {
            for (int i = 0; i <= 1; ++i) {
                const QPointF pts[3] = {{cx - 0.2 * s + i * 0.2 * s, cy - 0.2 * s},
                                        {cx + i * 0.2 * s, cy},
                                        {cx - 0.2 * s + i * 0.2 * s, cy + 0.2 * s}};
                AP.drawPolyline(pts, 3);
            }
        } else {
            const QPointF pts[3] = {{cx - 0.22 * s, cy}, {cx - 0.06 * s, cy + 0.17 * s}, {cx + 0.24 * s, cy - 0.18 * s}};
            AP.drawPolyline(pts, 3);
        }
    });
}

void TFormMain::PaintTargets(QPainter &ACanvas, int AY0)
{
    const int n = FGame->TargetChars();
    if (n <= 0 || !FSet)
        return;
    const QString prefix = QStringLiteral("Suchen Sie alle ");
    auto separator = [n](int AJ) {
        if (AJ == 0)
            return QString();
        return AJ == n - 1 ? QStringLiteral(" & ") : QStringLiteral(", ");
    };
    int total = TextWidth(ACanvas, prefix);
    for (int j = 0; j < n; ++j)
        total += TextWidth(ACanvas, separator(j)) + FHeaderTileW;
    int x = (FBuffer.width() - total) / 2;
    kf::TFrameCaches *text = TextCacheOf(FFrameCache);
    ACanvas.setPen(ColorOf(RGB(255, 230, 110)));
    TextOut(ACanvas, x, AY0, prefix, text);
    x += TextWidth(ACanvas, prefix);
    for (int j = 0; j < n; ++j) {
        const QString sep = separator(j);
        if (!sep.isEmpty()) {
            TextOut(ACanvas, x, AY0, sep, text);
            x += TextWidth(ACanvas, sep);
        }
        if (const QImage *tile = HeaderTile(j)) {
            if (FFrameCache.SpriteSink)
                FFrameCache.SpriteSink->push_back({*tile, x, (FHeaderH - FHeaderTileH) / 2});
            else
                ACanvas.drawImage(x, (FHeaderH - FHeaderTileH) / 2, *tile);
        }
        x += FHeaderTileW;
    }
}

const QImage *TFormMain::HeaderTile(int AIndex)
{
    const int n = FGame->TargetChars();
    if (!FSet || AIndex < 0 || AIndex >= n)
        return nullptr;
    if (int(FHeaderTiles.size()) != n) {
        ClearHeaderTiles();
        FHeaderTiles.resize(size_t(n));
    }
    QImage &tile = FHeaderTiles[size_t(AIndex)];
    if (tile.isNull()) {
        const QString chars = FGame->GlyphChars();
        if (AIndex < chars.size())
            tile = FSet->RenderTile(FSet->IndexOfChar(chars[AIndex]), mkNone, FHeaderTileW, FHeaderTileH);
    }
    return tile.isNull() ? nullptr : &tile;
}

void TFormMain::ClearHeaderTiles() { FHeaderTiles.clear(); }

// ---------------------------------------------------------------------------
// Effects

void TFormMain::SpawnParticles(int ACount, float AX, float AY)
{
    const float k = std::max(float(FBuffer.height()) / 800.0f, 0.5f);
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    FParticles.reserve(FParticles.size() + size_t(std::max(ACount, 0)));
    for (int i = 0; i < ACount; ++i) {
        TParticle p;
        const float theta = float(kf::Random()) * twoPi;
        const float v = (float(kf::Random()) * 650.0f + 250.0f) * k;
        p.X = AX;
        p.Y = AY;
        p.VX = std::cos(theta) * v;
        p.VY = std::sin(theta) * v - 380.0f * k;
        p.Size = k * (float(kf::Random()) * 14.0f + 8.0f);
        p.Rot = float(kf::Random()) * twoPi;
        p.VRot = (float(kf::Random()) - 0.5f) * 8.0f;
        p.Life = p.MaxLife = float(kf::Random()) * 1.2f + 1.4f;
        p.Color = KPalette[kf::Random(6)];
        FParticles.push_back(p);
    }
}

void TFormMain::UpdateParticles(float ADt)
{
    const float k = std::max(float(FBuffer.height()) / 800.0f, 0.5f);
    size_t i = 0;
    size_t n = FParticles.size();
    while (i < n) {
        TParticle &p = FParticles[i];
        p.Life -= ADt;
        p.X += ADt * p.VX;
        p.Y += ADt * p.VY;
        p.VY += ADt * 900.0f * k;
        p.VX *= 0.99f;
        p.Rot += ADt * p.VRot;
        if (p.Life <= 0.0f) {
            // The last one takes its place and is looked at in this pass.
            p = FParticles[n - 1];
            --n;
            continue;
        }
        ++i;
    }
    FParticles.resize(n);
}

int TFormMain::ParticleAlpha(const TParticle &AParticle)
{
    const float share = AParticle.MaxLife > 0 ? AParticle.Life / AParticle.MaxLife : 0.0f;
    return std::clamp(kf::Round(std::min(share * 1.6f, 1.0f) * 255.0f), 0, 255);
}

namespace {
constexpr int KRotSteps = 48; // per fifth of a turn, the star's symmetry
constexpr size_t KMaxStarMasks = 4096;
constexpr float KSector = 2.0f * std::numbers::pi_v<float> / 5.0f;

void StarPolygon(QPointF (&APoints)[10], float AX, float AY, float ASize, float ARot)
{
    const float step = std::numbers::pi_v<float> / 5.0f;
    for (int j = 0; j < 10; ++j) {
        const float rho = (j % 2 == 0) ? ASize : 0.45f * ASize;
        const float phi = float(j) * step + ARot - std::numbers::pi_v<float> / 2.0f;
        APoints[j] = QPointF(AX + std::cos(phi) * rho, AY + std::sin(phi) * rho);
    }
}
} // namespace

const TFormMain::TStarMask &TFormMain::StarMask(float ASize, float ARot)
{
    const int half2 = std::clamp(kf::Round(ASize * 2.0f), 1, 0xFFFF);
    float r = std::fmod(ARot, KSector);
    if (r < 0)
        r += KSector;
    const int step = kf::Round(r / KSector * float(KRotSteps)) % KRotSteps;
    const std::uint32_t key = (std::uint32_t(half2) << 8) | std::uint32_t(step);
    auto it = FStarMasks.find(key);
    if (it != FStarMasks.end())
        return it->second;
    const float radius = float(half2) / 2.0f;
    TStarMask m;
    m.Side = 2 * int(std::ceil(radius)) + 3;
    QImage img(m.Side, m.Side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPointF pts[10];
        const float c = float(m.Side) / 2.0f; // the centre of the middle pixel
        StarPolygon(pts, c, c, radius, float(step) * KSector / float(KRotSteps));
        p.drawPolygon(pts, 10);
    }
    m.Stride = (m.Side + 7) / 8 * 8 + 8;
    m.Coverage.assign(size_t(m.Side) * size_t(m.Stride), 0);
    m.RowFirst.assign(size_t(m.Side), 0);
    m.RowEnd.assign(size_t(m.Side), 0);
    for (int y = 0; y < m.Side; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int first = m.Side, end = 0;
        for (int x = 0; x < m.Side; ++x) {
            const int a = qAlpha(line[x]);
            m.Coverage[size_t(y) * size_t(m.Stride) + size_t(x)] = std::uint8_t(a);
            if (a) {
                first = std::min(first, x);
                end = x + 1;
            }
        }
        m.RowFirst[size_t(y)] = std::uint16_t(std::min(first, end));
        m.RowEnd[size_t(y)] = std::uint16_t(end);
    }
    return FStarMasks.emplace(key, std::move(m)).first->second;
}

bool TFormMain::PaintParticlesDirect(QPainter &AGraphics)
{
    QPaintDevice *device = AGraphics.device();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    // A shared image would detach on bits() while the painter drew into the old copy.
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached() || AGraphics.hasClipping() ||
        !AGraphics.deviceTransform().isIdentity() || AGraphics.opacity() != 1.0 ||
        AGraphics.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const int W = image->width(), H = image->height();
    uchar *bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    PrepareStars();
    for (const kf::TMaskDraw &m : FFrameCache.Stars)
        kf::BlendMaskRowsScalar(m, 0, H, bits, stride, W);
    return true;
}

// The stars of this frame, for the bands and for the direct path. Masks are
// only dropped here, before the frame holds pointers into them.
void TFormMain::PrepareStars()
{
    std::vector<kf::TMaskDraw> &stars = FFrameCache.Stars;
    stars.clear();
    if (FStarMasks.size() + FParticles.size() > KMaxStarMasks)
        FStarMasks.clear();
    for (const TParticle &p : FParticles) {
        const int alpha = ParticleAlpha(p);
        if (alpha <= 0)
            continue;
        const TStarMask &m = StarMask(p.Size, p.Rot);
        kf::TMaskDraw d;
        d.Coverage = m.Coverage.data();
        d.RowFirst = m.RowFirst.data();
        d.RowEnd = m.RowEnd.data();
        d.Side = m.Side;
        d.Stride = m.Stride;
        d.OX = kf::Round(p.X - float(m.Side) / 2.0f);
        d.OY = kf::Round(p.Y - float(m.Side) / 2.0f);
        d.Color = ColorToARGB(p.Color, 255);
        d.Alpha = alpha;
        stars.push_back(d);
    }
}

void TFormMain::PaintParticles(QPainter &AGraphics)
{
    if (FParticles.empty() || PaintParticlesDirect(AGraphics))
        return;
    AGraphics.save();
    AGraphics.setRenderHint(QPainter::Antialiasing, true);
    AGraphics.setPen(Qt::NoPen);
    QPointF pts[10];
    for (const TParticle &p : FParticles) {
        StarPolygon(pts, p.X, p.Y, p.Size, p.Rot);
        AGraphics.setBrush(ColorOf(p.Color, ParticleAlpha(p)));
        AGraphics.drawPolygon(pts, 10);
    }
    AGraphics.restore();
}

void TFormMain::PaintBanner(QPainter &ACanvas, std::int64_t ANow)
{
    const int W = FBuffer.width(), H = FBuffer.height();
    const double t = double(ANow - FBannerStart);
    const double e = std::clamp(t / 300.0, 0.0, 1.0);
    const double s = 0.6 + 0.4 * (1 - (1 - e) * (1 - e));
    ACanvas.save();
    ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), std::max(kf::Round(0.11 * H * s), 1), true));
    const QFontMetrics fm = ACanvas.fontMetrics();
    const int x = (W - fm.horizontalAdvance(FBanner)) / 2;
    const int y = kf::Round(0.42 * H) - fm.height() / 2;
    kf::TFrameCaches *text = BannerGrowing(FBanner, FBannerStart, ANow) ? nullptr : TextCacheOf(FFrameCache);
    ACanvas.setPen(ColorOf(RGB(80, 48, 0)));
    TextOut(ACanvas, x + 4, y + 4, FBanner, text);
    ACanvas.setPen(ColorOf(RGB(255, 215, 60)));
    TextOut(ACanvas, x, y, FBanner, text);
    ACanvas.restore();
}

void TFormMain::PaintNotice(QPainter &ACanvas, std::int64_t ANow)
{
    const std::int64_t t = ANow - FNoticeStart;
    const double W = FBuffer.width(), H = FBuffer.height();
    const double bw = std::min(1.1 * H, 0.66 * W);
    const double bh = 0.56 * bw;
    const double bx = (W - bw) / 2;
    const double by = (H - FHeaderH - bh) / 2 + FHeaderH;

    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath box = RoundRectPath(QRectF(bx, by, bw, bh), float(0.06 * bh));
    ACanvas.fillPath(box, Argb(225, 28, 32, 40));
    ACanvas.strokePath(box, QPen(Argb(255, 255, 196, 30), std::max(0.012 * bh, 3.0)));
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawMotionIcon(ACanvas, FLibrary->MotionIcon(), RGB(255, 230, 110), float(bx + bw / 2), float(by + 0.22 * bh),
                   float(0.56 * bh), float(std::sin(2 * std::numbers::pi * 0.6 * double(t) / 1000.0)));
    ACanvas.restore();

    struct TLine {
        QString Text;
        bool Bold;
        TColor Color;
        double Height, Top;
    };
    const TLine lines[4] = {
        {QStringLiteral("Jetzt bewegen sich die Zeichen!"), true, RGB(255, 230, 110), 0.105, 0.43},
        {QStringLiteral("Sie wandern über den ganzen Bildschirm."), false, RGB(255, 255, 255), 0.062, 0.61},
        {QStringLiteral("Klicken Sie die gesuchten Zeichen an, während sie vorbeiziehen."), false, RGB(255, 255, 255),
         0.062, 0.70},
        {QStringLiteral("Klicken Sie, wenn Sie bereit sind."), true, RGB(255, 160, 70), 0.058, 0.84},
    };
    ACanvas.save();
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && t < 800)
            break;
        const TLine &l = lines[i];
        int h = std::max(kf::Round(l.Height * bh), 1);
        ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), h, l.Bold));
        int w = TextWidth(ACanvas, l.Text);
        if (w > 0.9 * bw) {
            h = std::max(kf::Round(h * 0.9 * bw / w), 1);
            ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), h, l.Bold));
            w = TextWidth(ACanvas, l.Text);
        }
        ACanvas.setPen(ColorOf(l.Color));
        TextOut(ACanvas, kf::Round((bw - w) / 2 + bx), kf::Round(by + l.Top * bh), l.Text, TextCacheOf(FFrameCache));
    }
    ACanvas.restore();
}
