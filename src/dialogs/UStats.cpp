// SPDX-License-Identifier: GPL-3.0-or-later
#include "UStats.h"

#include "Clock.h"
#include "DialogScale.h"
#include "Edition.h"
#include "Errors.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "Rounding.h"
#include "UExchange.h"
#include "UGame.h"
#include "UProtocol.h"
#include "USearchReport.h"
#include "UiFont.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The design size that the layout numbers below refer to, before scaling. FormResize writes
// horizontal places as KClientWidth minus a design x, which turns them into distances from the
// right edge, so changing this width shifts the buttons as well.
constexpr int KClientWidth = 1000;
constexpr int KClientHeight = 700;
constexpr int KPanelHeight = 44;
// The outer minimum of 640 x 420 less a usual frame and caption.
constexpr int KMinClientWidth = 640 - 16;
constexpr int KMinClientHeight = 420 - 39;

const QString KFontName = QStringLiteral("Segoe UI");

// Local wall-clock time in milliseconds; rows carry local times as written, so
// this orders them as the protocol does, without time-zone look-ups.
qint64 LocalMs(const QDateTime &AWhen)
{
    // The Julian day number times the milliseconds of a day plus the time of day gives one growing
    // number. It is no epoch time: use it only to compare or subtract values made by this same
    // function.
    return AWhen.date().toJulianDay() * 86400000LL + AWhen.time().msecsSinceStartOfDay();
}

// The canvas's text origin is the top of the text cell.
void TextOut(QPainter &ACanvas, int AX, int AY, const QString &AText)
{
    // drawText with a point takes the baseline, so the ascent is added to get from the top of the
    // cell to it.
    ACanvas.drawText(QPoint(AX, AY + ACanvas.fontMetrics().ascent()), AText);
}

int TextWidth(const QPainter &ACanvas, const QString &AText)
{
    return ACanvas.fontMetrics().horizontalAdvance(AText);
}

int TextHeight(const QPainter &ACanvas) { return ACanvas.fontMetrics().height(); }

// A chart's title, cut with an ellipsis where the chart is too narrow for it.
void DrawTitle(QPainter &ACanvas, const QRect &AR, const QString &ATitle, double AScale)
{
    const int left = kf::Round(12 * AScale);
    TextOut(ACanvas, AR.x() + left, AR.y() + kf::Round(8 * AScale),
            ACanvas.fontMetrics().elidedText(ATitle, Qt::ElideRight, std::max(AR.width() - 2 * left, 0)));
}

void SetFont(QPainter &ACanvas, int APixels, bool ABold)
{
    ACanvas.setFont(kf::UiFont(KFontName, APixels, ABold));
}

// A paint box: the form paints it, and it covers itself completely.
class TChartBox : public QWidget {
public:
    TChartBox(QWidget *AParent, std::function<void(QPainter &)> APaint)
        : QWidget(AParent), FPaint(std::move(APaint))
    {
        // Tells Qt not to erase the background before a paint event, which avoids flicker. In
        // return the paint function has to fill the whole widget, as the charts do with their
        // white ground.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        FPaint(p);
    }

private:
    std::function<void(QPainter &)> FPaint;
};

} // namespace

// ---------------------------------------------------------------------------
// Data side

QString PositionLabel(int APos) { return TGame::StufeLabel(APos / 10, APos % 10); }

// Lines that do not parse are skipped, so the result can be shorter than ALines and its indexes
// are not line numbers. The order of the lines is kept, and the grouping into sessions depends on
// it.
QList<TRoundRec> RoundsOfLines(const QStringList &ALines)
{
    QList<TRoundRec> rounds;
    rounds.reserve(ALines.size());
    TProtocolRow row;
    for (const QString &line : ALines) {
        if (!ParseProtocolRow(line, row))
            continue;
        rounds.push_back(TRoundRec{row.When, row.Pos, row.NextPos, row.Outcome, RowKey(row)});
    }
    return rounds;
}

// The rows of the protocol file come first and the pending ones after them. Nothing sorts here, so
// the last entry is the last row read, not necessarily the one with the latest time.
QList<TRoundRec> ReadRounds(const QString &APlayer)
{
    QStringList lines;
    AppendFileLines(lines, ProtocolPath(APlayer));
    AppendFileLines(lines, PendingPath(APlayer));
    return RoundsOfLines(lines);
}

// Starts a new session whenever the day differs from that of the previous round, so a session is a
// run of neighbouring rounds. FirstRound and Rounds mark its stretch of ARounds, and the sessions
// together cover that list without gaps. Two rounds 12 to 13 and 13 to 12 on one day give StartPos
// 12, EndPos 12, MaxPos 13 and Rounds 2.
QList<TSessionRec> GroupSessions(const QList<TRoundRec> &ARounds)
{
    QList<TSessionRec> sessions;
    for (qsizetype i = 0; i < ARounds.size(); ++i) {
        const TRoundRec &r = ARounds[i];
        const QDate day = r.When.date();
        if (sessions.isEmpty() || sessions.last().Day != day) {
            TSessionRec s;
            s.Day = day;
            s.StartPos = r.Pos;
            s.MaxPos = r.Pos;
            s.FirstRound = int(i);
            sessions.push_back(s);
        }
        TSessionRec &s = sessions.last();
        s.EndPos = r.NextPos;
        // Both ends of the round count, since the position reached by the last round of a day
        // appears only as its NextPos.
        s.MaxPos = std::max({s.MaxPos, r.Pos, r.NextPos});
        ++s.Rounds;
        if (r.Outcome == u'P')
            ++s.Perfect;
    }
    return sessions;
}

// The sessions are grouped from all rounds, while Rounds holds just those for the session chart:
// the ones since ASessionStart or, if there are none, those of the last recorded day.
THistoryView BuildHistoryView(const QList<TRoundRec> &AAll, const QDateTime &ASessionStart)
{
    THistoryView v;
    v.Sessions = GroupSessions(AAll);

    // The start is converted to local time first because LocalMs reads plain wall-clock fields.
    // The second taken off keeps rounds whose time lacks the fraction: a start at 10:00:00.700
    // gives the limit 09:59:59.700, so a row stamped 10:00:00 still belongs to the session.
    const qint64 from = LocalMs(ASessionStart.toLocalTime()) - 1000;
    for (const TRoundRec &r : AAll)
        if (LocalMs(r.When) >= from)
            v.Rounds.push_back(r);

    // A player without any rounds keeps the title of the current session. The other branch needs
    // AAll to be non-empty, because it calls last().
    if (!v.Rounds.isEmpty() || AAll.isEmpty()) {
        v.SessionTitle = QStringLiteral("Aktuelle Sitzung");
    } else {
        const QDate day = AAll.last().When.date();
        for (const TRoundRec &r : AAll)
            if (r.When.date() == day)
                v.Rounds.push_back(r);
        v.SessionTitle = QStringLiteral("Letzte Sitzung vom ") + day.toString(QStringLiteral("dd.MM.yyyy"));
    }

    // True only if AAll was empty too, as the fallback above takes in at least the last round. The
    // first() and last() calls below are therefore valid.
    if (v.Rounds.isEmpty()) {
        v.Info = QStringLiteral("Noch keine Durchgänge protokolliert.");
    } else {
        const auto perfect = std::count_if(v.Rounds.cbegin(), v.Rounds.cend(),
                                           [](const TRoundRec &r) { return r.Outcome == u'P'; });
        v.Info = QStringLiteral("%1: %2 Durchgänge, davon %3 fehlerfrei, von %4 bis %5     Sitzungen insgesamt: %6")
                     .arg(v.SessionTitle)
                     .arg(v.Rounds.size())
                     .arg(perfect)
                     .arg(PositionLabel(v.Rounds.first().Pos), PositionLabel(v.Rounds.last().NextPos))
                     .arg(v.Sessions.size());
    }
    return v;
}

// Plots the position at which each round was played and closes with the position after the last
// one, so n rounds give n + 1 points. Rounds 12 to 13 and 13 to 14 become the values 12, 13, 14
// with the labels 1, 2, jetzt.
TChartData SessionChartData(const QList<TRoundRec> &ARounds, const QString &ASessionTitle)
{
    TChartData d;
    d.Title = ASessionTitle + QStringLiteral(" - Level je Durchgang");
    d.Empty = QStringLiteral("Noch keine Durchgänge.");
    d.ShowValues = true;
    // Leaving Y empty is what makes DrawChart show the Empty text, and it keeps last() below from
    // being called on an empty list.
    if (ARounds.isEmpty())
        return d;
    const qsizetype n = ARounds.size();
    d.Y.reserve(n + 1);
    d.Colors.reserve(n + 1);
    d.XLabels.reserve(n + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const TRoundRec &r = ARounds[i];
        d.Y.push_back(r.Pos);
        d.XLabels.push_back(QString::number(i + 1));
        // Red for D, green for P and orange for every other outcome. Colors must grow in step with
        // Y, because the dots look up their colour by index.
        if (r.Outcome == u'D')
            d.Colors.push_back(QColor(216, 48, 48));
        else if (r.Outcome == u'P')
            d.Colors.push_back(QColor(48, 160, 64));
        else
            d.Colors.push_back(QColor(240, 160, 32));
    }
    d.Y.push_back(ARounds.last().NextPos);
    d.Colors.push_back(QColor(30, 90, 160));
    d.XLabels.push_back(QStringLiteral("jetzt"));
    return d;
}

TChartData HistoryChartData(const QList<TSessionRec> &ASessions)
{
    TChartData d;
    d.Title = QStringLiteral("Verlauf über die Sitzungen - erreichtes Level am Ende (Strich: höchstes Level)");
    d.Empty = QStringLiteral("Noch keine Sitzungen.");
    d.ShowValues = true;
    // Charts the last 30 sessions: with 45 sessions it starts at index 15, with fewer than 30 the
    // clamp makes it 0. CocChartData and LoadSearch use the same limit and have to change with it,
    // or the charts no longer line up and sessions lose their click data.
    const qsizetype first = std::max<qsizetype>(ASessions.size() - 30, 0);
    for (qsizetype i = first; i < ASessions.size(); ++i) {
        const TSessionRec &s = ASessions[i];
        d.Y.push_back(s.EndPos);
        d.Top.push_back(s.MaxPos);
        d.Colors.push_back(QColor(30, 90, 160));
        d.XLabels.push_back(s.Day.toString(QStringLiteral("dd.MM.")));
    }
    return d;
}

// Averages the click centres of a session's rounds into one value. The rounds are found through
// FirstRound, so AAll must be the very list from which ASessions was grouped. A session without a
// value still gets its entry and label, which keeps the x positions equal to those of the history
// chart.
TCocChartData CocChartData(const QList<TSessionRec> &ASessions, const QList<TRoundRec> &AAll,
                           const TRoundCocs &ACocs)
{
    TCocChartData d;
    d.Title = QStringLiteral("Suchschwerpunkt (CoC) je Sitzung, waagerecht");
    d.Empty = QStringLiteral("Noch keine Klicks aufgezeichnet.");
    const qsizetype first = std::max<qsizetype>(ASessions.size() - 30, 0);
    for (qsizetype i = first; i < ASessions.size(); ++i) {
        const TSessionRec &s = ASessions[i];
        QStringList keys;
        for (qsizetype k = s.FirstRound; k < s.FirstRound + s.Rounds && k < AAll.size(); ++k)
            keys << AAll[k].Key;
        d.Values.push_back(MeanCocX(ACocs, keys));
        d.XLabels.push_back(s.Day.toString(QStringLiteral("dd.MM.")));
    }
    return d;
}

// Turns a round index into what the round view shows. An index outside the list, such as the -1 of
// a combo box without a selection, gives a placeholder instead of an access. HasTrace tells
// whether Trace or the Empty text applies.
TRoundView RoundViewOf(const QList<TRoundRec> &ARounds, qsizetype AIndex, const TClickTraces &ATraces)
{
    TRoundView v;
    if (AIndex < 0 || AIndex >= ARounds.size()) {
        v.Title = QStringLiteral("Suchweg");
        v.Empty = QStringLiteral("Noch keine Durchgänge.");
        return v;
    }
    const TRoundRec &r = ARounds[AIndex];
    v.Title = QStringLiteral("Suchweg im %1. Durchgang, %2 Uhr, Stufe %3")
                  .arg(AIndex + 1)
                  .arg(r.When.toString(QStringLiteral("hh:mm")), PositionLabel(r.Pos));
    const auto it = ATraces.constFind(r.Key);
    v.HasTrace = it != ATraces.constEnd();
    if (v.HasTrace)
        v.Trace = *it;
    else
        v.Empty = QStringLiteral("Für diesen Durchgang wurden keine Klicks aufgezeichnet.");
    return v;
}

// ---------------------------------------------------------------------------
// Drawing

QFont ChartTitleFont(double AScale) { return kf::UiFont(KFontName, kf::Round(15 * AScale), true); }

QFont ChartTextFont(double AScale) { return kf::UiFont(KFontName, kf::Round(12 * AScale), false); }

// Works out the geometry once, so that drawing, label placing and the CoC chart agree on it.
// Without values only N is set and the remaining fields keep their defaults, so callers must deal
// with an empty chart before using them.
TChartLayout ChartLayout(const QRect &AR, const TChartData &AData, double AScale, const QFontMetrics &ATitle,
                         const QFontMetrics &AText)
{
    const double s = AScale;
    TChartLayout l;
    l.N = AData.Y.size();
    if (l.N == 0)
        return l;
    int lo = *std::min_element(AData.Y.cbegin(), AData.Y.cend());
    int hi = *std::max_element(AData.Y.cbegin(), AData.Y.cend());
    // A negative entry in Top means that the point has no mark. DrawChart and ValueLabels skip
    // such entries in the same way.
    for (int t : AData.Top)
        if (t >= 0)
            hi = std::max(hi, t);
    // Widens the range to whole bands of ten: values from 12 to 27 give 10 to 30. The upper end
    // lies above the highest value even on a boundary, 30 giving 40, so Hi exceeds Lo and the
    // divisions by their difference are sound.
    l.Lo = (lo / 10) * 10;
    l.Hi = (hi / 10 + 1) * 10;

    // Room for the band names, which are drawn right-aligned beside the axis, measured with a
    // two-digit number.
    l.Left = AR.x() + AText.horizontalAdvance(QStringLiteral("Stufe 10")) + 22 * s;
    l.Top = AR.y() + ATitle.height() + 22 * s;
    l.Right = AR.x() + AR.width() - 18 * s;
    l.Bottom = AR.y() + AR.height() - AText.height() - 16 * s;
    // A tiny window can make the margins larger than the chart. The floor keeps width and height
    // positive for the divisions that follow.
    l.W = std::max(l.Right - l.Left, 10.0);
    l.H = std::max(l.Bottom - l.Top, 10.0);

    l.LabelRoom = AText.horizontalAdvance(QStringLiteral("00.00.")) + 12 * s;
    // Counts how many labels fit side by side and spreads the points over them. With W 600 and
    // LabelRoom 50 there is room for 12, so 30 points give ceil(2.5) = 3. The inner floor of one
    // label stops a very narrow chart from dividing by a small fraction.
    const double perLabel = l.W / l.LabelRoom;
    l.Step = std::max<qsizetype>(qsizetype(std::ceil(double(l.N) / std::max(perLabel, 1.0))), 1);
    if (AData.XLabels.size() >= l.N) {
        const int last = AText.horizontalAdvance(AData.XLabels[l.N - 1]);
        l.LastLabelLeft = l.LabelLeft(l.N - 1, last);
    }
    // Values appear only if a point's share of the width holds a wide position text plus four
    // pixels. Otherwise ValueLabels returns an empty list and the chart goes without them.
    l.Values = AData.ShowValues && l.W / double(l.N) > AText.horizontalAdvance(QStringLiteral("10.9")) + 4;
    l.DotRadius = std::max(5 * s, 3.0);
    return l;
}

// The floor keeps the line visible at small scales. ValueLabels derives its clearance from this
// same function, so the drawn width and the reserved width stay equal.
double ChartLineWidth(double AScale) { return std::max(2.5 * AScale, 2.0); }

double ChartMarkWidth(double AScale) { return std::max(2 * AScale, 1.5); }

namespace {

// Liang-Barsky: does the segment from A to B touch the rectangle?
bool SegmentTouches(const QRectF &ARect, QPointF A, QPointF B)
{
    // The stretch of the segment, as fractions of the way from A to B, that may still lie inside
    // the rectangle. Each edge narrows it, and once it is empty the segment misses.
    double t0 = 0, t1 = 1;
    const double dx = B.x() - A.x(), dy = B.y() - A.y();
    // One entry per edge in the order left, right, top, bottom; a point at fraction t is inside an
    // edge when p * t <= q. For (0,5) to (10,5) against x 4 to 6 and y 0 to 10, left gives t0 =
    // 0.4 and right t1 = 0.6, so it touches.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {A.x() - ARect.left(), ARect.right() - A.x(), A.y() - ARect.top(), ARect.bottom() - A.y()};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge. It cannot cross it, so it is either wholly
        // outside, which a negative q shows, or the edge sets no limit; this also avoids a
        // division by zero.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
        } else {
            const double t = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            if (t0 > t1)
                return false;
        }
    }
    return true;
}

struct TObstacle {
    QPointF A, B;  // a line, or the corners of a box when Box is set
    double Clear;  // distance the text keeps from it
    bool Box = false;
};

} // namespace

// Places the labels greedily from left to right: each takes the first free spot from a list of
// preferences, and later labels avoid it. The result is either empty or has one entry per point in
// point order, which DrawChart relies on when it pairs labels with values.
QList<TValueLabel> ValueLabels(const TChartLayout &AL, const TChartData &AData, const QFontMetrics &AText,
                               double AScale, int AMinTop)
{
    QList<TValueLabel> labels;
    const qsizetype n = AL.N;
    if (!AL.Values || n == 0)
        return labels;
    const double r = AL.DotRadius;
    // Lines keep a pixel of white beside the text besides half their width.
    std::vector<TObstacle> obstacles;
    // Mirrors the conditions and the shapes with which DrawChart draws the marks, an upright
    // stroke and a crossbar. A change in one place must be made in the other, or labels run into
    // marks.
    if (AData.Top.size() == n) {
        const double clear = ChartMarkWidth(AScale) / 2 + 1;
        for (qsizetype i = 0; i < n; ++i) {
            const int t = AData.Top[i];
            if (t < 0 || t == AData.Y[i])
                continue;
            const double x = AL.X(i), yt = AL.Y(t);
            obstacles.push_back({{x, AL.Y(AData.Y[i])}, {x, yt}, clear});
            obstacles.push_back({{x - r, yt}, {x + r, yt}, clear});
        }
    }
    const double lineClear = ChartLineWidth(AScale) / 2 + 1;
    for (qsizetype i = 0; i + 1 < n; ++i)
        obstacles.push_back({{AL.X(i), AL.Y(AData.Y[i])}, {AL.X(i + 1), AL.Y(AData.Y[i + 1])}, lineClear});
    // Dots by their coloured disc: their white rims only touch the white around
    // the text, as they do in the chart's own place above the dot.
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF c(AL.X(i), AL.Y(AData.Y[i]));
        obstacles.push_back({c - QPointF(r, r), c + QPointF(r, r), 0, true});
    }

    // Captures labels by reference and so sees those placed up to the moment of the call. The
    // limits use y + height and x + width because QRect's bottom() and right() lie one pixel short
    // of the real edge.
    auto isFree = [&](const QRect &ARect) {
        if (ARect.top() < AMinTop || ARect.y() + ARect.height() > kf::Round(AL.Bottom) ||
            ARect.x() < kf::Round(AL.Left) || ARect.x() + ARect.width() > kf::Round(AL.Right))
            return false;
        const QRectF cell(ARect.x(), ARect.y(), ARect.width(), ARect.height());
        for (const TObstacle &o : obstacles) {
            // Growing the text cell by the clearance stands in for thickening the obstacle, so
            // lines can be tested as bare segments.
            const QRectF grown = cell.adjusted(-o.Clear, -o.Clear, o.Clear, o.Clear);
            if (o.Box ? grown.intersects(QRectF(o.A, o.B)) : SegmentTouches(grown, o.A, o.B))
                return false;
        }
        for (const TValueLabel &l : labels)
            if (l.Rect.intersects(ARect))
                return false;
        return true;
    };

    const int h = AText.height();
    for (qsizetype i = 0; i < n; ++i) {
        const int w = AText.horizontalAdvance(PositionLabel(AData.Y[i]));
        const double cx = AL.X(i), cy = AL.Y(AData.Y[i]);
        const int x = kf::Round(cx) - w / 2;
        // The two pixels are the gap to the dot. With cy 200, r 5 and h 16 the text above starts
        // at 177 and ends at 193, and the text below starts at 207.
        const int above = kf::Round(cy - r) - h - 2, below = kf::Round(cy + r) + 2;
        const int right = kf::Round(cx + r) + 2, left = kf::Round(cx - r) - 2 - w;
        // The chart's own place first, then below, diagonally, beside, and at
        // last farther up or down, out of a steep V or A of the line.
        std::vector<QRect> places = {
            {x, above, w, h},         {x, below, w, h},
            {right, above + 2, w, h}, {left, above + 2, w, h},
            {right, below - 2, w, h}, {left, below - 2, w, h},
            {right + 1, kf::Round(cy) - h / 2, w, h}, {left - 1, kf::Round(cy) - h / 2, w, h},
        };
        // Moves away from the dot in steps of half a line, up to three line heights, trying above
        // before below at each distance. With h 16 that is 8, 16 and so on to 48 pixels.
        for (int k = 1; k <= 6; ++k) {
            places.push_back({x, above - k * h / 2, w, h});
            places.push_back({x, below + k * h / 2, w, h});
        }
        // Starts out as the preferred place with Backed set. If the search finds nothing free this
        // stands, and DrawChart puts white behind the text so that it stays readable over whatever
        // lies there.
        TValueLabel label{places.front(), true};
        for (const QRect &p : places)
            if (isFree(p)) {
                label = {p, false};
                break;
            }
        labels.push_back(label);
    }
    return labels;
}

namespace {
struct TChartFonts {
    QFontMetrics Title, Text;
};

// A chart's white ground and its title; the canvas is saved (the caller
// restores it) and left with the text font.
TChartFonts BeginChart(QPainter &ACanvas, const QRect &AR, const QString &ATitle, double AScale)
{
    // Every return of DrawChart and DrawCocChart has to match this with a restore, or the pen,
    // font and render hints leak into what is painted next on the same page.
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, false);
    ACanvas.fillRect(AR, Qt::white);
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    ACanvas.setFont(ChartTitleFont(AScale));
    // Taken from the painter and not from the font alone, so the metrics fit the device, be it
    // screen or printer. They must be read before the text font replaces the title font.
    const QFontMetrics title = ACanvas.fontMetrics();
    ACanvas.setPen(QColor(40, 40, 40));
    DrawTitle(ACanvas, AR, ATitle, AScale);
    ACanvas.setFont(ChartTextFont(AScale));
    return {title, ACanvas.fontMetrics()};
}

// The text of a chart without values, in its middle.
void DrawEmptyChart(QPainter &ACanvas, const QRect &AR, const QString &AEmpty)
{
    ACanvas.setPen(QColor(128, 128, 128));
    TextOut(ACanvas, AR.x() + (AR.width() - TextWidth(ACanvas, AEmpty)) / 2, AR.y() + AR.height() / 2, AEmpty);
}
} // namespace

// Paints from back to front: bands, axis labels, marks, line, dots and finally the values, so that
// the dots cover the joints of the line and no later shape crosses the texts.
void DrawChart(QPainter &ACanvas, const QRect &AR, const TChartData &AData, double AScale)
{
    const double s = AScale;
    const TChartFonts fonts = BeginChart(ACanvas, AR, AData.Title, s);
    const QFontMetrics &titleMetrics = fonts.Title, &textMetrics = fonts.Text;
    const int textH = textMetrics.height();
    if (AData.Y.isEmpty()) {
        DrawEmptyChart(ACanvas, AR, AData.Empty);
        ACanvas.restore();
        return;
    }
    const TChartLayout l = ChartLayout(AR, AData, s, titleMetrics, textMetrics);
    const qsizetype n = l.N;
    const double range = l.Hi - l.Lo;

    // Stufe bands with their names.
    const QColor grey(90, 90, 90);
    ACanvas.setPen(grey);
    const int x1 = kf::Round(l.Left), x2 = kf::Round(l.Right);
    // Both edges come from the same formula, so neighbouring bands round to a common edge without
    // a gap. With Lo 10, Hi 30, Bottom 300 and H 200 the first band runs from y 200 to 300 and the
    // second from 100 to 200.
    for (int v = l.Lo; v < l.Hi; v += 10) {
        const int y1 = kf::Round(l.Bottom - (v + 10 - l.Lo) / range * l.H);
        const int y2 = kf::Round(l.Bottom - (v - l.Lo) / range * l.H);
        ACanvas.fillRect(QRect(x1, y1, x2 - x1, y2 - y1),
                         (v / 10) % 2 != 0 ? QColor(244, 246, 250) : QColor(232, 237, 245));
        // A position is ten times the zero-based Stufe plus the Level: 10 to 19 belong to Stufe 2,
        // and 23 reads as Stufe 3, Level 3.
        const QString name = QStringLiteral("Stufe %1").arg(v / 10 + 1);
        TextOut(ACanvas, kf::Round(l.Left - TextWidth(ACanvas, name) - 8 * s),
                kf::Round(l.Bottom - (v + 5 - l.Lo) / range * l.H) - textH / 2, name);
    }

    // Comes before antialiasing is switched on and while the grey pen is set, as DrawPointLabels
    // uses the canvas's current pen and font.
    DrawPointLabels(ACanvas, l, AData.XLabels, s);

    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    const double r = l.DotRadius;

    if (AData.Top.size() == n) {
        QPen pen(QColor(120, 120, 120, 160), ChartMarkWidth(s));
        pen.setCapStyle(Qt::FlatCap);
        ACanvas.setPen(pen);
        for (qsizetype i = 0; i < n; ++i) {
            const int t = AData.Top[i];
            // A mark at the height of the dot itself would be hidden by it, so it is left out.
            if (t < 0 || t == AData.Y[i])
                continue;
            const double x = l.X(i), yt = l.Y(t);
            ACanvas.drawLine(QPointF(x, l.Y(AData.Y[i])), QPointF(x, yt));
            ACanvas.drawLine(QPointF(x - r, yt), QPointF(x + r, yt));
        }
    }

    if (n > 1) {
        QPolygonF line;
        line.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            line << QPointF(l.X(i), l.Y(AData.Y[i]));
        QPen pen(QColor(70, 110, 170), ChartLineWidth(s));
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::FlatCap);
        ACanvas.setPen(pen);
        ACanvas.setBrush(Qt::NoBrush);
        ACanvas.drawPolyline(line);
    }

    // The white rim sets the dot off from the line and marks beneath it. A point beyond the end of
    // Colors gets the default blue.
    ACanvas.setPen(QPen(Qt::white, ChartMarkWidth(s)));
    for (qsizetype i = 0; i < n; ++i) {
        ACanvas.setBrush(i < AData.Colors.size() ? AData.Colors[i] : QColor(30, 90, 160));
        ACanvas.drawEllipse(QPointF(l.X(i), l.Y(AData.Y[i])), r, r);
    }

    // The upper limit is the lower edge of the title, built from the same offset that DrawTitle
    // uses, so a value cannot run into the title.
    const QList<TValueLabel> labels =
        ValueLabels(l, AData, textMetrics, s, AR.y() + kf::Round(8 * s) + titleMetrics.height());
    ACanvas.setRenderHint(QPainter::Antialiasing, false);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].Backed)
            ACanvas.fillRect(labels[i].Rect, Qt::white);
        ACanvas.setPen(QColor(50, 50, 50));
        TextOut(ACanvas, labels[i].Rect.x(), labels[i].Rect.y(), PositionLabel(AData.Y[i]));
    }
    ACanvas.restore();
}

// Writes the x labels for both kinds of chart and leaves the thinning out to the layout. The
// canvas must still have the text font with which the layout was measured, or the widths do not
// match. A label list shorter than the points simply ends early.
void DrawPointLabels(QPainter &ACanvas, const TChartLayout &AL, const QStringList &ALabels, double AScale)
{
    for (qsizetype i = 0; i < AL.N && i < ALabels.size(); ++i) {
        const QString &label = ALabels[i];
        const int w = TextWidth(ACanvas, label);
        if (AL.LabelShown(i, w))
            TextOut(ACanvas, AL.LabelLeft(i, w), kf::Round(AL.Bottom + 6 * AScale), label);
    }
}

void DrawCocChart(QPainter &ACanvas, const QRect &AR, const TCocChartData &AData, double AScale)
{
    const double s = AScale;
    const TChartFonts fonts = BeginChart(ACanvas, AR, AData.Title, s);
    const int textH = fonts.Text.height();
    const bool any = std::any_of(AData.Values.cbegin(), AData.Values.cend(), [](const auto &v) { return v.has_value(); });
    if (!any) {
        DrawEmptyChart(ACanvas, AR, AData.Empty);
        ACanvas.restore();
        return;
    }

    // The history chart's x axis, so that the sessions stand one above the other.
    TChartData axis;
    // Zeros stand in for positions, because only the horizontal part, the top and the height of
    // this layout are used. With the same count and labels as the history chart, the points land
    // on the same x.
    axis.Y = QList<int>(AData.Values.size(), 0);
    axis.XLabels = AData.XLabels;
    const TChartLayout l = ChartLayout(AR, axis, s, fonts.Title, fonts.Text);
    const qsizetype n = l.N;
    // Half the height of the scale: at least 1, otherwise the largest absolute value rounded up to
    // the next half. A value of -1.2 gives ceil(2.4) / 2 = 1.5. Both directions use it, so zero
    // stays in the middle.
    double range = 1.0;
    for (const auto &v : AData.Values)
        if (v)
            range = std::max(range, std::ceil(std::abs(*v) * 2.0) / 2.0);
    // Maps +range to the top, 0 to the middle and -range to the bottom. With range 1, Top 50 and H
    // 200 a value of 0.5 lands at 100.
    const auto y = [&](double AValue) { return l.Top + (range - AValue) / (2.0 * range) * l.H; };

    // The right half above the zero line, the left half below it.
    const int x1 = kf::Round(l.Left), x2 = kf::Round(l.Right);
    const int yTop = kf::Round(y(range)), yZero = kf::Round(y(0)), yBottom = kf::Round(y(-range));
    ACanvas.fillRect(QRect(x1, yTop, x2 - x1, yZero - yTop), QColor(244, 246, 250));
    ACanvas.fillRect(QRect(x1, yZero, x2 - x1, yBottom - yZero), QColor(232, 237, 245));
    const QColor grey(90, 90, 90);
    ACanvas.setPen(grey);
    // Range is a multiple of 0.5 and such steps are exact in a double, so the comparisons with 0
    // and with both ends hit precisely. Another step width such as 0.1 would break them.
    for (double v = -range; v <= range + 1e-9; v += 0.5) {
        QString label = v == 0 ? QStringLiteral("0 Mitte") : DecimalComma(v, std::fmod(v, 1.0) == 0 ? 0 : 1);
        if (v > 0)
            label.prepend(u'+');
        if (v == range)
            label += QStringLiteral(" rechts");
        else if (v == -range)
            label += QStringLiteral(" links");
        TextOut(ACanvas, kf::Round(l.Left - TextWidth(ACanvas, label) - 8 * s), kf::Round(y(v)) - textH / 2, label);
    }
    DrawPointLabels(ACanvas, l, AData.XLabels, s);

    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    ACanvas.setPen(QPen(QColor(210, 215, 225), std::max(s, 1.0)));
    // The guide lines leave out both ends and zero, which gets its own stronger line below.
    for (double v = -range + 0.5; v < range; v += 0.5)
        if (v != 0)
            ACanvas.drawLine(QPointF(l.Left, y(v)), QPointF(l.Right, y(v)));
    ACanvas.setPen(QPen(grey, ChartMarkWidth(s)));
    ACanvas.drawLine(QPointF(l.Left, y(0)), QPointF(l.Right, y(0)));

    // Sessions without a value break the line.
    QPen line(QColor(70, 110, 170), ChartLineWidth(s));
    line.setJoinStyle(Qt::RoundJoin);
    ACanvas.setPen(line);
    ACanvas.setBrush(Qt::NoBrush);
    QPolygonF run;
    // Runs one step past the last session so that the final stretch is drawn as well; the test i <
    // n comes first and guards the access. With values at 0, 1 and 3 but none at 2, a line joins 0
    // and 1, and 3 stands alone as a dot.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && AData.Values[i]) {
            run << QPointF(l.X(i), y(*AData.Values[i]));
            continue;
        }
        if (run.size() > 1)
            ACanvas.drawPolyline(run);
        run.clear();
    }
    const double r = l.DotRadius;
    ACanvas.setPen(QPen(Qt::white, ChartMarkWidth(s)));
    ACanvas.setBrush(QColor(30, 90, 160));
    for (qsizetype i = 0; i < n; ++i)
        if (AData.Values[i])
            ACanvas.drawEllipse(QPointF(l.X(i), y(*AData.Values[i])), r, r);

    // The same kind of room test as in ChartLayout, here with the wider two-decimal text. These
    // values go straight above their dots, without the search for a free place that ValueLabels
    // makes.
    if (l.W / double(n) > TextWidth(ACanvas, QStringLiteral("-0,00")) + 4) {
        ACanvas.setPen(QColor(50, 50, 50));
        for (qsizetype i = 0; i < n; ++i) {
            if (!AData.Values[i])
                continue;
            const QString label = DecimalComma(*AData.Values[i], 2);
            TextOut(ACanvas, kf::Round(l.X(i)) - TextWidth(ACanvas, label) / 2,
                    kf::Round(y(*AData.Values[i]) - r) - textH - 2, label);
        }
    }
    ACanvas.restore();
}

namespace {
// Heading and printing date of a page; returns where the page's body begins.
int PageHead(QPainter &ACanvas, int AMargin, double AScale, const QString &AHeading, const QDateTime &APrinted)
{
    ACanvas.setPen(Qt::black);
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    SetFont(ACanvas, kf::Round(20 * AScale), true);
    TextOut(ACanvas, AMargin, AMargin, AHeading);
    int y = AMargin + TextHeight(ACanvas);
    // This font stays set on return, and DrawHistoryPage writes its info line with it.
    SetFont(ACanvas, kf::Round(12 * AScale), false);
    TextOut(ACanvas, AMargin, y,
            QStringLiteral("Gedruckt am ") + APrinted.toString(QStringLiteral("dd.MM.yyyy, hh:mm")) +
                QStringLiteral(" Uhr"));
    return y + TextHeight(ACanvas);
}
} // namespace

void DrawSearchPage(QPainter &ACanvas, int APageWidth, int APageHeight, int ADpi, const QString &APlayer,
                    const QDateTime &APrinted, const TCocChartData &ACoc, const TRoundView &ARound)
{
    // The margin is 0.6 inch and the scale is relative to 96 DPI, so sizes on paper do not depend
    // on the printer's resolution: 300 DPI gives a margin of 180 and a scale of 3.125.
    const int margin = kf::Round(ADpi * 0.6);
    const double s = ADpi / 96.0;
    const int y = PageHead(ACanvas, margin, s, QStringLiteral("Kringelfix - Suchweg für ") + APlayer, APrinted) +
                  kf::Round(10 * s);
    // The chart gets 38 percent of the height below the heading and the round view the rest. A
    // QRect made from two points includes both corners, hence the - 1 in the right and lower
    // coordinates.
    const int cocH = (APageHeight - margin - y) * 38 / 100;
    DrawCocChart(ACanvas, QRect(QPoint(margin, y), QPoint(APageWidth - margin - 1, y + cocH - 1)), ACoc, s);
    DrawRoundView(ACanvas, QRect(QPoint(margin, y + cocH), QPoint(APageWidth - margin - 1, APageHeight - margin - 1)),
                  ARound, s);
}

void DrawHistoryPage(QPainter &ACanvas, int APageWidth, int APageHeight, int ADpi, const QString &APlayer,
                     const QDateTime &APrinted, const QString &AInfo, const TChartData &ASession,
                     const TChartData &AHistory)
{
    const int margin = kf::Round(ADpi * 0.6);
    const double s = ADpi / 96.0;
    int y = PageHead(ACanvas, margin, s, QStringLiteral("Kringelfix - Verlauf für ") + APlayer, APrinted);
    TextOut(ACanvas, margin, y, AInfo);
    y += TextHeight(ACanvas) + kf::Round(10 * s);

    // Two equal halves of what is left between the info line and the bottom margin. An odd pixel
    // stays unused.
    const int half = (APageHeight - margin - y) / 2;
    DrawChart(ACanvas, QRect(QPoint(margin, y), QPoint(APageWidth - margin - 1, y + half - 1)), ASession, s);
    DrawChart(ACanvas, QRect(QPoint(margin, y + half), QPoint(APageWidth - margin - 1, y + 2 * half - 1)),
              AHistory, s);
}

// ---------------------------------------------------------------------------
// The dialog

TFormStats::TFormStats(QWidget *AOwner) : QDialog(AOwner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The charts' 12 px text is its smallest.
    const kf::TDialogScale S(this, {QSize(KClientWidth, KClientHeight), 12}, kf::IsTherapistEdition());
    // Kept because FormResize rebuilds its scale from this value on every resize, so it has to be
    // set before the first layout.
    FScale = S.Factor();
    setFont(S.Font(13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumSize(S.Size(KMinClientWidth, KMinClientHeight));
    // Qt holds back the resize event of a hidden widget until it is shown, so FormResize does not
    // run here while the child widgets are still missing. The constructor calls it itself at the
    // end.
    resize(kf::FitOnScreen(this, S.Size(KClientWidth, KClientHeight)));

    FPaintBoxSession = new TChartBox(this, [this](QPainter &p) { PaintBoxSessionPaint(p); });
    FPaintBoxHistory = new TChartBox(this, [this](QPainter &p) { PaintBoxHistoryPaint(p); });

    FPanelBottom = new QFrame(this);
    FPanelBottom->setFrameShape(QFrame::NoFrame);
    FPanelBottom->setAutoFillBackground(true);
    QPalette pp = FPanelBottom->palette();
    pp.setColor(QPalette::Window, QColor(240, 240, 240));
    FPanelBottom->setPalette(pp);

    FLabelInfo = new QLabel(FPanelBottom);
    FLabelInfo->setTextFormat(Qt::PlainText);
    FLabelInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FButtonPrint = new QPushButton(QStringLiteral("Drucken ..."), FPanelBottom);
    connect(FButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });

    FButtonClose = new QPushButton(QStringLiteral("Schließen"), FPanelBottom);
    FButtonClose->setDefault(true);
    connect(FButtonClose, &QPushButton::clicked, this, &QDialog::reject);

    // How the patient searches is the therapist's business.
    if (kf::IsTherapistEdition()) {
        // The widgets of this block are created together, and the rest of the class tests
        // FComboRound to learn whether they exist. Creating one of them elsewhere, or the combo
        // box alone, would break those tests.
        FPaintBoxCoc = new TChartBox(this, [this](QPainter &p) { DrawCocChart(p, FPaintBoxCoc->rect(), FCoc, Scale()); });
        FPaintBoxRound = new TChartBox(this, [this](QPainter &p) {
            DrawRoundView(p, FPaintBoxRound->rect(), ChosenRound(), Scale());
            p.fillRect(0, 0, 1, FPaintBoxRound->height(), QColor(200, 200, 200));
        });
        FLabelRound = new QLabel(QStringLiteral("Durchgang:"), this);
        FComboRound = new QComboBox(this);
        // The choice is not stored: ChosenRound reads the combo box when the view is painted or
        // printed, so a repaint is enough.
        connect(FComboRound, &QComboBox::currentIndexChanged, this, [this] { FPaintBoxRound->update(); });
        FButtonExport = new QPushButton(QStringLiteral("Messwerte speichern ..."), FPanelBottom);
        connect(FButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
    }

    FormResize();
}

// Loads the data before exec, so the first paint already shows it. The dialog is centred on the
// usable area of the owner's screen, not on the owner.
void TFormStats::Execute(QWidget *AOwner, const QString &APlayer, const QDateTime &ASessionStart)
{
    TFormStats dlg(AOwner);
    dlg.LoadHistory(APlayer, ASessionStart);
    if (QScreen *scr = AOwner ? AOwner->screen() : dlg.screen())
        dlg.move(scr->availableGeometry().center() - dlg.rect().center());
    dlg.exec();
}

void TFormStats::LoadHistory(const QString &APlayer, const QDateTime &ASessionStart)
{
    FPlayer = APlayer;
    setWindowTitle(QStringLiteral("Kringelfix - Verlauf für ") + APlayer);
    // The complete list is needed beyond BuildHistoryView, since the FirstRound values in the
    // sessions are indexes into it. LoadSearch therefore receives it too, and runs only after the
    // members it reads, FRounds and FSessions, have been filled.
    const QList<TRoundRec> all = ReadRounds(APlayer);
    THistoryView v = BuildHistoryView(all, ASessionStart);
    FRounds = std::move(v.Rounds);
    FSessions = std::move(v.Sessions);
    FSessionTitle = std::move(v.SessionTitle);
    FInfoText = std::move(v.Info);
    if (FComboRound)
        LoadSearch(all);
    UpdateInfoLabel();
    FPaintBoxSession->update();
    FPaintBoxHistory->update();
}

// The click lines of the charted sessions and of the shown one in one
// reading of the click file; the other rounds' lines are not even parsed.
void TFormStats::LoadSearch(const QList<TRoundRec> &AAll)
{
    // Two sets because the needs differ: a charted round contributes one number, while a shown
    // round keeps its full trace for the round view. This spares the memory for the traces of
    // older sessions.
    QSet<QString> charted, shown;
    for (qsizetype i = std::max<qsizetype>(FSessions.size() - 30, 0); i < FSessions.size(); ++i)
        for (qsizetype k = FSessions[i].FirstRound; k < FSessions[i].FirstRound + FSessions[i].Rounds; ++k)
            charted.insert(AAll[k].Key);
    shown.reserve(FRounds.size());
    for (const TRoundRec &r : std::as_const(FRounds))
        shown.insert(r.Key);
    QSet<QString> wanted = shown;
    wanted.unite(charted);
    TRoundCocs cocs;
    FTraces.clear();
    // A round can be in both sets, so the two tests are independent. A trace that yields no centre
    // is left out of cocs and does not enter its session's mean as zero.
    ForEachPlayerClickLine(FPlayer, &wanted, [&](const QString &AKey, const TRoundTrace &ATrace) {
        if (charted.contains(AKey))
            if (const std::optional<double> c = CentreOfCancellation(ATrace, false))
                cocs.insert(AKey, *c);
        if (shown.contains(AKey))
            FTraces.insert(AKey, ATrace);
    });
    FCoc = ::CocChartData(FSessions, AAll, cocs);

    // Put together by hand: a session can have thousands of rounds.
    QStringList items;
    items.reserve(FRounds.size());
    // Works for 0 to 99, which covers hours and minutes: 7 becomes 07. A round at 9:05 with Pos 23
    // is listed as "1. Durchgang, 09:05 Uhr, Stufe 3.3".
    const auto twoDigits = [](int AValue) { return QString(QChar(u'0' + AValue / 10)) + QChar(u'0' + AValue % 10); };
    for (qsizetype i = 0; i < FRounds.size(); ++i) {
        const TRoundRec &r = FRounds[i];
        const QTime t = r.When.time();
        QString text = QString::number(i + 1) + QStringLiteral(". Durchgang, ") + twoDigits(t.hour()) + u':' +
                       twoDigits(t.minute()) + QStringLiteral(" Uhr, Stufe ") + QString::number(r.Pos / 10 + 1) +
                       u'.' + QString::number(r.Pos % 10);
        if (!FTraces.contains(r.Key))
            text += QStringLiteral(" (ohne Klicks)");
        items << text;
    }
    // Clearing and refilling change the current index and would fire the repaint handler in
    // between. With the signals blocked, the update at the end has to be called explicitly.
    const QSignalBlocker quiet(FComboRound);
    FComboRound->clear();
    FComboRound->addItems(items);
    // Selects the latest round. Without rounds this is -1, no selection, for which RoundViewOf has
    // its placeholder.
    FComboRound->setCurrentIndex(int(FRounds.size()) - 1);
    FComboRound->setEnabled(!FRounds.isEmpty());
    FPaintBoxCoc->update();
    FPaintBoxRound->update();
}

TRoundView TFormStats::ChosenRound() const
{
    // The combo box has one item per round in the order of FRounds, so its index serves directly.
    // Without the combo box the last round is taken.
    return RoundViewOf(FRounds, FComboRound ? FComboRound->currentIndex() : FRounds.size() - 1, FTraces);
}

// The :: selects the free function. Unqualified, the name would find this member, which takes no
// arguments.
TChartData TFormStats::SessionChartData() const { return ::SessionChartData(FRounds, FSessionTitle); }

TChartData TFormStats::HistoryChartData() const { return ::HistoryChartData(FSessions); }

void TFormStats::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    FormResize();
}

void TFormStats::FormResize()
{
    const kf::TDialogScale S(FScale);
    const int w = width(), h = height(), panel = S(KPanelHeight);
    FPanelBottom->setGeometry(0, h - panel, w, panel);
    // The label and the buttons keep their distances from the right edge.
    FButtonPrint->setGeometry(w - S(KClientWidth - 780), S(8), S(100), S(28));
    // At the design width of 1000 this button spans 780 + 110 = 890 to 990 and the print button
    // 780 to 880, which leaves ten units between them and at the edge.
    FButtonClose->setGeometry(w - S(KClientWidth - 890), S(8), S(100), S(28));
    const int bodyH = std::max(h - panel, 0);
    if (!FComboRound) {
        // Ends at 764 at the design width, short of the print button at 780. The clamp avoids a
        // negative width in a narrow window.
        FLabelInfo->setGeometry(S(14), S(13), std::max(w - S(KClientWidth - 750), 0), S(17));
        const int sessionH = bodyH / 2;
        FPaintBoxSession->setGeometry(0, 0, w, sessionH);
        FPaintBoxHistory->setGeometry(0, sessionH, w, bodyH - sessionH);
        UpdateInfoLabel();
        return;
    }
    // The three charts on the left, one above the other, so that the sessions
    // line up; the round view on the right.
    constexpr int KExportWidth = 160;
    // Sits ten units left of the print button, at 610 to 770 at the design width. The label below
    // gives up the same 170 units and ends at 594.
    FButtonExport->setGeometry(w - S(KClientWidth - 780 + 10 + KExportWidth), S(8), S(KExportWidth), S(28));
    FLabelInfo->setGeometry(S(14), S(13), std::max(w - S(KClientWidth - 750 + 10 + KExportWidth), 0), S(17));
    // The round view takes 45 percent of the width but at least 300 units: 450 of 1000, while a
    // width of 624 at scale 1 leaves 324 for the charts.
    const int rightW = std::max(w * 9 / 20, S(300)), leftW = std::max(w - rightW, 0);
    const int third = bodyH / 3, top = S(44);
    FPaintBoxSession->setGeometry(0, 0, leftW, third);
    FPaintBoxHistory->setGeometry(0, third, leftW, third);
    // The lowest chart takes the pixels that the division by three leaves over, so no uncovered
    // strip remains above the panel.
    FPaintBoxCoc->setGeometry(0, 2 * third, leftW, bodyH - 2 * third);
    FLabelRound->setGeometry(leftW + S(12), S(12), S(80), S(20));
    FComboRound->setGeometry(leftW + S(92), S(8), std::max(rightW - S(104), S(40)), S(28));
    FPaintBoxRound->setGeometry(leftW, top, rightW, std::max(bodyH - top, 0));
    UpdateInfoLabel();
}

void TFormStats::UpdateInfoLabel()
{
    // Depends on the label's current width, so it has to run again after each change of geometry
    // or text. FInfoText stays uncut for printing, and the tool tip offers it only where the label
    // had to shorten it.
    const QString shown = FLabelInfo->fontMetrics().elidedText(FInfoText, Qt::ElideRight, FLabelInfo->width());
    FLabelInfo->setText(shown);
    FLabelInfo->setToolTip(shown == FInfoText ? QString() : FInfoText);
}

void TFormStats::PaintBoxSessionPaint(QPainter &ACanvas)
{
    DrawChart(ACanvas, FPaintBoxSession->rect(), SessionChartData(), Scale());
}

void TFormStats::PaintBoxHistoryPaint(QPainter &ACanvas)
{
    DrawChart(ACanvas, FPaintBoxHistory->rect(), HistoryChartData(), Scale());
}

namespace {
// What the user can do about a failed printout, for a printer or for a file.
QString PrintAdvice(const QPrinter &APrinter)
{
    // For a PDF the likely causes are the folder, write permission or an open file, so advice
    // about paper and cables would mislead.
    if (APrinter.outputFormat() == QPrinter::PdfFormat)
        return QStringLiteral("Bitte prüfen Sie, ob es den gewählten Ordner gibt, ob dort geschrieben werden darf "
                              "und ob die Datei nicht in einem anderen Programm geöffnet ist. Versuchen Sie es dann "
                              "noch einmal.");
    return QStringLiteral("Bitte prüfen Sie, ob der Drucker eingeschaltet und angeschlossen ist und Papier hat. "
                          "Versuchen Sie es dann noch einmal.");
}
} // namespace

// Prints the history page and, where the search widgets exist, a second page. Failures leave here
// as EKfError with a text meant for the user, and Print shows it.
void TFormStats::PrintTo(QPrinter &APrinter)
{
    // Set again although ButtonPrintClick does so, since the print dialog may have changed it and
    // callers can pass their own printer. It must precede begin to apply to the first page.
    APrinter.setPageOrientation(QPageLayout::Landscape);
    APrinter.setDocName(windowTitle());
    QPainter canvas;
    if (!canvas.begin(&APrinter))
        throw kf::EKfError(QStringLiteral("Der Druckauftrag konnte nicht begonnen werden.\r\n\r\n") +
                           PrintAdvice(APrinter));
    try {
        // Read once, so that both pages carry the same printing time.
        const QDateTime now = kf::Now();
        DrawHistoryPage(canvas, APrinter.width(), APrinter.height(), APrinter.logicalDpiY(), FPlayer, now,
                        FInfoText, SessionChartData(), HistoryChartData());
        if (FComboRound) {
            if (!APrinter.newPage())
                throw kf::EKfError(QStringLiteral("Der Druckauftrag konnte nicht fortgesetzt werden."));
            DrawSearchPage(canvas, APrinter.width(), APrinter.height(), APrinter.logicalDpiY(), FPlayer, now, FCoc,
                           ChosenRound());
        }
    } catch (const std::exception &e) {
        // Discards the job, so that no half-finished printout is sent, and then releases the
        // painter before the exception leaves.
        APrinter.abort();
        canvas.end();
        // An EKfError already carries a text for the user and is passed on as it is. Other
        // standard exceptions get an introduction and are wrapped, because Print catches nothing
        // but EKfError.
        const auto *kfe = dynamic_cast<const kf::EKfError *>(&e);
        throw kf::EKfError(kfe ? kfe->Message()
                               : QStringLiteral("Beim Drucken ist ein Fehler aufgetreten.\r\n\r\n") +
                                     kf::FailureText(e));
    }
    // Finishing the painter hands over the job, so some failures show up only now. Leaving out
    // this check would report a failed printout as a success.
    if (!canvas.end() || APrinter.printerState() == QPrinter::Error) {
        APrinter.abort();
        throw kf::EKfError(QStringLiteral("Der Druckauftrag konnte nicht abgeschlossen werden.\r\n\r\n") +
                           PrintAdvice(APrinter));
    }
}

void TFormStats::Print(QPrinter &APrinter)
{
    try {
        PrintTo(APrinter);
    } catch (const kf::EKfError &e) {
        kf::ShowError(e.Message());
    }
}

void TFormStats::ButtonExportClick()
{
    // The date runs from year to day, so the exports of one player sort by time in a folder
    // listing.
    const QString proposed = UserDocumentsFolder() + u'/' + FileNamePart(FPlayer) + QStringLiteral(" Messwerte ") +
                             kf::Now().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
    const QString path = kf::FileDialogs().SaveFileName(this, QStringLiteral("Messwerte speichern"), proposed,
                                                        QStringLiteral("Tabelle (*.csv)"), QStringLiteral("csv"));
    // An empty path means that the user cancelled, so nothing is written and no message appears.
    if (path.isEmpty())
        return;
    // A negative result signals failure, otherwise it is the number of rounds written. Zero counts
    // as success and is reported as such.
    const int n = ExportSearchMeasures(FPlayer, path);
    if (n < 0)
        kf::ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden."));
    else
        kf::ShowInformation(QStringLiteral("Die Messwerte von %1 Durchgängen sind gespeichert:\r\n%2").arg(n).arg(path));
}

void TFormStats::ButtonPrintClick()
{
    // High resolution puts the printer in its own fine pixel grid. The page functions scale with
    // the DPI they are given, so the charts keep their size and gain sharpness.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    kf::MakeReadable(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Print(printer);
}
