// SPDX-License-Identifier: GPL-3.0-or-later
#include "USummary.h"

#include "DialogScale.h"
#include "Edition.h"
#include "Rounding.h"
#include "TextUtil.h"
#include "UUserManager.h"
#include "UGame.h"
#include "UiFont.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Shows the closing screen after a session as a modal dialog of fixed size. Small text functions
// turn the session's figures into German lines, leaving out what doesn't apply; PaintSummary
// stacks these lines and a row of stars from top to bottom, and the box widget calls it on each
// repaint with the form's data, day count and scale. Positions are single numbers with ten levels
// to a Stufe, and a negative one means there is none.
constexpr int KClientWidth = 560;
constexpr int KClientHeight = 430;
constexpr int KBoxHeight = 370;
const QColor KBackground(36, 32, 40);

// Splits a position into tens and units: 37 becomes Stufe index 3, level 7. A negative position
// would give negative parts, so SummaryLevelLine returns before calling this.
QString Label(int APos) { return TGame::StufeLabel(APos / 10, APos % 10); }

// Lines centred across the box, one below the other.
class TLineWriter {
public:
    TLineWriter(QPainter &ACanvas, int AWidth, double AScale) : FCanvas(ACanvas), FWidth(AWidth), FScale(AScale)
    {
    }
    int S(double AValue) const { return kf::Round(AValue * FScale); }

    // Y is the top of the line while drawText wants the baseline, hence the added ascent. Nothing
    // wraps: text wider than the box gets a negative x and loses both ends.
    void CenteredLine(const QString &AText, const QColor &AColor, int ASize, bool ABold)
    {
        FCanvas.setFont(kf::UiFont(QStringLiteral("Segoe UI"), S(ASize), ABold));
        FCanvas.setPen(AColor);
        const QFontMetrics fm = FCanvas.fontMetrics();
        FCanvas.drawText(QPoint((FWidth - fm.horizontalAdvance(AText)) / 2, Y + fm.ascent()), AText);
        Y += fm.height() + S(6);
    }

    // Top edge of the next line in scaled pixels; PaintSummary also moves it directly for gaps and
    // the stars.
    int Y = 0;

private:
    QPainter &FCanvas;
    int FWidth;
    double FScale;
};

class TSummaryBox : public QWidget {
public:
    TSummaryBox(QWidget *AParent, const TFormSummary &AForm) : QWidget(AParent), FForm(AForm)
    {
        // Qt then skips erasing the background, so PaintSummary has to fill the whole rectangle
        // before drawing.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        PaintSummary(p, width(), height(), FForm.Data(), FForm.Days(), FForm.Scale());
    }

private:
    // A reference, so the form must outlive the box; it does, being the box's parent.
    const TFormSummary &FForm;
};

} // namespace

// The stored Stufe counts from 1 and the level from 0: Stufe 3, level 4 gives 24. The defaults 1
// and 0 lead to position 0.
int StoredPositionIndex(const TUserManager &AUsers, const QString &APlayer)
{
    const int stufe = kf::StrToIntDef(AUsers.GetUserString(APlayer, QStringLiteral("Stufe"), QStringLiteral("1")), 1);
    const int level = kf::StrToIntDef(AUsers.GetUserString(APlayer, QStringLiteral("Level"), QStringLiteral("0")), 0);
    // Stored numbers may lie anywhere in int.
    return int(std::clamp<qint64>((qint64(stufe) - 1) * 10 + level, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// Counts date changes between neighbouring rows, so rows of one day must stand together; a day
// that returns after another is counted again.
int CountPracticeDays(const TProtocolRows &ARows)
{
    int days = 0;
    QDate previous;
    for (qsizetype i = 0; i < ARows.size(); ++i) {
        const QDate day = ARows[i].When.date();
        // The first row needs its own test: an invalid date there would equal the still null
        // previous one and go uncounted.
        if (i == 0 || day != previous)
            ++days;
        previous = day;
    }
    return days;
}

static bool Good(const TSummaryData &AData) { return AData.Perfect > 0 || AData.EndPos > AData.StartPos; }

QString SummaryGreeting(const TSummaryData &AData)
{
    return (Good(AData) ? QStringLiteral("Gut gemacht, ") : QStringLiteral("Danke fürs Üben, ")) + AData.Player +
           QStringLiteral("!");
}

QString SummaryTasksLine(const TSummaryData &AData)
{
    QString s = AData.Rounds == 1 ? QStringLiteral("Diesmal: 1 Aufgabe")
                                  : QStringLiteral("Diesmal: %1 Aufgaben").arg(AData.Rounds);
    if (AData.Perfect == 1)
        s += QStringLiteral(", davon 1 fehlerfrei");
    else if (AData.Perfect > 1)
        s += QStringLiteral(", davon %1 fehlerfrei").arg(AData.Perfect);
    return s;
}

QString SummaryLevelLine(const TSummaryData &AData)
{
    // The empty string tells PaintSummary to leave the line out, without a gap.
    if (AData.StartPos < 0 || AData.EndPos < 0)
        return QString();
    if (AData.StartPos < AData.EndPos)
        return QStringLiteral("Stufe %1  →  %2").arg(Label(AData.StartPos), Label(AData.EndPos));
    if (AData.StartPos == AData.EndPos)
        return QStringLiteral("Stufe %1 gehalten").arg(Label(AData.EndPos));
    return QStringLiteral("Weiter geht es mit Stufe %1").arg(Label(AData.EndPos));
}

bool SummaryNewBest(const TSummaryData &AData)
{
    // Equalling the old best is not enough, and without an earlier best (negative) nothing is
    // announced.
    return AData.EndPos >= 0 && AData.BestBefore >= 0 && AData.BestBefore < AData.EndPos;
}

QString SummaryTotalsLine(const TSummaryData &AData, int ADays)
{
    return QStringLiteral("Sterne insgesamt: %1      Übungstage: %2").arg(AData.StarsTotal).arg(ADays);
}

void DrawStar(QPainter &ACanvas, double ACenterX, double ACenterY, double ARadius)
{
    QPolygonF star;
    star.reserve(10);
    for (int k = 0; k < 10; ++k) {
        // Corners lie 36 degrees apart, alternating between tip and notch; the quarter turn back
        // puts the first tip at the top, since y grows downwards.
        const double angle = k * M_PI / 5 - M_PI / 2;
        const double dist = k % 2 == 0 ? ARadius : 0.45 * ARadius;
        star << QPointF(ACenterX + dist * std::cos(angle), ACenterY + dist * std::sin(angle));
    }
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(190, 120, 0), std::max(0.08 * ARadius, 1.0));
    pen.setJoinStyle(Qt::RoundJoin);
    ACanvas.setPen(pen);
    ACanvas.setBrush(QColor(255, 200, 40));
    ACanvas.drawPolygon(star);
    ACanvas.restore();
}

// Returns the y below the last line. AHeight only sizes the background; the content isn't shrunk
// to fit it.
int PaintSummary(QPainter &ACanvas, int AWidth, int AHeight, const TSummaryData &AData, int ADays, double AScale)
{
    ACanvas.fillRect(QRect(0, 0, AWidth, AHeight), KBackground);
    ACanvas.setBackgroundMode(Qt::TransparentMode);
    TLineWriter w(ACanvas, AWidth, AScale);

    w.Y = w.S(22);
    w.CenteredLine(SummaryGreeting(AData), QColor(255, 230, 110), 30, true);

    // At most ten stars are drawn and the rest is put in words: 12 faultless rounds give ten stars
    // and "und 2 weitere".
    const int k = std::min(AData.Perfect, 10);
    const int R = w.S(18), gap = w.S(8);
    w.Y += w.S(8);
    if (k > 0) {
        // Three stars at scale 1 take 3 * 36 + 2 * 8 = 124 pixels, so in a width of 560 the row
        // starts at 218, with centres at 236, 280 and 324.
        const int x0 = (AWidth - 2 * R * k - (k - 1) * gap) / 2;
        for (int i = 0; i < k; ++i)
            DrawStar(ACanvas, x0 + R + (2 * R + gap) * i, w.Y + R, R);
        w.Y += w.S(10) + 2 * R;
    }
    if (AData.Perfect > k)
        w.CenteredLine(QStringLiteral("und %1 weitere").arg(AData.Perfect - k), QColor(255, 210, 90), 14, false);

    w.Y += w.S(8);
    w.CenteredLine(SummaryTasksLine(AData), Qt::white, 18, false);

    const QString level = SummaryLevelLine(AData);
    if (!level.isEmpty())
        w.CenteredLine(level, Qt::white, 18, false);

    if (SummaryNewBest(AData))
        w.CenteredLine(QStringLiteral("Neue Bestmarke!"), QColor(120, 230, 120), 22, true);

    w.Y += w.S(10);
    w.CenteredLine(SummaryTotalsLine(AData, ADays), QColor(200, 200, 210), 15, false);
    return w.Y;
}

TFormSummary::TFormSummary(QWidget *AOwner, const TSummaryData &AData) : QDialog(AOwner), FData(AData)
{
    // Counted once here, so that repaints needn't read the protocol again.
    FDays = CountPracticeDays(ReadPlayerRows(FData.Player));

    setWindowTitle(QStringLiteral("Kringelfix - Ihr Training"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Its smallest text is the button's 10 pt, 13 1/3 px at 96 DPI.
    const kf::TDialogScale S(this, {QSize(KClientWidth, KClientHeight), 40.0 / 3}, kf::IsTherapistEdition());
    FScale = S.Factor();
    setFixedSize(S.Size(KClientWidth, KClientHeight));
    setFont(S.PointFont(10));
    // The box covers only the upper 370 of 430 units; the window itself has to colour the strip
    // behind the button.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, KBackground);
    setPalette(pal);

    FBox = new TSummaryBox(this, *this);
    FBox->setGeometry(S.Rect(0, 0, KClientWidth, KBoxHeight));

    FButton = new QPushButton(QStringLiteral("Weiter"), this);
    FButton->setGeometry(S.Rect(220, 380, 120, 34));
    FButton->setDefault(true);
    // The palette above is meant for the window, not for the button's face.
    FButton->setPalette(QPalette());
    connect(FButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormSummary::Execute(QWidget *AOwner, const TSummaryData &AData)
{
    TFormSummary dlg(AOwner, AData);
    dlg.exec();
}
