// SPDX-License-Identifier: GPL-3.0-or-later
#include "USearchView.h"

#include "Rounding.h"
#include "UGlyphSets.h"
#include "USearchReport.h"
#include "UiFont.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Turns a recorded round into German measure lines and paints the round at whatever scale the
// output has. The lengths pass through TScaled, so screen and printer share one layout written in
// 96-DPI units. DrawRoundView first measures texts and legend, then picks the place of the
// measures, and only then paints board, legend and measures. The helpers work with the font, pen
// and brush left on the painter, so a caller must set the font before it measures or draws text.
const QString KFontName = QStringLiteral("Segoe UI");
const QColor KText(40, 40, 40);
const QColor KSoftText(90, 90, 90);
const QColor KPath(30, 90, 160);

// Lengths at 96 DPI and the output's scale.
class TScaled {
public:
    explicit TScaled(double AScale) : FScale(AScale) {}
    double operator()(double AValue) const { return AValue * FScale; }
    // Fonts take whole pixels, so the scaled size is rounded here: 12 at scale 1.5 gives 18.
    int Px(double AValue) const { return kf::Round(AValue * FScale); }
    QFont Font(double APixels, bool ABold = false) const { return kf::UiFont(KFontName, Px(APixels), ABold); }

private:
    double FScale;
};

QString Missing() { return QStringLiteral("-"); }

// The share is a fraction of the diagonal: 0.25 is shown as 25 percent, without decimals.
QString Percent(const std::optional<double> &AShare)
{
    return AShare ? DecimalComma(*AShare * 100.0, 0) + QStringLiteral(" % der Diagonale") : Missing();
}

QString Seconds(const std::optional<double> &AValue, int ADecimals)
{
    return AValue ? DecimalComma(*AValue, ADecimals) + QStringLiteral(" s") : Missing();
}

// Trace positions are integers from 0 to KPosScale across the board, so they fit a board of any
// size; half of KPosScale lands on the middle. The double width comes first in the product, which
// keeps the division from being an integer one.
QPointF OnBoard(const QRectF &ABoard, std::int32_t AX, std::int32_t AY)
{
    return {ABoard.left() + ABoard.width() * AX / KPosScale, ABoard.top() + ABoard.height() * AY / KPosScale};
}

// drawText expects the baseline, while callers think in line tops. The ascent of the painter's
// current font bridges the two, so the font has to be set beforehand.
void TextAt(QPainter &ACanvas, double AX, double ATop, const QString &AText)
{
    ACanvas.drawText(QPointF(AX, ATop + ACanvas.fontMetrics().ascent()), AText);
}

void Dot(QPainter &ACanvas, const QPointF &AAt, double AR, TMark AMark, double AFrame)
{
    const TMarkColors c = MarkColors(AMark);
    ACanvas.setPen(QPen(QColor::fromRgba(c.Frame), AFrame));
    ACanvas.setBrush(QColor::fromRgba(c.Fill));
    ACanvas.drawEllipse(AAt, AR, AR);
}

void Cross(QPainter &ACanvas, const QPointF &AAt, double AR, double AWidth)
{
    ACanvas.setPen(QPen(QColor(110, 110, 110), AWidth, Qt::SolidLine, Qt::RoundCap));
    ACanvas.drawLine(AAt + QPointF(-AR, -AR), AAt + QPointF(AR, AR));
    ACanvas.drawLine(AAt + QPointF(-AR, AR), AAt + QPointF(AR, -AR));
}

// Text with a white rim, readable over marks and lines.
void HaloText(QPainter &ACanvas, const QPointF &ABaseline, const QString &AText, double ARim)
{
    QPainterPath p;
    p.addText(ABaseline, ACanvas.font(), AText);
    // The rim is stroked before the fill because a stroke covers both sides of the outline; in the
    // other order it would eat into the letters. Half of ARim shows outside the glyphs.
    ACanvas.strokePath(p, QPen(Qt::white, ARim, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    ACanvas.fillPath(p, QColor(15, 35, 80));
}

// Where a click is drawn: on the character it met, or where it fell.
QPointF ClickPoint(const QRectF &ABoard, const TClickEvent &AClick)
{
    // Anything but an empty click uses the character's own position, so the path runs through the
    // centre of the mark.
    return AClick.Result == crEmpty ? OnBoard(ABoard, AClick.X, AClick.Y)
                                    : OnBoard(ABoard, AClick.ItemX, AClick.ItemY);
}

double MarkRadius(const TRoundTrace &ATrace, const QRectF &ABoard, const TScaled &AS)
{
    double cell;
    // Moving characters have no grid, so the cell is the side of a square holding the average area
    // per item: 600 x 400 with 150 items gives 40. The lower bound of 1 keeps an empty trace from
    // dividing by zero.
    if (ATrace.Moving)
        cell = std::sqrt(ABoard.width() * ABoard.height() / std::max(ATrace.ItemCount, 1));
    else
        cell = std::min(ABoard.width() / std::max(ATrace.Cols, 1), ABoard.height() / std::max(ATrace.Rows, 1));
    // A cell of 40 gives radius 12. At scale 1 the result stays between 3 and 16, so crowded
    // boards keep visible marks and sparse ones don't get huge discs.
    return std::clamp(cell * 0.3, AS(3), AS(16));
}

void DrawBoard(QPainter &ACanvas, const QRectF &ABoard, const TRoundTrace &ATrace, const TScaled &AS)
{
    ACanvas.setPen(QPen(QColor(160, 160, 160), AS(1)));
    ACanvas.setBrush(QColor(247, 247, 247));
    ACanvas.drawRect(ABoard);
    // The middle: left and right half of the board.
    QPen mid(QColor(185, 185, 185), AS(1), Qt::DashLine);
    ACanvas.setPen(mid);
    ACanvas.drawLine(QPointF(ABoard.center().x(), ABoard.top()), QPointF(ABoard.center().x(), ABoard.bottom()));

    // The frame never gets thinner than 1.5 pixels, which keeps marks legible on small outputs: at
    // scale 0.5 the scaled 2 would be only 1.
    const double r = MarkRadius(ATrace, ABoard, AS), frame = std::max(AS(2), 1.5);
    // Only missed targets are drawn from the target list; found ones get their mark from the hit
    // click below.
    for (const TTargetSpot &t : ATrace.Targets)
        if (!t.Found)
            Dot(ACanvas, OnBoard(ABoard, t.X, t.Y), r, mkMissed, frame);
    for (const TClickEvent &c : ATrace.Clicks) {
        if (c.Result == crHit)
            Dot(ACanvas, ClickPoint(ABoard, c), r, mkHit, frame);
        else if (c.Result == crError)
            Dot(ACanvas, ClickPoint(ABoard, c), r, mkError, frame);
        else if (c.Result == crEmpty)
            Cross(ACanvas, ClickPoint(ABoard, c), r * 0.45, frame);
    }

    if (ATrace.Clicks.empty())
        return;
    // Each click joins the path whatever its result, so a click without a mark of its own still
    // gets a number and the numbering has no gaps.
    QPolygonF path;
    for (const TClickEvent &c : ATrace.Clicks)
        path << ClickPoint(ABoard, c);
    // Slightly transparent, so the marks beneath the path stay recognisable.
    QPen line(QColor(KPath.red(), KPath.green(), KPath.blue(), 210), std::max(AS(2.5), 2.0));
    line.setJoinStyle(Qt::RoundJoin);
    line.setCapStyle(Qt::RoundCap);
    ACanvas.setPen(line);
    // Dot leaves its fill colour on the painter; without this reset the ring around the first
    // click would be a filled disc.
    ACanvas.setBrush(Qt::NoBrush);
    ACanvas.drawPolyline(path);
    // The first click gets a ring: there the search began.
    ACanvas.drawEllipse(path.first(), r * 1.6, r * 1.6);

    ACanvas.setFont(AS.Font(12, true));
    // Numbers sit up and to the right of their point, by 7 pixels each way for a radius of 10, and
    // come last so that no line crosses them.
    for (qsizetype i = 0; i < path.size(); ++i)
        HaloText(ACanvas, path[i] + QPointF(r * 0.7, -r * 0.7), QString::number(i + 1), std::max(AS(3), 2.0));
}

// The legend's entries, wrapped into lines no wider than AWidth; returns the
// height used.
double DrawLegend(QPainter &ACanvas, double AX, double AY, double AWidth, const TScaled &AS, bool APaint)
{
    // The font is set in the measuring pass too, because the wrapping depends on its widths. It
    // stays set on return.
    ACanvas.setFont(AS.Font(12));
    const QFontMetricsF fm(ACanvas.font());
    const double r = AS(6), gap = AS(14), lineH = std::max(fm.height(), 2 * r) + AS(4);
    struct TEntry {
        int Kind; // 0..2 marks, 3 cross, 4 path
        QString Text;
    };
    const TEntry entries[] = {{0, QStringLiteral("gefunden")},
                              {1, QStringLiteral("übersehen")},
                              {2, QStringLiteral("falsch angeklickt")},
                              {3, QStringLiteral("daneben geklickt")},
                              {4, QStringLiteral("Klickweg, Zahlen: Reihenfolge")}};
    double x = AX, y = AY;
    for (const TEntry &e : entries) {
        const double symbol = e.Kind == 4 ? AS(22) : 2 * r;
        const double w = symbol + AS(6) + fm.horizontalAdvance(e.Text);
        // An entry wraps when it would pass the right edge, but never at the start of a line, so
        // an entry wider than AWidth leaves no blank line. With width 200, entries of 80 and gaps
        // of 14, the second ends at 174 and the third, which would end at 268, wraps.
        if (x > AX && x + w > AX + AWidth) {
            x = AX;
            y += lineH;
        }
        if (APaint) {
            const QPointF c(x + symbol / 2, y + lineH / 2);
            const double frame = std::max(AS(2), 1.5);
            switch (e.Kind) {
            case 0: Dot(ACanvas, c, r, mkHit, frame); break;
            case 1: Dot(ACanvas, c, r, mkMissed, frame); break;
            case 2: Dot(ACanvas, c, r, mkError, frame); break;
            case 3: Cross(ACanvas, c, r * 0.7, frame); break;
            default:
                ACanvas.setPen(QPen(KPath, std::max(AS(2.5), 2.0), Qt::SolidLine, Qt::RoundCap));
                ACanvas.drawLine(QPointF(x, c.y()), QPointF(x + symbol, c.y()));
            }
            ACanvas.setPen(KSoftText);
            ACanvas.drawText(QPointF(x + symbol + AS(6), c.y() - fm.height() / 2 + fm.ascent()), e.Text);
        }
        x += w + gap;
    }
    // y is the top of the last line, so that line's height is added: two lines return twice lineH.
    return y + lineH - AY;
}

} // namespace

QString CocText(const std::optional<double> &AValue, bool AVertical)
{
    if (!AValue)
        return Missing();
    QString value = DecimalComma(*AValue, 2);
    // Values closer to zero than 0.05 count as the middle and get no plus sign: 0.04 reads "0,04
    // (Mitte)", while 0.10 reads "+0,10 (rechts)".
    const bool centre = std::abs(*AValue) < 0.05;
    if (!centre && *AValue > 0)
        value.prepend(u'+');
    const char *side = centre ? "Mitte" : *AValue < 0 ? (AVertical ? "oben" : "links") : (AVertical ? "unten" : "rechts");
    return QStringLiteral("%1 (%2)").arg(value, QString::fromUtf8(side));
}

// MeasureSearch does the computing; here its results only become text. Measures it leaves without
// a value show as "-", and the crossings are shown only when their rate per hit exists.
QList<TMeasureLine> MeasureLines(const TRoundTrace &ATrace)
{
    const TSearchMeasures m = MeasureSearch(ATrace);
    QString others = QStringLiteral("%1 falsch, %2 wiederholt, %3 daneben").arg(m.Errors).arg(m.Repeats).arg(m.Empty);
    if (ATrace.Dropped > 0)
        others += QStringLiteral(", %1 nicht erfasst").arg(ATrace.Dropped);
    return {
        {QStringLiteral("Ziele"), QStringLiteral("%1, davon %2 gefunden").arg(m.Targets).arg(m.Hits)},
        {QStringLiteral("Weitere Klicks"), others},
        {QStringLiteral("Suchdauer"), Seconds(double(ATrace.DurationMs) / 1000.0, 1)},
        {QStringLiteral("Suchschwerpunkt (CoC) waagerecht"), CocText(m.CocX)},
        {QStringLiteral("Suchschwerpunkt (CoC) senkrecht"), CocText(m.CocY, true)},
        {QStringLiteral("Suchbeginn (erster Treffer)"), CocText(m.StartX)},
        {QStringLiteral("Kreuzungen im Suchweg"),
         m.IntersectionRate ? QStringLiteral("%1 (%2 je Treffer)").arg(m.Intersections).arg(DecimalComma(*m.IntersectionRate, 2))
                            : Missing()},
        {QStringLiteral("Ordnung der Suche (bestes R)"), m.BestR ? DecimalComma(*m.BestR, 2) : Missing()},
        {QStringLiteral("Abstand von Treffer zu Treffer"), Percent(m.MeanDistance)},
        {QStringLiteral("Streuung der Treffer"), Percent(m.StandardDistance)},
        {QStringLiteral("Zeit von Treffer zu Treffer"), Seconds(m.MeanInterHitS, 1)},
        {QStringLiteral("Q-Wert"), m.QScore ? DecimalComma(*m.QScore, 2) : Missing()},
    };
}

void DrawRoundView(QPainter &ACanvas, const QRect &AR, const TRoundView &AView, double AScale)
{
    const TScaled s(AScale);
    ACanvas.save();
    ACanvas.fillRect(AR, Qt::white);
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    ACanvas.setBackgroundMode(Qt::TransparentMode);

    ACanvas.setFont(s.Font(15, true));
    ACanvas.setPen(KText);
    const double left = AR.x() + s(12), right = AR.x() + AR.width() - s(12);
    // The title is cut with an ellipsis at the right margin; the bound of zero covers an area
    // narrower than both margins.
    TextAt(ACanvas, left, AR.y() + s(8),
           ACanvas.fontMetrics().elidedText(AView.Title, Qt::ElideRight, int(std::max(right - left, 0.0))));
    // This needs the title's font still on the painter, so it must come before the switch to the
    // smaller font.
    const double top = AR.y() + s(8) + ACanvas.fontMetrics().height() + s(10);
    const double bottom = AR.y() + AR.height() - s(8);

    ACanvas.setFont(s.Font(12));
    if (!AView.HasTrace) {
        ACanvas.setPen(QColor(128, 128, 128));
        const QFontMetricsF fm(ACanvas.font());
        TextAt(ACanvas, AR.x() + (AR.width() - fm.horizontalAdvance(AView.Empty)) / 2, (top + bottom) / 2, AView.Empty);
        // Pairs with the save at the top; leaving early without it would hand the painter back
        // altered.
        ACanvas.restore();
        return;
    }

    const QList<TMeasureLine> lines = MeasureLines(AView.Trace);
    QString note;
    if (AView.Trace.Moving)
        note = QStringLiteral("Bewegte Zeichen: gefundene am Ort des Klicks, übersehene am Ende des Durchgangs.");
    ACanvas.setFont(s.Font(12));
    const QFontMetricsF fm(ACanvas.font());
    const double lineH = fm.height() + s(2);
    double labelW = 0, valueW = 0;
    for (const TMeasureLine &l : lines) {
        labelW = std::max(labelW, fm.horizontalAdvance(l.Label + u':'));
        // Values are measured in bold because they are painted in bold; the regular font would
        // make the column too narrow.
        valueW = std::max(valueW, QFontMetricsF(s.Font(12, true)).horizontalAdvance(l.Value));
    }
    const double measuresW = labelW + s(10) + valueW;
    const double measuresH = lineH * lines.size();

    // Beside the board when that leaves the board at least as much room as
    // below it would.
    const double width = right - left, height = bottom - top;
    const double aspect = double(std::max(AView.Trace.FieldW, 1)) / std::max(AView.Trace.FieldH, 1);
    const double legendBeside = DrawLegend(ACanvas, 0, 0, width - measuresW - s(20), s, false);
    const double legendBelow = DrawLegend(ACanvas, 0, 0, width, s, false);
    // Both layouts are tried for the widest board they allow. With width 800, height 500, aspect
    // 1.5, measures 300 x 200 and legends 40 and 20 high, beside gives min(480, 678) = 480 and
    // below min(800, 390) = 390, so the measures go beside. A tie also goes beside.
    const double besideW = std::min(width - measuresW - s(20), (height - legendBeside - s(8)) * aspect);
    const double belowW = std::min(width, (height - measuresH - legendBelow - s(20)) * aspect);
    const bool beside = besideW >= belowW;
    // In a tiny area both widths can be zero or negative; the floor keeps the board a valid
    // rectangle.
    const double boardW = std::max(beside ? besideW : belowW, 10.0);
    const QRectF board(left, top, boardW, boardW / aspect);

    // Marks near the edge reach past the board, so drawing is clipped to AR. The inner save and
    // restore confine that clip to the board.
    ACanvas.save();
    ACanvas.setClipRect(AR);
    DrawBoard(ACanvas, board, AView.Trace, s);
    ACanvas.restore();
    // Beside the measures the legend keeps to the board's width, so it cannot run into their
    // column.
    const double legendW = beside ? board.width() : width;
    const double legendH = DrawLegend(ACanvas, left, board.bottom() + s(6), legendW, s, true);

    double x = beside ? board.right() + s(20) : left;
    double y = beside ? top : board.bottom() + s(6) + legendH + s(8);
    for (const TMeasureLine &l : lines) {
        ACanvas.setFont(s.Font(12));
        ACanvas.setPen(KSoftText);
        TextAt(ACanvas, x, y, l.Label + u':');
        ACanvas.setFont(s.Font(12, true));
        ACanvas.setPen(KText);
        TextAt(ACanvas, x + labelW + s(10), y, l.Value);
        y += lineH;
    }
    if (!note.isEmpty()) {
        ACanvas.setFont(s.Font(12));
        ACanvas.setPen(KSoftText);
        // y now stands below the last measure, so the note wraps in what is left: the measures'
        // column, or the full width when they are below.
        const QRectF box(x, y + s(6), beside ? right - x : width, bottom - y);
        ACanvas.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
    }
    ACanvas.restore();
}
