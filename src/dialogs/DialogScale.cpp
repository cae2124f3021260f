// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogScale.h"

#include "Rounding.h"
#include "UiFont.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kf {

namespace {
// A dialog not shown yet is on its owner's screen.
const QScreen *ScreenOf(const QWidget *AWidget)
{
    const QScreen *screen = AWidget ? AWidget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

double DialogScaleFactor(const QWidget *AWidget)
{
    const QScreen *screen = ScreenOf(AWidget);
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

QSize FitOnScreen(const QWidget *ADialog, const QSize &ASize)
{
    const QScreen *screen = ScreenOf(ADialog);
    if (!screen)
        return ASize;
    // A usual frame and caption, as the minimum sizes reckon with.
    const QSize frame = TDialogScale(ADialog).Size(16, 39);
    const QSize room = screen->availableGeometry().size() - frame;
    QSize r = ASize.boundedTo(room);
    return ADialog ? r.expandedTo(ADialog->minimumSize()) : r;
}

int TDialogScale::operator()(double A96) const { return Round(A96 * FFactor); }

QFont TDialogScale::Font(int APixelHeight, bool ABold) const
{
    return UiFont(QStringLiteral("Segoe UI"), (*this)(APixelHeight), ABold);
}

} // namespace kf
