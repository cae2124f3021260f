// SPDX-License-Identifier: GPL-3.0-or-later
#include "Contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kfcontrast {

namespace {

// An sRGB channel's linear light.
double Linear(int AChannel)
{
    // Built once, on the first call, so that measuring a whole image costs a lookup per channel
    // and not a power function.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            // The curve has a straight part near black; in 8-bit values that is 0 to 10, as 10 /
            // 255 = 0.0392 is still below the limit.
            t[size_t(i)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table[size_t(AChannel & 0xFF)];
}

// Gives L*, a* and b*, in which equal distances look roughly equally different. White has f = 1 on
// every axis, so L* is 100 and the other two are close to 0.
std::array<double, 3> Lab(QRgb AColor)
{
    const double r = Linear(qRed(AColor)), g = Linear(qGreen(AColor)), b = Linear(qBlue(AColor));
    // sRGB to XYZ, relative to the D65 white.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The cube root is too steep near 0, so a straight line replaces it there. Both give 6 / 29 at
    // the limit, so there is no jump.
    const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Otsu's threshold over a 256-bin histogram of luminances: the bin that
// splits them into the two best separated groups.
int OtsuBin(const std::vector<int> &ABins)
{
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += ABins[size_t(i)];
        sum += double(i) * ABins[size_t(i)];
    }
    // Starting below 0 lets the first valid split win even if its score is 0.
    double below = 0, sumBelow = 0, best = -1;
    int split = 0;
    // Stops before bin 255, as a split there would leave nothing above it.
    for (int i = 0; i < 255; ++i) {
        below += ABins[size_t(i)];
        sumBelow += double(i) * ABins[size_t(i)];
        const double above = total - below;
        // An empty side has no mean, and the division below would be by zero. If all pixels share
        // one bin, no split is valid and the result stays 0.
        if (below == 0 || above == 0)
            continue;
        const double m0 = sumBelow / below, m1 = (sum - sumBelow) / above;
        // The score is the product of the group sizes times the squared distance of their means.
        // With 30 pixels in bin 10 and 70 in bin 200, each split from 10 to 199 scores the same,
        // and the strict comparison keeps the first, 10.
        const double between = below * above * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            split = i;
        }
    }
    return split;
}

} // namespace

double Luminance(QRgb AColor)
{
    return 0.2126 * Linear(qRed(AColor)) + 0.7152 * Linear(qGreen(AColor)) + 0.0722 * Linear(qBlue(AColor));
}

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero and limits the
// result to 1.05 / 0.05 = 21 for white against black.
double Ratio(double ALuminance1, double ALuminance2)
{
    return (std::max(ALuminance1, ALuminance2) + 0.05) / (std::min(ALuminance1, ALuminance2) + 0.05);
}

double Ratio(QRgb AColor1, QRgb AColor2) { return Ratio(Luminance(AColor1), Luminance(AColor2)); }

// Takes a copy because nth_element reorders the values. With an even count it gives the upper of
// the two middle values, not their mean.
double MedianLuminance(std::vector<double> ALuminances)
{
    if (ALuminances.empty())
        return 0;
    const auto mid = ALuminances.begin() + std::ptrdiff_t(ALuminances.size() / 2);
    std::nth_element(ALuminances.begin(), mid, ALuminances.end());
    return *mid;
}

// Each channel gets its own median, so the result can be a colour that no pixel has: pure red,
// green and blue together give black.
QRgb MedianColor(const std::vector<QRgb> &APixels)
{
    if (APixels.empty())
        return qRgb(0, 0, 0);
    std::array<std::vector<int>, 3> channels;
    for (QRgb p : APixels) {
        channels[0].push_back(qRed(p));
        channels[1].push_back(qGreen(p));
        channels[2].push_back(qBlue(p));
    }
    std::array<int, 3> m{};
    for (size_t c = 0; c < 3; ++c) {
        auto mid = channels[c].begin() + std::ptrdiff_t(channels[c].size() / 2);
        std::nth_element(channels[c].begin(), mid, channels[c].end());
        m[c] = *mid;
    }
    return qRgb(m[0], m[1], m[2]);
}

double DeltaE(QRgb AColor1, QRgb AColor2)
{
    const auto a = Lab(AColor1), b = Lab(AColor2);
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Collects the pixels that lie AFrom to ATo steps inside the four edges; negative steps lie
// outside the rectangle. ACorner leaves out that many pixels at both ends of a side, to avoid
// rounded corners. With 0 the corner pixels are taken by both loops and count twice.
std::vector<QRgb> EdgeBand(const QImage &AFrame, const QRect &ARect, int AFrom, int ATo, int ACorner)
{
    std::vector<QRgb> band;
    const auto take = [&](int AX, int AY) {
        if (AFrame.rect().contains(AX, AY))
            band.push_back(AFrame.pixel(AX, AY));
    };
    const int l = ARect.left(), t = ARect.top(), r = ARect.right(), b = ARect.bottom(); // inclusive
    for (int d = AFrom; d <= ATo; ++d) {
        for (int x = l + ACorner; x <= r - ACorner; ++x) {
            take(x, t + d);
            take(x, b - d);
        }
        for (int y = t + ACorner; y <= b - ACorner; ++y) {
            take(l + d, y);
            take(r - d, y);
        }
    }
    return band;
}

// Splits the area into dark and light pixels, takes the smaller group as the glyph, and compares
// the median luminance of its interior with that of a ring of ground around it.
TGlyphMeasure MeasureGlyph(const QImage &AFrame, const QRect &AArea)
{
    TGlyphMeasure m;
    const QRect area = AArea.intersected(AFrame.rect());
    if (area.isEmpty())
        return m;
    const int w = area.width(), h = area.height();
    const QImage pixels = AFrame.copy(area).convertToFormat(QImage::Format_RGB32);
    std::vector<double> lum(size_t(w) * size_t(h));
    std::vector<int> bins(256, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double l = Luminance(reinterpret_cast<const QRgb *>(pixels.constScanLine(y))[x]);
            lum[size_t(y * w + x)] = l;
            // A luminance of 1.0 would fall into bin 256, hence the limit.
            ++bins[size_t(std::min(255, int(l * 256)))];
        }
    const int split = OtsuBin(bins);
    int dark = 0;
    for (int i = 0; i <= split; ++i)
        dark += bins[size_t(i)];
    // All pixels are on one side, as in a plain area, so there is no glyph to measure.
    if (dark == 0 || dark == w * h)
        return m;
    const bool glyphDark = 2 * dark <= w * h;
    std::vector<char> glyph(lum.size());
    // Uses the same binning as the histogram, so that the groups match the counts. Comparing with
    // glyphDark turns the test round for a light glyph.
    for (size_t i = 0; i < lum.size(); ++i)
        glyph[i] = (std::min(255, int(lum[i] * 256)) <= split) == glyphDark;

    // Chebyshev distance to the nearest glyph pixel, as far as 4.
    std::vector<int> dist(lum.size(), 99);
    for (size_t i = 0; i < lum.size(); ++i)
        if (glyph[i])
            dist[i] = 0;
    // Each pass adds one ring. Writing into the same array does no harm, since a pass looks only
    // for d - 1 and writes only d.
    for (int d = 1; d <= 4; ++d)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int &v = dist[size_t(y * w + x)];
                if (v <= d)
                    continue;
                for (int dy = -1; dy <= 1 && v > d; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < w && ny < h && dist[size_t(ny * w + nx)] == d - 1) {
                            v = d;
                            break;
                        }
                    }
            }

    std::vector<double> core, all, ground;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            if (glyph[i]) {
                all.push_back(lum[i]);
                // A pixel is interior if its neighbours within the area all belong to the glyph,
                // which keeps blended edge pixels out of the median.
                bool inner = true;
                for (int dy = -1; dy <= 1 && inner; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < w && ny < h && !glyph[size_t(ny * w + nx)]) {
                            inner = false;
                            break;
                        }
                    }
                if (inner)
                    core.push_back(lum[i]);
            } else if (dist[i] >= 2 && dist[i] <= 4) {
                // Distance 1 is left out because those pixels may be blended with the glyph.
                ground.push_back(lum[i]);
            }
        }
    // Strokes one or two pixels wide have no interior, so all glyph pixels stand in for it.
    const std::vector<double> &ink = core.empty() ? all : core;
    m.GlyphPixels = int(all.size());
    m.GroundPixels = int(ground.size());
    m.Glyph = MedianLuminance(ink);
    m.Ground = MedianLuminance(ground);
    m.Ratio = ground.empty() ? 1.0 : Ratio(m.Glyph, m.Ground);
    return m;
}

// Sends rays from the centre and finds on each the strongest contrast between the control and what
// lies just outside it. The weakest ray decides, so a gap in an outline lowers the result.
double OutlineRatio(const QImage &AFrame, const QRect &ABounds, int ARays)
{
    const QPointF c(ABounds.left() + ABounds.width() / 2.0, ABounds.top() + ABounds.height() / 2.0);
    const auto pixelAt = [&](double t, double dx, double dy, QPoint &AOut) {
        // Rounding down, not towards zero, keeps a point at -0.5 outside the frame instead of
        // moving it to pixel 0.
        AOut = QPoint(int(std::floor(c.x() + t * dx)), int(std::floor(c.y() + t * dy)));
        return AFrame.rect().contains(AOut);
    };
    // The highest possible ratio; it is also the result if no ray could be judged.
    double worst = 21;
    for (int k = 0; k < ARays; ++k) {
        const double a = 2 * std::numbers::pi * k / ARays;
        const double dx = std::cos(a), dy = std::sin(a);
        // Where the ray leaves the bounds.
        const double tx = std::abs(dx) > 1e-9 ? ABounds.width() / 2.0 / std::abs(dx) : 1e9;
        // A ray parallel to a pair of sides does not meet them; the huge distance makes the other
        // pair decide.
        const double ty = std::abs(dy) > 1e-9 ? ABounds.height() / 2.0 / std::abs(dy) : 1e9;
        const double edge = std::min(tx, ty);
        std::vector<double> beyond;
        QPoint p;
        for (int s = 1; s <= 3; ++s)
            if (pixelAt(edge + s, dx, dy, p) && !ABounds.contains(p))
                beyond.push_back(Luminance(AFrame.pixel(p)));
        if (beyond.empty())
            continue; // the control touches the frame's edge here
        const double around = MedianLuminance(beyond);
        // From 0.3 of the smaller side out, clear of a symbol at the centre.
        std::vector<double> ratios;
        QPoint last(-1, -1);
        // Steps of a quarter pixel visit the same pixel repeatedly, so last keeps it from being
        // counted twice. For a 40 x 20 control the samples start 6 pixels from the centre.
        for (double t = 0.3 * std::min(ABounds.width(), ABounds.height()); t < edge; t += 0.25)
            if (pixelAt(t, dx, dy, p) && p != last && ABounds.contains(p)) {
                ratios.push_back(Ratio(Luminance(AFrame.pixel(p)), around));
                last = p;
            }
        // Two successive pixels must both stand out, so a single stray one does not count: ratios
        // of 1.2, 6, 4 and 1.1 give 4. With fewer than two samples it stays 1.
        double best = 1;
        for (size_t i = 1; i < ratios.size(); ++i)
            best = std::max(best, std::min(ratios[i - 1], ratios[i]));
        worst = std::min(worst, best);
    }
    return worst;
}

} // namespace kfcontrast
