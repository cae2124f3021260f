// SPDX-License-Identifier: GPL-3.0-or-later
#include "UGlyphSets.h"

#include "FolderNames.h"
#include "IniDocument.h"
#include "JpegIntegrity.h"
#include "Rounding.h"
#include "TextUtil.h"
#include "UiFont.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Finds character sets, backgrounds and button pictures in a folder tree and paints them as tiles,
// covers and icons. TGlyphLibrary::LoadFolder makes one TGlyphSet per subfolder and keeps those
// whose Scan succeeds. Scan settles characters, kind, tint and tile colour but decodes just the
// first picture; the rest wait for their first Image call. Pictures from disk pass through
// LoadImageFile, which checks and converts them, and the drawing code then fits and shrinks them
// to the device size. Decoded pictures and the last shrunk one are cached in the set, even by
// const methods, so threads sharing a set need a lock.
TMarkColors MarkColors(TMark AMark)
{
    switch (AMark) {
    case mkHit: return {qRgba(30, 170, 30, 110), qRgba(30, 170, 30, 255)};
    case mkError: return {qRgba(215, 30, 25, 110), qRgba(215, 30, 25, 255)};
    case mkMissed: return {qRgba(255, 242, 90, 235), qRgba(235, 205, 0, 255)};
    case mkNone: break;
    }
    return {0, 0};
}

namespace {

// Pictures larger than this are refused before decoding, so a broken or hostile
// header cannot make us allocate gigabytes.
constexpr qint64 MaxImagePixels = 64LL * 1024 * 1024;
// Both limits matter: a picture 16384 pixels wide passes the side check, but the pixel limit then
// allows it a height of 4096 at most.
constexpr int MaxImageSide = 16384;
// A file larger than this is not a picture we ship or expect.
constexpr qint64 MaxImageFileBytes = 256LL * 1024 * 1024;

// An empty path stays empty; adding the slash would turn it into the root folder, and LoadFolder's
// test for an empty folder would no longer work.
QString WithDelimiter(const QString &APath)
{
    if (APath.isEmpty() || APath.endsWith(u'/'))
        return APath;
    return APath + u'/';
}

// AFolder + the listed file that stands for AName (see FindNameNoCase), or
// empty when none does.
QString FindFileNoCase(const QString &AFolder, const QStringList &AFiles, const QString &AName)
{
    const QString f = kf::FindNameNoCase(AFiles, AName);
    return f.isEmpty() ? QString() : AFolder + f;
}

bool HasImageExtension(const QString &ASuffixLower)
{
    return ASuffixLower == u"png" || ASuffixLower == u"jpg" || ASuffixLower == u"jpeg";
}

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop; the
// translucent mark fields depend on it.
QColor ToQColor(std::uint32_t AArgb)
{
    return QColor::fromRgba(AArgb);
}

// An image whose colour is replaced by one colour while its alpha stays.
QImage Silhouette(const QImage &AImage, std::uint32_t AArgb)
{
    QImage out(AImage.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgb(qRed(AArgb), qGreen(AArgb), qBlue(AArgb)));
    QPainter p(&out);
    // DestinationIn keeps the filled colour and multiplies it by the drawn image's alpha. An image
    // without transparency therefore becomes a solid rectangle.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, AImage);
    return out;
}

// Reads two digits at AIndex; the caller must make sure both exist, as ReadDescription does by
// insisting on six characters. Anything but two hexadecimal digits gives 0, so "zz" and "00" have
// the same result.
int ParseHexPair(const QString &AText, int AIndex)
{
    bool ok = false;
    const int v = AText.mid(AIndex, 2).toInt(&ok, 16);
    // toInt accepts a sign or blanks; a pair must be two hexadecimal digits.
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (!ok || !isHex(AText[AIndex]) || !isHex(AText[AIndex + 1]))
        return 0;
    return v;
}

// A translucent colour laid over an opaque one, as one opaque colour.
std::uint32_t OverOpaque(std::uint32_t ATop, std::uint32_t ABottom)
{
    const int a = qAlpha(ATop);
    // Adding 127 rounds to nearest instead of down. A top value of 30 at alpha 110 over 255 gives
    // (3300 + 36975 + 127) / 255 = 158.
    const auto mix = [a](int t, int b) { return (t * a + b * (255 - a) + 127) / 255; };
    return qRgba(mix(qRed(ATop), qRed(ABottom)), mix(qGreen(ATop), qGreen(ABottom)),
                 mix(qBlue(ATop), qBlue(ABottom)), 255);
}

// WCAG 2 relative luminance of an sRGB colour, 0 to 1, and the contrast
// ratio of two luminances, 1 to 21.
double Luminance(QRgb AColor)
{
    const auto linear = [](int AChannel) {
        const double c = AChannel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(AColor)) + 0.7152 * linear(qGreen(AColor)) + 0.0722 * linear(qBlue(AColor));
}

// The order of the arguments does not matter. The added 0.05 also keeps the divisor above zero:
// white on black gives 1.05 / 0.05 = 21.
double ContrastRatio(double AL1, double AL2) { return (std::max(AL1, AL2) + 0.05) / (std::min(AL1, AL2) + 0.05); }

// What text needs to be read with poor sight (WCAG's level AA).
constexpr double KLegibleRatio = 4.5;
// The cards under characters that stand out from no tile of their own:
// every ink stands at least 4.58 : 1 against one of the two.
constexpr TColor KLightCard = RGB(255, 255, 255);
constexpr TColor KDarkCard = RGB(0, 0, 0);

// The luminance of a character's ink: its pixels' mean, weighted by their
// coverage; a missing picture counts as dark ink. Negative for a picture
// without transparent pixels, which brings its own ground.
double InkLuminance(const QImage &AImage)
{
    if (AImage.isNull())
        return 0;
    if (!AImage.hasAlphaChannel())
        return -1;
    // Loaded pictures are premultiplied, which darkens soft edges: white at half alpha is stored
    // as mid grey. Plain ARGB32 restores the real colour, and the alpha then serves as the weight
    // alone.
    const QImage img = AImage.convertToFormat(QImage::Format_ARGB32);
    double sum = 0, weight = 0;
    bool opaque = true;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(line[x]);
            opaque = opaque && a == 255;
            if (a > 0) {
                sum += a * Luminance(line[x]);
                weight += a;
            }
        }
    }
    // An alpha channel with every pixel at 255 is no cut-out character either, so it is treated
    // like a picture without the channel.
    if (opaque)
        return -1;
    // A fully transparent picture has no weight to divide by and counts as dark ink, like a
    // missing one.
    return weight > 0 ? sum / weight : 0;
}

void ReleaseButtons(QImage &AOk, QImage &AClose, QImage &AMotion)
{
    AOk = QImage();
    AClose = QImage();
    AMotion = QImage();
}

} // namespace

// ---------------------------------------------------------------------------
// Asset folder and drawing helpers

QString AssetFolder(const QString &AProgramFolder)
{
    const QString base = WithDelimiter(AProgramFolder);
    const QString candidates[] = {base + QStringLiteral("Assets/"), base + QStringLiteral("../Assets/"),
                                  base + QStringLiteral("../../Assets/")};
    // The first existing folder wins, from the program folder up to two levels above it. If none
    // exists, the first candidate is still returned, so a caller may get a path that is not there.
    for (const QString &c : candidates)
        if (QFileInfo(c).isDir())
            return c;
    return candidates[0];
}

QString AssetFolder()
{
    return AssetFolder(QCoreApplication::applicationDirPath());
}

// Every failure gives a null image: no such file, too large, unreadable, damaged or undecodable.
// Callers test isNull and need no other error path.
QImage LoadImageFile(const QString &AFileName)
{
    if (AFileName.isEmpty() || !QFileInfo(AFileName).isFile())
        return {};
    // The file is read whole because the bytes are used twice, by the JPEG check and by the
    // decoder.
    QByteArray bytes;
    {
        QFile f(AFileName);
        if (!f.open(QIODevice::ReadOnly) || f.size() > MaxImageFileBytes)
            return {};
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return {};
    } // the file is closed here, before decoding

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides the format, not the file's extension, so a PNG named .jpg still loads,
    // and the JPEG check below goes by what the data really is.
    reader.setDecideFormatFromContent(true);
    // The size comes from the header, before any pixels are decoded. A format that cannot tell its
    // size gives an invalid one, and the limits are then not applied.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxImageSide || size.height() > MaxImageSide ||
                           qint64(size.width()) * size.height() > MaxImagePixels))
        return {};
    // Qt's reader shows a damaged JPEG with grey rows and calls it a success.
    if (reader.format() == "jpeg" && !JpegDataIntact(bytes))
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    // Painting premultiplied pixels needs no conversion per draw.
    if (image.hasAlphaChannel()) {
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

// A TColor holds red in its lowest byte, the result holds blue there, so the channels swap places:
// 0x000080FF with alpha 255 becomes 0xFFFF8000. A top byte of FF marks a system colour, which is
// looked up in the application's palette and so needs a running QGuiApplication.
std::uint32_t ColorToARGB(TColor AColor, int AAlpha)
{
    std::uint32_t r, g, b;
    if ((AColor & 0xFF000000u) == 0xFF000000u) {
        // A system colour: its index in the low byte, as the Windows API numbers them.
        const QPalette pal = QGuiApplication::palette();
        // Indices not listed below fall back to the window colour.
        QPalette::ColorRole role = QPalette::Window;
        switch (AColor & 0xFF) {
        case 5: role = QPalette::Base; break;              // window background
        case 8: role = QPalette::Text; break;              // window text
        case 13: role = QPalette::Highlight; break;
        case 14: role = QPalette::HighlightedText; break;
        case 15: role = QPalette::Button; break;           // button face
        case 18: role = QPalette::ButtonText; break;
        default: break;
        }
        const QColor c = pal.color(role);
        r = std::uint32_t(c.red());
        g = std::uint32_t(c.green());
        b = std::uint32_t(c.blue());
    } else {
        r = AColor & 0xFF;
        g = (AColor >> 8) & 0xFF;
        b = (AColor >> 16) & 0xFF;
    }
    const std::uint32_t a = std::uint32_t(std::clamp(AAlpha, 0, 255));
    return (a << 24) | (r << 16) | (g << 8) | b;
}

QPainterPath RoundRectPath(const QRectF &ARect, float ARadius)
{
    QPainterPath path;
    const float w = float(ARect.width()), h = float(ARect.height());
    // d is the corner diameter, limited to the shorter side so that opposite arcs cannot overlap.
    // A 10 by 4 rectangle with radius 3 gets d = 4 and ends in half circles; below 1 the corners
    // would not show and a plain rectangle is used.
    const float d = std::min({w, h, 2.0f * ARadius});
    if (d < 1.0f) {
        path.addRect(ARect);
        return path;
    }
    const float x = float(ARect.x()), y = float(ARect.y());
    // Clockwise arcs in screen terms; Qt counts angles the other way round.
    const QRectF tl(x, y, d, d), tr(x + w - d, y, d, d), br(x + w - d, y + h - d, d, d), bl(x, y + h - d, d, d);
    // Starts at nine o'clock of the top left corner. Each arcTo first draws a straight line from
    // the current point to the start of its arc, which makes the edges between the corners; the
    // corners must therefore follow one another in this order.
    path.arcMoveTo(tl, -180);
    path.arcTo(tl, -180, -90);
    path.arcTo(tr, -270, -90);
    path.arcTo(br, 0, -90);
    path.arcTo(bl, -90, -90);
    path.closeSubpath();
    return path;
}

namespace {

// Where DrawImageFit puts an image: fitted, centred, aspect kept.
QRectF FitRect(QSizeF AImage, const QRectF &ARect)
{
    // The smaller factor makes both sides fit. A 24 by 32 image in a 100 by 80 area gets min(2.5,
    // 4.17) = 2.5, so it is 60 by 80 and starts 20 from the left. The image size is a divisor, so
    // callers check Fits first.
    const double s = std::min(ARect.height() / AImage.height(), ARect.width() / AImage.width());
    return QRectF(ARect.x() + (ARect.width() - AImage.width() * s) / 2,
                  ARect.y() + (ARect.height() - AImage.height() * s) / 2, AImage.width() * s,
                  AImage.height() * s);
}

bool Fits(const QImage &AImage, const QRectF &ARect)
{
    return !AImage.isNull() && AImage.width() >= 1 && AImage.height() >= 1 && ARect.width() >= 1 &&
           ARect.height() >= 1;
}

// Bilinear sampling alone aliases when shrinking a lot; an area-averaged copy at
// the device size first gives the quality of a bicubic filter. Null when the
// image can be drawn as it is. The device size includes the device's pixel
// ratio: on a scaled screen the copy has twice the pixels, not the logical
// size blown up again.
QImage Prescaled(const QPainter &AGraphics, const QImage &AImage, const QRectF &ADest)
{
    if (!AGraphics.testRenderHint(QPainter::SmoothPixmapTransform))
        return {};
    const QTransform &t = AGraphics.deviceTransform();
    // A rotated or perspective view has no upright device rectangle to scale to, so the image is
    // drawn directly.
    if (!t.isAffine() || t.isRotating())
        return {};
    // The determinant is the factor by which areas grow, its root the factor for lengths: a device
    // ratio of 2 gives 4 and then 2.
    const double scale = std::sqrt(std::abs(t.determinant()));
    // Device pixels per image pixel. A 512 pixel image drawn 100 wide at ratio 2 gives 200 / 512 =
    // 0.39, so a copy 200 pixels wide is made. The width alone is enough because FitRect keeps the
    // aspect.
    const double sx = ADest.width() * scale / AImage.width();
    if (sx >= 0.7)
        return {};
    // The small amount taken off absorbs rounding noise; otherwise a width of 200.0000001 would
    // become 201 and the copy would be resampled again when drawn.
    const int tw = std::max(1, int(std::ceil(ADest.width() * scale - 1e-6)));
    const int th = std::max(1, int(std::ceil(ADest.height() * scale - 1e-6)));
    // Reached by very thin images, where a side of one pixel cannot shrink further.
    if (tw >= AImage.width() || th >= AImage.height())
        return {};
    return AImage.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void DrawInto(QPainter &AGraphics, const QImage &AImage, const QRectF &ADest, const TImageAttributes *AAttributes)
{
    QImage src = AImage;
    // Recolouring comes after any shrinking by the caller, so it works on the smaller copy.
    if (AAttributes && AAttributes->Silhouette)
        src = Silhouette(src, AAttributes->SilhouetteColor);
    const qreal oldOpacity = AGraphics.opacity();
    // The attribute multiplies the painter's own opacity, so fades set by the caller still apply;
    // the old value is put back after drawing.
    if (AAttributes && AAttributes->Opacity < 1.0f)
        AGraphics.setOpacity(oldOpacity * std::max(0.0f, AAttributes->Opacity));
    AGraphics.drawImage(ADest, src, QRectF(0, 0, src.width(), src.height()));
    AGraphics.setOpacity(oldOpacity);
}

} // namespace

void DrawImageFit(QPainter &AGraphics, const QImage &AImage, const QRectF &ARect,
                  const TImageAttributes *AAttributes)
{
    if (!Fits(AImage, ARect))
        return;
    const QRectF dest = FitRect(AImage.size(), ARect);
    const QImage small = Prescaled(AGraphics, AImage, dest);
    DrawInto(AGraphics, small.isNull() ? AImage : small, dest, AAttributes);
}

QImage NewTileSurface(int AWidth, int AHeight)
{
    // At least 2 by 2, so the result can be larger than asked for; RenderTileOn therefore measures
    // the surface and not its arguments.
    QImage img(std::max(AWidth, 2), std::max(AHeight, 2), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Fills the whole area with the picture, centred and cut at the edges. The result has the
// requested size in any case: with no usable file it is plain dark.
QImage RenderCover(const QString &AFileName, int AWidth, int AHeight)
{
    const int w = std::max(AWidth, 1), h = std::max(AHeight, 1);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(30, 36, 48));
    if (AFileName.isEmpty())
        return out;
    const QImage img = LoadImageFile(AFileName);
    if (img.isNull() || img.width() < 1 || img.height() < 1)
        return out;
    // The larger factor covers both sides. A 400 by 300 picture on 1920 by 1080 gets max(3.6, 4.8)
    // = 4.8, becomes 1920 by 1440 and loses 180 rows at the top and at the bottom.
    const double s = std::max(double(h) / img.height(), double(w) / img.width());
    const QRectF dest((w - img.width() * s) / 2, (h - img.height() * s) / 2, img.width() * s,
                      img.height() * s);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QImage src = img;
    if (s < 0.7)
        src = img.scaled(std::max(1, int(std::ceil(img.width() * s))),
                         std::max(1, int(std::ceil(img.height() * s))), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    p.drawImage(dest, src, QRectF(0, 0, src.width(), src.height()));
    return out;
}

void DrawMotionIcon(QPainter &AGraphics, const QImage &AIcon, TColor AColor, float ACenterX, float ACenterY,
                    float AWidth, float APhase)
{
    // Without an icon a figure of half the width is drawn instead, also moved by the phase.
    if (AIcon.isNull() || AIcon.width() == 0) {
        DrawMotionFigure(AGraphics, ACenterX, ACenterY, AWidth * 0.5f, APhase);
        return;
    }
    if (AWidth < 6)
        return;
    const float h = AWidth * float(AIcon.height()) / float(AIcon.width());
    const float p = std::clamp(APhase, -1.0f, 1.0f);
    // The phase runs from -1 to 1 and shifts the icon up or down by at most 8 percent of its
    // height.
    const float cy = ACenterY + p * h * 0.08f;
    TImageAttributes attr;
    attr.Silhouette = true;
    attr.SilhouetteColor = ColorToARGB(AColor, 255);
    DrawImageFit(AGraphics, AIcon, QRectF(ACenterX - AWidth / 2, cy - h / 2, AWidth, h), &attr);
}

// Draws from back to front: shadow, disc, small tile with its letter, and speed streaks. All
// measures are fractions of ASize, with least widths for the lines so they stay visible when
// small. The phase, limited to -1 to 1, moves the tile sideways by up to 6 percent of ASize and
// takes the streaks with it.
void DrawMotionFigure(QPainter &AGraphics, float ACenterX, float ACenterY, float ASize, float APhase)
{
    const float S = ASize;
    if (S < 6)
        return;
    const float r = S / 2;
    const float p = std::clamp(APhase, -1.0f, 1.0f);
    const float cx = ACenterX, cy = ACenterY;

    AGraphics.save();
    AGraphics.setRenderHint(QPainter::Antialiasing, true);

    AGraphics.setPen(Qt::NoPen);
    AGraphics.setBrush(QColor(0, 0, 0, 90));
    AGraphics.drawEllipse(QRectF(cx - r + 0.04f * S, cy - r + 0.05f * S, S, S));

    AGraphics.setBrush(QColor(255, 196, 30));
    AGraphics.setPen(QPen(QColor(120, 70, 0), std::max(0.06f * S, 1.5f)));
    AGraphics.drawEllipse(QRectF(cx - r, cy - r, S, S));

    const float q = 0.32f * S;
    const float tx = cx + 0.09f * S + p * 0.06f * S;
    const QColor brown(70, 40, 10);
    AGraphics.setPen(Qt::NoPen);
    AGraphics.setBrush(brown);
    AGraphics.drawPath(RoundRectPath(QRectF(tx - q / 2, cy - q / 2, q, q), 0.22f * q));

    // The letter at a fractional em size: a large font scaled down to it.
    {
        constexpr int BasePx = 100;
        QFont f = kf::UiFont(QStringLiteral("Segoe UI"), BasePx, true);
        AGraphics.save();
        AGraphics.setRenderHint(QPainter::TextAntialiasing, true);
        AGraphics.translate(tx, cy);
        // Qt takes whole pixel sizes for fonts, so the painter is scaled instead, which lets the
        // letter grow smoothly. For ASize 50, q is 16 and k 0.1152, an em of 11.52 pixels.
        const qreal k = 0.72 * q / BasePx;
        AGraphics.scale(k, k);
        AGraphics.setFont(f);
        AGraphics.setPen(QColor(255, 236, 180));
        // Half the tile's side in scaled units, so the text box covers exactly the small tile and
        // the letter is centred in it.
        const qreal half = q / 2 / k;
        AGraphics.drawText(QRectF(-half, -half, 2 * half, 2 * half), Qt::AlignCenter, QStringLiteral("A"));
        AGraphics.restore();
    }

    QPen streak(brown, std::max(0.065f * S, 1.5f), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    AGraphics.setPen(streak);
    const float x1 = tx - q / 2 - 0.06f * S;
    for (int i = -1; i <= 1; ++i) {
        const float y = cy + i * 0.36f * q;
        // The middle streak is the longest, and the phase stretches all three by up to a quarter:
        // at ASize 100 and phase 1 they measure 15, 21.25 and 15.
        const float L = (1 + 0.25f * p) * S * (0.17f - 0.05f * std::abs(i));
        AGraphics.drawLine(QPointF(x1 - L, y), QPointF(x1, y));
    }
    AGraphics.restore();
    // The text setting stays on, as callers drawing text afterwards expect.
    AGraphics.setRenderHint(QPainter::TextAntialiasing, true);
}

// ---------------------------------------------------------------------------
// TGlyphSet

TGlyphSet::TGlyphSet(const QString &AFolder)
    : FFolder(WithDelimiter(AFolder))
{
    QString f = FFolder;
    // The slash goes first, or the part after the last slash would be empty. "Assets/Fett/" gives
    // the id "Fett", which is also the name until set.ini supplies another.
    if (f.endsWith(u'/'))
        f.chop(1);
    FId = f.mid(f.lastIndexOf(u'/') + 1);
    FName = FId;
}

// Builds the list of characters from files named after a single letter or digit, and returns
// whether at least two remain; LoadFolder drops the set otherwise. Defaults guessed from the files
// come before set.ini is read, so the description has the last word.
bool TGlyphSet::Scan()
{
    struct TEntry {
        QChar C;
        QString File;
    };
    std::vector<TEntry> accepted;
    int digits = 0, letters = 0, nonPng = 0;

    const QStringList files = kf::ListFolder(FFolder, QDir::Files);
    for (const QString &name : files) {
        const QFileInfo fi(name);
        const QString ext = fi.suffix().toLower();
        if (!HasImageExtension(ext) || name.size() == ext.size())
            continue;
        const QString base = kf::ComposedName(name.left(name.size() - ext.size() - 1));
        if (base.size() != 1)
            continue;
        // Upper case makes a.png and A.png the same character; the first one listed is kept and
        // the other ignored.
        const QChar c = base[0].toUpper();
        if (!c.isLetter() && !c.isDigit())
            continue;
        if (std::any_of(accepted.begin(), accepted.end(), [c](const TEntry &e) { return e.C == c; }))
            continue;
        if (c.isDigit())
            ++digits;
        else
            ++letters;
        if (ext != u"png")
            ++nonPng;
        accepted.push_back({c, FFolder + name});
    }
    // Sorting by code makes a character's index independent of the order in which the folder is
    // listed.
    std::sort(accepted.begin(), accepted.end(),
              [](const TEntry &A, const TEntry &B) { return A.C.unicode() < B.C.unicode(); });

    // A set holds one kind only, and a tie goes to letters. With ten digits and three letters the
    // letters are left out.
    FKind = digits > letters ? ckDigits : ckLetters;
    FChars.clear();
    FFiles.clear();
    for (const TEntry &e : accepted) {
        if (e.C.isDigit() == (FKind == ckDigits)) {
            FChars.append(e.C);
            FFiles.append(e.File);
        }
    }
    // One null image per file, in the same order as FChars and FFiles, so that one index serves
    // all three; Image fills them in.
    FImages.assign(FFiles.size(), QImage());

    // When at least half as many files as kept characters are not PNG, the set is taken to have no
    // transparency: 5 of 10 is enough. The first condition keeps an empty set out, where 0 >= 0
    // would hold.
    if (nonPng >= 1 && 2 * nonPng >= FChars.size()) {
        FTint = tmGlyph;
        FTileColor = clBlack;
    }

    const QString ini = FindFileNoCase(FFolder, files, QStringLiteral("set.ini"));
    if (!ini.isEmpty())
        ReadDescription(ini);

    // This decodes the first picture; if that fails, FAspect keeps its earlier value.
    if (!FChars.isEmpty()) {
        const QImage first = Image(0);
        if (!first.isNull() && first.height() != 0)
            FAspect = float(first.width()) / float(first.height());
    }
    return FChars.size() >= 2;
}

// Keys that are missing leave the values from the constructor and Scan alone, as does a file that
// cannot be read.
void TGlyphSet::ReadDescription(const QString &AFileName)
{
    kf::TIniDocument ini;
    if (!ini.LoadFromFile(AFileName))
        return;
    const QString sec = QStringLiteral("Zeichensatz");
    if (ini.KeyExists(sec, QStringLiteral("Name")))
        FName = ini.ReadString(sec, QStringLiteral("Name"), FName);
    // Any other word leaves the tint as Scan chose it.
    if (ini.KeyExists(sec, QStringLiteral("Einfaerben"))) {
        const QString v = ini.ReadString(sec, QStringLiteral("Einfaerben"), QString()).trimmed();
        if (kf::SameTextAscii(v, QStringLiteral("zeichen")))
            FTint = tmGlyph;
        else if (kf::SameTextAscii(v, QStringLiteral("rahmen")))
            FTint = tmFrame;
    }
    if (ini.KeyExists(sec, QStringLiteral("Kachel"))) {
        const QString v = ini.ReadString(sec, QStringLiteral("Kachel"), QString()).trimmed();
        // A value that is not six characters long, even an empty one, means no tile and so also
        // removes the black one set by Scan. "ff8000" gives 255, 128, 0; a pair that is not
        // hexadecimal counts as 0.
        if (v.size() != 6)
            FTileColor = clNone;
        else
            FTileColor = RGB(ParseHexPair(v, 0), ParseHexPair(v, 2), ParseHexPair(v, 4));
    }
}

// Characters are stored in upper case and compared exactly, so a lower-case letter is not found
// and gives -1.
int TGlyphSet::IndexOfChar(QChar AChar) const
{
    const qsizetype i = FChars.indexOf(AChar, 0, Qt::CaseSensitive);
    return i < 0 ? -1 : int(i);
}

QImage TGlyphSet::Image(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FImages.size()))
        return {};
    QImage &entry = FImages[size_t(AIndex)];
    // Decoded on first use and then kept. A file that fails to load stays null and is tried again
    // on each call.
    if (entry.isNull())
        entry = LoadImageFile(FFiles[AIndex]);
    return entry;
}

int TGlyphSet::DecodedCount() const
{
    return int(std::count_if(FImages.begin(), FImages.end(), [](const QImage &i) { return !i.isNull(); }));
}

QImage TGlyphSet::RenderTile(int AIndex, TMark AMark, int AWidth, int AHeight) const
{
    return RenderTileOn(AIndex, AMark, AWidth, AHeight, FTileColor);
}

// Shows a character so that it can be read: on the set's own tile if that contrasts enough, or if
// the picture brings its own ground, and otherwise on a white or black card, whichever contrasts
// more.
QImage TGlyphSet::RenderTargetTile(int AIndex, int AWidth, int AHeight) const
{
    const double ink = InkLuminance(Image(AIndex));
    if (ink < 0 || (FTileColor != clNone &&
                    ContrastRatio(ink, Luminance(ColorToARGB(FTileColor, 255))) >= KLegibleRatio))
        return RenderTile(AIndex, mkNone, AWidth, AHeight);
    // The hardest ink has a luminance near 0.179: 1.05 / 0.229 against white and 0.229 / 0.05
    // against black both give about 4.58, still above KLegibleRatio.
    const bool light = ContrastRatio(ink, Luminance(ColorToARGB(KLightCard, 255))) >=
                       ContrastRatio(ink, Luminance(ColorToARGB(KDarkCard, 255)));
    return RenderTileOn(AIndex, mkNone, AWidth, AHeight, light ? KLightCard : KDarkCard);
}

// Paints tile, mark field, character and frame in that order, so the frame is never covered.
// Measures follow the shorter side: at 100 by 100 the corner radius is 16, the frame 7.5 wide and
// the character's cell 75 by 75.
QImage TGlyphSet::RenderTileOn(int AIndex, TMark AMark, int AWidth, int AHeight, TColor ATileColor) const
{
    QImage bmp = NewTileSurface(AWidth, AHeight);
    const float W = float(bmp.width()), H = float(bmp.height());
    const float m = std::min(W, H);
    const float r = 0.16f * m;
    const float g = std::max(0.075f * m, 3.0f);

    QPainter p(&bmp);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);

    const bool tiled = ATileColor != clNone;
    // Worked out even without a tile, but used only when tiled is true.
    const std::uint32_t tile = ColorToARGB(ATileColor, 255);
    if (tiled) {
        p.setBrush(ToQColor(tile));
        p.drawPath(RoundRectPath(QRectF(0, 0, W, H), r));
    }
    const TMarkColors mc = MarkColors(AMark);
    // Set in by half the frame's width, because a pen paints to both sides of its path; the
    // frame's outer edge then meets the edge of the surface.
    const QRectF inner(g / 2, g / 2, W - g, H - g);
    if (AMark != mkNone) {
        // The field lies inside the opaque tile, or on transparent pixels: its
        // colour over what is beneath is known, so it can be written instead of
        // blended (the same pixels, several times faster).
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setBrush(ToQColor(tiled ? OverOpaque(mc.Fill, tile) : mc.Fill));
        p.drawPath(RoundRectPath(inner, r));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const float inset = 0.05f * m + g;
    const QRectF cell(inset, inset, W - 2 * inset, H - 2 * inset);
    // A negative index gives a tile with its mark but no character.
    const QImage glyph = AIndex >= 0 ? Image(AIndex) : QImage();
    if (Fits(glyph, cell)) {
        const QRectF dest = FitRect(glyph.size(), cell);
        // The marks of one character are rendered together; shrink it once.
        const QSize key(std::max(1, int(std::ceil(dest.width() - 1e-6))),
                        std::max(1, int(std::ceil(dest.height() - 1e-6))));
        // The cache holds one picture, known by index and size, so asking for all marks of one
        // character before the next avoids repeated scaling. If no copy is needed, the picture
        // itself is stored.
        if (FScaledIndex != AIndex || FScaled.size() != key) {
            FScaled = Prescaled(p, glyph, dest);
            FScaledIndex = AIndex;
            if (FScaled.isNull())
                FScaled = glyph;
        }
        DrawInto(p, FScaled, dest, nullptr);
    }
    if (AMark != mkNone) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ToQColor(mc.Frame), g, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(RoundRectPath(inner, r));
    }
    p.end();
    return bmp;
}

// A null ASet draws nothing. The tile colour fills the whole rectangle even if the picture cannot
// be loaded.
void TGlyphSet::DrawGlyphCell(QPainter &ACanvas, const TGlyphSet *ASet, int AIndex, const QRect &ARect)
{
    if (!ASet)
        return;
    ACanvas.save();
    ACanvas.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF rect(ARect.x(), ARect.y(), ARect.width(), ARect.height());
    if (ASet->TileColor() != clNone)
        ACanvas.fillRect(rect, ToQColor(ColorToARGB(ASet->TileColor(), 255)));
    DrawImageFit(ACanvas, ASet->Image(AIndex), rect);
    ACanvas.restore();
}

// ---------------------------------------------------------------------------
// TGlyphLibrary

void TGlyphLibrary::LoadFolder(const QString &AFolder)
{
    // Destroys the sets, so pointers obtained earlier from GetSet or FindById are no longer valid.
    FSets.clear();
    FBackgrounds.clear();
    FFolder = WithDelimiter(AFolder);
    if (FFolder.isEmpty() || !QFileInfo(FFolder).isDir())
        return;

    // Dot folders are this platform's hidden folders (".git", thumbnails).
    const QStringList dirs = kf::ListFolder(FFolder, QDir::Dirs);
    QString backFolder, buttonFolder;
    for (const QString &d : dirs) {
        // The composed name serves for comparing only; paths are built from d, the name exactly as
        // the folder lists it.
        const QString name = kf::ComposedName(d);
        if (kf::SameTextAscii(name, QStringLiteral("Hintergründe"))) {
            if (backFolder.isEmpty())
                backFolder = FFolder + d + u'/';
            continue;
        }
        if (kf::SameTextAscii(name, QStringLiteral("buttons"))) {
            if (buttonFolder.isEmpty())
                buttonFolder = FFolder + d + u'/';
            continue;
        }
        // These folders never become sets, whatever files they hold.
        if (kf::SameTextAscii(name, QStringLiteral("Sounds")) || name.startsWith(u'_') || name.startsWith(u'.'))
            continue;
        auto set = std::make_unique<TGlyphSet>(FFolder + d);
        if (set->Scan())
            FSets.push_back(std::move(set));
    }

    if (!backFolder.isEmpty()) {
        for (const QString &f : kf::ListFolder(backFolder, QDir::Files)) {
            const QString ext = QFileInfo(f).suffix().toLower();
            // The length test leaves out a file called just ".jpg", which has an extension but no
            // name.
            if (HasImageExtension(ext) && f.size() > ext.size() + 1)
                FBackgrounds.append(backFolder + f);
        }
    }

    const QStringList files = kf::ListFolder(FFolder, QDir::Files);
    // The first name has priority, so a JPEG wins over a PNG; with neither the path is empty,
    // which RenderCover accepts.
    const auto firstOf = [&](const QString &A, const QString &B) {
        QString r = FindFileNoCase(FFolder, files, A);
        return r.isEmpty() ? FindFileNoCase(FFolder, files, B) : r;
    };
    FFixedBackground = firstOf(QStringLiteral("Standardhintergrund.jpg"), QStringLiteral("Standardhintergrund.png"));
    FStartBackground = firstOf(QStringLiteral("Startbildschirm.jpg"), QStringLiteral("Startbildschirm.png"));

    // Cleared first, so a folder without buttons does not keep the pictures of the one loaded
    // before.
    ReleaseButtons(FButtonOk, FButtonClose, FMotionIcon);
    if (!buttonFolder.isEmpty()) {
        const QStringList buttons = kf::ListFolder(buttonFolder, QDir::Files);
        const auto load = [&](const char *APattern) {
            // The pattern must match the whole file name. The first match in the listing is taken,
            // and if it cannot be loaded the result is null; no later match is tried.
            const QRegularExpression re(
                QRegularExpression::fromWildcard(QString::fromLatin1(APattern), Qt::CaseInsensitive));
            for (const QString &f : buttons)
                if (re.match(f).hasMatch())
                    return LoadImageFile(buttonFolder + f);
            return QImage();
        };
        FButtonOk = load("approved*.png");
        FButtonClose = load("*Delete*.png");
        FMotionIcon = load("bewegt*.png");
    }
}

// The library keeps ownership, so callers must not delete the set. A bad index throws, whereas
// FindById answers an unknown id with null.
TGlyphSet *TGlyphLibrary::GetSet(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("glyph set index out of range");
    return FSets[size_t(AIndex)].get();
}

TGlyphSet *TGlyphLibrary::FindById(const QString &AId) const
{
    // If two ids differ only in ASCII case, the set loaded first is found.
    for (const auto &s : FSets)
        if (kf::SameTextAscii(s->Id(), AId))
            return s.get();
    return nullptr;
}

bool TGlyphLibrary::HasSet(const QString &AId) const
{
    return FindById(AId) != nullptr;
}

QStringList TGlyphLibrary::LetterSetIds() const
{
    QStringList ids;
    for (const auto &s : FSets)
        if (s->Kind() == ckLetters)
            ids.append(s->Id());
    return ids;
}
