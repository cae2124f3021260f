// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much larger than at 96 DPI a window is drawn on its screen. The
// therapist edition scales by the screen's logical DPI / 96. The patient
// edition is read by older people with poor sight: there a window grows as a
// whole until its smallest text takes KReadableTextShare of the screen's
// height, as far as the window with its frame still fits the screen's
// available area.
#include <QSizeF>

class QScreen;
class QWidget;

namespace kf {

constexpr double KReadableTextShare = 0.022;
// A usual window frame and caption at 96 DPI.
constexpr int KFrameWidth96 = 16;
constexpr int KFrameHeight96 = 39;

// The screen AWidget is on; a window not shown yet is on its owner's. The
// primary screen while there is neither.
const QScreen *ScreenOf(const QWidget *AWidget);
// Logical DPI / 96.
double DpiScale(const QScreen *AScreen);
// The character height in pixels that the patient's smallest text needs.
int ReadableTextPixels(const QScreen *AScreen);
// The factor for a window whose client area is AClient96 and whose smallest
// text is ASmallestText96 pixels high, both at 96 DPI.
double WindowScale(const QScreen *AScreen, const QSizeF &AClient96, double ASmallestText96, bool ATherapist);

} // namespace kf
