// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog geometry is written in pixels at 96 DPI and drawn larger by one
// factor per dialog: the screen's logical DPI / 96 in the therapist edition,
// and in the patient edition as large as makes the dialog's smallest text
// readable on its screen while the dialog still fits there (ScreenScale.h).
// Qt's device pixel ratio comes on top of that by itself. Fonts given in
// pixels scale by the factor; point sizes, which follow the logical DPI by
// themselves, by the factor over the DPI's share of it.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kf {

// What a dialog's factor is worked out from, at 96 DPI: its client size and
// the character height of its smallest text.
struct TDialogMetrics {
    QSize Client96;
    double SmallestText96 = 0;
};

// The DPI rule alone: the logical DPI of AWidget's screen (its owner's while
// it has none, else the primary screen's) divided by 96.
double DialogScaleFactor(const QWidget *AWidget);
// The one place that decides how much larger than at 96 DPI a dialog is drawn.
double DialogScaleFactor(const QWidget *AWidget, const TDialogMetrics &AMetrics, bool ATherapist);

// A sizeable dialog's first size: ASize, made smaller where the available
// area of ADialog's screen could not hold it with a window frame and caption
// around it, but not below the dialog's minimum size.
QSize FitOnScreen(const QWidget *ADialog, const QSize &ASize);

// 96-DPI numbers turned into the dialog's own pixels, each rounded to the
// nearest integer, halves to even.
class TDialogScale {
public:
    TDialogScale(const QWidget *AWidget, const TDialogMetrics &AMetrics, bool ATherapist);
    // A factor already worked out; its point fonts take it as the DPI's.
    explicit TDialogScale(double AFactor) : FFactor(AFactor), FDpiFactor(AFactor) {}

    double Factor() const { return FFactor; }
    int operator()(double A96) const;
    QPoint Point(int AX, int AY) const { return {(*this)(AX), (*this)(AY)}; }
    QSize Size(int AWidth, int AHeight) const { return {(*this)(AWidth), (*this)(AHeight)}; }
    QRect Rect(int AX, int AY, int AWidth, int AHeight) const
    {
        return {(*this)(AX), (*this)(AY), (*this)(AWidth), (*this)(AHeight)};
    }
    // The dialogs' "Segoe UI" at a character height given in 96-DPI pixels.
    QFont Font(int APixelHeight, bool ABold = false) const;
    // The dialogs' "Segoe UI" at a point size.
    QFont PointFont(double APoints, bool ABold = false) const;

private:
    double FFactor;
    double FDpiFactor; // the DPI rule's share, which point sizes get by themselves
};

} // namespace kf
