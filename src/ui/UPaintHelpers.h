// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small drawing helpers of the main window's painting units.
#include <QColor>
#include <QPainter>

namespace kf {

inline QColor Argb(int AA, int AR, int AG, int AB) { return QColor(AR, AG, AB, AA); }

inline void SmoothHints(QPainter &AGraphics)
{
    AGraphics.setRenderHint(QPainter::Antialiasing, true);
    AGraphics.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

} // namespace kf
