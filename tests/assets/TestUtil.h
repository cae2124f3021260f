// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixture helpers: small images and folders written into a temporary directory.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace kftest {

inline QImage Solid(int AW, int AH, QColor AColor)
{
    QImage img(AW, AH, QImage::Format_ARGB32);
    img.fill(AColor);
    return img;
}

inline void WriteImage(const QString &APath, const QImage &AImage)
{
    QDir().mkpath(APath.left(APath.lastIndexOf(u'/')));
    const QString lower = APath.toLower();
    const char *fmt = lower.endsWith(u".png") ? "PNG" : "JPEG";
    ASSERT_TRUE(AImage.save(APath, fmt)) << APath.toStdString();
}

inline void WriteText(const QString &APath, const QByteArray &AText)
{
    QDir().mkpath(APath.left(APath.lastIndexOf(u'/')));
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AText);
}

// Colour of one pixel, unpremultiplied, as (r, g, b, a).
inline QColor Px(const QImage &AImage, int AX, int AY)
{
    return AImage.pixelColor(AX, AY).toRgb();
}

} // namespace kftest
