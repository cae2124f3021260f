// SPDX-License-Identifier: GPL-3.0-or-later
// The shared drawing helpers: asset folder rule, image loading, geometry of
// outlines, fitted and covering images, and the motion icon's thresholds.
#include "TestUtil.h"
#include "UGlyphSets.h"
#include "UiFont.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using kftest::Px;
using kftest::Solid;
using kftest::WriteImage;
using kftest::WriteText;

namespace {

// Bounding box of the pixels whose alpha is above a threshold; null if none.
QRect OpaqueBox(const QImage &AImage, int AMinAlpha = 128)
{
    int l = AImage.width(), t = AImage.height(), r = -1, b = -1;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (qAlpha(AImage.pixel(x, y)) >= AMinAlpha) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

quint32 Crc32(const QByteArray &AData)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : AData) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

bool AllTransparent(const QImage &AImage)
{
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (qAlpha(AImage.pixel(x, y)) != 0)
                return false;
    return true;
}

TEST(AssetFolder, FirstExistingCandidateAsComposed)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prog = tmp.path() + "/a/b/bin";
    QDir().mkpath(prog);

    // Nothing anywhere: the first candidate, though it is missing.
    EXPECT_EQ(AssetFolder(prog), prog + "/Assets/");
    EXPECT_EQ(AssetFolder(prog + "/"), prog + "/Assets/");

    QDir().mkpath(tmp.path() + "/a/Assets");
    EXPECT_EQ(AssetFolder(prog), prog + "/../../Assets/");

    QDir().mkpath(tmp.path() + "/a/b/Assets");
    EXPECT_EQ(AssetFolder(prog), prog + "/../Assets/");

    QDir().mkpath(prog + "/Assets");
    EXPECT_EQ(AssetFolder(prog), prog + "/Assets/");
}

TEST(AssetFolder, AFileNamedAssetsIsNoFolder)
{
    QTemporaryDir tmp;
    WriteText(tmp.path() + "/bin/Assets", "x");
    QDir().mkpath(tmp.path() + "/Assets");
    EXPECT_EQ(AssetFolder(tmp.path() + "/bin"), tmp.path() + "/bin/../Assets/");
}

TEST(LoadImageFile, DecodesPngWithAlphaAndJpeg)
{
    QTemporaryDir tmp;
    QImage src = Solid(7, 3, QColor(255, 0, 0, 128));
    WriteImage(tmp.path() + "/a.png", src);
    WriteImage(tmp.path() + "/b.jpg", Solid(5, 4, QColor(0, 0, 255)));

    const QImage a = LoadImageFile(tmp.path() + "/a.png");
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.size(), QSize(7, 3));
    EXPECT_EQ(a.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(Px(a, 3, 1).alpha(), 128, 1);
    EXPECT_GE(Px(a, 3, 1).red(), 250);

    const QImage b = LoadImageFile(tmp.path() + "/b.jpg");
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.size(), QSize(5, 4));
    EXPECT_FALSE(b.hasAlphaChannel());
}

TEST(LoadImageFile, FailuresGiveNone)
{
    QTemporaryDir tmp;
    WriteText(tmp.path() + "/junk.png", "not an image at all");
    QByteArray truncated;
    {
        QImage img = Solid(64, 64, Qt::green);
        WriteImage(tmp.path() + "/full.png", img);
        QFile f(tmp.path() + "/full.png");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        truncated = f.read(20);
    }
    WriteText(tmp.path() + "/cut.png", truncated);
    WriteText(tmp.path() + "/empty.png", "");
    QDir().mkpath(tmp.path() + "/dir.png");
    // A header that claims a huge picture must be refused before decoding.
    const QByteArray ihdr = QByteArray::fromHex("494844520000ffff0000ffff0806000000");
    const quint32 crc = Crc32(ihdr);
    QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d") + ihdr;
    for (int shift : {24, 16, 8, 0})
        huge.append(char((crc >> shift) & 0xFF));
    huge.append(QByteArray::fromHex("0000000049444154" "35af061e" "0000000049454e44ae426082"));
    WriteText(tmp.path() + "/huge.png", huge);
    // Real pictures beyond the side limit are refused as well.
    WriteImage(tmp.path() + "/wide.png", Solid(17000, 2, Qt::red));

    for (const char *name : {"missing.png", "junk.png", "cut.png", "empty.png", "dir.png", "huge.png", "wide.png"})
        EXPECT_TRUE(LoadImageFile(tmp.path() + "/" + name).isNull()) << name;
    EXPECT_TRUE(LoadImageFile(QString()).isNull());
}

namespace {

// A picture with detail everywhere, so that every part of the file carries data.
QImage Detailed(QImage::Format AFormat)
{
    QImage img(240, 160, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba((x * 7 + y * 3) % 256, (x * y) % 256, (x ^ y) * 5 % 256, 255 - y));
    return img.convertToFormat(AFormat);
}

QByteArray Encoded(const QImage &AImage, const char *AFormat, bool AProgressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, AFormat);
    w.setProgressiveScanWrite(AProgressive);
    w.setQuality(90);
    EXPECT_TRUE(w.write(AImage)) << AFormat;
    return bytes;
}

} // namespace

// Cut off or damaged in its scan data, a picture is none however much of it a
// decoder could still show; a whole one loads, with anything after its end.
TEST(LoadImageFile, DamagedPicturesGiveNoneWholeOnesLoad)
{
    struct TKind {
        const char *Name, *File;
        bool Jpeg;
        QByteArray Bytes;
    };
    const TKind kinds[] = {
        {"PNG", "p.png", false, Encoded(Detailed(QImage::Format_ARGB32), "png", false)},
        {"baseline JPEG", "b.jpg", true, Encoded(Detailed(QImage::Format_RGB32), "jpeg", false)},
        {"progressive JPEG", "p.jpg", true, Encoded(Detailed(QImage::Format_RGB32), "jpeg", true)},
        {"grey JPEG", "g.jpeg", true, Encoded(Detailed(QImage::Format_Grayscale8), "jpeg", false)},
    };
    const auto zeroed = [](QByteArray ABytes, double AAt, int ACount) {
        const int from = int(ABytes.size() * AAt);
        for (int i = from; i < from + ACount; ++i)
            ABytes[i] = 0;
        return ABytes;
    };
    QTemporaryDir tmp;
    for (const TKind &k : kinds) {
        const int n = int(k.Bytes.size());
        ASSERT_GT(n, 4000) << k.Name;
        std::vector<std::pair<std::string, QByteArray>> damaged = {
            {"last 12 bytes missing", k.Bytes.left(n - 12)},
            {"last 11 bytes missing", k.Bytes.left(n - 11)},
            {"cut at 95%", k.Bytes.left(n * 95 / 100)},
            {"cut at 60%", k.Bytes.left(n * 60 / 100)},
            {"cut at 25%", k.Bytes.left(n * 25 / 100)},
            {"cut at 5%", k.Bytes.left(n * 5 / 100)},
            {"64 bytes zeroed at 60%", zeroed(k.Bytes, 0.6, 64)},
            {"8 bytes zeroed at 30%", zeroed(k.Bytes, 0.3, 8)},
        };
        // JPEG's end marker is its own statement that the scans are complete;
        // PNG's last bytes are the end chunk's checksum, which Qt's reader forgives.
        if (k.Jpeg) {
            damaged.push_back({"end marker missing", k.Bytes.left(n - 2)});
            damaged.push_back({"last byte missing", k.Bytes.left(n - 1)});
        }
        const QString path = tmp.path() + u'/' + k.File;
        for (const auto &[what, bytes] : damaged) {
            WriteText(path, bytes);
            EXPECT_TRUE(LoadImageFile(path).isNull()) << k.Name << ", " << what;
        }
        std::vector<std::pair<std::string, QByteArray>> whole = {
            {"whole", k.Bytes},
            {"with bytes after its end", k.Bytes + QByteArray(300, '\x5a')},
        };
        if (k.Jpeg) {
            // A remark of the decoder about the file, not about its pixels.
            QByteArray v3 = k.Bytes;
            const qsizetype jfif = v3.indexOf(QByteArray("JFIF\0", 5));
            ASSERT_GT(jfif, 0) << k.Name;
            v3[jfif + 5] = 3;
            whole.push_back({"with an unknown JFIF revision", v3});
        }
        for (const auto &[what, bytes] : whole) {
            WriteText(path, bytes);
            EXPECT_EQ(LoadImageFile(path).size(), QSize(240, 160)) << k.Name << ", " << what;
        }
    }
}

TEST(LoadImageFile, FileCanBeReplacedRightAfterLoading)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/x.png";
    WriteImage(path, Solid(4, 4, Qt::red));
    const QImage img = LoadImageFile(path);
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::red));
}

TEST(ColorToARGB, SwapsChannelsAndAddsAlpha)
{
    EXPECT_EQ(ColorToARGB(RGB(255, 128, 0), 255), 0xFFFF8000u);
    EXPECT_EQ(ColorToARGB(0x00332211u, 0x40), 0x40112233u);
    EXPECT_EQ(ColorToARGB(clBlack, 0), 0x00000000u);
    EXPECT_EQ(ColorToARGB(RGB(1, 2, 3), 300), 0xFF010203u);
}

TEST(RoundRectPath, Shapes)
{
    // Radius 0 and a rectangle under 1 pixel: the plain rectangle.
    for (const auto &[rect, radius] : {std::pair{QRectF(10, 20, 30, 40), 0.0f},
                                       std::pair{QRectF(0, 0, 50, 0.8), 10.0f},
                                       std::pair{QRectF(0, 0, 50, 20), 0.4f}}) {
        const QPainterPath p = RoundRectPath(rect, radius);
        EXPECT_EQ(p.boundingRect(), rect);
        EXPECT_NEAR(p.toFillPolygon().boundingRect().width(), rect.width(), 1e-6);
        // All four corners are filled.
        if (rect.height() >= 1) {
            EXPECT_TRUE(p.contains(rect.topLeft() + QPointF(0.1, 0.1)));
            EXPECT_TRUE(p.contains(rect.bottomRight() - QPointF(0.1, 0.1)));
        }
    }

    // True corner radius: (0,0,100,60) with radius 10.
    {
        const QPainterPath p = RoundRectPath(QRectF(0, 0, 100, 60), 10);
        EXPECT_NEAR(p.boundingRect().left(), 0, 1e-4);
        EXPECT_NEAR(p.boundingRect().right(), 100, 1e-4);
        EXPECT_NEAR(p.boundingRect().bottom(), 60, 1e-4);
        for (const QPointF c : {QPointF(1, 1), QPointF(99, 1), QPointF(99, 59), QPointF(1, 59)})
            EXPECT_FALSE(p.contains(c)) << c.x() << "," << c.y();
        // On each arc, 45 degrees from the corner centre.
        const double k = 10 - 10 / std::sqrt(2.0);
        for (const QPointF c : {QPointF(k + 0.3, k + 0.3), QPointF(100 - k - 0.3, 60 - k - 0.3)})
            EXPECT_TRUE(p.contains(c));
        for (const QPointF c : {QPointF(k - 0.3, k - 0.3), QPointF(100 - k + 0.3, 60 - k + 0.3)})
            EXPECT_FALSE(p.contains(c));
        EXPECT_TRUE(p.contains(QPointF(50, 0.2)));
        EXPECT_TRUE(p.contains(QPointF(0.2, 30)));
    }

    // Radius beyond half the short side: the short ends become half circles.
    {
        const QPainterPath p = RoundRectPath(QRectF(0, 0, 100, 20), 40);
        EXPECT_NEAR(p.boundingRect().height(), 20, 1e-4);
        EXPECT_NEAR(p.boundingRect().width(), 100, 1e-4);
        EXPECT_TRUE(p.contains(QPointF(0.3, 10)));  // leftmost point of the half circle
        EXPECT_FALSE(p.contains(QPointF(0.5, 3)));  // outside the circle of radius 10 at (10,10)
        EXPECT_FALSE(p.contains(QPointF(99.5, 17)));
        EXPECT_TRUE(p.contains(QPointF(50, 0.2)));
        // The area is that of a stadium: 80 x 20 plus a circle of radius 10.
        const QImage img = [&] {
            QImage i(100, 20, QImage::Format_ARGB32_Premultiplied);
            i.fill(0);
            QPainter g(&i);
            g.setRenderHint(QPainter::Antialiasing);
            g.fillPath(p, Qt::black);
            return i;
        }();
        double area = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                area += qAlpha(img.pixel(x, y)) / 255.0;
        EXPECT_NEAR(area, 80 * 20 + M_PI * 100, 6);
    }
}

struct TFitCase {
    QSize Image;
    QRectF Rect;
    QRect Expect; // opaque pixels drawn; null = nothing
};

TEST(DrawImageFit, PlacementTable)
{
    const TFitCase cases[] = {
        {{100, 50}, {0, 0, 40, 40}, {0, 10, 40, 20}},    // wide image: 40 x 20, 10 px below the top
        {{50, 100}, {10, 0, 40, 40}, {20, 0, 20, 40}},   // tall image: centred sideways
        {{10, 10}, {5, 5, 20, 30}, {5, 10, 20, 20}},     // enlarged
        {{10, 10}, {5, 5, 0.9, 30}, {}},                 // rect under 1 px wide
        {{10, 10}, {5, 5, 30, 0.5}, {}},
    };
    for (const TFitCase &c : cases) {
        QImage target(60, 60, QImage::Format_ARGB32_Premultiplied);
        target.fill(0);
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        DrawImageFit(p, Solid(c.Image.width(), c.Image.height(), Qt::blue), c.Rect);
        p.end();
        EXPECT_EQ(OpaqueBox(target), c.Expect) << c.Image.width() << "x" << c.Image.height();
    }

    // No image, or an image of no size: nothing, no crash.
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    target.fill(0);
    QPainter p(&target);
    DrawImageFit(p, QImage(), QRectF(0, 0, 10, 10));
    p.end();
    EXPECT_TRUE(AllTransparent(target));
}

TEST(DrawImageFit, AttributesMakeSilhouetteAndScaleAlpha)
{
    QImage src(4, 4, QImage::Format_ARGB32);
    src.fill(QColor(10, 200, 30, 255));
    src.setPixelColor(0, 0, QColor(250, 250, 250, 128));
    TImageAttributes attr;
    attr.Silhouette = true;
    attr.SilhouetteColor = 0xFF102030;
    attr.Opacity = 0.5f;

    QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(0);
    QPainter p(&target);
    DrawImageFit(p, src, QRectF(0, 0, 4, 4), &attr);
    p.end();
    const QColor solid = Px(target, 2, 2), half = Px(target, 0, 0);
    EXPECT_NEAR(solid.alpha(), 128, 2);
    EXPECT_NEAR(solid.red(), 0x10, 3);
    EXPECT_NEAR(solid.green(), 0x20, 3);
    EXPECT_NEAR(solid.blue(), 0x30, 3);
    EXPECT_NEAR(half.alpha(), 64, 2);
    EXPECT_NEAR(half.green(), 0x20, 5);
}

// A picture a scaled screen shows at twice the pixels must be as sharp as one
// drawn directly at that size, not shrunk to the logical size and blown up.
TEST(DrawImageFit, DevicePixelRatioTwoGivesTheSamePictureAtTwiceThePixels)
{
    // Black and white squares of 8 px: 2 px at the device size, 1 px at the logical one.
    QImage checker(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            checker.setPixel(x, y, ((x / 8 + y / 8) % 2) ? 0xFFFFFFFFu : 0xFF000000u);
    QTemporaryDir tmp;
    WriteImage(tmp.path() + "/set/A.png", checker);
    WriteImage(tmp.path() + "/set/B.png", checker);
    TGlyphSet set(tmp.path() + "/set");
    ASSERT_TRUE(set.Scan());

    const auto render = [](qreal ARatio, int ALogical, const std::function<void(QPainter &, int)> &ADraw) {
        const int side = int(ALogical * ARatio);
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ARatio);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        ADraw(p, ALogical);
        p.end();
        return img;
    };
    const std::pair<const char *, std::function<void(QPainter &, int)>> routines[] = {
        {"DrawImageFit", [&](QPainter &p, int n) { DrawImageFit(p, checker, QRectF(0, 0, n, n)); }},
        {"DrawGlyphCell", [&](QPainter &p, int n) { TGlyphSet::DrawGlyphCell(p, &set, 0, QRect(0, 0, n, n)); }},
    };
    for (const auto &[name, draw] : routines) {
        SCOPED_TRACE(name);
        const QImage scaled = render(2.0, 50, draw), direct = render(1.0, 100, draw);
        ASSERT_EQ(scaled.size(), direct.size());
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const int d = std::abs(qGray(scaled.pixel(x, y)) - qGray(direct.pixel(x, y)));
                worst = std::max(worst, d);
                sum += d;
            }
        EXPECT_LE(worst, 8);
        EXPECT_LE(sum / 10000, 1.0);
    }
}

TEST(NewTileSurface, SizesAndTransparency)
{
    const std::pair<QSize, QSize> cases[] = {
        {{0, 1}, {2, 2}}, {{-5, 7}, {2, 7}}, {{2, 2}, {2, 2}}, {{160, 90}, {160, 90}}};
    for (const auto &[ask, got] : cases) {
        const QImage s = NewTileSurface(ask.width(), ask.height());
        EXPECT_EQ(s.size(), got);
        EXPECT_EQ(s.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(AllTransparent(s));
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                ASSERT_EQ(s.pixel(x, y), 0u);
    }
}

TEST(RenderCover, CoversAndCentres)
{
    QTemporaryDir tmp;
    // 100 x 50, left half red, right half blue.
    QImage img(100, 50, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            img.setPixelColor(x, y, Qt::blue);
    WriteImage(tmp.path() + "/cover.png", img);

    // Onto 200 x 200: scaled by 4 to 400 x 200 at (-100, 0), so the seam is
    // at x = 100 and both halves show.
    const QImage c = RenderCover(tmp.path() + "/cover.png", 200, 200);
    ASSERT_EQ(c.size(), QSize(200, 200));
    EXPECT_EQ(Px(c, 0, 0), QColor(Qt::red));
    EXPECT_EQ(Px(c, 97, 199), QColor(Qt::red));
    EXPECT_EQ(Px(c, 102, 0), QColor(Qt::blue));
    EXPECT_EQ(Px(c, 199, 100), QColor(Qt::blue));

    // Onto a wide bitmap: scaled by 4 (400 x 200), the image spans it exactly.
    const QImage w = RenderCover(tmp.path() + "/cover.png", 400, 100);
    EXPECT_EQ(Px(w, 5, 50), QColor(Qt::red));
    EXPECT_EQ(Px(w, 395, 50), QColor(Qt::blue));

    const QColor dark(30, 36, 48);
    WriteText(tmp.path() + "/bad.jpg", "broken");
    for (const QString &path : {QString(), tmp.path() + "/none.png", tmp.path() + "/bad.jpg"}) {
        const QImage d = RenderCover(path, 30, 20);
        EXPECT_EQ(d.size(), QSize(30, 20));
        EXPECT_EQ(Px(d, 0, 0), dark);
        EXPECT_EQ(Px(d, 29, 19), dark);
    }
    EXPECT_EQ(RenderCover(QString(), 0, -3).size(), QSize(1, 1));
}

TEST(DrawMotionIcon, Thresholds)
{
    QImage icon(20, 10, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(0, 0, 0, 255));
    const auto draw = [](const QImage &AIcon, float AWidth, float APhase = 0) {
        QImage target(80, 80, QImage::Format_ARGB32_Premultiplied);
        target.fill(0);
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        DrawMotionIcon(p, AIcon, RGB(255, 130, 80), 40, 40, AWidth, APhase);
        p.end();
        return target;
    };

    // Without an icon the figure stands in at half the width.
    EXPECT_TRUE(AllTransparent(draw(QImage(), 10)));
    EXPECT_FALSE(AllTransparent(draw(QImage(), 12)));
    // The figure's disc is 6 px for width 12 and 40 px for width 80.
    const QRect fig = OpaqueBox(draw(QImage(), 80), 200);
    EXPECT_NEAR(fig.width(), 40, 3);

    EXPECT_TRUE(AllTransparent(draw(icon, 5.9f)));
    const QImage at6 = draw(icon, 6);
    EXPECT_FALSE(AllTransparent(at6));

    // Width 40 of a 2:1 icon: 40 x 20 centred, in the given colour; phase 1
    // moves it down by 0.08 * 20 = 1.6 px.
    const QImage big = draw(icon, 40);
    EXPECT_EQ(OpaqueBox(big), QRect(20, 30, 40, 20));
    EXPECT_EQ(Px(big, 40, 40), QColor(255, 130, 80));
    const QRect down = OpaqueBox(draw(icon, 40, 1.0f));
    EXPECT_EQ(down.top(), 32);
    EXPECT_EQ(down.height(), 20);
    const QRect clamped = OpaqueBox(draw(icon, 40, 5.0f));
    EXPECT_EQ(clamped, down);
    EXPECT_EQ(OpaqueBox(draw(icon, 40, -1.0f)).top(), 28);
}

TEST(DrawMotionFigure, PhaseMovesTile)
{
    const auto draw = [](float APhase) {
        QImage target(120, 120, QImage::Format_ARGB32_Premultiplied);
        target.fill(0);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        DrawMotionFigure(p, 60, 60, 100, APhase);
        p.end();
        return target;
    };
    const QImage still = draw(0);
    // The disc's fill colour halfway out to the right (between tile and edge).
    EXPECT_EQ(Px(still, 95, 60), QColor(255, 196, 30));
    // The tile's brown at its centre (tx = 60 + 9); the middle streak's left end
    // at x = 69 - 16 - 6 - 17 = 30.
    const QColor brown(70, 40, 10);
    EXPECT_EQ(Px(still, 69, 75), brown); // below the letter, inside the tile
    EXPECT_EQ(Px(still, 35, 60), brown);
    EXPECT_NE(Px(still, 26, 60), brown);
    // Phase 1 pushes the tile 6 px right and lengthens the streaks by a quarter.
    const QImage pushed = draw(1);
    EXPECT_EQ(Px(pushed, 75, 75), brown);
    EXPECT_NE(Px(still, 88, 55), brown);
    EXPECT_EQ(Px(pushed, 88, 55), brown);
    EXPECT_TRUE(AllTransparent(draw(0).copy(0, 0, 5, 5)));

    QImage small(20, 20, QImage::Format_ARGB32_Premultiplied);
    small.fill(0);
    QPainter p(&small);
    DrawMotionFigure(p, 10, 10, 5.9f, 0);
    p.end();
    EXPECT_TRUE(AllTransparent(small));
}

TEST(UiFont, ResolvesToInstalledStandIns)
{
    const QStringList installed = QFontDatabase::families();
    const QString segoe = kf::UiFontFamily("Segoe UI");
    const QString arial = kf::UiFontFamily("Arial");
    EXPECT_TRUE(QStringList({"Segoe UI", "Open Sans", "DejaVu Sans"}).contains(segoe));
    EXPECT_TRUE(QStringList({"Arial", "Liberation Sans"}).contains(arial));
    if (!installed.contains("Segoe UI") && installed.contains("Open Sans")) {
        EXPECT_EQ(segoe, "Open Sans");
    }
    if (!installed.contains("Arial") && installed.contains("Liberation Sans")) {
        EXPECT_EQ(arial, "Liberation Sans");
    }
    EXPECT_EQ(kf::UiFontFamily("DejaVu Serif"), "DejaVu Serif");
    EXPECT_EQ(kf::UiFont("Arial", 17, true).pixelSize(), 17);
}

} // namespace
