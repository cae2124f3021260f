// SPDX-License-Identifier: GPL-3.0-or-later
#include "UStartScreen.h"

#include "Rounding.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UiFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Takes alpha first, while QColor wants it last, so the arguments are reordered here.
QColor Argb(int AA, int AR, int AG, int AB) { return QColor(AR, AG, AB, AA); }

// The drawing library's pens: flat ends and mitred corners unless asked.
QPen FlatPen(const QColor &AColor, float AWidth)
{
    // QPen starts with square caps and bevel joins. Flat caps make a line stop exactly at its end
    // points, which the tile highlights and the padlock legs depend on.
    QPen pen(AColor, qreal(AWidth));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Canvas text: (AX, AY) is the top of the text cell, not the baseline.
void TextOut(QPainter &ACanvas, int AX, int AY, const QString &AText)
{
    // The point form of drawText places the baseline, so the ascent of the painter's current font
    // is added. Set the font before calling.
    ACanvas.drawText(QPoint(AX, AY + ACanvas.fontMetrics().ascent()), AText);
}

const QString TitleText = QStringLiteral("Kringelfix");

} // namespace

// Either pointer may be null: without a Stufen list there are no tiles, and without a library no
// icons are chosen.
TStartScreen::TStartScreen(const TGlyphLibrary *ALibrary, const TStufenList *AStufen)
    : FLibrary(ALibrary), FStufen(AStufen)
{
}

TStartScreen::~TStartScreen() { FreeIcons(); }

// Empties the images but keeps the vector's length, so indexes stay valid and IconBitmap renders
// each icon again on demand.
void TStartScreen::FreeIcons()
{
    for (QImage &icon : FIcons)
        icon = QImage();
}

// Null for an index out of range, and also for a Stufe that found no set in ChooseIcons.
const TGlyphSet *TStartScreen::IconSet(int AStufe) const
{
    return AStufe >= 0 && AStufe < int(FIconSet.size()) ? FIconSet[AStufe] : nullptr;
}

int TStartScreen::IconIndex(int AStufe) const
{
    return AStufe >= 0 && AStufe < int(FIconIdx.size()) ? FIconIdx[AStufe] : -1;
}

// Sorts the requested sets into a letter pool and a digit pool, then gives each Stufe one set and
// one character index. Only the choice is made here; the bitmaps are rendered later by IconBitmap.
void TStartScreen::ChooseIcons(const QStringList &ASetIds)
{
    FreeIcons();
    std::vector<const TGlyphSet *> letters, digits;
    if (FLibrary) {
        // Unknown ids are skipped. Any kind other than digits lands in the letter pool.
        for (const QString &id : ASetIds) {
            const TGlyphSet *set = FLibrary->FindById(id);
            if (!set)
                continue;
            (set->Kind() == ckDigits ? digits : letters).push_back(set);
        }
        // With no usable letter set requested, every letter set of the library joins the pool.
        if (letters.empty()) {
            for (int i = 0; i < FLibrary->Count(); ++i)
                if (FLibrary->GetSet(i)->Kind() == ckLetters)
                    letters.push_back(FLibrary->GetSet(i));
        }
        // The digit fallback prefers the single set Z3 and takes all digit sets only when that one
        // is absent.
        if (digits.empty()) {
            if (const TGlyphSet *z3 = FLibrary->FindById(QStringLiteral("Z3")))
                digits.push_back(z3);
            else
                for (int i = 0; i < FLibrary->Count(); ++i)
                    if (FLibrary->GetSet(i)->Kind() == ckDigits)
                        digits.push_back(FLibrary->GetSet(i));
        }
    }

    const int n = FStufen ? FStufen->Count() : 0;
    // The three vectors are resized together and share the Stufe index; null and -1 mean that no
    // icon was found.
    FIconSet.assign(n, nullptr);
    FIconIdx.assign(n, -1);
    FIcons.assign(n, QImage());
    for (int s = 0; s < n; ++s) {
        const std::vector<const TGlyphSet *> *pool;
        QChar ch;
        // A moving Stufe shows the last digit of its one-based number: s = 0 gives 1, s = 9 gives
        // 0. Without digit sets it falls through to the letters.
        if (FStufen->Get(s).Moving && !digits.empty()) {
            pool = &digits;
            ch = QChar(u'0' + (s + 1) % 10);
        } else {
            pool = letters.empty() ? &digits : &letters;
            ch = QChar(u'A' + s % 26);
        }
        if (pool->empty())
            continue;
        // Neighbouring Stufen share a set; the pairs take turns.
        const int size = int(pool->size());
        // With three sets, s = 0 and 1 start at set 0, 2 and 3 at set 1, and 6 and 7 are back at
        // set 0.
        const int start = (s / 2) % size;
        // Tries the Stufe's own set first, then the others in wrapping order, until one contains
        // the character.
        for (int k = 0; k < size; ++k) {
            const TGlyphSet *set = (*pool)[(start + k) % size];
            const int idx = set->IndexOfChar(ch);
            if (idx >= 0) {
                FIconSet[s] = set;
                FIconIdx[s] = idx;
                break;
            }
        }
        // No set in the pool has the character, so the starting set supplies some other tile. The
        // max keeps the modulo from dividing by zero when the set has no characters.
        if (!FIconSet[s]) {
            const TGlyphSet *set = (*pool)[start];
            FIconSet[s] = set;
            FIconIdx[s] = s % std::max(int(set->Chars().size()), 1);
        }
    }
}

// Computes all geometry from the canvas size. Call it again when the size or the number of Stufen
// changes, since Paint and TileAt work from the stored rectangles.
void TStartScreen::Layout(int AWidth, int AHeight)
{
    FWidth = AWidth;
    FHeight = AHeight;
    const float W = float(AWidth), H = float(AHeight);
    const int n = FStufen ? FStufen->Count() : 0;
    const int r = n <= 3 ? 1 : 2;
    // Rounds up, so 7 Stufen in 2 rows need 4 columns. The lower bound of 1 protects the division
    // by c when there are no Stufen.
    const int c = std::max((n + r - 1) / r, 1);

    FTitleRect = {0, kf::Round(0.02f * H), AWidth, kf::Round(0.24f * H)};

    // Largest square cell that fits both ways. For 1000 x 600 and 6 Stufen: min(420 / 2, 880 / 3)
    // = 210, so the grid starts at x0 = 185, y0 = 156 and a tile measures 0.86 * 210 = 180.6.
    const float e = std::min(0.7f * H / float(r), 0.88f * W / float(c));
    const float y0 = 0.26f * H + (0.7f * H - float(r) * e) / 2.0f;
    const float x0 = 0.06f * W + (0.88f * W - float(c) * e) / 2.0f;
    const float t = 0.86f * e;
    FTiles.resize(n);
    for (int i = 0; i < n; ++i) {
        const float cx = x0 + e * float(i % c);
        const float cy = y0 + e * float(i / c);
        FTiles[i] = {kf::Round(cx + (e - t) / 2.0f), kf::Round(cy + (e - t) / 2.0f), kf::Round(cx + (e + t) / 2.0f),
                     kf::Round(cy + (e + t) / 2.0f)};
    }
    FMotionCenters.assign(n, QPointF());
    FHasMotion.assign(n, false);

    const int iconSize = kf::Round(0.66f * t);
    // Cached bitmaps survive a resize that leaves the icon size unchanged; otherwise they are
    // dropped and rendered at the new size.
    if (iconSize != FIconSize) {
        FreeIcons();
        FIconSize = iconSize;
    }
}

// Renders on first use and caches the result. The pointer refers into FIcons, so don't keep it
// across Layout or ChooseIcons.
const QImage *TStartScreen::IconBitmap(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FIcons.size()) || AIndex >= int(FIconSet.size()) || !FIconSet[AIndex] ||
        FIconSize < 8)
        return nullptr;
    QImage &icon = FIcons[AIndex];
    if (icon.isNull())
        icon = FIconSet[AIndex]->RenderTile(FIconIdx[AIndex], mkNone, FIconSize, FIconSize);
    return icon.isNull() ? nullptr : &icon;
}

// Locked may be shorter than the list of tiles; indexes beyond its end count as unlocked.
bool TStartScreen::IsLocked(int AIndex) const { return AIndex >= 0 && AIndex < Locked.size() && Locked[AIndex]; }

// Returns -1 for the gaps between tiles. Locked tiles are reported too, so callers must ask
// IsLocked themselves.
int TStartScreen::TileAt(int AX, int AY) const
{
    for (int i = 0; i < int(FTiles.size()); ++i)
        if (FTiles[i].Contains(AX, AY))
            return i;
    return -1;
}

// Paints in layers, later steps covering earlier ones. Step 4 also records the motion mark
// positions that step 5 draws.
void TStartScreen::Paint(QPainter &ACanvas)
{
    if (FTiles.empty())
        return;
    ACanvas.save();
    const int n = int(FTiles.size());

    // 1. Tile shapes: shadow, glass face with its border, gloss.
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < n; ++i) {
        const TRect &tr = FTiles[i];
        const float w = float(tr.Width());
        const QRectF rect(tr.Left, tr.Top, tr.Width(), tr.Height());
        ACanvas.setPen(Qt::NoPen);
        ACanvas.setBrush(Argb(90, 0, 0, 0));
        ACanvas.drawPath(RoundRectPath(rect.translated(0.03f * w, 0.03f * w), 0.05f * w));
        ACanvas.setBrush(Argb(80, 255, 240, 215));
        // The saved Stufe gets a thicker yellow border: about 8 pixels on a 180 pixel tile,
        // against 4.5 for the others.
        if (i == SavedStufe)
            ACanvas.setPen(FlatPen(Argb(255, 255, 196, 30), std::max(0.045f * w, 3.0f)));
        else
            ACanvas.setPen(FlatPen(Argb(170, 95, 75, 55), std::max(0.025f * w, 2.0f)));
        ACanvas.drawPath(RoundRectPath(rect, 0.05f * w));
        ACanvas.setBrush(Qt::NoBrush);
        ACanvas.setPen(FlatPen(Argb(110, 255, 255, 255), std::max(0.012f * w, 1.0f)));
        const float L = float(tr.Left), T = float(tr.Top), R = float(tr.Right), B = float(tr.Bottom);
        ACanvas.drawLine(QPointF(L + 0.06f * w, T + 0.035f * w), QPointF(R - 0.06f * w, T + 0.035f * w));
        ACanvas.drawLine(QPointF(L + 0.035f * w, T + 0.06f * w), QPointF(L + 0.035f * w, B - 0.06f * w));
    }
    ACanvas.setRenderHint(QPainter::Antialiasing, false);

    // 2. Title with its shadow, narrowed to 94 % of the screen when too wide.
    const float W = float(FWidth), H = float(FHeight);
    const int titleH = FTitleRect.Height();
    QFont font = kf::UiFont(QStringLiteral("Arial"), kf::Round(0.72f * float(titleH)), true);
    ACanvas.setFont(font);
    int textW = ACanvas.fontMetrics().horizontalAdvance(TitleText);
    if (float(textW) > 0.94f * W && textW > 0) {
        // Scales the font by the ratio of allowed to measured width: 95 pixels with a text 1200
        // wide on a 1000 wide screen becomes 74. The width is then measured again because centring
        // needs it.
        font.setPixelSize(std::max(kf::Round(float(font.pixelSize()) * 0.94f * W / float(textW)), 1));
        ACanvas.setFont(font);
        textW = ACanvas.fontMetrics().horizontalAdvance(TitleText);
    }
    {
        const int textH = ACanvas.fontMetrics().height();
        const int x = (FWidth - textW) / 2;
        const int y = FTitleRect.Top + (titleH - textH) / 2;
        const int d = std::max(textH / 22, 2);
        ACanvas.setPen(QColor(0, 0, 0));
        TextOut(ACanvas, x + d, y + d, TitleText);
        ACanvas.setPen(QColor(110, 8, 8));
        TextOut(ACanvas, x, y, TitleText);
    }

    // 3. Player name in the top-left corner.
    if (!PlayerName.isEmpty()) {
        ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.028f * H), true));
        ACanvas.setPen(QColor(60, 35, 20));
        TextOut(ACanvas, kf::Round(0.015f * W), kf::Round(0.015f * H), PlayerName);
    }

    // 4. Icons, labels, the note on the saved Stufe.
    for (int i = 0; i < n; ++i) {
        const TRect &tr = FTiles[i];
        const int w = tr.Width();
        const float wf = float(w);
        if (const QImage *icon = IconBitmap(i))
            ACanvas.drawImage(QPoint(tr.Left + (w - icon->width()) / 2, tr.Top + kf::Round(0.07f * wf)), *icon);

        ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.12f * wf), false));
        ACanvas.setPen(QColor(25, 20, 15));
        const QString label = QStringLiteral("Stufe %1").arg(i + 1);
        const QFontMetrics fm = ACanvas.fontMetrics();
        const int labelW = fm.horizontalAdvance(label);
        const int labelTop = tr.Bottom - kf::Round(0.21f * wf);
        // The list is checked again because its count may differ from the one Layout used.
        FHasMotion[i] = FStufen && i < FStufen->Count() && FStufen->Get(i).Moving;
        if (FHasMotion[i]) {
            const int m = kf::Round(0.24f * wf);
            const int g = kf::Round(0.03f * wf);
            // Mark, gap and label are centred as one group. With w = 180 and a label 60 wide: m =
            // 43, g = 5, so the group starts 36 pixels from the tile's left edge.
            const int x1 = tr.Left + (w - (m + g + labelW)) / 2;
            TextOut(ACanvas, x1 + m + g, labelTop, label);
            FMotionCenters[i] = QPointF(x1 + m / 2, labelTop + fm.height() / 2);
        } else {
            TextOut(ACanvas, tr.Left + (w - labelW) / 2, labelTop, label);
        }

        if (i == SavedStufe && SavedLevel > 0) {
            ACanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), kf::Round(0.075f * wf), true));
            ACanvas.setPen(QColor(120, 70, 0));
            const QString note = QStringLiteral("weiter bei ") + TGame::StufeLabel(SavedStufe, SavedLevel);
            const int noteW = ACanvas.fontMetrics().horizontalAdvance(note);
            TextOut(ACanvas, tr.Right - noteW - kf::Round(0.05f * wf), tr.Top + kf::Round(0.02f * wf), note);
        }
    }

    // 5. Motion marks beside the labels of moving Stufen.
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage noIcon;
    // Without a library, an empty image is passed on.
    const QImage &motionIcon = FLibrary ? FLibrary->MotionIcon() : noIcon;
    for (int i = 0; i < n; ++i) {
        if (!FHasMotion[i])
            continue;
        DrawMotionIcon(ACanvas, motionIcon, RGB(25, 20, 15), float(FMotionCenters[i].x()),
                       float(FMotionCenters[i].y()), 0.24f * float(FTiles[i].Width()), 0.0f);
    }

    // 6. Locked Stufen: a dark veil over the whole tile and a padlock.
    for (int i = 0; i < n; ++i) {
        if (!IsLocked(i))
            continue;
        const TRect &tr = FTiles[i];
        const float w = float(tr.Width());
        ACanvas.setPen(Qt::NoPen);
        ACanvas.setBrush(Argb(150, 30, 24, 18));
        ACanvas.drawPath(RoundRectPath(QRectF(tr.Left, tr.Top, tr.Width(), tr.Height()), 0.05f * w));
        DrawLockIcon(ACanvas, float(tr.Left) + 0.5f * w, float(tr.Top) + 0.4f * w, 0.34f * w);
    }
    ACanvas.restore();
}

// Centres the padlock on (ACX, ACY) with ASize as its height. For a size of 100 the body is 72 x
// 55 and begins 5 above the centre.
void TStartScreen::DrawLockIcon(QPainter &AGraphics, float ACX, float ACY, float ASize)
{
    const float S = ASize;
    const QColor cream = Argb(255, 235, 225, 205);
    const float bw = 0.72f * S;
    const float bh = 0.55f * S;
    const float y1 = ACY + S / 2.0f - bh;

    AGraphics.save();
    AGraphics.setRenderHint(QPainter::Antialiasing, true);

    // Shackle: the upper half of an ellipse and its two legs.
    const QRectF arcBox(ACX - 0.32f * bw, ACY - S / 2.0f + 0.06f * S, 0.64f * bw, bh);
    QPainterPath arc;
    // Moves to the arc's start first; otherwise arcTo would add a line from the path's origin. The
    // negative sweep runs clockwise from the left point over the top to the right.
    arc.arcMoveTo(arcBox, -180.0);
    arc.arcTo(arcBox, -180.0, -180.0);
    AGraphics.setBrush(Qt::NoBrush);
    AGraphics.setPen(FlatPen(cream, 0.11f * S));
    AGraphics.drawPath(arc);
    // Vertical middle of the arc's box, where the half ellipse ends and the legs take over.
    const float legTop = ACY - S / 2.0f + 0.06f * S + bh / 2.0f;
    // The legs reach one pixel into the body, which is painted over them, so no gap shows at the
    // joint.
    AGraphics.drawLine(QPointF(ACX - 0.32f * bw, legTop), QPointF(ACX - 0.32f * bw, y1 + 1.0f));
    AGraphics.drawLine(QPointF(ACX + 0.32f * bw, legTop), QPointF(ACX + 0.32f * bw, y1 + 1.0f));

    // Body.
    AGraphics.setPen(Qt::NoPen);
    AGraphics.setBrush(cream);
    AGraphics.drawPath(RoundRectPath(QRectF(ACX - bw / 2.0f, y1, bw, bh), 0.15f * bh));

    // Keyhole.
    AGraphics.setBrush(Argb(255, 70, 50, 35));
    AGraphics.drawEllipse(QRectF(ACX - 0.11f * bh, y1 + 0.28f * bh, 0.22f * bh, 0.22f * bh));
    // The slot starts at 0.4 of the body height, inside the circle that ends at 0.5, so the two
    // merge into one keyhole.
    AGraphics.drawRect(QRectF(ACX - 0.045f * bh, y1 + 0.4f * bh, 0.09f * bh, 0.3f * bh));
    AGraphics.restore();
}
