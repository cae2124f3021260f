// SPDX-License-Identifier: GPL-3.0-or-later
// The measures the legibility tests rely on, against figures worked by hand
// and pictures whose answer is known.
#include "Contrast.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kfcontrast;

TEST(Contrast, RatiosAndDifferencesOfKnownColours)
{
    const struct {
        QRgb A, B;
        double Ratio, DeltaE;
    } cases[] = {
        {qRgb(0, 0, 0), qRgb(255, 255, 255), 21.0, 100.0},
        {qRgb(119, 119, 119), qRgb(255, 255, 255), 4.48, 50.0}, // the grey just below AA, L* 50
        {qRgb(255, 0, 0), qRgb(255, 255, 255), 4.0, 114.6},
        {qRgb(30, 36, 48), qRgb(30, 36, 48), 1.0, 0.0},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(Ratio(c.A, c.B), c.Ratio, 0.01) << std::hex << c.A;
        EXPECT_NEAR(Ratio(c.B, c.A), c.Ratio, 0.01) << "either way round";
        EXPECT_NEAR(DeltaE(c.A, c.B), c.DeltaE, 0.2) << std::hex << c.A;
    }
    EXPECT_DOUBLE_EQ(Luminance(qRgb(255, 255, 255)), 1.0);
    EXPECT_EQ(MedianColor({qRgb(1, 50, 9), qRgb(3, 10, 7), qRgb(2, 30, 8)}), qRgb(2, 30, 8));
}

// A bar on a ground, with an anti-aliased grey border: the border counts for
// neither, so the ratio is that of bar and ground, whichever is lighter.
TEST(Contrast, GlyphAgainstItsGround)
{
    for (bool darkBar : {true, false}) {
        QImage img(40, 40, QImage::Format_RGB32);
        const QRgb bar = darkBar ? qRgb(20, 20, 20) : qRgb(240, 240, 240);
        const QRgb ground = darkBar ? qRgb(200, 190, 170) : qRgb(60, 60, 90);
        img.fill(ground);
        QPainter p(&img);
        p.fillRect(QRect(14, 8, 12, 24), QColor(128, 128, 128)); // the border
        p.fillRect(QRect(15, 9, 10, 22), QColor::fromRgb(bar));
        p.end();
        const TGlyphMeasure m = MeasureGlyph(img, img.rect());
        EXPECT_NEAR(m.Ratio, Ratio(bar, ground), 0.01) << darkBar;
        EXPECT_NEAR(m.Glyph, Luminance(bar), 1e-9);
        EXPECT_NEAR(m.Ground, Luminance(ground), 1e-9);
        EXPECT_GE(m.GlyphPixels, 220);
        EXPECT_GT(m.GroundPixels, 100);
    }
    QImage plain(20, 20, QImage::Format_RGB32);
    plain.fill(qRgb(90, 90, 90));
    EXPECT_EQ(MeasureGlyph(plain, plain.rect()).Ratio, 1.0) << "no glyph at all";
}

// A control stands out only where every way out of it crosses two pixels in a
// row that contrast with what lies beyond.
TEST(Contrast, OutlineOfAControl)
{
    const QRect bounds(10, 10, 30, 30);
    const auto control = [&](int ARim) {
        QImage img(50, 50, QImage::Format_RGB32);
        img.fill(qRgb(200, 200, 200));
        QPainter p(&img);
        p.fillRect(bounds, QColor(0, 0, 0));                                                  // dark rim
        p.fillRect(bounds.adjusted(ARim, ARim, -ARim, -ARim), QColor(200, 200, 200)); // face like the ground
        p.end();
        return OutlineRatio(img, bounds);
    };
    EXPECT_NEAR(control(3), Ratio(qRgb(0, 0, 0), qRgb(200, 200, 200)), 0.01);
    EXPECT_NEAR(control(2), Ratio(qRgb(0, 0, 0), qRgb(200, 200, 200)), 0.01);
    EXPECT_NEAR(control(1), 1.0, 0.01) << "a one-pixel line is not enough";
}
