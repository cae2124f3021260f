// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog geometry is written in pixels at 96 DPI. A screen whose logical DPI
// is another scales it by logical DPI / 96; Qt's device pixel ratio comes on
// top of that by itself. Fonts given in pixels scale the same way, while point
// sizes already follow the logical DPI.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kf {

// The one place that decides how much larger than at 96 DPI a dialog is drawn:
// the logical DPI of AWidget's screen (the primary screen's while it has none)
// divided by 96.
double DialogScaleFactor(const QWidget *AWidget);

// A sizeable dialog's first size: ASize, made smaller where the available
// area of ADialog's screen could not hold it with a window frame and caption
// around it, but not below the dialog's minimum size.
QSize FitOnScreen(const QWidget *ADialog, const QSize &ASize);

// 96-DPI numbers turned into the dialog's own pixels, each rounded to the
// nearest integer, halves to even.
class TDialogScale {
public:
    explicit TDialogScale(const QWidget *AWidget) : FFactor(DialogScaleFactor(AWidget)) {}
    explicit TDialogScale(double AFactor) : FFactor(AFactor) {}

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

private:
    double FFactor;
};

} // namespace kf
