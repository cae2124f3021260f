// SPDX-License-Identifier: GPL-3.0-or-later
#include "UStats.h"

#include "Clock.h"
#include "DialogScale.h"
#include "Edition.h"
#include "Messages.h"
#include "Rounding.h"
#include "ReportFixtures.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kftest::At;
using kftest::RowLine;
using kftest::TRowData;

namespace {

// Positions are flat numbers with ten to a Stufe: 2 is shown as "1.2" and 27 as "3.7". The default
// outcome 'S' is neither 'P' (fehlerfrei) nor 'D' (Rückstufung), so such a round counts as played
// but not as perfect.
TRoundRec Round(const QDateTime &AWhen, int APos, int ANext, char AOutcome = 'S')
{
    return TRoundRec{AWhen, APos, ANext, QChar(AOutcome)};
}

// Here the positions are the written labels, such as "1.2", not the flat numbers that Round takes.
// Fields not set here keep the defaults of TRowData, and RowLine turns the record into one line of
// the file.
QString Line(const QDateTime &AWhen, const char *APos, const char *ANext, const char *AResult = "wiederholen")
{
    TRowData r;
    r.When = AWhen;
    r.Pos = APos;
    r.Next = ANext;
    r.Result = AResult;
    return RowLine(r);
}

// ---------------------------------------------------------------------------
// Reading and grouping

TEST(StatsData, ReadRoundsKeepsFileOrderWithPendingRowsLast)
{
    // ReadRounds is given only a name, so the folder has to stand and be filled before the call.
    kftest::TDataFolder folder;
    // The row of the 12th stands before that of the 11th, so a reader that sorted by time would
    // fail. The empty line and "kein;Eintrag" must yield no round and must not stop the reading of
    // the rows after them.
    folder.WriteProtocol("Anna", {Line(At(2025, 3, 10, 9), "1.2", "1.3", "fehlerfrei"),
                                  "", "kein;Eintrag",
                                  Line(At(2025, 3, 12, 9), "1.3", "1.2", "Rückstufung"),
                                  Line(At(2025, 3, 11, 9), "2.0", "2.0")});
    // Older than everything in the protocol, still read after it.
    folder.WritePending("Anna", {Line(At(2025, 3, 1, 8), "3.7", "3.8", "Fehlerfrei")});

    // Six lines go in, five in the protocol and one pending. Two of them are no rows, which leaves
    // four rounds.
    const QList<TRoundRec> r = ReadRounds("Anna");
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].When, At(2025, 3, 10, 9));
    EXPECT_EQ(r[1].When, At(2025, 3, 12, 9));
    EXPECT_EQ(r[2].When, At(2025, 3, 11, 9));
    EXPECT_EQ(r[3].When, At(2025, 3, 1, 8));
    // The label "1.2" becomes (1 - 1) * 10 + 2 = 2, and "3.7" below becomes (3 - 1) * 10 + 7 = 27.
    EXPECT_EQ(r[0].Pos, 2);
    EXPECT_EQ(r[0].NextPos, 3);
    EXPECT_EQ(r[3].Pos, 27);
    // The pending row says "Fehlerfrei" with a capital and still gives 'P'. Wrapping the first
    // outcome in a QString makes the + signs join text.
    EXPECT_EQ(QString(r[0].Outcome) + r[1].Outcome + r[2].Outcome + r[3].Outcome, "PDSP");
}

TEST(StatsData, MissingProtocolGivesNoRounds)
{
    kftest::TDataFolder folder;
    EXPECT_TRUE(ReadRounds("Niemand").isEmpty());
}

TEST(StatsData, GroupSessionsSplitsRunsOfOneDay)
{
    // The last round shares its date with the first three but does not follow them directly.
    // Grouping by date alone would give two sessions; grouping by runs gives three.
    const QList<TRoundRec> rounds = {
        Round(At(2025, 3, 10, 9), 2, 3, 'P'), Round(At(2025, 3, 10, 9, 5), 3, 5, 'P'),
        Round(At(2025, 3, 10, 9, 9), 5, 4, 'D'),
        Round(At(2025, 3, 11, 9), 4, 4),      // another day in between
        Round(At(2025, 3, 10, 18), 12, 11, 'D'), // the 10th again: a session of its own
    };
    const QList<TSessionRec> s = GroupSessions(rounds);
    ASSERT_EQ(s.size(), 3);
    // End is the position after the last round, and Max covers starts as well as results. The
    // first session goes 2, 3, 5, 4 and so has End 4 and Max 5; the last goes from 12 down to 11
    // and has Max 12, its own start.
    struct {
        QDate Day;
        int Start, End, Max, Rounds, Perfect;
    } const expected[] = {
        {QDate(2025, 3, 10), 2, 4, 5, 3, 2},
        {QDate(2025, 3, 11), 4, 4, 4, 1, 0},
        {QDate(2025, 3, 10), 12, 11, 12, 1, 0},
    };
    // Safe indexing of s rests on the size assertion above, which ends the test if there are not
    // three sessions.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].Day, expected[i].Day);
        EXPECT_EQ(s[i].StartPos, expected[i].Start);
        EXPECT_EQ(s[i].EndPos, expected[i].End);
        EXPECT_EQ(s[i].MaxPos, expected[i].Max);
        EXPECT_EQ(s[i].Rounds, expected[i].Rounds);
        EXPECT_EQ(s[i].Perfect, expected[i].Perfect);
    }
    EXPECT_TRUE(GroupSessions({}).isEmpty());
}

TEST(StatsData, CurrentSessionTakesRoundsFromOneSecondBeforeTheStart)
{
    // The limit is start minus one second, inclusive: 9:59:59 is in and 9:59:58 is out.
    const QDateTime start = At(2025, 3, 14, 10, 0, 0);
    const QList<TRoundRec> all = {
        Round(At(2025, 3, 14, 9, 59, 58), 0, 1), // two seconds early: not this session
        Round(At(2025, 3, 14, 9, 59, 59), 1, 2, 'P'),
        Round(At(2025, 3, 14, 10, 3), 2, 3, 'P'),
        Round(At(2025, 3, 14, 10, 5), 3, 2, 'D'),
    };
    const THistoryView v = BuildHistoryView(all, start);
    ASSERT_EQ(v.Rounds.size(), 3);
    EXPECT_EQ(v.Rounds.first().When, At(2025, 3, 14, 9, 59, 59));
    EXPECT_EQ(v.SessionTitle, "Aktuelle Sitzung");
    EXPECT_EQ(v.Sessions.size(), 1);
    // The range runs from the first counted round's position, 1 or "1.1", to the position after
    // the last one, 2 or "1.2". The session total comes from the full list, not just from the
    // rounds shown.
    EXPECT_EQ(v.Info, QStringLiteral("Aktuelle Sitzung: 3 Durchgänge, davon 2 fehlerfrei, von 1.1 bis 1.2"
                                     "     Sitzungen insgesamt: 1"));

    // A start with milliseconds: a round stored in the start's own second counts.
    const QList<TRoundRec> same = {Round(At(2025, 3, 14, 9, 59, 59), 1, 2), Round(At(2025, 3, 14, 10), 2, 3)};
    // The start is now 10:00:00.400, so one second earlier is 9:59:59.400. The round at 9:59:59
    // falls before that and is dropped, while the one at 10:00:00 stays although it lies 400 ms
    // before the start.
    const THistoryView w = BuildHistoryView(same, start.addMSecs(400));
    ASSERT_EQ(w.Rounds.size(), 1);
    EXPECT_EQ(w.Rounds.first().Pos, 2);
}

TEST(StatsData, WithoutRoundsSinceTheStartTheLastDayPlayedIsShown)
{
    // The 11th has two runs, separated by a row of the 9th (a merged results file).
    const QList<TRoundRec> all = {
        Round(At(2025, 3, 11, 9), 10, 11, 'P'), Round(At(2025, 3, 9, 9), 5, 5),
        Round(At(2025, 3, 11, 15), 11, 12, 'P'), Round(At(2025, 3, 11, 15, 5), 12, 21, 'P'),
    };
    // No round is as late as the 14th, so the view falls back to the latest day, the 11th. Both of
    // its runs are taken together and the row of the 9th between them is left out, which gives
    // three rounds.
    const THistoryView v = BuildHistoryView(all, At(2025, 3, 14, 10));
    EXPECT_EQ(v.SessionTitle, "Letzte Sitzung vom 11.03.2025");
    ASSERT_EQ(v.Rounds.size(), 3);
    EXPECT_EQ(v.Rounds[0].Pos, 10);
    EXPECT_EQ(v.Rounds[2].NextPos, 21);
    // Three shown rounds and three sessions are different counts: the sessions are the runs 11th,
    // 9th and 11th. Position 10 reads "2.0" and 21 reads "3.1".
    EXPECT_EQ(v.Info, QStringLiteral("Letzte Sitzung vom 11.03.2025: 3 Durchgänge, davon 3 fehlerfrei, "
                                     "von 2.0 bis 3.1     Sitzungen insgesamt: 3"));
}

TEST(StatsData, NoRoundsAtAll)
{
    // With nothing to fall back to, the title stays that of the current session and no date is put
    // into it.
    const THistoryView v = BuildHistoryView({}, At(2025, 3, 14, 10));
    EXPECT_EQ(v.SessionTitle, "Aktuelle Sitzung");
    EXPECT_TRUE(v.Rounds.isEmpty());
    EXPECT_EQ(v.Info, "Noch keine Durchgänge protokolliert.");
    // The chart builders must accept empty lists. They return no points and fill Empty, the text
    // that is drawn in place of the plot.
    const TChartData s = SessionChartData(v.Rounds, v.SessionTitle);
    EXPECT_TRUE(s.Y.isEmpty());
    EXPECT_EQ(s.Empty, "Noch keine Durchgänge.");
    EXPECT_EQ(HistoryChartData(v.Sessions).Empty, "Noch keine Sitzungen.");
}

TEST(StatsData, SessionChartEndsWithThePositionAfterTheSession)
{
    // One round gives two points, where it began and where it led. The extra point is labelled
    // "jetzt" and has the blue of its own, since no outcome belongs to it.
    const TChartData one = SessionChartData({Round(At(2025, 3, 14, 10), 7, 8, 'P')}, "Aktuelle Sitzung");
    EXPECT_EQ(one.Title, "Aktuelle Sitzung - Level je Durchgang");
    EXPECT_EQ(one.Y, QList<int>({7, 8}));
    EXPECT_EQ(one.XLabels, QStringList({"1", "jetzt"}));
    EXPECT_EQ(one.Colors, QList<QColor>({QColor(48, 160, 64), QColor(30, 90, 160)}));
    // A session chart has no top marks, so Top stays empty instead of holding one -1 per point.
    EXPECT_TRUE(one.Top.isEmpty());
    EXPECT_TRUE(one.ShowValues);

    const TChartData three = SessionChartData(
        {Round(At(2025, 3, 14, 10), 7, 6, 'D'), Round(At(2025, 3, 14, 10), 6, 6), Round(At(2025, 3, 14, 10), 6, 7, 'P')},
        "Letzte Sitzung vom 14.03.2025");
    // Each round adds its starting position, 7, 6 and 6, and the last round's NextPos adds the
    // closing 7. Red stands for 'D', orange for 'S' and green for 'P', in the order of the rounds.
    EXPECT_EQ(three.Y, QList<int>({7, 6, 6, 7}));
    EXPECT_EQ(three.Colors, QList<QColor>({QColor(216, 48, 48), QColor(240, 160, 32), QColor(48, 160, 64),
                                           QColor(30, 90, 160)}));
    EXPECT_EQ(three.XLabels, QStringList({"1", "2", "3", "jetzt"}));
}

TEST(StatsData, HistoryChartShowsTheLastThirtySessionsOldestFirst)
{
    QList<TSessionRec> sessions;
    // EndPos equals the index, so the values in the chart tell which sessions were kept. MaxPos
    // lies two higher to keep Top apart from Y.
    for (int i = 0; i < 45; ++i) {
        TSessionRec s;
        s.Day = QDate(2025, 1, 1).addDays(i);
        s.EndPos = i;
        s.MaxPos = i + 2;
        sessions << s;
    }
    const TChartData d = HistoryChartData(sessions);
    // Of the indices 0 to 44 the last thirty are 15 to 44. Index 15 is 1 January plus 15 days,
    // "16.01.", and its top is 15 + 2 = 17; index 44 is "14.02.".
    ASSERT_EQ(d.Y.size(), 30);
    EXPECT_EQ(d.Y.first(), 15);
    EXPECT_EQ(d.Y.last(), 44);
    EXPECT_EQ(d.Top.first(), 17);
    EXPECT_EQ(d.XLabels.first(), "16.01.");
    EXPECT_EQ(d.XLabels.last(), "14.02.");
    EXPECT_EQ(d.Colors.size(), 30);
    EXPECT_TRUE(d.Title.startsWith("Verlauf über die Sitzungen"));
}

// ---------------------------------------------------------------------------
// Layout and drawing

TChartLayout LayoutOf(const QRect &AR, const TChartData &AData)
{
    // The scale of 1.0 has to match the one Draw passes to DrawChart, because the pixel tests look
    // up places in the image through this layout.
    return ChartLayout(AR, AData, 1.0, QFontMetrics(ChartTitleFont(1.0)), QFontMetrics(ChartTextFont(1.0)));
}

// ATop is either empty or holds one entry per point, with -1 where there is no mark. Colours and
// labels are filled in step with AY, one for each point.
TChartData Points(QList<int> AY, QList<int> ATop = {})
{
    TChartData d;
    d.Title = "Titel";
    d.Y = AY;
    d.Top = ATop;
    d.ShowValues = true;
    for (qsizetype i = 0; i < AY.size(); ++i) {
        d.Colors << QColor(30, 90, 160);
        d.XLabels << QString::number(i + 1);
    }
    return d;
}

TEST(StatsChart, ValueRangeCoversWholeStufen)
{
    const QRect r(0, 0, 800, 300);
    // Lo is the smallest value rounded down to a ten, and Hi is the next ten strictly above the
    // largest. So 19 gives 20, but 10 alone gives 10 to 20, which keeps the range from being
    // empty.
    struct {
        QList<int> Y, Top;
        int Lo, Hi;
    } const cases[] = {
        {{3, 17}, {}, 0, 20},
        {{10}, {}, 10, 20},  // one value on a Stufe's first level: still one whole Stufe
        {{19, 12}, {}, 10, 20},
        {{12, 14}, {35, -1}, 10, 40}, // marks widen the range, negative ones do not
        {{12, 14}, {-1, -1}, 10, 20},
    };
    // In the case with the marks 35 and -1, the 35 lifts Hi to 40. Were -1 taken as a value, Lo
    // would drop below 10.
    for (const auto &c : cases) {
        const TChartLayout l = LayoutOf(r, Points(c.Y, c.Top));
        EXPECT_EQ(l.Lo, c.Lo) << c.Y.first();
        EXPECT_EQ(l.Hi, c.Hi) << c.Y.first();
    }
}

TEST(StatsChart, LabelStepAndValuesFollowTheRoomPerPoint)
{
    const QFontMetrics text(ChartTextFont(1.0));
    // A label's room is the width of a date plus 12 pixels, also for charts labelled with round
    // numbers. The expected step below is worked out from this.
    const double labelRoom = text.horizontalAdvance("00.00.") + 12;

    const TChartLayout wide = LayoutOf(QRect(0, 0, 1000, 300), Points(QList<int>(10, 5)));
    EXPECT_EQ(wide.Step, 1);
    EXPECT_TRUE(wide.Values);

    QList<int> many(200, 5);
    const TChartLayout narrow = LayoutOf(QRect(0, 0, 500, 300), Points(many));
    // The step is the number of points divided by how many labels fit, rounded up. If 8 labels
    // fitted into the width, 200 points would give a step of 25.
    const int expected = int(std::ceil(200.0 / (narrow.W / labelRoom)));
    EXPECT_GT(expected, 1);
    EXPECT_EQ(narrow.Step, expected);
    // Points labels its points from 1, so the text of index i is i + 1.
    auto width = [&](qsizetype i) { return text.horizontalAdvance(QString::number(i + 1)); };
    EXPECT_TRUE(narrow.LabelShown(0, width(0)));
    EXPECT_TRUE(narrow.LabelShown(199, width(199)));
    EXPECT_FALSE(narrow.LabelShown(1, width(1)));
    EXPECT_TRUE(narrow.LabelShown(expected, width(expected)));
    int shown = 0;
    // The last point is left out because its label is shown whatever the step.
    for (qsizetype i = 0; i < 199; ++i)
        shown += narrow.LabelShown(i, width(i));
    // The label nearest the last may give way, so the bound allows for one missing. With a step of
    // 25 there are 8 multiples from 0 to 175; one dropped leaves 7, which is 199 / 25 in whole
    // numbers.
    EXPECT_GE(shown, 199 / expected);
    EXPECT_FALSE(narrow.Values);

    // Values need more room per point than "10.9" plus 4 pixels.
    const double valueRoom = text.horizontalAdvance("10.9") + 4;
    const QRect r(0, 0, 600, 300);
    // The plot width is taken from a chart of one point and used for other counts, so this relies
    // on the side margins not depending on the number of points.
    const double W = LayoutOf(r, Points({5})).W;
    // The loop finds the largest count whose room per point is still strictly above valueRoom.
    // With a width of 540 and a room of 30 it would stop at 17, since 540 / 18 is exactly 30 and
    // no longer enough. That count must show values and one more must not.
    int most = 1;
    while (W / (most + 1) > valueRoom)
        ++most;
    EXPECT_TRUE(LayoutOf(r, Points(QList<int>(most, 5))).Values);
    EXPECT_FALSE(LayoutOf(r, Points(QList<int>(most + 1, 5))).Values);
    TChartData quiet = Points({5, 6});
    // Two points have ample room here, so only the switch can turn the values off.
    quiet.ShowValues = false;
    EXPECT_FALSE(LayoutOf(r, quiet).Values);

    // A plot too small for its margins still has room for its points.
    const TChartLayout tiny = LayoutOf(QRect(0, 0, 40, 40), Points({1, 2}));
    // Width and height stop at 10 instead of shrinking to zero or below, so positions still map to
    // distinct places.
    EXPECT_EQ(tiny.W, 10);
    EXPECT_EQ(tiny.H, 10);
}

// A paint device of ADpi: fonts measure on it as on a printer page.
QImage PageAt(double ADpi)
{
    // Only the resolution of the image matters, not its size or content. QImage keeps it in dots
    // per metre, so 600 DPI becomes 600 / 0.0254, rounded to 23622.
    QImage page(8, 8, QImage::Format_ARGB32_Premultiplied);
    page.setDotsPerMeterX(kf::Round(ADpi / 0.0254));
    page.setDotsPerMeterY(kf::Round(ADpi / 0.0254));
    return page;
}

// The labels of the points as DrawChart places them: where each shown one
// begins and ends. A step-th label is dropped only when its text would run
// into the last label's; the labels drawn never overlap one another. On the
// screen and on a printer page (600 DPI, fonts and lengths scaled).
TEST(StatsChart, StepLabelsGiveWayOnlyWhereTheyWouldOverlapTheLast)
{
    struct {
        double Dpi;
        int Width;      // of the chart at 96 DPI
        int Points;
        bool History;   // date labels; else round numbers and "jetzt"
    } const cases[] = {
        {96, 500, 40, false}, {96, 430, 61, false}, {96, 700, 121, false}, {96, 360, 23, false},
        {96, 520, 30, true},  {96, 300, 30, true},  {96, 410, 17, true},
        {600, 500, 40, false}, {600, 430, 61, false}, {600, 520, 30, true}, {600, 300, 30, true},
    };
    // Counts the labels that a plain distance rule would have dropped. If it stayed at zero, the
    // cases would no longer reach the situation this test is about.
    int keptNearTheLast = 0;
    for (const auto &c : cases) {
        // At 600 DPI the scale is 6.25, so a chart 500 wide becomes 3125 dots wide. Fonts, chart
        // and layout must all use the same factor.
        const double s = c.Dpi / 96.0;
        const QImage page = PageAt(c.Dpi);
        const QFontMetrics title(ChartTitleFont(s), &page), text(ChartTextFont(s), &page);
        TChartData d = Points(QList<int>(c.Points, 12));
        if (c.History) {
            for (qsizetype i = 0; i < d.XLabels.size(); ++i)
                d.XLabels[i] = QDate(2025, 1, 1).addDays(i).toString("dd.MM.");
        } else {
            d.XLabels.last() = QStringLiteral("jetzt");
        }
        const QRect r(0, 0, kf::Round(c.Width * s), kf::Round(300 * s));
        const TChartLayout l = ChartLayout(r, d, s, title, text);
        ASSERT_EQ(l.N, c.Points);
        const qsizetype last = l.N - 1;
        const int lastW = text.horizontalAdvance(d.XLabels[last]);
        // The label is centred on its point with the same rounding and whole-number halving as
        // LabelLeft. Another order of rounding could differ by one pixel and upset the exact
        // comparisons below.
        const int lastLeft = kf::Round(l.X(last)) - lastW / 2;
        const std::string where = std::to_string(int(c.Dpi)) + " dpi, " + std::to_string(c.Width) + " x " +
                                  std::to_string(c.Points);
        // Starts below any real coordinate so that the first label passes the overlap check.
        int previousRight = INT_MIN;
        for (qsizetype i = 0; i <= last; ++i) {
            const int w = text.horizontalAdvance(d.XLabels[i]);
            const int left = kf::Round(l.X(i)) - w / 2;
            const bool stepped = i % l.Step == 0;
            // Labels that merely touch are allowed: a right end equal to lastLeft is no overlap.
            const bool overlapsLast = i < last && left + w > lastLeft;
            // The rule is checked in both directions. A label must not be dropped without an
            // overlap, and one that overlaps must not be kept; the last label is exempt from both
            // conditions.
            EXPECT_EQ(l.LabelShown(i, w), i == last || (stepped && !overlapsLast)) << where << ", label " << i;
            if (!l.LabelShown(i, w))
                continue;
            EXPECT_EQ(l.LabelLeft(i, w), left) << where;
            EXPECT_LE(previousRight, left) << where << ", label " << i;
            // Moves only past labels that are shown, since the check above skips the hidden ones.
            previousRight = left + w;
            if (i < last && l.X(last) - l.X(i) < l.LabelRoom)
                ++keptNearTheLast; // closer to the last than a label's room, yet clear of it
        }
    }
    EXPECT_GT(keptNearTheLast, 0);
}

// The label the layout keeps near the last one is really drawn there.
TEST(StatsChart, KeptLabelNearTheLastIsDrawn)
{
    const QFontMetrics text(ChartTextFont(1.0));
    // Which point count keeps a label close to the last depends on the font, so the test searches
    // for one instead of fixing it.
    for (int points = 10; points < 80; ++points) {
        TChartData d = Points(QList<int>(points, 12));
        d.XLabels.last() = QStringLiteral("jetzt");
        const QRect chart(0, 0, 500, 300);
        const TChartLayout l = LayoutOf(chart, d);
        // Starting from N - 2 keeps the last point itself out. With 40 points and a step of 6 this
        // is 38 / 6 * 6 = 36.
        const qsizetype i = ((l.N - 2) / l.Step) * l.Step; // the step-th label nearest the last
        const int w = text.horizontalAdvance(d.XLabels[i]);
        // Skips charts where the candidate is the first label, is hidden, or stands a full label's
        // room away from the last.
        if (i == 0 || !l.LabelShown(i, w) || l.X(l.N - 1) - l.X(i) >= l.LabelRoom)
            continue;
        QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        DrawChart(p, chart, d, 1.0);
        p.end();
        int ink = 0;
        // Repeats the offset of 6 pixels below the plot at which the label text begins; it has to
        // change together with the drawing.
        const int top = kf::Round(l.Bottom + 6);
        for (int y = top; y < top + text.height(); ++y)
            for (int x = l.LabelLeft(i, w); x < l.LabelLeft(i, w) + w; ++x)
                ink += qGray(img.pixel(x, y)) < 160;
        EXPECT_GT(ink, 3) << points << " points, label " << i;
        // One fitting chart is enough. Running out of point counts without one is a failure, so
        // the test cannot pass without having looked at a label.
        return;
    }
    FAIL() << "no chart keeps a label closer to the last than a label's room";
}

QImage Draw(const QRect &ACanvasRect, const QRect &AChart, const TChartData &AData)
{
    QImage img(ACanvasRect.size(), QImage::Format_ARGB32_Premultiplied);
    // DrawChart fills its own rectangle with white, so black that remains shows where it has not
    // painted. Only the size of ACanvasRect is used.
    img.fill(Qt::black);
    QPainter p(&img);
    DrawChart(p, AChart, AData, 1.0);
    return img;
}

TEST(StatsChart, BandsAlternateByStufeAndOnlyTheChartRectIsPainted)
{
    // The chart is moved away from the canvas corner so that there is unpainted canvas on its
    // sides to look at.
    const QRect chart(20, 10, 600, 300);
    const TChartData d = Points({3, 17});
    const QImage img = Draw(QRect(0, 0, 640, 320), chart, d);
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(chart.right() + 5, chart.bottom() + 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(chart.left() + 2, chart.bottom() - 2), qRgb(255, 255, 255));

    const TChartLayout l = LayoutOf(chart, d);
    const int x = int(l.Right) - 3; // right of every dot and label
    // Stufe 1 (positions 0-9) is the lower band, Stufe 2 the upper one.
    EXPECT_EQ(img.pixel(x, int(l.Bottom) - 3), qRgb(232, 237, 245));
    EXPECT_EQ(img.pixel(x, int(l.Top) + 3), qRgb(244, 246, 250));
    EXPECT_EQ(img.pixel(x, int(l.Top) - 3), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(x, int(l.Bottom) + 3), qRgb(255, 255, 255));
    // Band edges where the range puts them.
    const int mid = kf::Round(l.Bottom - 10.0 / 20.0 * l.H);
    EXPECT_EQ(img.pixel(x, mid - 1), qRgb(244, 246, 250));
    EXPECT_EQ(img.pixel(x, mid), qRgb(232, 237, 245));
}

TEST(StatsChart, DotsTakeTheirPointsColours)
{
    const QRect chart(0, 0, 600, 300);
    // The round goes from 3 to 17 and ends in 'D', so the first dot is red and the closing one
    // blue.
    const TChartData d = SessionChartData({Round(At(2025, 3, 14, 10), 3, 17, 'D')}, "Aktuelle Sitzung");
    const QImage img = Draw(chart, chart, d);
    const TChartLayout l = LayoutOf(chart, d);
    EXPECT_EQ(img.pixel(kf::Round(l.X(0)), kf::Round(l.Y(3))), qRgb(216, 48, 48));
    EXPECT_EQ(img.pixel(kf::Round(l.X(1)), kf::Round(l.Y(17))), qRgb(30, 90, 160));
    // The connecting line runs between them.
    const QColor onLine = img.pixelColor(kf::Round((l.X(0) + l.X(1)) / 2), kf::Round((l.Y(3) + l.Y(17)) / 2));
    // The tolerance of 20 leaves room for smoothed edges, since the midpoint need not fall on the
    // centre of the line.
    EXPECT_NEAR(onLine.red(), 70, 20);
    EXPECT_NEAR(onLine.green(), 110, 20);
    EXPECT_NEAR(onLine.blue(), 170, 20);
}

TEST(StatsChart, TopMarkOnlyWhereTheHighestDiffersFromTheEnd)
{
    const QRect chart(0, 0, 600, 300);
    // Without values, which give a mark room (NoLineCrossesAValueLabel).
    auto quiet = [](QList<int> AY, QList<int> ATop) {
        TChartData d = Points(AY, ATop);
        d.ShowValues = false;
        return d;
    };
    // A mark of -1 and a mark equal to the value must both draw nothing, so the two images have to
    // agree in each pixel.
    const QImage none = Draw(chart, chart, quiet({12, 14}, {-1, -1}));
    const QImage equal = Draw(chart, chart, quiet({12, 14}, {12, 14}));
    EXPECT_EQ(none, equal);
    // The same with values shown, where a mark that is not drawn must not push a label aside
    // either.
    EXPECT_EQ(Draw(chart, chart, Points({12, 14}, {-1, -1})), Draw(chart, chart, Points({12, 14}, {12, 14})));

    // The mark at 18 stays inside the range 10 to 20 that 12 and 14 already give. The scale is
    // therefore unchanged, and the images can differ only by the mark.
    const TChartData marked = quiet({12, 14}, {18, 14});
    const QImage withMark = Draw(chart, chart, marked);
    ASSERT_NE(none, withMark);
    const TChartLayout l = LayoutOf(chart, marked);
    // Every difference lies in the mark: above the first dot, up to the cross stroke.
    const QRect mark(kf::Round(l.X(0) - l.DotRadius) - 1, kf::Round(l.Y(18)) - 2, kf::Round(2 * l.DotRadius) + 3,
                     kf::Round(l.Y(12) - l.Y(18)) + 4);
    int outside = 0, inside = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            if (none.pixel(x, y) != withMark.pixel(x, y))
                ++(mark.contains(x, y) ? inside : outside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 20);
    // Grey at 160 of 255 over the band, just below the cross stroke.
    const int y = kf::Round(l.Y(18)) + 10;
    // The stem may fall between two pixel columns, so the darkest of five around its centre is
    // taken.
    int darkest = 255;
    for (int x = kf::Round(l.X(0)) - 2; x <= kf::Round(l.X(0)) + 2; ++x)
        darkest = std::min(darkest, withMark.pixelColor(x, y).red());
    // The grey 120 covers 160/255 and lets 95/255 of the band's red value 244 through: 120 + 124 *
    // 95 / 255 = 166.
    EXPECT_NEAR(darkest, 120 + (244 - 120) * 95 / 255, 8);
}

// No line runs through a value label's text: neither the line through the
// points nor the grey top marks, on the screen and on a 300 DPI page. Each
// label keeps clear of every line by more than half the line's width, of the
// other labels and of the chart's edges.
TEST(StatsChart, NoLineCrossesAValueLabel)
{
    QList<int> zigzag, rising, walk, walkTop;
    // Steep zigzag lines and a steady climb capped at 39 give labels with lines on differing
    // sides.
    for (int i = 0; i < 14; ++i) {
        zigzag << (i % 2 ? 9 : 0);
        rising << std::min(i * 3, 39);
    }
    for (int i = 0, v = 12; i < 30; ++i) {
        // Three steps up by 3 and one down by 4 give 15, 18, 21, 17 and so on, held within 0 to
        // 45. Every third top equals its value and so has no mark; the others lie 3 above.
        v = std::clamp(v + (i % 4 == 3 ? -4 : 3), 0, 45);
        walk << v;
        walkTop << (i % 3 ? v + 3 : v);
    }
    const struct {
        const char *Name;
        QList<int> Y, Top;
    } data[] = {
        {"marks through labels", {12, 3, 13, 22}, {21, 13, 13, 30}},
        {"zigzag", zigzag, {}},
        {"rising", rising, {}},
        {"thirty sessions", walk, walkTop},
    };
    const struct {
        double Dpi;
        QSize Chart; // at 96 DPI
    } outputs[] = {{96, {1000, 328}}, {96, {1000, 190}}, {300, {1000, 328}}};

    // Gives the shortest distance from a rectangle to a segment by sampling about every quarter
    // pixel; a sample inside the rectangle gives 0. At least one step is taken, so a segment
    // without length does not divide by zero.
    auto distance = [](const QRectF &ARect, QPointF A, QPointF B) {
        double best = 1e9;
        const double length = std::hypot(B.x() - A.x(), B.y() - A.y());
        const int steps = std::max(1, int(length * 4));
        for (int k = 0; k <= steps; ++k) {
            const QPointF p = A + (B - A) * (double(k) / steps);
            const double dx = std::max({ARect.left() - p.x(), 0.0, p.x() - ARect.right()});
            const double dy = std::max({ARect.top() - p.y(), 0.0, p.y() - ARect.bottom()});
            best = std::min(best, std::hypot(dx, dy));
        }
        return best;
    };

    int checked = 0;
    for (const auto &o : outputs) {
        const double s = o.Dpi / 96.0;
        const QImage page = PageAt(o.Dpi);
        const QFontMetrics title(ChartTitleFont(s), &page), text(ChartTextFont(s), &page);
        const QRect r(0, 0, kf::Round(o.Chart.width() * s), kf::Round(o.Chart.height() * s));
        for (const auto &c : data) {
            const TChartData d = Points(c.Y, c.Top);
            const TChartLayout l = ChartLayout(r, d, s, title, text);
            const std::string where = std::string(c.Name) + " at " + std::to_string(int(o.Dpi)) + " dpi, " +
                                      std::to_string(o.Chart.width()) + " wide";
            // Without values there would be no labels to check, so the data must leave room for
            // them on each output.
            ASSERT_TRUE(l.Values) << where;
            // The lines as the chart draws them, with half their pen widths.
            std::vector<std::tuple<QPointF, QPointF, double>> lines;
            for (qsizetype i = 0; i + 1 < l.N; ++i)
                lines.emplace_back(QPointF(l.X(i), l.Y(d.Y[i])), QPointF(l.X(i + 1), l.Y(d.Y[i + 1])),
                                   std::max(2.5 * s, 2.0) / 2);
            for (qsizetype i = 0; i < d.Top.size(); ++i) {
                // These tops draw no mark, as TopMarkOnlyWhereTheHighestDiffersFromTheEnd checks,
                // so no lines are added for them.
                if (d.Top[i] < 0 || d.Top[i] == d.Y[i])
                    continue;
                const double x = l.X(i), yt = l.Y(d.Top[i]), r2 = l.DotRadius;
                // A mark is two lines: the stem from the value up to the top, and a cross stroke
                // as wide as the dot.
                lines.emplace_back(QPointF(x, l.Y(d.Y[i])), QPointF(x, yt), std::max(2 * s, 1.5) / 2);
                lines.emplace_back(QPointF(x - r2, yt), QPointF(x + r2, yt), std::max(2 * s, 1.5) / 2);
            }
            const QList<TValueLabel> labels = ValueLabels(l, d, text, s, kf::Round(8 * s) + title.height());
            ASSERT_EQ(labels.size(), l.N) << where;
            for (qsizetype i = 0; i < labels.size(); ++i) {
                const QRect &cell = labels[i].Rect;
                // The right edge of a QRectF is x plus width, one more than QRect's right(), so
                // the distance takes in the label's last pixel column.
                const QRectF box(cell.x(), cell.y(), cell.width(), cell.height());
                EXPECT_FALSE(labels[i].Backed) << where << ", label " << i;
                EXPECT_TRUE(r.contains(cell)) << where << ", label " << i;
                EXPECT_EQ(cell.width(), text.horizontalAdvance(PositionLabel(d.Y[i]))) << where;
                for (const auto &[a, b, half] : lines)
                    EXPECT_GT(distance(box, a, b), half) << where << ", label " << i;
                // Comparing only with earlier labels covers each pair once.
                for (qsizetype j = 0; j < i; ++j)
                    EXPECT_FALSE(cell.intersects(labels[j].Rect)) << where << ", labels " << j << " and " << i;
                ++checked;
            }
        }
    }
    // One output checks 4 + 14 + 14 + 30 = 62 labels, so the three together check 186.
    EXPECT_GT(checked, 100);
}

// The values are drawn where ValueLabels puts them, and nowhere else.
TEST(StatsChart, ValuesAreDrawnInTheirLabelCells)
{
    const QRect chart(0, 0, 860, 190);
    TChartData d = Points({12, 3, 13, 22, 25, 12}, {21, 13, 13, 30, -1, 12});
    const QImage with = Draw(chart, chart, d);
    // Only the values are switched off, so the pixels in which the two images differ are the drawn
    // labels.
    d.ShowValues = false;
    const QImage without = Draw(chart, chart, d);
    // The switch must be back on before the layout is made, since a layout of quiet data has
    // Values false.
    d.ShowValues = true;
    const TChartLayout l = LayoutOf(chart, d);
    const QList<TValueLabel> labels =
        ValueLabels(l, d, QFontMetrics(ChartTextFont(1.0)), 1.0, 8 + QFontMetrics(ChartTitleFont(1.0)).height());
    std::vector<int> ink(size_t(labels.size()), 0);
    int outside = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            // Stays -1 when no label cell holds the pixel, which then counts as drawn outside.
            qsizetype in = -1;
            for (qsizetype i = 0; i < labels.size(); ++i)
                if (labels[i].Rect.contains(x, y))
                    in = i;
            if (in < 0)
                ++outside;
            else
                ++ink[size_t(in)];
        }
    EXPECT_EQ(outside, 0);
    for (size_t i = 0; i < ink.size(); ++i)
        EXPECT_GT(ink[i], 10) << "label " << i;
}

TEST(StatsChart, EmptyChartShowsItsText)
{
    // Y stays empty, which makes the chart draw its text instead of bands and points.
    TChartData d;
    d.Title = "Titel";
    d.Empty = "Noch keine Sitzungen.";
    const QRect chart(0, 0, 400, 200);
    const QImage img = Draw(chart, chart, d);
    // Grey text around the middle, no bands.
    int text = 0;
    // The rows just below the middle of the 200 pixel high chart hold the text. Both band colours
    // have a red value above 200, so neither could be mistaken for it.
    for (int y = 100; y < 130; ++y)
        for (int x = 0; x < 400; ++x)
            if (qRed(img.pixel(x, y)) < 200)
                ++text;
    EXPECT_GT(text, 30);
    // The lower band's colour must be absent, which shows that no plot was drawn behind the text.
    EXPECT_EQ(kftest::CountColor(img, qRgb(232, 237, 245)), 0);
}

// ---------------------------------------------------------------------------
// The dialog and the printout

// The patient edition shows the history as it always was: two charts on one
// page.
using kftest::TEditionScope;

// Each test gets a data folder of its own and a clock held at 14 March 2025, 16:45, the time that
// appears on the printout.
class StatsDialog : public ::testing::Test {
protected:
    kftest::TDataFolder FFolder;
    kf::TFixedNow FNow{At(2025, 3, 14, 16, 45)};

    void WriteManySessions()
    {
        QStringList lines;
        int pos = 0;
        for (int day = 0; day < 40; ++day) {
            for (int k = 0; k < 4; ++k) {
                // The third round of a day goes down and the others go up, so a day runs 0, 1, 2,
                // 1, 2 and gains two levels. The position cannot fall below zero, and the last day
                // starts at 78.
                const int next = pos + (k % 3 == 2 ? -1 : 1);
                TRowData r;
                // The rounds of a day lie 90 seconds apart, so they form one session. The last day
                // is 1 January plus 39, 9 February.
                r.When = At(2025, 1, 1).addDays(day).addSecs(k * 90);
                // Turns the flat position back into its label: 27 gives 27 / 10 + 1 = 3 and 27 %
                // 10 = 7, hence "3.7".
                r.Pos = QStringLiteral("%1.%2").arg(pos / 10 + 1).arg(pos % 10);
                r.Next = QStringLiteral("%1.%2").arg(next / 10 + 1).arg(next % 10);
                r.Result = next > pos ? "fehlerfrei" : "Rückstufung";
                lines << RowLine(r);
                pos = next;
            }
        }
        FFolder.WriteProtocol("Bert", lines);
    }
};

TEST_F(StatsDialog, LoadsTheHistoryAndCutsTheInfoLineWithAnEllipsis)
{
    const TEditionScope patient('P');
    // The protocol has to be written before LoadHistory, which reads it.
    WriteManySessions();
    TFormStats dlg(nullptr);
    // The history ends on 9 February, long before this start, so the dialog shows the last day's
    // four rounds. All 40 sessions are kept, but the chart takes only the last 30.
    dlg.LoadHistory("Bert", At(2025, 3, 14, 16));
    EXPECT_EQ(dlg.windowTitle(), "Kringelfix - Verlauf für Bert");
    EXPECT_EQ(dlg.SessionTitle(), "Letzte Sitzung vom 09.02.2025");
    EXPECT_EQ(dlg.Rounds().size(), 4);
    EXPECT_EQ(dlg.Sessions().size(), 40);
    EXPECT_EQ(dlg.HistoryChartData().Y.size(), 30);

    // At the patient edition's factor for this screen.
    const kf::TDialogScale S(dlg.Scale());
    dlg.resize(1000, 700);
    dlg.show();
    // The strip with the info line and buttons takes S(44); the charts share the rest. Halving
    // rounds down, so an odd pixel goes to the lower chart, whose height is the remainder.
    const int sessionH = (700 - S(44)) / 2;
    EXPECT_EQ(dlg.PaintBoxSession()->height(), sessionH);
    EXPECT_EQ(dlg.PaintBoxHistory()->geometry(), QRect(0, sessionH, 1000, 700 - S(44) - sessionH));
    EXPECT_EQ(dlg.LabelInfo()->text(), dlg.InfoText());
    // Qt gives a widget's geometry relative to its parent, so S(8) is not measured from the top of
    // the dialog. The button keeps S(10) from the right edge.
    EXPECT_EQ(dlg.ButtonClose()->geometry(), QRect(1000 - S(110), S(8), S(100), S(28)));

    // At this width the info text no longer fits. The layout must be redone and the text cut anew
    // on resizing.
    dlg.resize(640, 500);
    EXPECT_EQ(dlg.PaintBoxSession()->height(), (500 - S(44)) / 2);
    EXPECT_EQ(dlg.ButtonPrint()->geometry(), QRect(640 - S(220), S(8), S(100), S(28)));
    const QString cut = dlg.LabelInfo()->text();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // Without its last character, the ellipsis, the shown text must be an exact beginning of the
    // full one. InfoText itself stays uncut.
    EXPECT_TRUE(dlg.InfoText().startsWith(cut.chopped(1)));
    EXPECT_LE(dlg.LabelInfo()->fontMetrics().horizontalAdvance(cut), dlg.LabelInfo()->width());
}

TEST_F(StatsDialog, CloseButtonIsDefaultAndCancels)
{
    TFormStats dlg(nullptr);
    // No protocol was written for this name, so the dialog also has to cope with an empty history.
    dlg.LoadHistory("Neu", kf::Now());
    EXPECT_EQ(dlg.InfoText(), "Noch keine Durchgänge protokolliert.");
    EXPECT_TRUE(dlg.ButtonClose()->isDefault());
    dlg.show();
    dlg.ButtonClose()->click();
    // Rejected is also the result a QDialog starts with, so the visibility check below is what
    // shows that the click closed it.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(StatsDialog, PrintoutIsOneLandscapePageWithHeadingAndBothCharts)
{
    if (!kftest::TPdfPrintout::ToolsThere())
        GTEST_SKIP() << "poppler-utils not installed";
    // The edition has to be set before the dialog is built, as it decides which widgets exist: in
    // this one there is neither a third chart nor an export button.
    const TEditionScope patient('P');
    WriteManySessions();
    TFormStats dlg(nullptr);
    dlg.LoadHistory("Bert", kf::Now());
    EXPECT_EQ(dlg.PaintBoxCoc(), nullptr);
    EXPECT_EQ(dlg.ButtonExport(), nullptr);

    const kftest::TPdfPrintout pdf;
    // Has to be in place before printing so that an error message is recorded here and can be
    // checked.
    kf::TScriptedMessages messages;
    pdf.Print(dlg);
    EXPECT_TRUE(messages.Calls().isEmpty());

    const QString words = pdf.Text();
    EXPECT_TRUE(words.contains("Kringelfix - Verlauf für Bert")) << words.toStdString();
    EXPECT_TRUE(words.contains("Gedruckt am 14.03.2025, 16:45 Uhr"));
    EXPECT_TRUE(words.contains("Letzte Sitzung vom 09.02.2025: 4 Durchgänge"));
    EXPECT_TRUE(words.contains("Letzte Sitzung vom 09.02.2025 - Level je Durchgang"));
    EXPECT_TRUE(words.contains("Verlauf über die Sitzungen"));
    // The extracted text ends each page with a form feed, so one of them means one page.
    EXPECT_EQ(words.count(QChar('\f')), 1); // one page

    const QList<QImage> pages = pdf.Pages(50);
    ASSERT_EQ(pages.size(), 1);
    const QImage &page = pages.first();
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    // Both charts: the session's green dots above, the sessions' blue ones below.
    const QRgb green = qRgb(48, 160, 64), blue = qRgb(30, 90, 160);
    // Smoothing shifts colours slightly when the page is turned into an image, so each channel may
    // be off by up to 11.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 &&
               std::abs(qBlue(a) - qBlue(b)) < 12;
    };
    int upper = 0, lower = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (y < page.height() / 2 ? near(page.pixel(x, y), green) : near(page.pixel(x, y), blue))
                ++(y < page.height() / 2 ? upper : lower);
    EXPECT_GT(upper, 3);
    EXPECT_GT(lower, 30);
}

TEST_F(StatsDialog, PrintingErrorIsShownAndTheDialogStaysOpen)
{
    TFormStats dlg(nullptr);
    dlg.LoadHistory("Bert", kf::Now());
    dlg.show();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folders in this path do not exist, so the printer cannot open its file and the job fails
    // at its start.
    printer.setOutputFileName(FFolder.Path("fehlt/nicht/da.pdf"));
    kf::TScriptedMessages messages;
    dlg.Print(printer);
    // Exactly one message is expected: the failure must neither pass in silence nor be reported
    // twice.
    ASSERT_EQ(messages.Calls().size(), 1);
    EXPECT_EQ(messages.Calls().first().Kind, kf::TMessageKind::Error);
    // What failed, and what to do about a file that cannot be written.
    const QString text = messages.Calls().first().Text;
    EXPECT_TRUE(text.startsWith("Der Druckauftrag konnte nicht begonnen werden.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Bitte prüfen Sie, ob es den gewählten Ordner gibt")) << text.toStdString();
    EXPECT_TRUE(dlg.isVisible());
    // The failed job must leave no file behind, nor create the folders on its own.
    EXPECT_FALSE(QFileInfo::exists(FFolder.Path("fehlt/nicht/da.pdf")));
}

} // namespace
