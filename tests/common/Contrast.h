// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Legibility measured on composed pixels: WCAG 2 relative luminance and
// contrast ratio, and the few ways the tests apply them to a frame (a glyph
// against its ground, a control against what lies around it, two colours told
// apart).
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <vector>

namespace kfcontrast {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(QRgb AColor);
// (lighter + 0.05) / (darker + 0.05): 1 for equal luminances, 21 for black on white.
double Ratio(double ALuminance1, double ALuminance2);
double Ratio(QRgb AColor1, QRgb AColor2);

// Median luminance of some pixels; 0 for none.
double MedianLuminance(std::vector<double> ALuminances);
// The per-channel median colour of some pixels.
QRgb MedianColor(const std::vector<QRgb> &APixels);

// CIE 1976 colour difference in L*a*b* (D65): about 2 is just noticeable,
// beyond 40 two colours read as different colours.
double DeltaE(QRgb AColor1, QRgb AColor2);

// The pixels of a band along the inside of ARect's edge, AFrom to ATo pixels
// deep (negative depths lie outside), leaving out ACorner pixels at each end
// of each side, where rounded corners are.
std::vector<QRgb> EdgeBand(const QImage &AFrame, const QRect &ARect, int AFrom, int ATo, int ACorner);

// A glyph and its ground within AArea: the area's pixels split into two tones
// by luminance (Otsu's threshold), the smaller tone taken for the glyph. The
// anti-aliased border between the two counts for neither: the glyph's core is
// its pixels whose eight neighbours are glyph too, the ground is the pixels 2
// to 4 pixels away from the glyph. Ratio compares the two medians;
// GlyphPixels counts the whole glyph.
struct TGlyphMeasure {
    double Glyph = 0, Ground = 0, Ratio = 1;
    int GlyphPixels = 0, GroundPixels = 0;
};
TGlyphMeasure MeasureGlyph(const QImage &AFrame, const QRect &AArea);

// A control against its surroundings: along rays from the centre of ABounds
// to its edge (from 0.3 of its smaller side on, clear of a symbol in the
// middle), the best pair of neighbouring pixels that both stand out from what
// lies 1 to 3 pixels beyond the edge on that ray. The result is the worst
// ray's best pair: at least R means that every way out of the control
// crosses two pixels in a row with contrast R or more to what surrounds it.
double OutlineRatio(const QImage &AFrame, const QRect &ABounds, int ARays = 96);

} // namespace kfcontrast
