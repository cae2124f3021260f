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
void TextOut(QPainter &ACanvas, int AX, int AY, const QString &AText)
{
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

    // The background has the buffer's size and format: one block copy.
    if (!FBackground.isNull() && FBackground.size() == FBuffer.size() &&
        FBackground.format() == FBuffer.format() && FBackground.bytesPerLine() == FBuffer.bytesPerLine())
        std::memcpy(FBuffer.bits(), FBackground.constBits(), size_t(FBuffer.sizeInBytes()));
    else
        FBuffer.fill(Qt::black);

    QPainter canvas(&FBuffer);
    if (PlayerName().isEmpty()) {
        // No player yet: the selection dialog stands over a quiet screen.
    } else if (FScreen == scGame) {
        FBoard->Paint(canvas, now);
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
    const int W = FBuffer.width();
    ACanvas.save();
    SmoothHints(ACanvas);
    ACanvas.fillRect(QRectF(0, 0, W, FHeaderH), Argb(165, 28, 32, 40));
    ACanvas.setPen(QPen(Argb(200, 235, 215, 130), 1.0));
    ACanvas.drawLine(QPointF(0, FHeaderH), QPointF(W, FHeaderH));
    PaintButtons(ACanvas);
    PaintParticles(ACanvas);
    ACanvas.restore();

    ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.56 * FHeaderH), true));
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    const int y0 = (FHeaderH - ACanvas.fontMetrics().height()) / 2;

    const std::int64_t e = FGame->ElapsedMs(ANow);
    ACanvas.setPen(ColorOf(RGB(255, 160, 70)));
    TextOut(ACanvas, FMargin, y0, ClockText(e));

    FLevelLabelLeft = -1;
    if (FGame->Count() > 0 || FNotice) {
        const QString label = FGame->Phase() == phResult
                                  ? QStringLiteral("Weiter mit Stufe ") + TGame::StufeLabel(FGame->NextStufe(), FGame->NextLevel())
                                  : QStringLiteral("Stufe ") + TGame::StufeLabel(FGame->Stufe(), FGame->Level());
        const int x = FRectMenu.Left - FMargin - TextWidth(ACanvas, label);
        ACanvas.setPen(ColorOf(RGB(255, 130, 80)));
        TextOut(ACanvas, x, y0, label);
        FLevelLabelLeft = x;
    }

    if (!FSet && !FNotice) {
        const QString t = QStringLiteral("Keine Zeichensätze gefunden");
        ACanvas.setPen(ColorOf(RGB(255, 140, 50)));
        TextOut(ACanvas, (W - TextWidth(ACanvas, t)) / 2, y0, t);
    } else if (FGame->Phase() == phResult) {
        ACanvas.setPen(ColorOf(FResultColor));
        TextOut(ACanvas, (W - TextWidth(ACanvas, FResultText)) / 2, y0, FResultText);
    } else if (FGame->Phase() == phFlyIn || FGame->Phase() == phSearch) {
        PaintTargets(ACanvas, y0);
    }

    if (!FBanner.isEmpty())
        PaintBanner(ACanvas, ANow);

    if (FLevelLabelLeft >= 0 && (FGame->Moving() || FNotice)) {
        ACanvas.save();
        SmoothHints(ACanvas);
        DrawMotionIcon(ACanvas, FLibrary->MotionIcon(), RGB(255, 130, 80),
                       float(FLevelLabelLeft) - 0.4f * float(FMargin) - 0.65f * float(FHeaderH),
                       float(FHeaderH) / 2.0f, 1.3f * float(FHeaderH), 0.0f);
        ACanvas.restore();
    }

    if (FNotice)
        PaintNotice(ACanvas, ANow);
}

QString TFormMain::ClockText(std::int64_t AElapsedMs)
{
    return QStringLiteral("%1:%2")
        .arg(AElapsedMs / 60000, 2, 10, QLatin1Char('0'))
        .arg((AElapsedMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

void TFormMain::PaintButtons(QPainter &AGraphics)
{
    {
        const QRectF R = ToRectF(FRectMenu);
        AGraphics.fillPath(RoundRectPath(R, float(0.2 * R.height())), Argb(90, 255, 255, 255));
        AGraphics.setPen(RoundPen(Argb(230, 255, 255, 255), std::max(0.09 * R.height(), 2.0)));
        for (int i = -1; i <= 1; ++i) {
            const double y = R.top() + R.height() / 2 + i * 0.22 * R.height();
            AGraphics.drawLine(QPointF(R.left() + 0.25 * R.width(), y), QPointF(R.left() + 0.75 * R.width(), y));
        }
    }
    {
        const QRectF R = ToRectF(FRectClose);
        if (!FLibrary->ButtonClose().isNull()) {
            DrawImageFit(AGraphics, FLibrary->ButtonClose(), R);
        } else {
            AGraphics.setPen(QPen(Argb(255, 220, 30, 30), std::max(0.12 * R.height(), 2.0)));
            AGraphics.drawLine(QPointF(R.left() + 0.2 * R.width(), R.top() + 0.2 * R.height()),
                               QPointF(R.left() + 0.8 * R.width(), R.top() + 0.8 * R.height()));
            AGraphics.drawLine(QPointF(R.left() + 0.8 * R.width(), R.top() + 0.2 * R.height()),
                               QPointF(R.left() + 0.2 * R.width(), R.top() + 0.8 * R.height()));
        }
    }

    const TPhase phase = FGame->Phase();
    const bool result = phase == phResult;
    if (!(phase == phFlyIn || phase == phSearch || (result && CanContinue())))
        return;
    const QRectF R = ToRectF(FRectAction);
    const int alpha = result || CanFinish() ? 255 : 77;
    if (!result && !FLibrary->ButtonOk().isNull()) {
        if (alpha == 255) {
            DrawImageFit(AGraphics, FLibrary->ButtonOk(), R);
        } else {
            TImageAttributes dim;
            dim.Opacity = 77.0f / 255.0f;
            DrawImageFit(AGraphics, FLibrary->ButtonOk(), R, &dim);
        }
        return;
    }
    const QRectF circle(R.left() + 2, R.top() + 2, R.width() - 4, R.height() - 4);
    AGraphics.setPen(QPen(result ? Argb(255, 140, 95, 10) : Argb(alpha, 10, 80, 20), std::max(0.05 * R.width(), 2.0)));
    AGraphics.setBrush(result ? Argb(255, 222, 170, 40) : Argb(alpha, 30, 140, 40));
    AGraphics.drawEllipse(circle);
    AGraphics.setBrush(Qt::NoBrush);

    AGraphics.setPen(RoundPen(Argb(alpha, 255, 255, 255), std::max(0.1 * R.width(), 3.0)));
    const double cx = R.center().x(), cy = R.center().y(), s = R.width();
    if (result) {
        for (int i = 0; i <= 1; ++i) {
            const QPointF pts[3] = {{cx - 0.2 * s + i * 0.2 * s, cy - 0.2 * s},
                                    {cx + i * 0.2 * s, cy},
                                    {cx - 0.2 * s + i * 0.2 * s, cy + 0.2 * s}};
            AGraphics.drawPolyline(pts, 3);
        }
    } else {
        const QPointF pts[3] = {{cx - 0.22 * s, cy}, {cx - 0.06 * s, cy + 0.17 * s}, {cx + 0.24 * s, cy - 0.18 * s}};
        AGraphics.drawPolyline(pts, 3);
    }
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
    ACanvas.setPen(ColorOf(RGB(255, 230, 110)));
    TextOut(ACanvas, x, AY0, prefix);
    x += TextWidth(ACanvas, prefix);
    for (int j = 0; j < n; ++j) {
        const QString sep = separator(j);
        if (!sep.isEmpty()) {
            TextOut(ACanvas, x, AY0, sep);
            x += TextWidth(ACanvas, sep);
        }
        if (const QImage *tile = HeaderTile(j))
            ACanvas.drawImage(x, (FHeaderH - FHeaderTileH) / 2, *tile);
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

void TFormMain::PaintParticles(QPainter &AGraphics)
{
    if (FParticles.empty())
        return;
    AGraphics.setPen(Qt::NoPen);
    QPointF pts[10];
    const float step = std::numbers::pi_v<float> / 5.0f;
    for (const TParticle &p : FParticles) {
        for (int j = 0; j < 10; ++j) {
            const float rho = (j % 2 == 0) ? p.Size : 0.45f * p.Size;
            const float phi = float(j) * step + p.Rot - std::numbers::pi_v<float> / 2.0f;
            pts[j] = QPointF(p.X + std::cos(phi) * rho, p.Y + std::sin(phi) * rho);
        }
        AGraphics.setBrush(ColorOf(p.Color, ParticleAlpha(p)));
        AGraphics.drawPolygon(pts, 10);
    }
    AGraphics.setBrush(Qt::NoBrush);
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
    ACanvas.setPen(ColorOf(RGB(80, 48, 0)));
    TextOut(ACanvas, x + 4, y + 4, FBanner);
    ACanvas.setPen(ColorOf(RGB(255, 215, 60)));
    TextOut(ACanvas, x, y, FBanner);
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
        TextOut(ACanvas, kf::Round((bw - w) / 2 + bx), kf::Round(by + l.Top * bh), l.Text);
    }
    ACanvas.restore();
}
