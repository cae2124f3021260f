// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's frame: layout, background, the game screen's header with
// its buttons and target line, and the effects drawn over it.
#include "UMain.h"

#include "RandomGen.h"
#include "Rounding.h"
#include "UGame.h"
#include "UStartScreen.h"
#include "UPaintHelpers.h"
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
#include <unordered_map>
#include <vector>

namespace {

using kf::Argb;
using kf::SmoothHints;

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

// Measured once per font and text: the header measures its lines in every
// frame, and shaping a line costs more than blending it.
int TextWidth(const QPainter &ACanvas, const QString &AText)
{
    // The device's DPI is part of the key because the same QFont can measure differently on a
    // device of another resolution. The table is static and has no lock, so callers must stay on
    // one thread.
    struct TFontWidths {
        QFont Font;
        int Dpi = 0;
        std::unordered_map<QString, int> Widths;
    };
    static std::vector<TFontWidths> memo; // the few fonts the window uses
    // At most eight fonts with 256 texts each. The small number of fonts is also what makes the
    // linear search below cheap.
    constexpr size_t KFonts = 8, KTexts = 256;
    const QFont &font = ACanvas.font();
    const int dpi = ACanvas.device() ? ACanvas.device()->logicalDpiY() : 0;
    auto it = std::find_if(memo.begin(), memo.end(),
                           [&](const TFontWidths &AEntry) { return AEntry.Dpi == dpi && AEntry.Font == font; });
    if (it == memo.end()) {
        // The entry added first goes, not the one used least recently. A ninth font costs the
        // first one its widths, and they are measured again if that font comes back.
        if (memo.size() >= KFonts)
            memo.erase(memo.begin());
        memo.push_back({font, dpi, {}});
        // push_back may have moved the entries, so the iterator is taken afresh.
        it = memo.end() - 1;
    }
    if (auto w = it->Widths.find(AText); w != it->Widths.end())
        return w->second;
    // Only this font's widths are dropped, and the text in hand is measured and stored again right
    // after.
    if (it->Widths.size() >= KTexts) // the clock's texts would pile up
        it->Widths.clear();
    const int width = ACanvas.fontMetrics().horizontalAdvance(AText);
    it->Widths.emplace(AText, width);
    return width;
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

// What the drawn header buttons stand on: a dark face in a light rim, so that
// the one or the other stands out from any ground, the dark header band as
// well as a light picture.
void DrawButtonFace(QPainter &AP, const QRectF &AR)
{
    // A pen is centred on its path, so the face is drawn half a rim inside AR and the rim's outer
    // edge meets AR exactly. At a height of 42 the rim is max(2.94, 3) = 3 and the inset 1.5. The
    // path's radius is 8.4 - 1.5 = 6.9, which gives the outer edge a radius of 8.4.
    const double w = std::max(0.07 * AR.height(), 3.0);
    const QRectF face = AR.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    AP.setPen(QPen(Argb(255, 250, 248, 240), w));
    AP.setBrush(Argb(255, 28, 32, 40));
    AP.drawPath(RoundRectPath(face, float(0.2 * AR.height() - w / 2)));
    // The rim's pen stays set, so callers choose their own pen before they draw the symbol on the
    // face.
    AP.setBrush(Qt::NoBrush);
}

// The caches for text lines; none for the reference composition.
kf::TFrameCaches *TextCacheOf(kf::TFrameCaches &ACaches) { return ACaches.Plain ? nullptr : &ACaches; }

// SpawnParticles picks from this with Random(6), so the array's size and that number have to
// change together.
const TColor KPalette[6] = {RGB(255, 208, 48), RGB(255, 230, 0),   RGB(255, 140, 60),
                            RGB(80, 220, 80),  RGB(80, 200, 255), RGB(255, 255, 255)};

} // namespace

// ---------------------------------------------------------------------------
// Layout

void TFormMain::LayoutScreen(bool AReset)
{
    FLayoutDirty = false;
    FWholeSteps = FRegionMisses = 0; // a new board or size: its region may pay
    FScale = FPaintBoxGame->devicePixelRatioF();
    // Drawn in device pixels; the buffer, where there is one, follows.
    const int W = std::max(kf::Round(FPaintBoxGame->width() * FScale), 100);
    // The lower limit of 100 keeps the sizes derived below positive while the widget has no real
    // size yet.
    const int H = std::max(kf::Round(FPaintBoxGame->height() * FScale), 100);
    FFrameW = W;
    FFrameH = H;
    if (!FBuffer.isNull())
        EnsureBuffer();

    // Everything here follows from the frame's height. With 1920 x 1080 the header is 67 high, the
    // margin 32, the action button 90 wide and the header buttons 59. Close then spans x 1855 to
    // 1914, the menu 1786 to 1845, and the action button starts at (1814, 974).
    FHeaderH = std::max(kf::Round(0.062 * H), 34);
    FMargin = std::max(kf::Round(0.03 * H), 8);
    const int A = kf::Round(1.35 * FHeaderH);
    const int b = FHeaderH - 8;
    FRectClose = {W - b - 6, 4, W - 6, 4 + b};
    FRectMenu = {FRectClose.Left - b - 10, 4, FRectClose.Left - 10, 4 + b};
    FRectAction = {W - A - FMargin / 2, H - A - FMargin / 2, W - FMargin / 2, H - FMargin / 2};

    // On a moving board the characters use the whole frame, under the header and the action button
    // too. Otherwise the field lies between the two: from y = 67 + 32 = 99 to 974 - 4 = 970 at a
    // height of 1080.
    if (FGame->Moving())
        FField = {0, 0, W, H};
    else
        FField = {FMargin, FHeaderH + FMargin, W - FMargin, FRectAction.Top - 4};
    // The game gets the field's shape before the board is laid out from both below. The height is
    // held at 1 or more for the division.
    FGame->SetAspect(float(FField.Width()) / float(std::max(FField.Height(), 1)));

    // Scaling the cover is repeated only when the size or the file has changed. FBackRendered
    // remembers which file the picture came from, and a null result is tried again at the next
    // layout.
    if (FBackground.isNull() || FBackground.width() != W || FBackground.height() != H || FBackRendered != FBackFile) {
        FBackground = RenderCover(FBackFile, W, H);
        if (FBackground.format() != QImage::Format_ARGB32_Premultiplied)
            FBackground = FBackground.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FBackRendered = FBackFile;
    }

    FBoard->Layout(FField, FGame.get(), FSet, AReset);
    FStart->Layout(W, H);

    const int tileH = kf::Round(0.8 * FHeaderH);
    // The tile's width follows the character set's aspect within limits, so that an extreme set
    // can't fill the target line. With a tile height of 54, an aspect of 2.0 counts as 1.6 and
    // gives a width of 86. Without a set the tile is square.
    const float r = FSet ? std::clamp(FSet->Aspect(), 0.5f, 1.6f) : 1.0f;
    const int w = kf::Round(r * float(tileH));
    // Tiles are rendered for one exact size, so a new size drops them. The comparison needs the
    // old FHeaderTileH, which is why that field is stored only after it.
    if (AReset || w != FHeaderTileW || tileH != FHeaderTileH) {
        ClearHeaderTiles();
        FHeaderTileW = w;
    }
    FHeaderTileH = tileH;
}

// ---------------------------------------------------------------------------
// Game screen header

void TFormMain::PaintOverlay(QPainter &ACanvas, std::int64_t ANow)
{
    // The band comes first: the text has to lie on top of its translucent ground, and of the
    // stars, which are painted with the band.
    PaintOverlayBand(ACanvas);
    PaintOverlayText(ACanvas, ANow);
}

void TFormMain::PaintOverlayBand(QPainter &AGraphics)
{
    const int W = FFrameW;
    AGraphics.save();
    SmoothHints(AGraphics);
    AGraphics.fillRect(QRectF(0, 0, W, FHeaderH), Argb(165, 28, 32, 40));
    AGraphics.setPen(QPen(Argb(200, 235, 215, 130), 1.0));
    AGraphics.drawLine(QPointF(0, FHeaderH), QPointF(W, FHeaderH));
    PaintButtons(AGraphics);
    // Stars come after the buttons and so fly over them, but stay below the header's text, the
    // banner and the notice.
    PaintParticles(AGraphics);
    AGraphics.restore();
}

// The order inside matters: the level label is placed first, because its left edge in
// FLevelLabelLeft decides where the motion icon goes and how much room the result line has. Banner
// and notice follow the header's text so that they cover it.
void TFormMain::PaintOverlayText(QPainter &ACanvas, std::int64_t ANow)
{
    const int W = FFrameW;
    kf::TFrameCaches *text = TextCacheOf(FFrameCache);
    // TextWidth and the font heights below measure with the painter's current font, so a helper
    // that changes it has to put it back.
    ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.56 * FHeaderH), true));
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    // Centres the text cell in the header. TextOut takes the top of the cell, so no ascent is
    // added here.
    const int y0 = (FHeaderH - ACanvas.fontMetrics().height()) / 2;

    const std::int64_t e = FGame->ElapsedMs(ANow);
    ACanvas.setPen(ColorOf(RGB(255, 160, 70)));
    TextOut(ACanvas, FMargin, y0, ClockText(e), text);

    // -1 stands for "no label in this frame". The tile positions are emptied too and refilled only
    // by PaintTargets, so outside fly-in and search the list stays empty.
    FLevelLabelLeft = -1;
    FHeaderTileLefts.clear();
    // "Weiter mit Stufe" in a colour of its own, so that it does not read as
    // the end of the orange or green result line beside it.
    const TColor labelColor = FGame->Phase() == phResult ? RGB(170, 215, 255) : RGB(255, 130, 80);
    if (FGame->Count() > 0 || FNotice) {
        const QString label = FGame->Phase() == phResult
                                  ? QStringLiteral("Weiter mit Stufe ") + TGame::StufeLabel(FGame->NextStufe(), FGame->NextLevel())
                                  : QStringLiteral("Stufe ") + TGame::StufeLabel(FGame->Stufe(), FGame->Level());
        // Set from the right: the label ends one margin before the menu button, however long its
        // text is.
        const int x = FRectMenu.Left - FMargin - TextWidth(ACanvas, label);
        ACanvas.setPen(ColorOf(labelColor));
        TextOut(ACanvas, x, y0, label, text);
        FLevelLabelLeft = x;
    }

    // The motion icon left of the level label, on moving boards.
    const bool motionIcon = FLevelLabelLeft >= 0 && (FGame->Moving() || FNotice);
    const float iconW = 1.3f * float(FHeaderH);
    // The icon is 1.3 header heights wide, so its centre lies half of that, 0.65, plus a small gap
    // left of the label. With a header of 67, a margin of 32 and the label at 1500, the centre is
    // 1500 - 12.8 - 43.55 = 1443.65 and the icon's right edge 1487.2.
    const float iconCx = float(FLevelLabelLeft) - 0.4f * float(FMargin) - 0.65f * float(FHeaderH);

    // The missing character set outranks the phase, but not a notice. With a notice up, the phases
    // below still apply, and PaintTargets returns by itself when there is no set.
    if (!FSet && !FNotice) {
        const QString t = QStringLiteral("Keine Zeichensätze gefunden");
        ACanvas.setPen(ColorOf(RGB(255, 140, 50)));
        TextOut(ACanvas, (W - TextWidth(ACanvas, t)) / 2, y0, t, text);
    } else if (FGame->Phase() == phResult) {
        ACanvas.setPen(ColorOf(FResultColor));
        // The obstacle's edge uses the same 0.6 widths plus 2 pixels as the icon's sprite bounds
        // below, so the result line keeps clear of the whole sprite and not just of the picture.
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
        // Without a usable picture the height equals the width, which also avoids dividing by a
        // width of zero.
        const float h = icon.isNull() || icon.width() == 0 ? w : w * float(icon.height()) / float(icon.width());
        const float halfW = 0.6f * w + 2, halfH = 0.6f * std::max(w, h) + 2;
        const QRect bounds(QPoint(int(std::floor(cx - halfW)), int(std::floor(cy - halfH))),
                           QPoint(int(std::ceil(cx + halfW)), int(std::ceil(cy + halfH))));
        // The key holds position, size and colour, the values that change the drawing from frame
        // to frame. The label's colour differs in the result phase, so the icon is drawn anew
        // there even if it stays in place.
        DrawCached(ACanvas, spMotion, QStringLiteral("%1,%2,%3,%4").arg(cx).arg(cy).arg(w).arg(labelColor), bounds,
                   [&](QPainter &AP) { DrawMotionIcon(AP, icon, labelColor, cx, cy, w, 0.0f); });
    }

    if (FNotice)
        PaintNotice(ACanvas, ANow);
}

// Centred in the header, unless that runs into the clock or the level label
// (a long line on a narrow or low screen): then centred between the two, in a
// smaller font where even that space is too short. Two text heights keep it
// apart from "Weiter mit Stufe …" and its motion icon, so that the two never
// read as one sentence. AObstacleLeft is the left edge of the motion icon, -1
// without one.
void TFormMain::PaintResultLine(QPainter &ACanvas, int AY0, const QString &AClock, int AObstacleLeft)
{
    kf::TFrameCaches *text = TextCacheOf(FFrameCache);
    const int W = FFrameW;
    // The clock starts at FMargin, so the free space begins after the margin, the clock's width
    // and another margin.
    const int left = FMargin + TextWidth(ACanvas, AClock) + FMargin;
    const int apart = std::max(FMargin, 2 * ACanvas.font().pixelSize());
    int right = (FLevelLabelLeft >= 0 ? FLevelLabelLeft : FRectMenu.Left) - apart;
    if (AObstacleLeft >= 0)
        right = std::min(right, AObstacleLeft - apart);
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
    // AY0 belongs to the caller's font. The smaller one has a lower cell, so its top is worked out
    // anew.
    TextOut(ACanvas, x, (FHeaderH - ACanvas.fontMetrics().height()) / 2, FResultText, text);
    // The caller goes on painting with this font, so the original is put back.
    ACanvas.setFont(font);
}

// Minutes and seconds by whole division: 3725000 ms give 62 and 3725 % 60 = 5, so "62:05". Minutes
// don't roll over into hours, and from 100 on they take a third digit.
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
                           const std::function<void(QPainter &)> &ADraw, QPoint AShift)
{
    // An empty rectangle would give a null image, on which no painter can work.
    if (ABounds.isEmpty())
        return;
    TSprite &sp = FSprites[size_t(ASlot)];
    // Each slot holds one picture, and the key alone decides whether it still holds good. Whatever
    // ADraw depends on, the size of ABounds included, must therefore show in AKey, or the old
    // picture stays.
    if (sp.Key != AKey || sp.Image.isNull()) {
        sp.Key = AKey;
        sp.Image = QImage(ABounds.size(), QImage::Format_ARGB32_Premultiplied);
        sp.Image.fill(Qt::transparent);
        QPainter p(&sp.Image);
        SmoothHints(p);
        // Lets ADraw work in frame coordinates although the sprite's own origin is the corner of
        // ABounds.
        p.translate(-ABounds.topLeft());
        ADraw(p);
    }
    // The shift is not part of the key, so a picture can move by whole pixels without being drawn
    // again.
    const QPoint at = ABounds.topLeft() + AShift;
    // With a sink the sprite is only queued with its position, and AGraphics stays untouched.
    if (FFrameCache.SpriteSink)
        FFrameCache.SpriteSink->push_back({sp.Image, at.x(), at.y()});
    else
        AGraphics.drawImage(at, sp.Image);
}

void TFormMain::PaintButtons(QPainter &AGraphics)
{
    const auto keyOf = [](const TRect &AR) {
        return QStringLiteral("%1,%2,%3,%4").arg(AR.Left).arg(AR.Top).arg(AR.Width()).arg(AR.Height());
    };
    DrawCached(AGraphics, spMenu, keyOf(FRectMenu), FRectMenu.ToQRect(), [this](QPainter &AP) {
        const QRectF R = ToRectF(FRectMenu);
        DrawButtonFace(AP, R);
        AP.setPen(RoundPen(Argb(255, 255, 255, 255), std::max(0.09 * R.height(), 2.0)));
        for (int i = -1; i <= 1; ++i) {
            const double y = R.top() + R.height() / 2 + i * 0.22 * R.height();
            AP.drawLine(QPointF(R.left() + 0.25 * R.width(), y), QPointF(R.left() + 0.75 * R.width(), y));
        }
    });
    DrawCached(AGraphics, spClose, keyOf(FRectClose), FRectClose.ToQRect(), [this](QPainter &AP) {
        const QRectF R = ToRectF(FRectClose);
        // The library's picture replaces the face and the cross together. The drawn version serves
        // only when there is none.
        if (!FLibrary->ButtonClose().isNull()) {
            DrawImageFit(AP, FLibrary->ButtonClose(), R);
            return;
        }
        // The cross on the face, clear of its rim.
        DrawButtonFace(AP, R);
        AP.setPen(QPen(Argb(255, 240, 70, 60), std::max(0.12 * R.height(), 2.0)));
        AP.drawLine(QPointF(R.left() + 0.28 * R.width(), R.top() + 0.28 * R.height()),
                    QPointF(R.left() + 0.72 * R.width(), R.top() + 0.72 * R.height()));
        AP.drawLine(QPointF(R.left() + 0.72 * R.width(), R.top() + 0.28 * R.height()),
                    QPointF(R.left() + 0.28 * R.width(), R.top() + 0.72 * R.height()));
    });

    const TPhase phase = FGame->Phase();
    const bool result = phase == phResult;
    // The action button shows during fly-in and search, and in the result phase only if the game
    // can continue. Otherwise its sprite simply isn't put out and stays in its slot.
    if (!(phase == phFlyIn || phase == phSearch || (result && CanContinue())))
        return;
    // Until CanFinish() allows it, the button is shown at 77 of 255, about 30 % opacity. In the
    // result phase it has full strength.
    const int alpha = result || CanFinish() ? 255 : 77;
    // One rectangle and one slot serve the dimmed tick, the full tick and the arrows, so the key
    // has to tell them apart besides the position.
    const QString key = keyOf(FRectAction) + QStringLiteral(";%1;%2").arg(result).arg(alpha);
    // The bounds are 2 pixels larger because the circle's rim can pass the button's edge: at a
    // width of 90 the pen is 4.5 wide, and half of it, 2.25, lies outside a circle that is inset
    // by only 2.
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
            // Two chevrons pointing right, the second moved by 0.2 of the width. On a button 90
            // wide the tips lie at the centre and 18 pixels to its right.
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
    // What stands before tile AJ: nothing before the first, " & " before the last, a comma
    // otherwise. Three targets give "", ", " and " & ". With a single target the test for 0 comes
    // first, so no " & " appears.
    auto separator = [n](int AJ) {
        if (AJ == 0)
            return QString();
        return AJ == n - 1 ? QStringLiteral(" & ") : QStringLiteral(", ");
    };
    // The line is measured in full before anything is drawn, since centring needs the total. This
    // sum and the drawing loop below must advance by the same pieces, or the line shifts off
    // centre.
    int total = TextWidth(ACanvas, prefix);
    for (int j = 0; j < n; ++j)
        total += TextWidth(ACanvas, separator(j)) + FHeaderTileW;
    int x = (FFrameW - total) / 2;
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
        // Recorded even if the tile can't be rendered, so that entry j belongs to target j. The
        // space for the tile is kept in that case too.
        FHeaderTileLefts.push_back(x);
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
    // Only a different number of targets is noticed here. If the characters change and their
    // number doesn't, ClearHeaderTiles must be called, as LayoutScreen does on a reset.
    if (int(FHeaderTiles.size()) != n) {
        ClearHeaderTiles();
        FHeaderTiles.resize(size_t(n));
    }
    QImage &tile = FHeaderTiles[size_t(AIndex)];
    // A tile is rendered when first asked for. One that stays null, for instance because
    // GlyphChars() is shorter than the number of targets, is tried again at the next call.
    if (tile.isNull()) {
        const QString chars = FGame->GlyphChars();
        if (AIndex < chars.size())
            tile = FSet->RenderTargetTile(FSet->IndexOfChar(chars[AIndex]), FHeaderTileW, FHeaderTileH);
    }
    // The pointer leads into FHeaderTiles and holds only until the tiles are cleared or resized.
    return tile.isNull() ? nullptr : &tile;
}

void TFormMain::ClearHeaderTiles() { FHeaderTiles.clear(); }

// ---------------------------------------------------------------------------
// Effects

void TFormMain::SpawnParticles(int ACount, float AX, float AY)
{
    // Speeds and sizes are laid out for a frame 800 high and scale with it, down to one half. At
    // 1080 the factor is 1.35.
    const float k = std::max(float(FFrameH) / 800.0f, 0.5f);
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    // PrepareStars compares this counter to see whether its list is out of date, so each change to
    // FParticles has to raise it.
    ++FParticleSteps;
    FParticles.reserve(FParticles.size() + size_t(std::max(ACount, 0)));
    for (int i = 0; i < ACount; ++i) {
        TParticle p;
        const float theta = float(kf::Random()) * twoPi;
        // The speed is drawn from 250 up to 900, times k, in any direction. The 380 * k taken off
        // VY below tilts the burst upwards, as y grows downwards.
        const float v = (float(kf::Random()) * 650.0f + 250.0f) * k;
        p.X = AX;
        p.Y = AY;
        p.VX = std::cos(theta) * v;
        p.VY = std::sin(theta) * v - 380.0f * k;
        p.Size = k * (float(kf::Random()) * 14.0f + 8.0f);
        p.Rot = float(kf::Random()) * twoPi;
        p.VRot = (float(kf::Random()) - 0.5f) * 8.0f;
        // MaxLife keeps the starting value, because ParticleAlpha fades by the share of life that
        // is left.
        p.Life = p.MaxLife = float(kf::Random()) * 1.2f + 1.4f;
        p.Color = KPalette[kf::Random(6)];
        FParticles.push_back(p);
    }
}

void TFormMain::UpdateParticles(float ADt)
{
    const float k = std::max(float(FFrameH) / 800.0f, 0.5f);
    ++FParticleSteps;
    size_t i = 0;
    size_t n = FParticles.size();
    while (i < n) {
        TParticle &p = FParticles[i];
        p.Life -= ADt;
        // The position moves with the speed from the previous step, and gravity is added for the
        // next one. The drag of 0.99 applies once per call, whatever ADt is.
        p.X += ADt * p.VX;
        p.Y += ADt * p.VY;
        p.VY += ADt * 900.0f * k;
        p.VX *= 0.99f;
        p.Rot += ADt * p.VRot;
        // Removal without shifting the rest: if the second of five dies, the fifth is copied over
        // it, n drops to 4, and index 1 is processed again so that the moved one gets its step.
        // The order of the particles is not kept.
        if (p.Life <= 0.0f) {
            // The last one takes its place and is looked at in this pass.
            p = FParticles[n - 1];
            --n;
            continue;
        }
        ++i;
    }
    // The dead were only pushed behind n, so they are cut off here in one go.
    FParticles.resize(n);
}

int TFormMain::ParticleAlpha(const TParticle &AParticle)
{
    // The factor 1.6 keeps a star opaque until 62.5 % of its life is left, then it fades evenly.
    // With MaxLife 2.0 and Life 0.5 the share is 0.25, and 0.4 * 255 gives an alpha of 102.
    const float share = AParticle.MaxLife > 0 ? AParticle.Life / AParticle.MaxLife : 0.0f;
    return std::clamp(kf::Round(std::min(share * 1.6f, 1.0f) * 255.0f), 0, 255);
}

namespace {
// A fifth of a turn is 72 degrees, so one step is 1.5 degrees.
constexpr int KRotSteps = 48; // per fifth of a turn, the star's symmetry
// Limits the masks that have been built, not the slots in the table, most of which may be empty.
constexpr size_t KMaxStarMasks = 4096;
constexpr float KSector = 2.0f * std::numbers::pi_v<float> / 5.0f;

// Ten corners, 36 degrees apart, alternate between the outer radius and 0.45 of it. The quarter
// turn taken off points the first tip upwards when ARot is 0.
void StarPolygon(QPointF (&APoints)[10], float AX, float AY, float ASize, float ARot)
{
    const float step = std::numbers::pi_v<float> / 5.0f;
    for (int j = 0; j < 10; ++j) {
        const float rho = (j % 2 == 0) ? ASize : 0.45f * ASize;
        const float phi = float(j) * step + ARot - std::numbers::pi_v<float> / 2.0f;
        APoints[j] = QPointF(AX + std::cos(phi) * rho, AY + std::sin(phi) * rho);
    }
}

// One slot per radius (half pixels) and rotation step: a frame's 220
// look-ups touch nothing but the masks they find.
size_t StarSlot(float ASize, float ARot)
{
    // Size and rotation are packed into one index. Size 10.3 gives 21 half pixels. A rotation of
    // 1.5 leaves 0.243 of the sector of 1.257, which is step 9, so the slot is 21 * 48 + 9 = 1017.
    const int half2 = std::clamp(kf::Round(ASize * 2.0f), 1, 0xFFFF);
    // fmod keeps the sign of its argument, and stars turn both ways, so a negative rest is lifted
    // into the sector.
    float r = std::fmod(ARot, KSector);
    if (r < 0)
        r += KSector;
    // Rounding can reach 48, a full sector, which looks the same as step 0. The remainder folds it
    // back and keeps it out of the next size's slots.
    const int step = kf::Round(r / KSector * float(KRotSteps)) % KRotSteps;
    return size_t(half2) * KRotSteps + size_t(step);
}
} // namespace

const TFormMain::TStarMask &TFormMain::StarMask(size_t ASlot)
{
    // The reverse of StarSlot: 1017 gives 21 half pixels, a radius of 10.5, and step 9.
    const int half2 = int(ASlot / KRotSteps), step = int(ASlot % KRotSteps);
    // Growing the table moves only the pointers. The masks stay where they are on the heap, so
    // references handed out earlier remain good.
    if (ASlot >= FStarMasks.size())
        FStarMasks.resize(ASlot + 1);
    if (FStarMasks[ASlot])
        return *FStarMasks[ASlot];
    const float radius = float(half2) / 2.0f;
    TStarMask m;
    // An odd side with at least 1.5 pixels of space around the star for its smoothed edge. A
    // radius of 10.5 gives 2 * 11 + 3 = 25, with the centre at 12.5.
    m.Side = 2 * int(std::ceil(radius)) + 3;
    QImage img(m.Side, m.Side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read. Only their alpha is used as
        // coverage. The colour comes in when the mask is blended.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPointF pts[10];
        const float c = float(m.Side) / 2.0f; // the centre of the middle pixel
        StarPolygon(pts, c, c, radius, float(step) * KSector / float(KRotSteps));
        p.drawPolygon(pts, 10);
    }
    m.Rows.resize(size_t(m.Side));
    for (int y = 0; y < m.Side; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int first = m.Side, end = 0;
        for (int x = 0; x < m.Side; ++x)
            if (qAlpha(line[x])) {
                first = std::min(first, x);
                end = x + 1;
            }
        // In a row without coverage, first is still Side and end is 0. This makes both 0, an empty
        // span. Other rows are unaffected, as first lies below end.
        first = std::min(first, end);
        kf::TMaskRow &row = m.Rows[size_t(y)];
        row.First = std::uint16_t(first);
        row.End = std::uint16_t(end);
        // An offset and not a pointer, since Coverage may move while later rows are added.
        row.Offset = std::uint32_t(m.Coverage.size());
        for (int x = first; x < end; ++x)
            m.Coverage.push_back(std::uint8_t(qAlpha(line[x])));
        // Fills the row with zeros to a multiple of eight and adds eight more. A span of 13 gets 3
        // + 8 and a span of 16 gets 0 + 8, so both take 24 bytes. Every row thus starts at a
        // multiple of eight, and up to eight bytes past its end read as no coverage.
        m.Coverage.resize(m.Coverage.size() + size_t((8 - (end - first) % 8) % 8 + 8), 0);
    }
    ++FStarMaskCount;
    FStarMasks[ASlot] = std::make_unique<TStarMask>(std::move(m));
    return *FStarMasks[ASlot];
}

// Blends the masks straight into the pixels of the painter's image. It returns false before it has
// drawn anything if the target doesn't allow that, and PaintParticles then draws polygons instead.
bool TFormMain::PaintParticlesDirect(QPainter &AGraphics)
{
    QPaintDevice *device = AGraphics.device();
    // The device type is checked first because the cast to QImage below relies on it.
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    // A shared image would detach on bits() while the painter drew into the old copy.
    const bool format = image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
    // The blending writes device pixels and bypasses the painter, so a clip, transform, opacity or
    // composition mode set on it would be ignored. Any of them rules out this path.
    if (!format || !image->isDetached() || AGraphics.hasClipping() ||
        !AGraphics.deviceTransform().isIdentity() || AGraphics.opacity() != 1.0 ||
        AGraphics.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const int W = image->width(), H = image->height();
    uchar *bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    PrepareStars();
    for (const kf::TMaskDraw &m : FFrameCache.Stars)
        kf::BlendMaskRowsScalar(m, 0, H, bits, stride, 0, W);
    return true;
}

// The stars of this frame, for the bands and for the direct path. Masks are
// only dropped here, before the frame holds pointers into them.
void TFormMain::PrepareStars()
{
    std::vector<kf::TMaskDraw> &stars = FFrameCache.Stars;
    // The list is built once per particle step, and every further call in the same step reuses it.
    if (FStarsOfStep == FParticleSteps)
        return;
    stars.clear();
    // Assumes the worst case, a new mask for each particle: 3900 masks and 220 particles make
    // 4120, over 4096, so all are dropped now. The check can't wait until the masks are built,
    // when the list would already point into them. The old list was cleared just above for the
    // same reason.
    if (FStarMaskCount + FParticles.size() > KMaxStarMasks) {
        FStarMasks.clear();
        FStarMaskCount = 0;
        ++FStarMaskGeneration;
    }
    FStarsOfStep = FParticleSteps;
    // The slots and the masks are scattered in memory and rarely still in
    // cache after a frame: each is asked for ahead, all at once, so that
    // their loads overlap instead of waiting one by one.
    std::vector<size_t> &picks = FStarSlots;
    picks.clear();
    for (const TParticle &p : FParticles) {
        const size_t slot = StarSlot(p.Size, p.Rot);
        // Entry i belongs to particle i, which the last loop relies on. A prefetch is only a hint,
        // but indexing past the table isn't allowed, hence the size checks.
        picks.push_back(slot);
        if (slot < FStarMasks.size())
            __builtin_prefetch(&FStarMasks[slot]);
    }
    for (const size_t slot : picks)
        if (slot < FStarMasks.size() && FStarMasks[slot])
            __builtin_prefetch(FStarMasks[slot].get());
    for (size_t i = 0; i < FParticles.size(); ++i) {
        const TParticle &p = FParticles[i];
        const int alpha = ParticleAlpha(p);
        // Faded stars are skipped before StarMask is called, so no mask is built for them.
        if (alpha <= 0)
            continue;
        const TStarMask &m = StarMask(picks[i]);
        kf::TMaskDraw d;
        // These pointers hold until FStarMasks is next cleared. Building further masks in this
        // loop doesn't move them.
        d.Rows = m.Rows.data();
        d.Coverage = m.Coverage.data();
        d.Side = m.Side;
        // The mask's middle is placed on the particle and rounded to whole pixels. With X = 100.2
        // and a side of 25, 87.7 becomes 88, so the centre lies at 100.5.
        d.OX = kf::Round(p.X - float(m.Side) / 2.0f);
        d.OY = kf::Round(p.Y - float(m.Side) / 2.0f);
        d.Color = ColorToARGB(p.Color, 255);
        d.Alpha = alpha;
        stars.push_back(d);
    }
}

void TFormMain::PaintParticles(QPainter &AGraphics)
{
    // The polygons below are the fallback. They use the exact size, rotation and position, where
    // the masks use rounded ones.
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
    const int W = FFrameW, H = FFrameH;
    const double t = double(ANow - FBannerStart);
    const double e = std::clamp(t / 300.0, 0.0, 1.0);
    // Grows from 60 % to full size in 300 ms, fast at first and slower towards the end. After 150
    // ms e is 0.5 and s is 0.6 + 0.4 * 0.75 = 0.9, which in a frame 1080 high gives 107 px instead
    // of 119.
    const double s = 0.6 + 0.4 * (1 - (1 - e) * (1 - e));
    ACanvas.save();
    ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), std::max(kf::Round(0.11 * H * s), 1), true));
    const QFontMetrics fm = ACanvas.fontMetrics();
    // Measured directly, not through TextWidth: the growing banner has a new font size in nearly
    // every frame and would push the header's fonts out of that table.
    const int x = (W - fm.horizontalAdvance(FBanner)) / 2;
    const int y = kf::Round(0.42 * H) - fm.height() / 2;
    // While the banner grows, its lines would be cached in sizes that aren't needed again, so they
    // are drawn directly until it stands still.
    kf::TFrameCaches *text = BannerGrowing(ANow) ? nullptr : TextCacheOf(FFrameCache);
    ACanvas.setPen(ColorOf(RGB(80, 48, 0)));
    // The dark copy, 4 pixels down and right, is the shadow and has to come before the bright
    // text.
    TextOut(ACanvas, x + 4, y + 4, FBanner, text);
    ACanvas.setPen(ColorOf(RGB(255, 215, 60)));
    TextOut(ACanvas, x, y, FBanner, text);
    ACanvas.restore();
}

TFormMain::TNoticeGeometry TFormMain::NoticeGeometry() const
{
    TNoticeGeometry g;
    const double W = FFrameW, H = FFrameH;
    // The box follows the frame's height but takes at most 66 % of its width. In 1920 x 1080 that
    // is min(1188, 1267.2) = 1188 by 665.28, centred in the space below the header.
    g.W = std::min(1.1 * H, 0.66 * W);
    g.H = 0.56 * g.W;
    g.X = (W - g.W) / 2;
    g.Y = (H - FHeaderH - g.H) / 2 + FHeaderH;
    g.IconX = float(g.X + g.W / 2);
    g.IconY = float(g.Y + 0.22 * g.H);
    g.IconW = float(0.56 * g.H);
    const QImage &icon = FLibrary->MotionIcon();
    // A picture of width zero counts as none, which also keeps the divisions by its width valid.
    g.Image = !icon.isNull() && icon.width() > 0;
    // The phase moves the picture by 8 % of its height, the drawn figure's
    // tile by 6 % of the figure's size (half the width).
    g.Amplitude = g.Image ? 0.08f * g.IconW * float(icon.height()) / float(icon.width()) : 0.06f * 0.5f * g.IconW;
    return g;
}

QRect TFormMain::NoticeIconBounds(const TNoticeGeometry &AGeometry, int ASway) const
{
    const TNoticeGeometry &g = AGeometry;
    if (g.Image) {
        const QImage &icon = FLibrary->MotionIcon();
        const float h = g.IconW * float(icon.height()) / float(icon.width());
        // The whole picture moves, so its bounds move with ASway. The 2 pixels around it leave
        // room for smoothed edges.
        return QRectF(g.IconX - g.IconW / 2, g.IconY - h / 2, g.IconW, h).toAlignedRect().adjusted(-2, -2, 2, 2).translated(0, ASway);
    }
    // The drawn figure ignores ASway because only a part of it moves. The extra tenth of the width
    // on each side exceeds its amplitude of 0.03 widths, so one rectangle holds every position.
    const float half = 0.6f * g.IconW + 2;
    return QRectF(g.IconX - half, g.IconY - half, 2 * half, 2 * half).toAlignedRect();
}

QRect TFormMain::NoticeIconRect() const
{
    return FNotice ? NoticeIconBounds(NoticeGeometry(), FNoticeSway) : QRect();
}

// The icon sways 0.6 times a second, by whole pixels: each step moves a
// picture drawn once, and the frame loop repaints only where it moved.
int TFormMain::NoticeSwayAt(std::int64_t ANow) const
{
    // One full sway takes 1000 / 0.6 = 1667 ms, so the first peak comes after about 417 ms. It
    // starts from rest at the middle, as the sine of 0 is 0.
    const double t = double(ANow - FNoticeStart);
    return kf::Round(float(std::sin(2 * std::numbers::pi * 0.6 * t / 1000.0)) * NoticeGeometry().Amplitude);
}

// The icon is placed by FNoticeSway and not from ANow, so what is painted agrees with
// NoticeIconRect. ANow only decides when the last line appears.
void TFormMain::PaintNotice(QPainter &ACanvas, std::int64_t ANow)
{
    const std::int64_t t = ANow - FNoticeStart;
    const TNoticeGeometry g = NoticeGeometry();
    const double bx = g.X, by = g.Y, bw = g.W, bh = g.H;

    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath box = RoundRectPath(QRectF(bx, by, bw, bh), float(0.06 * bh));
    ACanvas.fillPath(box, Argb(225, 28, 32, 40));
    ACanvas.strokePath(box, QPen(Argb(255, 255, 196, 30), std::max(0.012 * bh, 3.0)));
    ACanvas.restore();
    const QString key = QStringLiteral("%1,%2,%3").arg(g.IconX).arg(g.IconY).arg(g.IconW);
    // Bounds without the sway: for a picture it is added as DrawCached's shift, and for the drawn
    // figure it goes into the drawing itself.
    const QRect bounds = NoticeIconBounds(g, 0);
    const QImage &icon = FLibrary->MotionIcon();
    if (g.Image) {
        DrawCached(ACanvas, spNotice, key, bounds,
                   [&](QPainter &AP) { DrawMotionIcon(AP, icon, RGB(255, 230, 110), g.IconX, g.IconY, g.IconW, 0.0f); },
                   QPoint(0, FNoticeSway));
    } else {
        // Turns the pixel sway back into a phase from about -1 to 1, with a guard for an amplitude
        // of zero.
        const float phase = g.Amplitude > 0 ? float(FNoticeSway) / g.Amplitude : 0.0f;
        // The figure's shape changes with the sway, so the sway is part of the key and each step
        // is drawn anew, unlike the picture above.
        DrawCached(ACanvas, spNotice, key + QStringLiteral(";%1").arg(FNoticeSway), bounds, [&](QPainter &AP) {
            DrawMotionIcon(AP, icon, RGB(255, 230, 110), g.IconX, g.IconY, g.IconW, phase);
        });
    }

    // Height and Top are shares of the box's height, so the text scales with the box.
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
        // The request to click appears only after 800 ms. It must stay the last entry, because the
        // break would drop any lines after it too.
        if (i == 3 && t < 800)
            break;
        const TLine &l = lines[i];
        int h = std::max(kf::Round(l.Height * bh), 1);
        ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), h, l.Bold));
        int w = TextWidth(ACanvas, l.Text);
        // A line wider than 90 % of the box is shrunk once, in proportion. In a box 1188 wide the
        // limit is 1069.2, so a line of 1200 at 41 px goes to 37 px. It is measured again because
        // the centring below needs the new width.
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
