// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A player's history: the level of every round of one session and the course
// over the last sessions, as two line charts, with a printout of both on one
// landscape page. In the therapist edition also the Center of Cancellation
// over the sessions and one round's search, on a second printed page, and the
// per-round measures saved for a spreadsheet. Reads the protocol, its pending
// file and the click file; writes nothing but the saved table.
#include "Rounding.h"
#include "UProtocol.h"
#include "USearchReport.h"
#include "USearchView.h"

#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <climits>
#include <optional>

class QComboBox;
class QFont;
class QFontMetrics;
class QLabel;
class QPainter;
class QPrinter;
class QPushButton;
class QFrame;

// One protocol row as the history needs it.
struct TRoundRec {
    QDateTime When;
    int Pos = 0;     // position index played
    int NextPos = 0; // position index to continue with
    QChar Outcome = u'S'; // 'P' faultless, 'D' moved down, 'S' otherwise
    QString Key;          // the round's key (RowKey), which finds its click line
};

// A run of consecutive rounds on one calendar day.
struct TSessionRec {
    QDate Day;
    int StartPos = 0;
    int EndPos = 0;
    int MaxPos = 0;
    int Rounds = 0;
    int Perfect = 0;
    int FirstRound = 0; // index of its first round in the rounds it was grouped from
};

struct TChartData {
    QString Title;
    QString Empty;          // shown instead of a chart without values
    QList<int> Y;           // position index per point
    QList<QColor> Colors;   // fill colour per point
    QStringList XLabels;
    QList<int> Top;         // optional highest position per point; negative: no mark
    bool ShowValues = false;
};

// What the dialog shows, worked out from all rounds of the player.
struct THistoryView {
    QList<TRoundRec> Rounds;      // the shown session
    QList<TSessionRec> Sessions;  // all sessions
    QString SessionTitle;
    QString Info;                 // the line under the charts
};

// All rows of the protocol file, then those of the pending file, in file
// order (not sorted by time).
QList<TRoundRec> ReadRounds(const QString &APlayer);
QList<TRoundRec> RoundsOfLines(const QStringList &ALines);
QList<TSessionRec> GroupSessions(const QList<TRoundRec> &ARounds);
// The rounds since ASessionStart (one second of grace), or else every round of
// the last day played.
THistoryView BuildHistoryView(const QList<TRoundRec> &AAll, const QDateTime &ASessionStart);

TChartData SessionChartData(const QList<TRoundRec> &ARounds, const QString &ASessionTitle);
TChartData HistoryChartData(const QList<TSessionRec> &ASessions);

// The Center of Cancellation chart: one mean per session, the same sessions
// as the history chart.
struct TCocChartData {
    QString Title;
    QString Empty;                        // shown when no session has a value
    QList<std::optional<double>> Values; // per session; none when no round of it has one
    QStringList XLabels;
};
// ASessions grouped from AAll; ACocs the CoC of (at least) their rounds.
TCocChartData CocChartData(const QList<TSessionRec> &ASessions, const QList<TRoundRec> &AAll,
                           const TRoundCocs &ACocs);
// The round view of round AIndex of the shown session.
TRoundView RoundViewOf(const QList<TRoundRec> &ARounds, qsizetype AIndex, const TClickTraces &ATraces);

// "%d.%d" of a position index, the Stufe counted from 1.
QString PositionLabel(int APos);

// Where a chart's parts go, from the metrics of its title font and its text
// font on the output device.
struct TChartLayout {
    qsizetype N = 0;
    int Lo = 0, Hi = 10;       // value range, whole Stufen
    double Left = 0, Top = 0, Right = 0, Bottom = 0, W = 10, H = 10; // plot area
    qsizetype Step = 1;        // every Step-th point label is drawn, and the last
    double LabelRoom = 1;      // room one point label needs
    int LastLabelLeft = INT_MAX; // where the last point's label begins; INT_MAX: it has none
    bool Values = false;       // point values drawn
    double DotRadius = 3;
    double X(qsizetype AIndex) const { return Left + (double(AIndex) + 0.5) * W / double(N); }
    double Y(int AValue) const { return Bottom - (AValue - Lo + 0.5) / (Hi - Lo) * H; }
    // The left edge of a point label AWidth wide, centred under its point.
    int LabelLeft(qsizetype AIndex, int AWidth) const { return kf::Round(X(AIndex)) - AWidth / 2; }
    // The last label always; a step-th one unless its text would run into the
    // last one's.
    bool LabelShown(qsizetype AIndex, int AWidth) const
    {
        return AIndex == N - 1 || (AIndex % Step == 0 && LabelLeft(AIndex, AWidth) + AWidth <= LastLabelLeft);
    }
};
TChartLayout ChartLayout(const QRect &AR, const TChartData &AData, double AScale, const QFontMetrics &ATitle,
                         const QFontMetrics &AText);

// A point's value label: its text cell. Backed: no free place was found, so
// the text stands on a white plate that hides the lines beneath it.
struct TValueLabel {
    QRect Rect;
    bool Backed = false;
};
// Each point's label above its dot, as long as no line, dot or earlier label
// is in the way; otherwise the first free place around the dot. Labels stay
// between AMinTop and the plot area's bottom.
QList<TValueLabel> ValueLabels(const TChartLayout &AL, const TChartData &AData, const QFontMetrics &AText,
                               double AScale, int AMinTop);
// Pen widths of the chart's lines.
double ChartLineWidth(double AScale);
double ChartMarkWidth(double AScale);

QFont ChartTitleFont(double AScale);
QFont ChartTextFont(double AScale);

// One chart into AR; AScale is the output's pixels per inch / 96.
void DrawChart(QPainter &ACanvas, const QRect &AR, const TChartData &AData, double AScale);
// Under the points, as many as there is room for, in the canvas's font and pen.
void DrawPointLabels(QPainter &ACanvas, const TChartLayout &AL, const QStringList &ALabels, double AScale);
// The x axis of the history chart, so that its sessions stand above these;
// y from -1 (left) to +1 (right) or wider, the zero line marked.
void DrawCocChart(QPainter &ACanvas, const QRect &AR, const TCocChartData &AData, double AScale);

// The printed page: heading, printing date, info line and both charts, laid
// out for a page of APageWidth x APageHeight device pixels at ADpi.
void DrawHistoryPage(QPainter &ACanvas, int APageWidth, int APageHeight, int ADpi,
                     const QString &APlayer, const QDateTime &APrinted, const QString &AInfo,
                     const TChartData &ASession, const TChartData &AHistory);
// The second page: heading, printing date, the CoC chart and a round's search.
void DrawSearchPage(QPainter &ACanvas, int APageWidth, int APageHeight, int ADpi, const QString &APlayer,
                    const QDateTime &APrinted, const TCocChartData &ACoc, const TRoundView &ARound);

class TFormStats : public QDialog {
    Q_OBJECT
public:
    // Modal; ASessionStart is when the current session began (the overview
    // passes the present moment, so that the latest session is shown).
    static void Execute(QWidget *AOwner, const QString &APlayer, const QDateTime &ASessionStart);

    explicit TFormStats(QWidget *AOwner);

    void LoadHistory(const QString &APlayer, const QDateTime &ASessionStart);
    TChartData SessionChartData() const;
    TChartData HistoryChartData() const;
    const TCocChartData &CocChart() const { return FCoc; }
    // The round chosen in the round view (the shown session's last at first).
    TRoundView ChosenRound() const;

    // Prints onto an already set-up printer (landscape is set here). A failure
    // aborts the job and raises kf::EKfError with the text for the user.
    void PrintTo(QPrinter &APrinter);
    // PrintTo with a failure shown to the user; the dialog stays open.
    void Print(QPrinter &APrinter);

    void ButtonPrintClick();
    // Saves the player's per-round measures as a table.
    void ButtonExportClick();

    // For tests.
    const QList<TRoundRec> &Rounds() const { return FRounds; }
    const QList<TSessionRec> &Sessions() const { return FSessions; }
    const QString &SessionTitle() const { return FSessionTitle; }
    const QString &InfoText() const { return FInfoText; }
    QLabel *LabelInfo() const { return FLabelInfo; }
    QWidget *PaintBoxSession() const { return FPaintBoxSession; }
    // The charts' lengths and fonts on the screen: the dialog's scale factor.
    double Scale() const { return FScale; }
    QWidget *PaintBoxHistory() const { return FPaintBoxHistory; }
    QPushButton *ButtonPrint() const { return FButtonPrint; }
    QPushButton *ButtonClose() const { return FButtonClose; }
    // The therapist edition's parts; null in the patient edition.
    QWidget *PaintBoxCoc() const { return FPaintBoxCoc; }
    QWidget *PaintBoxRound() const { return FPaintBoxRound; }
    QComboBox *ComboRound() const { return FComboRound; }
    QPushButton *ButtonExport() const { return FButtonExport; }

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    QList<TRoundRec> FRounds;
    QList<TSessionRec> FSessions;
    QString FSessionTitle;
    QString FPlayer;
    QString FInfoText; // the whole info line; the label may show it cut
    TCocChartData FCoc;
    TClickTraces FTraces; // of the shown session's rounds
    double FScale = 1.0;

    QWidget *FPaintBoxSession, *FPaintBoxHistory;
    QWidget *FPaintBoxCoc = nullptr, *FPaintBoxRound = nullptr;
    QComboBox *FComboRound = nullptr;
    QLabel *FLabelRound = nullptr;
    QFrame *FPanelBottom;
    QLabel *FLabelInfo;
    QPushButton *FButtonPrint, *FButtonClose;
    QPushButton *FButtonExport = nullptr;

    void FormResize();
    void UpdateInfoLabel();
    void PaintBoxSessionPaint(QPainter &ACanvas);
    void PaintBoxHistoryPaint(QPainter &ACanvas);
    void LoadSearch(const QList<TRoundRec> &AAll);

};
