// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kf {

const QScreen *ScreenOf(const QWidget *AWidget)
{
    const QScreen *screen = AWidget ? AWidget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

double DpiScale(const QScreen *AScreen)
{
    const double dpi = AScreen ? AScreen->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

int ReadableTextPixels(const QScreen *AScreen)
{
    return AScreen ? int(std::ceil(KReadableTextShare * AScreen->geometry().height())) : 0;
}

double WindowScale(const QScreen *AScreen, const QSizeF &AClient96, double ASmallestText96, bool ATherapist)
{
    const double dpi = DpiScale(AScreen);
    if (ATherapist || !AScreen || ASmallestText96 <= 0 || AClient96.isEmpty())
        return dpi;
    // A hair above the exact quotient, so that rounding the scaled text to whole
    // pixels never lands below what is needed.
    const double needed = ReadableTextPixels(AScreen) / ASmallestText96 + 1e-9;
    const QSizeF room = QSizeF(AScreen->availableGeometry().size()) - QSizeF(KFrameWidth96, KFrameHeight96) * dpi;
    const double fit = std::min(room.width() / AClient96.width(), room.height() / AClient96.height());
    // On a screen too small for anything, half the DPI rule at the least.
    return std::max(std::min(std::max(dpi, needed), fit), dpi / 2);
}

} // namespace kf
