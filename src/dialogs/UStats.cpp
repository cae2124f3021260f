// SPDX-License-Identifier: GPL-3.0-or-later
#include "UStats.h"

#include "Clock.h"
#include "DialogScale.h"
#include "Errors.h"
#include "Messages.h"
#include "Rounding.h"
#include "UGame.h"
#include "UProtocol.h"
#include "UiFont.h"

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
    return AWhen.date().toJulianDay() * 86400000LL + AWhen.time().msecsSinceStartOfDay();
}

// The canvas's text origin is the top of the text cell.
void TextOut(QPainter &ACanvas, int AX, int AY, const QString &AText)
{
    ACanvas.drawText(QPoint(AX, AY + ACanvas.fontMetrics().ascent()), AText);
}

int TextWidth(const QPainter &ACanvas, const QString &AText)
{
    return ACanvas.fontMetrics().horizontalAdvance(AText);
}

int TextHeight(const QPainter &ACanvas) { return ACanvas.fontMetrics().height(); }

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

QList<TRoundRec> RoundsOfLines(const QStringList &ALines)
{
    QList<TRoundRec> rounds;
    rounds.reserve(ALines.size());
    TProtocolRow row;
    for (const QString &line : ALines) {
        if (!ParseProtocolRow(line, row))
            continue;
        rounds.push_back(TRoundRec{row.When, row.Pos, row.NextPos, row.Outcome});
    }
    return rounds;
}

QList<TRoundRec> ReadRounds(const QString &APlayer)
{
    QStringList lines;
    AppendFileLines(lines, ProtocolPath(APlayer));
    AppendFileLines(lines, PendingPath(APlayer));
    return RoundsOfLines(lines);
}

QList<TSessionRec> GroupSessions(const QList<TRoundRec> &ARounds)
{
    QList<TSessionRec> sessions;
    for (const TRoundRec &r : ARounds) {
        const QDate day = r.When.date();
        if (sessions.isEmpty() || sessions.last().Day != day) {
            TSessionRec s;
            s.Day = day;
            s.StartPos = r.Pos;
            s.MaxPos = r.Pos;
            sessions.push_back(s);
        }
        TSessionRec &s = sessions.last();
        s.EndPos = r.NextPos;
        s.MaxPos = std::max({s.MaxPos, r.Pos, r.NextPos});
        ++s.Rounds;
        if (r.Outcome == u'P')
            ++s.Perfect;
    }
    return sessions;
}

THistoryView BuildHistoryView(const QList<TRoundRec> &AAll, const QDateTime &ASessionStart)
{
    THistoryView v;
    v.Sessions = GroupSessions(AAll);

    const qint64 from = LocalMs(ASessionStart.toLocalTime()) - 1000;
    for (const TRoundRec &r : AAll)
        if (LocalMs(r.When) >= from)
            v.Rounds.push_back(r);

    if (!v.Rounds.isEmpty() || AAll.isEmpty()) {
        v.SessionTitle = QStringLiteral("Aktuelle Sitzung");
    } else {
        const QDate day = AAll.last().When.date();
        for (const TRoundRec &r : AAll)
            if (r.When.date() == day)
                v.Rounds.push_back(r);
        v.SessionTitle = QStringLiteral("Letzte Sitzung vom ") + day.toString(QStringLiteral("dd.MM.yyyy"));
    }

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

TChartData SessionChartData(const QList<TRoundRec> &ARounds, const QString &ASessionTitle)
{
    TChartData d;
    d.Title = ASessionTitle + QStringLiteral(" - Level je Durchgang");
    d.Empty = QStringLiteral("Noch keine Durchgänge.");
    d.ShowValues = true;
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

// ---------------------------------------------------------------------------
// Drawing

QFont ChartTitleFont(double AScale) { return kf::UiFont(KFontName, kf::Round(15 * AScale), true); }

QFont ChartTextFont(double AScale) { return kf::UiFont(KFontName, kf::Round(12 * AScale), false); }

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
    for (int t : AData.Top)
        if (t >= 0)
            hi = std::max(hi, t);
    l.Lo = (lo / 10) * 10;
    l.Hi = (hi / 10 + 1) * 10;

    l.Left = AR.x() + AText.horizontalAdvance(QStringLiteral("Stufe 10")) + 22 * s;
    l.Top = AR.y() + ATitle.height() + 22 * s;
    l.Right = AR.x() + AR.width() - 18 * s;
    l.Bottom = AR.y() + AR.height() - AText.height() - 16 * s;
    l.W = std::max(l.Right - l.Left, 10.0);
    l.H = std::max(l.Bottom - l.Top, 10.0);

    l.LabelRoom = AText.horizontalAdvance(QStringLiteral("00.00.")) + 12 * s;
    const double perLabel = l.W / l.LabelRoom;
    l.Step = std::max<qsizetype>(qsizetype(std::ceil(double(l.N) / std::max(perLabel, 1.0))), 1);
    if (AData.XLabels.size() >= l.N) {
        const int last = AText.horizontalAdvance(AData.XLabels[l.N - 1]);
        l.LastLabelLeft = l.LabelLeft(l.N - 1, last);
    }
    l.Values = AData.ShowValues && l.W / double(l.N) > AText.horizontalAdvance(QStringLiteral("10.9")) + 4;
    l.DotRadius = std::max(5 * s, 3.0);
    return l;
}

void DrawChart(QPainter &ACanvas, const QRect &AR, const TChartData &AData, double AScale)
{
    const double s = AScale;
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, false);
    ACanvas.fillRect(AR, Qt::white);
    ACanvas.setBackgroundMode(Qt::TransparentMode);

    ACanvas.setFont(ChartTitleFont(s));
    const QFontMetrics titleMetrics = ACanvas.fontMetrics();
    ACanvas.setPen(QColor(40, 40, 40));
    TextOut(ACanvas, AR.x() + kf::Round(12 * s), AR.y() + kf::Round(8 * s), AData.Title);

    ACanvas.setFont(ChartTextFont(s));
    const QFontMetrics textMetrics = ACanvas.fontMetrics();
    const int textH = textMetrics.height();
    if (AData.Y.isEmpty()) {
        ACanvas.setPen(QColor(128, 128, 128));
        TextOut(ACanvas, AR.x() + (AR.width() - TextWidth(ACanvas, AData.Empty)) / 2, AR.y() + AR.height() / 2,
                AData.Empty);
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
    for (int v = l.Lo; v < l.Hi; v += 10) {
        const int y1 = kf::Round(l.Bottom - (v + 10 - l.Lo) / range * l.H);
        const int y2 = kf::Round(l.Bottom - (v - l.Lo) / range * l.H);
        ACanvas.fillRect(QRect(x1, y1, x2 - x1, y2 - y1),
                         (v / 10) % 2 != 0 ? QColor(244, 246, 250) : QColor(232, 237, 245));
        const QString name = QStringLiteral("Stufe %1").arg(v / 10 + 1);
        TextOut(ACanvas, kf::Round(l.Left - TextWidth(ACanvas, name) - 8 * s),
                kf::Round(l.Bottom - (v + 5 - l.Lo) / range * l.H) - textH / 2, name);
    }

    for (qsizetype i = 0; i < n && i < AData.XLabels.size(); ++i) {
        const QString &label = AData.XLabels[i];
        const int w = TextWidth(ACanvas, label);
        if (l.LabelShown(i, w))
            TextOut(ACanvas, l.LabelLeft(i, w), kf::Round(l.Bottom + 6 * s), label);
    }

    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    const double r = l.DotRadius;

    if (AData.Top.size() == n) {
        QPen pen(QColor(120, 120, 120, 160), std::max(2 * s, 1.5));
        pen.setCapStyle(Qt::FlatCap);
        ACanvas.setPen(pen);
        for (qsizetype i = 0; i < n; ++i) {
            const int t = AData.Top[i];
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
        QPen pen(QColor(70, 110, 170), std::max(2.5 * s, 2.0));
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::FlatCap);
        ACanvas.setPen(pen);
        ACanvas.setBrush(Qt::NoBrush);
        ACanvas.drawPolyline(line);
    }

    ACanvas.setPen(QPen(Qt::white, std::max(2 * s, 1.5)));
    for (qsizetype i = 0; i < n; ++i) {
        ACanvas.setBrush(i < AData.Colors.size() ? AData.Colors[i] : QColor(30, 90, 160));
        ACanvas.drawEllipse(QPointF(l.X(i), l.Y(AData.Y[i])), r, r);
    }

    if (l.Values) {
        ACanvas.setPen(QColor(50, 50, 50));
        ACanvas.setBrush(Qt::NoBrush);
        for (qsizetype i = 0; i < n; ++i) {
            const QString label = PositionLabel(AData.Y[i]);
            TextOut(ACanvas, kf::Round(l.X(i)) - TextWidth(ACanvas, label) / 2,
                    kf::Round(l.Y(AData.Y[i]) - r) - textH - 2, label);
        }
    }
    ACanvas.restore();
}

void DrawHistoryPage(QPainter &ACanvas, int APageWidth, int APageHeight, int ADpi, const QString &APlayer,
                     const QDateTime &APrinted, const QString &AInfo, const TChartData &ASession,
                     const TChartData &AHistory)
{
    const int margin = kf::Round(ADpi * 0.6);
    const double s = ADpi / 96.0;

    ACanvas.setPen(Qt::black);
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    SetFont(ACanvas, kf::Round(20 * s), true);
    TextOut(ACanvas, margin, margin, QStringLiteral("Kringelfix - Verlauf für ") + APlayer);
    int y = margin + TextHeight(ACanvas);

    SetFont(ACanvas, kf::Round(12 * s), false);
    TextOut(ACanvas, margin, y,
            QStringLiteral("Gedruckt am ") + APrinted.toString(QStringLiteral("dd.MM.yyyy, hh:mm")) +
                QStringLiteral(" Uhr"));
    y += TextHeight(ACanvas);
    TextOut(ACanvas, margin, y, AInfo);
    y += TextHeight(ACanvas) + kf::Round(10 * s);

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
    const kf::TDialogScale S(this);
    FScale = S.Factor();
    setFont(S.Font(13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumSize(S.Size(KMinClientWidth, KMinClientHeight));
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
    FButtonPrint->setAutoDefault(false);
    connect(FButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });

    FButtonClose = new QPushButton(QStringLiteral("Schließen"), FPanelBottom);
    FButtonClose->setDefault(true);
    connect(FButtonClose, &QPushButton::clicked, this, &QDialog::reject);

    FormResize();
}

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
    THistoryView v = BuildHistoryView(ReadRounds(APlayer), ASessionStart);
    FRounds = std::move(v.Rounds);
    FSessions = std::move(v.Sessions);
    FSessionTitle = std::move(v.SessionTitle);
    FInfoText = std::move(v.Info);
    UpdateInfoLabel();
    FPaintBoxSession->update();
    FPaintBoxHistory->update();
}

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
    FLabelInfo->setGeometry(S(14), S(13), std::max(w - S(KClientWidth - 750), 0), S(17));
    FButtonPrint->setGeometry(w - S(KClientWidth - 780), S(8), S(100), S(28));
    FButtonClose->setGeometry(w - S(KClientWidth - 890), S(8), S(100), S(28));
    const int sessionH = std::max((h - panel) / 2, 0);
    FPaintBoxSession->setGeometry(0, 0, w, sessionH);
    FPaintBoxHistory->setGeometry(0, sessionH, w, std::max(h - panel - sessionH, 0));
    UpdateInfoLabel();
}

void TFormStats::UpdateInfoLabel()
{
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

void TFormStats::PrintTo(QPrinter &APrinter)
{
    APrinter.setPageOrientation(QPageLayout::Landscape);
    APrinter.setDocName(windowTitle());
    QPainter canvas;
    if (!canvas.begin(&APrinter))
        throw kf::EKfError(QStringLiteral("Der Druckauftrag konnte nicht begonnen werden."));
    try {
        DrawHistoryPage(canvas, APrinter.width(), APrinter.height(), APrinter.logicalDpiY(), FPlayer, kf::Now(),
                        FInfoText, SessionChartData(), HistoryChartData());
    } catch (const std::exception &e) {
        APrinter.abort();
        canvas.end();
        const auto *kfe = dynamic_cast<const kf::EKfError *>(&e);
        throw kf::EKfError(kfe ? kfe->Message()
                               : QStringLiteral("Beim Drucken ist ein Fehler aufgetreten: %1")
                                     .arg(QString::fromLocal8Bit(e.what())));
    }
    if (!canvas.end() || APrinter.printerState() == QPrinter::Error) {
        APrinter.abort();
        throw kf::EKfError(QStringLiteral("Der Druckauftrag konnte nicht abgeschlossen werden."));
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

void TFormStats::ButtonPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Print(printer);
}
