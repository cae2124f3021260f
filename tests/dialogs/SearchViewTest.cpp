// SPDX-License-Identifier: GPL-3.0-or-later
// The therapist's view of how a patient searches: the Center of Cancellation
// over the sessions, one round's board with its measures, their printed page
// and the saved table.
#include "UStats.h"

#include "Clock.h"
#include "Edition.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "ReportFixtures.h"
#include "Rounding.h"
#include "UClickLine.h"
#include "USearchReport.h"
#include "USearchView.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

using kftest::At;
using kftest::RowLine;
using kftest::TRowData;
using kftest::TEditionScope;
using kftest::TwoTargets;

namespace {

// Checks the search side of the statistics window on three levels. Data functions get records
// built by hand, drawing functions paint into an image whose pixels are read back, and the dialog
// tests let the window load rounds from a player's files. WriteRounds fills those files and has to
// run before LoadHistory, which takes the time of viewing as an argument. A round may lack a
// trace: it still has its protocol row and its place in the charts and lists, but no search
// measures.
struct TRoundData {
    QDateTime When;
    std::optional<TRoundTrace> Trace;
};

// Protocol rows and the click lines of those rounds that have a trace.
void WriteRounds(const kftest::TDataFolder &AFolder, const QString &APlayer, const QList<TRoundData> &ARounds)
{
    // Both lists get one entry for each round, an empty trace included, so the same index means
    // the same round in each.
    QStringList rows;
    QList<std::optional<TRoundTrace>> traces;
    for (const TRoundData &r : ARounds) {
        TRowData d;
        d.When = r.When;
        d.Pos = "2.3";
        d.Next = "2.3";
        rows << RowLine(d);
        traces << r.Trace;
    }
    AFolder.WriteProtocol(APlayer, rows);
    kftest::WriteClickLines(APlayer, rows, traces);
}

// Builds one record and, if there is a trace, files its centre in ACocs under the record's key.
// The key starts with date and time to the second, so rounds that share a map need different times
// or they would share an entry.
TRoundRec Rec(const QDateTime &AWhen, const TRoundTrace *ATrace, TRoundCocs &ACocs)
{
    TRoundRec r{AWhen, 13, 13, u'S', AWhen.toString("dd.MM.yyyy;hh:mm:ss") + ";2.3;M T"};
    // The optional result is dereferenced unchecked, so a trace passed in must yield a centre. The
    // traces used here have at least one hit.
    if (ATrace)
        ACocs.insert(r.Key, *CentreOfCancellation(*ATrace, false));
    return r;
}

TEST(SearchView, CocChartTakesTheSessionMeansOfTheHistoryChartsSessions)
{
    // One map serves both halves of the test. The second half starts in January, so its keys don't
    // meet those from March.
    TRoundCocs traces;
    const TRoundTrace right = TwoTargets(false, true), left = TwoTargets(true, false), both = TwoTargets(true, true);
    // Rounds five minutes apart fall into one session and rounds on different days into separate
    // ones, so six rounds give four sessions.
    const QList<TRoundRec> all = {Rec(At(2025, 3, 10, 9), &right, traces), Rec(At(2025, 3, 10, 9, 5), &both, traces),
                                  Rec(At(2025, 3, 11, 9), &left, traces), Rec(At(2025, 3, 12, 9), nullptr, traces),
                                  Rec(At(2025, 3, 13, 9), &left, traces), Rec(At(2025, 3, 13, 9, 5), &right, traces)};
    const TCocChartData d = CocChartData(GroupSessions(all), all, traces);
    // (+1 + 0) / 2, -1, no click line, (-1 + 1) / 2.
    ASSERT_EQ(d.Values.size(), 4);
    EXPECT_EQ(d.Values[0], 0.5);
    EXPECT_EQ(d.Values[1], -1.0);
    // A session without clicks keeps its slot with an empty value. Dropping it would shift later
    // values against their date labels.
    EXPECT_FALSE(d.Values[2].has_value());
    EXPECT_EQ(d.Values[3], 0.0);
    EXPECT_EQ(d.XLabels, QStringList({"10.03.", "11.03.", "12.03.", "13.03."}));
    EXPECT_TRUE(d.Title.startsWith("Suchschwerpunkt (CoC)"));

    // The last 30 sessions, like the history chart.
    QList<TRoundRec> many;
    // The round at i = 5 is the single one with +1. The last 30 of 35 sessions start at that
    // index, so a cut that is off by one would give -1 as the first value.
    for (int i = 0; i < 35; ++i)
        many << Rec(At(2025, 1, 1).addDays(i), i == 5 ? &right : &left, traces);
    const QList<TSessionRec> sessions = GroupSessions(many);
    const TCocChartData m = CocChartData(sessions, many, traces);
    ASSERT_EQ(m.Values.size(), 30);
    EXPECT_EQ(m.Values[0], 1.0); // the sixth day
    EXPECT_EQ(m.XLabels, HistoryChartData(sessions).XLabels);
}

// Paints the chart on black at scale 1.0, the scale AxisOf uses too, so positions computed there
// fit the picture. The image has just the size of AChart, so the rectangle has to start at 0,0.
QImage DrawCoc(const QRect &AChart, const TCocChartData &AData)
{
    QImage img(AChart.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    DrawCocChart(p, AChart, AData, 1.0);
    return img;
}

// Finds the plot area with the layout function and fonts of the ordinary charts. Zeros stand in
// for the values: TChartData takes whole numbers, and the tests work out the vertical scale
// themselves. The pixel checks hold as long as DrawCocChart uses the same layout.
TChartLayout AxisOf(const QRect &AR, const TCocChartData &AData)
{
    TChartData axis;
    axis.Y = QList<int>(AData.Values.size(), 0);
    axis.XLabels = AData.XLabels;
    return ChartLayout(AR, axis, 1.0, QFontMetrics(ChartTitleFont(1.0)), QFontMetrics(ChartTextFont(1.0)));
}

TEST(SearchView, CocChartMarksTheZeroLineAndItsSides)
{
    TCocChartData d;
    d.Title = "Suchschwerpunkt (CoC)";
    d.Values = {0.5, std::nullopt, -1.0};
    d.XLabels = {"01.03.", "02.03.", "03.03."};
    const QRect chart(0, 0, 600, 300);
    const QImage img = DrawCoc(chart, d);
    const TChartLayout l = AxisOf(chart, d);
    // From -1 at the bottom to +1 at the top.
    const auto y = [&](double v) { return kf::Round(l.Top + (1.0 - v) / 2.0 * l.H); };
    // A column just inside the right edge, where the background bands and the zero line can be
    // read without a dot in the way.
    const int right = int(l.Right) - 3;
    EXPECT_EQ(img.pixel(right, y(0)), qRgb(90, 90, 90));
    // 0.75 lies at Top + 0.125 x H and -0.75 at Top + 0.875 x H, so both samples are well inside
    // their band.
    EXPECT_EQ(img.pixel(right, y(0.75)), qRgb(244, 246, 250)); // the right side above
    EXPECT_EQ(img.pixel(right, y(-0.75)), qRgb(232, 237, 245)); // the left side below
    EXPECT_EQ(img.pixel(kf::Round(l.X(0)), y(0.5)), qRgb(30, 90, 160));
    // The value -1 sits on the bottom edge of the plot, so the sample is taken two pixels higher,
    // within the dot.
    EXPECT_EQ(img.pixel(kf::Round(l.X(2)), y(-1.0) - 2), qRgb(30, 90, 160));
    // No dot and no line where a session has no value.
    EXPECT_EQ(img.pixel(kf::Round(l.X(1)), y(0.25)), qRgb(244, 246, 250));

    // A value beyond 1 widens the range in halves: 1.7 -> 2.
    d.Values = {1.7};
    d.XLabels = {"01.03."};
    const QImage wide = DrawCoc(chart, d);
    const TChartLayout w = AxisOf(chart, d);
    // From -2 to +2 the span is 4, so 1.7 lies (2 - 1.7) / 4 = 0.075 of the height below the top.
    // The range grows on both sides, which keeps zero in the middle.
    EXPECT_EQ(wide.pixel(kf::Round(w.X(0)), kf::Round(w.Top + (2.0 - 1.7) / 4.0 * w.H)), qRgb(30, 90, 160));
    EXPECT_EQ(wide.pixel(int(w.Right) - 3, kf::Round(w.Top + w.H / 2)), qRgb(90, 90, 90));

    // No session with a value: its text instead.
    d.Values = {std::nullopt};
    d.Empty = "Noch keine Klicks aufgezeichnet.";
    const QImage none = DrawCoc(chart, d);
    // The list isn't empty here, it holds one entry without a value. That counts as no data too:
    // neither the left band nor a dot may appear.
    EXPECT_EQ(kftest::CountColor(none, qRgb(232, 237, 245)), 0);
    EXPECT_EQ(kftest::CountColor(none, qRgb(30, 90, 160)), 0);
}

// The measures of the "right half only" board of the measures' own test:
// CoC x 0.6875, y 0, start +1, one segment, distance 0.447, spread 0.224, 2 s
// between the hits; here of 10 s, so Q is 2/4 x 2/10 = 0.1.
TEST(SearchView, MeasureTexts)
{
    TRoundTrace t;
    t.Cols = 6;
    t.Rows = 5;
    t.ItemCount = 30;
    t.FieldW = t.FieldH = 1000;
    t.DurationMs = 10000;
    // Target x runs from 1000 to 9000 with a mean of 5250, and the two hits average 8000. (8000 -
    // 5250) / 4000, half the span, gives 0.6875, shown as +0,69. Both y means are 5000, hence
    // 0,00.
    t.Targets = {{0, 1000, 2000, false}, {1, 4000, 8000, false}, {2, 7000, 2000, true}, {3, 9000, 8000, true}};
    // The hits are 2000 across and 6000 down apart, about 6325 of a diagonal of 14142, which gives
    // the 45 %. Their times, 2000 and 4000 ms, give the 2,0 s.
    t.Clicks = {{500, 3000, 3000, crEmpty, -1, 3000, 3000}, {1000, 2000, 5000, crError, 10, 2000, 5000},
                {2000, 9000, 8000, crHit, 3, 9000, 8000}, {4000, 7000, 2000, crHit, 2, 7000, 2000}};
    QStringList texts;
    for (const TMeasureLine &l : MeasureLines(t))
        texts << l.Label + ": " + l.Value;
    EXPECT_EQ(texts, QStringList({"Ziele: 4, davon 2 gefunden", "Weitere Klicks: 1 falsch, 0 wiederholt, 1 daneben",
                                  "Suchdauer: 10,0 s", "Suchschwerpunkt (CoC) waagerecht: +0,69 (rechts)",
                                  "Suchschwerpunkt (CoC) senkrecht: 0,00 (Mitte)",
                                  "Suchbeginn (erster Treffer): +1,00 (rechts)",
                                  "Kreuzungen im Suchweg: 0 (0,00 je Treffer)", "Ordnung der Suche (bestes R): -",
                                  "Abstand von Treffer zu Treffer: 45 % der Diagonale",
                                  "Streuung der Treffer: 22 % der Diagonale", "Zeit von Treffer zu Treffer: 2,0 s",
                                  "Q-Wert: 0,10"}));
    // The count of dropped clicks is added to the text once it isn't zero; the list above shows
    // the line without it.
    t.Dropped = 3;
    EXPECT_EQ(MeasureLines(t)[1].Value, "1 falsch, 0 wiederholt, 1 daneben, 3 nicht erfasst");

    struct TCase {
        std::optional<double> Value;
        bool Vertical;
        const char *Text;
    };
    // Positive means right or, vertically, down, as y grows downwards. 0.049 is printed as 0,05
    // but still counts as the middle and gets no plus sign. No value gives a bare dash.
    for (const TCase &c : {TCase{-0.35, false, "-0,35 (links)"}, TCase{0.3, true, "+0,30 (unten)"},
                           TCase{-0.3, true, "-0,30 (oben)"}, TCase{0.049, false, "0,05 (Mitte)"},
                           TCase{std::nullopt, false, "-"}})
        EXPECT_EQ(CocText(c.Value, c.Vertical), c.Text);
}

// Counts pixels whose red, green and blue each differ from AColor by at most ATolerance, since
// smoothed edges and blended fills miss the exact colour. A tolerance of 0 asks for the exact
// colour; alpha is ignored.
int CountNear(const QImage &AImage, QRgb AColor, int ATolerance = 10)
{
    int n = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x) {
            const QRgb p = AImage.pixel(x, y);
            n += std::abs(qRed(p) - qRed(AColor)) <= ATolerance && std::abs(qGreen(p) - qGreen(AColor)) <= ATolerance &&
                 std::abs(qBlue(p) - qBlue(AColor)) <= ATolerance;
        }
    return n;
}

// Found, missed and wrongly clicked characters in the game's mark colours.
TEST(SearchView, RoundViewMarksTheBoard)
{
    TRoundView v;
    v.Title = "Suchweg";
    v.HasTrace = true;
    v.Trace = TwoTargets(true, false);
    // Widens the board to three characters in one row, so that index 2 exists and isn't a target.
    // The wrong click added below needs such a character.
    v.Trace.ItemCount = 3;
    v.Trace.Cols = 3;
    v.Trace.Clicks.push_back({2000, 5000, 2000, crError, 2, 5000, 2000});
    QImage img(900, 420, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    {
        // The painter lives in its own block so that it has finished before the image is read, and
        // before a second painter opens on it.
        QPainter p(&img);
        DrawRoundView(p, img.rect(), v, 1.0);
    }
    EXPECT_GT(CountNear(img, qRgb(30, 170, 30)), 30);   // found: its frame
    EXPECT_GT(CountNear(img, qRgb(255, 242, 90), 20), 100); // missed: its fill over the board
    EXPECT_GT(CountNear(img, qRgb(215, 30, 25)), 30);   // wrong click: its frame
    EXPECT_GT(CountNear(img, qRgb(30, 90, 160), 30), 30); // the path

    // The old trace stays in v.Trace on purpose: HasTrace alone has to decide that the text is
    // shown and no board.
    v.HasTrace = false;
    v.Empty = "Für diesen Durchgang wurden keine Klicks aufgezeichnet.";
    img.fill(Qt::black);
    {
        QPainter p(&img);
        DrawRoundView(p, img.rect(), v, 1.0);
    }
    EXPECT_EQ(CountNear(img, qRgb(255, 242, 90), 20), 0);
    EXPECT_EQ(CountNear(img, qRgb(0, 0, 0), 0), 0); // covered whole
}

class SearchDialog : public ::testing::Test {
protected:
    kftest::TDataFolder FFolder;
    // The clock stands on the day of the last session, so the print date and the proposed file
    // name come out the same on every run.
    kf::TFixedNow FNow{At(2025, 3, 14, 16, 45)};
    TEditionScope FTherapist{'T'};

    // Three days; the last one has three rounds, the second without clicks.
    void WriteHistory()
    {
        WriteRounds(FFolder, "Bert",
                    {{At(2025, 3, 10, 9), TwoTargets(false, true)}, {At(2025, 3, 12, 9), TwoTargets(true, true)},
                     {At(2025, 3, 14, 9), TwoTargets(true, false)}, {At(2025, 3, 14, 9, 5), std::nullopt},
                     {At(2025, 3, 14, 9, 10), TwoTargets(true, true)}});
    }
};

TEST_F(SearchDialog, ThreeChartsBesideTheRoundViewOfTheLastRound)
{
    WriteHistory();
    TFormStats dlg(nullptr);
    dlg.LoadHistory("Bert", kf::Now());
    ASSERT_NE(dlg.ComboRound(), nullptr);
    // The last day has -1, a round without clicks and 0. The mean is (-1 + 0) / 2 = -0.5, as the
    // round without clicks isn't counted; with it the mean would be -1/3.
    EXPECT_EQ(dlg.CocChart().Values, (QList<std::optional<double>>{1.0, 0.0, -0.5}));
    ASSERT_EQ(dlg.ComboRound()->count(), 3);
    EXPECT_EQ(dlg.ComboRound()->itemText(1), "2. Durchgang, 09:05 Uhr, Stufe 2.3 (ohne Klicks)");
    // The box lists the rounds of the last session, three of the five, and starts on the newest.
    EXPECT_EQ(dlg.ComboRound()->currentIndex(), 2);
    TRoundView v = dlg.ChosenRound();
    EXPECT_TRUE(v.HasTrace);
    EXPECT_EQ(v.Title, "Suchweg im 3. Durchgang, 09:10 Uhr, Stufe 2.3");
    EXPECT_EQ(MeasureSearch(v.Trace).Hits, 2);
    dlg.ComboRound()->setCurrentIndex(1);
    // ChosenRound returns a view by itself, so it has to be fetched again after the choice has
    // changed.
    v = dlg.ChosenRound();
    EXPECT_FALSE(v.HasTrace);
    EXPECT_EQ(v.Empty, "Für diesen Durchgang wurden keine Klicks aufgezeichnet.");

    dlg.resize(1000, 700);
    dlg.show();
    EXPECT_EQ(dlg.PaintBoxSession()->geometry(), QRect(0, 0, 550, 218));
    EXPECT_EQ(dlg.PaintBoxHistory()->geometry(), QRect(0, 218, 550, 218));
    // The charts share 656 pixels: 656 / 3 rounds down to 218, and the third takes the rest, 220.
    // It ends level with the round view, at 44 + 612 = 656.
    EXPECT_EQ(dlg.PaintBoxCoc()->geometry(), QRect(0, 436, 550, 220));
    EXPECT_EQ(dlg.PaintBoxRound()->geometry(), QRect(550, 44, 450, 612));
    EXPECT_EQ(dlg.ButtonPrint()->geometry(), QRect(780, 8, 100, 28));
    // QRect::right() is x + width - 1, so a gap of 10 before the print button at 780 ends the
    // export button at 769.
    EXPECT_EQ(dlg.ButtonExport()->geometry().right(), 780 - 10 - 1);
    EXPECT_LE(dlg.LabelInfo()->geometry().right(), dlg.ButtonExport()->geometry().left());
}

TEST_F(SearchDialog, NothingRecordedYet)
{
    TFormStats dlg(nullptr);
    // No files were written for this player, so the window has to cope with an empty history.
    dlg.LoadHistory("Neu", kf::Now());
    EXPECT_EQ(dlg.ComboRound()->count(), 0);
    EXPECT_FALSE(dlg.ComboRound()->isEnabled());
    EXPECT_FALSE(dlg.ChosenRound().HasTrace);
    EXPECT_EQ(dlg.ChosenRound().Empty, "Noch keine Durchgänge.");
    EXPECT_TRUE(dlg.CocChart().Values.isEmpty());
}

TEST_F(SearchDialog, MeasuresAreSavedAsATable)
{
    WriteHistory();
    TFormStats dlg(nullptr);
    dlg.LoadHistory("Bert", kf::Now());
    kf::TScriptedMessages messages;
    kf::TScriptedFileDialogs files;
    const QString path = FFolder.Path("Bert Messwerte.csv");
    // The scripted dialog answers with the queued path. Once the queue is used up, the next call
    // acts as a cancelled dialog.
    files.Queue(path);
    dlg.ButtonExportClick();
    ASSERT_EQ(files.Calls().size(), 1);
    EXPECT_TRUE(files.Calls()[0].Save);
    EXPECT_EQ(files.Calls()[0].Title, "Messwerte speichern");
    EXPECT_TRUE(files.Calls()[0].FolderOrProposed.endsWith("/Bert Messwerte 2025-03-14.csv"));
    EXPECT_EQ(files.Calls()[0].DefaultSuffix, "csv");
    QStringList lines;
    AppendFileLines(lines, path);
    ASSERT_EQ(lines.size(), 5); // the header and the four rounds with clicks
    EXPECT_EQ(lines[0], KMeasuresHeader);
    // Numbers carry a decimal comma, so columns are split by semicolons. The 1,000 is the centre
    // of the round whose right target alone was found.
    EXPECT_TRUE(lines[1].startsWith("10.03.2025;09:00:00;2.3;M T;2x1;2;1;0;0;0;5,0;1,000;"));
    ASSERT_EQ(messages.Calls().size(), 1);
    EXPECT_EQ(messages.Calls()[0].Text, "Die Messwerte von 4 Durchgängen sind gespeichert:\r\n" + path);

    // Cancelled: nothing; cannot be written: the error.
    dlg.ButtonExportClick();
    EXPECT_EQ(messages.Calls().size(), 1);
    files.Queue(FFolder.Path("users.ini/x.csv"));
    // Creates users.ini as a plain file. A path below it then cannot be opened, whatever rights
    // the test runs with.
    QFile(FFolder.UsersIni()).open(QIODevice::WriteOnly);
    dlg.ButtonExportClick();
    ASSERT_EQ(messages.Calls().size(), 2);
    EXPECT_EQ(messages.Calls()[1].Kind, kf::TMessageKind::Error);
    EXPECT_EQ(messages.Calls()[1].Text, "Die Datei konnte nicht gespeichert werden.");
}

TEST_F(SearchDialog, PrintoutHasASecondPageWithTheSearch)
{
    if (!kftest::TPdfPrintout::ToolsThere())
        GTEST_SKIP() << "poppler-utils not installed";
    WriteHistory();
    TFormStats dlg(nullptr);
    dlg.LoadHistory("Bert", kf::Now());
    const kftest::TPdfPrintout pdf;
    // Takes the place of real message boxes, so an error while printing shows up as a recorded
    // call instead of halting the test.
    kf::TScriptedMessages messages;
    pdf.Print(dlg);
    EXPECT_TRUE(messages.Calls().isEmpty());

    const QString words = pdf.Text(2, 2);
    EXPECT_TRUE(words.contains("Kringelfix - Suchweg für Bert")) << words.toStdString();
    EXPECT_TRUE(words.contains("Gedruckt am 14.03.2025, 16:45 Uhr"));
    EXPECT_TRUE(words.contains("Suchschwerpunkt (CoC) je Sitzung"));
    EXPECT_TRUE(words.contains("Suchweg im 3. Durchgang, 09:10 Uhr, Stufe 2.3"));
    // Looks for the value without its label "Ziele", as the two are separate parts of a measure
    // line.
    EXPECT_TRUE(words.contains("2, davon 2 gefunden"));

    const QList<QImage> pages = pdf.Pages(40);
    ASSERT_EQ(pages.size(), 2);
    // The search page is printed in landscape.
    EXPECT_GT(pages[1].width(), pages[1].height());
    EXPECT_GT(CountNear(pages[1], qRgb(30, 170, 30), 25), 5); // the found targets' marks
}

} // namespace
