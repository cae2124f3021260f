// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogScale.h"

#include "Rounding.h"
#include "ScreenScale.h"
#include "UiFont.h"

#include <QScreen>
#include <QWidget>

namespace kf {

double DialogScaleFactor(const QWidget *AWidget) { return DpiScale(ScreenOf(AWidget)); }

double DialogScaleFactor(const QWidget *AWidget, const TDialogMetrics &AMetrics, bool ATherapist)
{
    return WindowScale(ScreenOf(AWidget), QSizeF(AMetrics.Client96), AMetrics.SmallestText96, ATherapist);
}

QSize FitOnScreen(const QWidget *ADialog, const QSize &ASize)
{
    const QScreen *screen = ScreenOf(ADialog);
    if (!screen)
        return ASize;
    // The frame is measured by the DPI rule alone, without the dialog's own enlargement.
    const QSize frame = TDialogScale(DialogScaleFactor(ADialog)).Size(KFrameWidth96, KFrameHeight96);
    const QSize room = screen->availableGeometry().size() - frame;
    // Width and height are limited separately: 1200x900 in a room of 1000x950 gives 1000x900. The
    // minimum size is applied afterwards and so wins over the screen.
    QSize r = ASize.boundedTo(room);
    return ADialog ? r.expandedTo(ADialog->minimumSize()) : r;
}

TDialogScale::TDialogScale(const QWidget *AWidget, const TDialogMetrics &AMetrics, bool ATherapist)
    : FFactor(DialogScaleFactor(AWidget, AMetrics, ATherapist)), FDpiFactor(DialogScaleFactor(AWidget))
{
}

int TDialogScale::operator()(double A96) const { return Round(A96 * FFactor); }

QFont TDialogScale::Font(int APixelHeight, bool ABold) const
{
    return UiFont(QStringLiteral("Segoe UI"), (*this)(APixelHeight), ABold);
}

QFont TDialogScale::PointFont(double APoints, bool ABold) const
{
    // The 13 pixels only serve to create the font; the point size set next replaces them.
    QFont f = UiFont(QStringLiteral("Segoe UI"), 13, ABold);
    // With a factor of 1.5 and a DPI share of 1.25, 10 points become 12; the DPI then enlarges
    // these by 1.25, which makes the intended 15.
    f.setPointSizeF(APoints * FFactor / FDpiFactor);
    return f;
}

} // namespace kf
