// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One round's search drawn for the therapist: the board with the found and
// the missed targets and the wrong clicks in the program's mark colours, the
// clicks as a numbered path, and the round's measures beside it.
#include "USearch.h"

#include <QList>
#include <QString>
#include <optional>

class QPainter;
class QRect;

// "-0,35 (links)", "+0,10 (unten)", "0,00 (Mitte)"; "-" without a value.
QString CocText(const std::optional<double> &AValue, bool AVertical = false);

struct TMeasureLine {
    QString Label, Value;
};
// The measures of a round as the round view and its printout list them.
QList<TMeasureLine> MeasureLines(const TRoundTrace &ATrace);

struct TRoundView {
    QString Title;
    bool HasTrace = false;
    TRoundTrace Trace;
    QString Empty; // instead of the board when there is no trace
};

// Into AR; AScale is the output's pixels per inch / 96. The measures stand
// beside the board when AR is wide enough, else below it.
void DrawRoundView(QPainter &ACanvas, const QRect &AR, const TRoundView &AView, double AScale);
