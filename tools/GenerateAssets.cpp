// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the shipped asset folder: character sets rendered from freely licensed
// fonts, calm backgrounds, button pictures and feedback sounds. Everything is
// computed from fixed parameters and a fixed random seed, so a second run on the
// same system reproduces the same files.
//
//   kf_generate_assets <output folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00DC");
const QString Digits = QStringLiteral("0123456789");

// A small deterministic generator, independent of the C++ library's.
struct TRng {
    std::uint64_t S;
    explicit TRng(std::uint64_t ASeed) : S(ASeed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double Next()
    {
        S ^= S << 13;
        S ^= S >> 7;
        S ^= S << 17;
        return double(S >> 11) / double(1ULL << 53);
    }
};

bool Fail(const QString &AWhat)
{
    std::fprintf(stderr, "kf_generate_assets: %s\n", qPrintable(AWhat));
    return false;
}

bool SavePng(const QImage &AImage, const QString &APath)
{
    QImageWriter w(APath, "png");
    w.setQuality(0); // for PNG: the strongest (lossless) compression
    return w.write(AImage) || Fail("cannot write " + APath + ": " + w.errorString());
}

bool SaveJpeg(const QImage &AImage, const QString &APath, int AQuality)
{
    QImageWriter w(APath, "jpeg");
    w.setQuality(AQuality);
    w.setOptimizedWrite(true);
    return w.write(AImage.convertToFormat(QImage::Format_RGB32)) || Fail("cannot write " + APath);
}

bool WriteText(const QString &APath, const QString &AText, bool ABom)
{
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail("cannot write " + APath);
    QByteArray bytes = AText.toUtf8();
    bytes.replace("\n", "\r\n");
    if (ABom)
        bytes.prepend("\xEF\xBB\xBF");
    f.write(bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Character sets

enum TGlyphStyle {
    gsPlain,   // the font's own outline
    gsRounded, // outline widened with round joins: soft, rounded strokes
};

struct TSetDef {
    QString Folder;
    QString Name;
    QString Family;
    int Weight;
    TGlyphStyle Style;
    QColor Ink;
    QColor Paper;     // opaque background for JPEG sets; transparent otherwise
    bool Jpeg;
    QString Chars;
    QString Kachel;   // "" = no tile
    QString Comment;
};

QFont GlyphFont(const TSetDef &ASet)
{
    QFont f(ASet.Family);
    f.setPixelSize(400);
    f.setWeight(QFont::Weight(ASet.Weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    return f;
}

QPainterPath GlyphPath(const QFont &AFont, QChar AChar)
{
    QPainterPath p;
    p.addText(0, 0, AFont, QString(AChar));
    return p;
}

bool MakeSet(const QString &ARoot, const TSetDef &ASet)
{
    const QFont font = GlyphFont(ASet);
    if (!QFontDatabase::families().contains(ASet.Family) || QFontInfo(font).family() != ASet.Family)
        return Fail("font not installed: " + ASet.Family);

    constexpr int Side = 256;
    const double stroke = ASet.Style == gsRounded ? 400 * 0.07 : 0.0;

    // One scale and one baseline for the whole set, so that letters keep their
    // natural proportions to each other; capitals centred, umlaut dots above.
    QRectF all, caps;
    for (QChar c : ASet.Chars) {
        const QRectF b = GlyphPath(font, c).boundingRect().adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2);
        all = all.isNull() ? b : all.united(b);
        if (c.unicode() < 0x80)
            caps = caps.isNull() ? b : caps.united(b);
    }
    double widest = 0;
    for (QChar c : ASet.Chars)
        widest = std::max(widest, GlyphPath(font, c).boundingRect().width() + stroke);
    const double margin = ASet.Jpeg ? 0.10 * Side : 0.04 * Side;
    const double usable = Side - 2 * margin;
    const double scale = std::min(usable / all.height(), usable / widest);
    // Centre the capitals (or digits); shift down only as far as the umlauts need.
    double top = Side / 2.0 - (caps.center().y() - all.top()) * scale;
    top = std::max(top, margin);
    top = std::min(top, Side - margin - all.height() * scale);
    const double baseline = top - all.top() * scale;

    const QString folder = ARoot + u'/' + ASet.Folder;
    QDir().mkpath(folder);
    for (QChar c : ASet.Chars) {
        QImage img(Side, Side, QImage::Format_ARGB32_Premultiplied);
        img.fill(ASet.Jpeg ? ASet.Paper : QColor(Qt::transparent));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = GlyphPath(font, c);
        const QRectF b = path.boundingRect();
        p.translate(Side / 2.0 - b.center().x() * scale, baseline);
        p.scale(scale, scale);
        if (ASet.Jpeg) {
            // Chalk on a board: a soft glow under a slightly grainy stroke.
            QColor glow = ASet.Ink;
            glow.setAlpha(60);
            p.strokePath(path, QPen(glow, 400 * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        p.fillPath(path, ASet.Ink);
        if (stroke > 0)
            p.strokePath(path, QPen(ASet.Ink, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.end();
        const QString file = folder + u'/' + c + (ASet.Jpeg ? ".jpg" : ".png");
        if (ASet.Jpeg ? !SaveJpeg(img, file, 90) : !SavePng(img.convertToFormat(QImage::Format_ARGB32), file))
            return false;
    }

    QString ini = QStringLiteral("; %1\n[Zeichensatz]\nName=%2\n").arg(ASet.Comment, ASet.Name);
    if (!ASet.Kachel.isEmpty())
        ini += QStringLiteral("Kachel=%1\n").arg(ASet.Kachel);
    return WriteText(folder + "/set.ini", ini, true);
}

// ---------------------------------------------------------------------------
// Backgrounds: low-frequency value noise over soft gradients, computed small
// and enlarged smoothly (nothing in them has detail that would need the pixels).

double Smooth(double t) { return t * t * (3 - 2 * t); }

struct TNoise {
    int N;
    std::vector<double> V;
    TNoise(int ASize, std::uint64_t ASeed) : N(ASize), V(size_t(ASize * ASize))
    {
        TRng r(ASeed);
        for (double &v : V)
            v = r.Next();
    }
    double At(double x, double y) const // periodic, x and y in lattice units
    {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = Smooth(x - x0), fy = Smooth(y - y0);
        const auto v = [&](int i, int j) { return V[size_t(((j % N + N) % N) * N + ((i % N + N) % N))]; };
        const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx;
        const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx;
        return a + (b - a) * fy;
    }
    double Fbm(double x, double y, int AOctaves) const
    {
        double sum = 0, amp = 0.5, norm = 0;
        for (int o = 0; o < AOctaves; ++o) {
            sum += amp * At(x, y);
            norm += amp;
            x *= 2.03;
            y *= 2.03;
            amp *= 0.5;
        }
        return sum / norm;
    }
};

QColor Mix(const QColor &A, const QColor &B, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(A.redF() + (B.redF() - A.redF()) * t), float(A.greenF() + (B.greenF() - A.greenF()) * t),
                            float(A.blueF() + (B.blueF() - A.blueF()) * t));
}

// AField(u, v) in [0, 1] for u, v in [0, 1], mapped between two colours.
QImage Field(int AW, int AH, const QColor &ALow, const QColor &AHigh,
             const std::function<double(double, double)> &AField)
{
    constexpr int Div = 4;
    const int w = AW / Div, h = AH / Div;
    QImage small(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(small.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = Mix(ALow, AHigh, AField((x + 0.5) / w, (y + 0.5) / h)).rgb();
    }
    return small.scaled(AW, AH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct TBackDef {
    QString File;
    QColor Low, High;
    std::function<double(double, double)> F;
};

std::vector<TBackDef> Backgrounds()
{
    static const TNoise n1(16, 11), n2(16, 23), n3(16, 37), n4(16, 41), n5(16, 53), n6(16, 67);
    const double ar = 16.0 / 9.0;
    return {
        {"Morgennebel.jpg", QColor(196, 210, 222), QColor(226, 233, 238),
         [](double u, double v) { return 0.55 * (1 - v) + 0.45 * n1.Fbm(u * 3 * 16 / 9.0, v * 3, 4); }},
        {"Sandstrand.jpg", QColor(226, 210, 182), QColor(240, 230, 210),
         [ar](double u, double v) {
             const double wave = 0.5 + 0.5 * std::sin((v * 9 + 0.6 * n2.Fbm(u * 2 * ar, v * 2, 3)) * 2 * Pi);
             return 0.35 * v + 0.35 * wave + 0.3 * n2.Fbm(u * 4 * ar, v * 4, 3);
         }},
        {"Salbei.jpg", QColor(190, 206, 184), QColor(220, 230, 212),
         [ar](double u, double v) {
             const double band = 0.5 + 0.5 * std::sin((u * ar + v) * 2.2 * Pi);
             return 0.45 * band + 0.55 * n3.Fbm(u * 2.5 * ar, v * 2.5, 4);
         }},
        {"Lavendel.jpg", QColor(206, 198, 224), QColor(234, 230, 242),
         [ar](double u, double v) {
             const double dx = (u - 0.5) * ar, dy = v - 0.45;
             return 1 - std::min(1.0, std::sqrt(dx * dx + dy * dy) * 0.9) * 0.75 - 0.25 * n4.Fbm(u * 3 * ar, v * 3, 3);
         }},
        {"Himmel.jpg", QColor(188, 212, 232), QColor(238, 244, 248),
         [ar](double u, double v) {
             const double clouds = std::clamp((n5.Fbm(u * 2.2 * ar, v * 2.2, 5) - 0.42) * 2.2, 0.0, 1.0);
             return 0.35 * v + 0.65 * clouds;
         }},
        {"Wasser.jpg", QColor(198, 224, 224), QColor(222, 238, 236),
         [ar](double u, double v) {
             const double w = n6.Fbm(u * 2 * ar, v * 4, 3);
             return 0.5 * (1 - v) + 0.5 * (0.5 + 0.5 * std::sin(w * 4 * Pi));
         }},
        {"Papier.jpg", QColor(228, 222, 208), QColor(242, 238, 228),
         [ar](double u, double v) {
             const double dx = (u - 0.5) * ar, dy = v - 0.5;
             return 0.6 * (1 - std::min(1.0, std::sqrt(dx * dx + dy * dy))) + 0.4 * n1.Fbm(u * 8 * ar, v * 8, 4);
         }},
    };
}

QImage StartScreen(int AW, int AH)
{
    // Warm and light, with a few large soft rings ("Kringel") in the corners.
    QImage img = Field(AW, AH, QColor(232, 208, 172), QColor(248, 236, 214), [](double u, double v) {
        static const TNoise n(16, 97);
        const double dx = (u - 0.5) * 16 / 9.0, dy = v - 0.42;
        return 1 - std::min(1.0, std::sqrt(dx * dx + dy * dy) * 0.85) * 0.8 + 0.15 * (n.Fbm(u * 3, v * 3, 3) - 0.5);
    });
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    struct TRing {
        double X, Y, R, W;
        QColor C;
    };
    const TRing rings[] = {
        {0.06, 0.86, 0.20, 0.030, QColor(200, 120, 60, 34)},  {0.13, 0.94, 0.11, 0.020, QColor(170, 90, 40, 28)},
        {0.95, 0.12, 0.17, 0.028, QColor(200, 120, 60, 30)},  {0.88, 0.05, 0.08, 0.018, QColor(170, 90, 40, 26)},
        {0.97, 0.90, 0.10, 0.020, QColor(210, 150, 70, 26)},  {0.03, 0.10, 0.07, 0.016, QColor(210, 150, 70, 24)},
    };
    for (const TRing &r : rings) {
        p.setPen(QPen(r.C, r.W * AH));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(r.X * AW, r.Y * AH), r.R * AH, r.R * AH);
    }
    return img;
}

QImage FixedBackground(int AW, int AH)
{
    // Very quiet: a plain vertical gradient, rows of one colour each.
    QImage img(AW, AH, QImage::Format_RGB32);
    const QColor top(226, 228, 230), bottom(212, 215, 219);
    for (int y = 0; y < AH; ++y) {
        const QRgb c = Mix(top, bottom, double(y) / (AH - 1)).rgb();
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)), AW, c);
    }
    return img;
}

// ---------------------------------------------------------------------------
// Buttons

// The action button: a shaded disc on a soft shadow, with room for a white
// symbol at the centre.
constexpr int KButtonSize = 256;
constexpr double KButtonDisc = KButtonSize - 28, KButtonCentre = KButtonDisc / 2.0 + 10;

QImage ButtonFace(QColor ALight, QColor ADark, QColor ARim)
{
    constexpr int S = KButtonSize;
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QRectF(14, 18, S - 24, S - 24));
    QRadialGradient g(QPointF(S * 0.42, S * 0.36), S * 0.62);
    g.setColorAt(0, ALight);
    g.setColorAt(1, ADark);
    p.setBrush(g);
    p.setPen(QPen(ARim, 8));
    p.drawEllipse(QRectF(10, 10, KButtonDisc, KButtonDisc));
    return img;
}

QImage ButtonOk()
{
    QImage img = ButtonFace(QColor(88, 196, 96), QColor(26, 128, 42), QColor(12, 82, 24));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = KButtonCentre, s = KButtonDisc;
    p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {{c - 0.22 * s, c}, {c - 0.06 * s, c + 0.17 * s}, {c + 0.24 * s, c - 0.18 * s}};
    p.drawPolyline(tick, 3);
    return img;
}

// The close button stands in the header, on the dark band of the game screen
// and on the light picture of the start screen, and must stand 3 : 1 against
// both, also on the smallest header (a button of 26 pixels). So it is
// centred (every way out of it equally long) and made of two parts, each more
// than two pixels wide there: a dark red disc that stands out from light
// pictures, in a white ring that stands out from the band. The white cross
// ends well within 0.3 of the button's size from the centre, so that the disc
// shows around it.
QImage ButtonDelete()
{
    constexpr int S = KButtonSize;
    constexpr double c = S / 2.0, outer = 122, ring = 26, d = 0.16 * KButtonDisc;
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(c + 2, c + 4), outer, outer);
    p.setBrush(QColor(250, 248, 240));
    p.drawEllipse(QPointF(c, c), outer, outer);
    QRadialGradient g(QPointF(S * 0.42, S * 0.38), S * 0.5);
    g.setColorAt(0, QColor(200, 40, 34));
    g.setColorAt(1, QColor(140, 16, 14));
    p.setBrush(g);
    p.drawEllipse(QPointF(c, c), outer - ring, outer - ring);
    p.setPen(QPen(Qt::white, KButtonDisc * 0.10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c - d, c - d), QPointF(c + d, c + d));
    p.drawLine(QPointF(c + d, c - d), QPointF(c - d, c + d));
    return img;
}

// The motion icon is drawn as a one-colour silhouette: only its alpha counts.
// A letter tile with the letter cut out, and three speed streaks behind it.
QImage MotionIcon()
{
    constexpr int W = 320, H = 200;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(150, 26, 148, 148);
    QPainterPath shape;
    shape.addRoundedRect(tile, 30, 30);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(118);
    f.setWeight(QFont::Bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath letter;
    letter.addText(0, 0, f, QStringLiteral("A"));
    const QRectF lb = letter.boundingRect();
    letter.translate(tile.center() - lb.center());
    p.fillPath(shape.subtracted(letter), Qt::black);
    p.setPen(QPen(Qt::black, 22, Qt::SolidLine, Qt::RoundCap));
    const double x1 = tile.left() - 20;
    const double lengths[] = {70, 112, 70};
    for (int i = 0; i < 3; ++i) {
        const double y = tile.center().y() + (i - 1) * 48;
        p.drawLine(QPointF(x1 - lengths[i], y), QPointF(x1, y));
    }
    return img;
}

// ---------------------------------------------------------------------------
// Sounds: 44.1 kHz, 16 bit, mono PCM, peak-normalised

constexpr int Rate = 44100;

struct TTone {
    double Start, Freq, Dur, Gain;
    double Glide = 0;  // frequency change per second
    double Decay = 6;  // exponential decay rate per second
};

// A soft bell: fundamental with a few quiet partials, fast attack, exponential
// decay, no harsh overtones.
void AddTone(std::vector<double> &AOut, const TTone &AT)
{
    const int begin = int(AT.Start * Rate), len = int(AT.Dur * Rate);
    if (AOut.size() < size_t(begin + len))
        AOut.resize(size_t(begin + len), 0.0);
    double phase = 0;
    for (int i = 0; i < len; ++i) {
        const double t = double(i) / Rate;
        const double f = AT.Freq + AT.Glide * t;
        phase += 2 * Pi * f / Rate;
        const double attack = std::min(1.0, t / 0.006);
        const double release = std::min(1.0, (AT.Dur - t) / 0.03);
        const double env = attack * release * std::exp(-AT.Decay * t);
        const double v = std::sin(phase) + 0.28 * std::sin(2 * phase) * std::exp(-4 * t) + 0.08 * std::sin(3 * phase) * std::exp(-8 * t);
        AOut[size_t(begin + i)] += AT.Gain * env * v;
    }
}

// Noise through a band-pass that sweeps from AF0 to AF1 (a biquad, Q about 1.5),
// then softened by a low-pass, so that it sounds airy rather than hissing.
void AddWhoosh(std::vector<double> &AOut, double AStart, double ADur, double AF0, double AF1, std::uint64_t ASeed)
{
    const int begin = int(AStart * Rate), len = int(ADur * Rate);
    if (AOut.size() < size_t(begin + len))
        AOut.resize(size_t(begin + len), 0.0);
    TRng r(ASeed);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, lp = 0;
    const double q = 1.5, lpA = std::exp(-2 * Pi * 2500.0 / Rate);
    for (int i = 0; i < len; ++i) {
        const double t = double(i) / len;
        const double f = AF0 * std::pow(AF1 / AF0, t);
        const double w = 2 * Pi * f / Rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        const double x = r.Next() * 2 - 1;
        const double y = (alpha * x - alpha * x2 - (-2 * std::cos(w)) * y1 - (1 - alpha) * y2) / a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        lp = (1 - lpA) * y + lpA * lp;
        const double env = std::sin(Pi * t) * std::sin(Pi * t);
        AOut[size_t(begin + i)] += 1.5 * env * lp;
    }
}

bool WriteWav(const QString &APath, std::vector<double> ASamples)
{
    // Short fades at both ends, then peak-normalise to -1 dBFS.
    const size_t fade = Rate / 200;
    for (size_t i = 0; i < std::min(fade, ASamples.size()); ++i) {
        ASamples[i] *= double(i) / fade;
        ASamples[ASamples.size() - 1 - i] *= double(i) / fade;
    }
    double peak = 0;
    for (double s : ASamples)
        peak = std::max(peak, std::abs(s));
    const double k = peak > 0 ? 0.891 / peak : 0;
    QByteArray data;
    data.reserve(int(ASamples.size() * 2));
    for (double s : ASamples) {
        const int v = int(std::lround(std::clamp(s * k, -1.0, 1.0) * 32767));
        data.append(char(v & 0xFF));
        data.append(char((v >> 8) & 0xFF));
    }
    QByteArray h;
    const auto u32 = [&h](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&h](std::uint16_t v) {
        h.append(char(v & 0xFF));
        h.append(char(v >> 8));
    };
    h.append("RIFF");
    u32(36 + std::uint32_t(data.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);            // PCM
    u16(1);            // mono
    u32(Rate);
    u32(Rate * 2);     // bytes per second
    u16(2);            // block align
    u16(16);           // bits per sample
    h.append("data");
    u32(std::uint32_t(data.size()));
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail("cannot write " + APath);
    f.write(h + data);
    return true;
}

double Note(int ASemitonesFromA4) { return 440.0 * std::pow(2.0, ASemitonesFromA4 / 12.0); }

bool MakeSounds(const QString &AFolder)
{
    QDir().mkpath(AFolder);
    std::vector<double> s;

    // korrekt: a short bright two-note ding (E6 over A5), quick to decay, so
    // that rapid hits can overlap without smearing.
    s.clear();
    AddTone(s, {0.0, Note(12), 0.28, 0.8, 0, 14});
    AddTone(s, {0.0, Note(19), 0.22, 0.35, 0, 18});
    if (!WriteWav(AFolder + "/korrekt.wav", s))
        return false;

    // falsch: a low, soft falling "bonk" - clearly different, not shrill.
    s.clear();
    AddTone(s, {0.0, 233.1, 0.32, 0.9, -120, 9});
    AddTone(s, {0.0, 155.6, 0.32, 0.5, -60, 9});
    if (!WriteWav(AFolder + "/falsch.wav", s))
        return false;

    // alles richtig: a rising major arpeggio C5 E5 G5 C6 ending in a chord.
    s.clear();
    {
        const int steps[] = {3, 7, 10, 15};
        for (int i = 0; i < 4; ++i)
            AddTone(s, {0.11 * i, Note(steps[i]), 1.0 - 0.11 * i, 0.55, 0, 3.2});
    }
    if (!WriteWav(AFolder + "/alles richtig.wav", s))
        return false;

    // Levelaufstieg: a quick upward run, then a held bright chord.
    s.clear();
    {
        const int run[] = {-2, 3, 7, 10};
        for (int i = 0; i < 4; ++i)
            AddTone(s, {0.07 * i, Note(run[i]), 0.25, 0.45, 0, 8});
        for (int n : {15, 19, 22})
            AddTone(s, {0.30, Note(n), 0.95, 0.4, 0, 2.6});
    }
    if (!WriteWav(AFolder + "/Levelaufstieg.wav", s))
        return false;

    // abstieg: two mellow falling notes (E4, C4), gentle rather than punishing.
    s.clear();
    AddTone(s, {0.0, Note(-5), 0.4, 0.6, 0, 4});
    AddTone(s, {0.22, Note(-9), 0.6, 0.6, 0, 3.5});
    if (!WriteWav(AFolder + "/abstieg.wav", s))
        return false;

    // einflug: a soft airy whoosh rising in pitch, with a faint gliding tone.
    s.clear();
    AddWhoosh(s, 0.0, 0.55, 300, 1400, 7);
    AddTone(s, {0.05, 330, 0.5, 0.08, 600, 2});
    if (!WriteWav(AFolder + "/einflug.wav", s))
        return false;

    // neglect: the board flips - a quick up-and-down swish.
    s.clear();
    AddWhoosh(s, 0.0, 0.22, 500, 1600, 13);
    AddWhoosh(s, 0.18, 0.22, 1600, 500, 17);
    AddTone(s, {0.0, 520, 0.2, 0.10, 1400, 4});
    AddTone(s, {0.18, 800, 0.22, 0.10, -1400, 4});
    if (!WriteWav(AFolder + "/neglect.wav", s))
        return false;

    // fertig: a calm two-note chime (G5, C6) - the round is over.
    s.clear();
    AddTone(s, {0.0, Note(10), 0.8, 0.6, 0, 3.5});
    AddTone(s, {0.16, Note(15), 0.9, 0.55, 0, 3.0});
    return WriteWav(AFolder + "/fertig.wav", s);
}

// ---------------------------------------------------------------------------

const QString ReadmeText = QStringLiteral(
    "Kringelfix - shipped assets\n"
    "===========================\n"
    "\n"
    "Everything in this folder is made by tools/kf_generate_assets (see\n"
    "tools/README.md); re-running it reproduces the files. Do not edit them by\n"
    "hand - change the generator instead.\n"
    "\n"
    "Layout\n"
    "  <set folder>/       one picture per character (A.png ...), set.ini with the\n"
    "                      display name (and the tile colour, Kachel)\n"
    "  Z1/, Z3/            digit sets; Z3 is the one the start screen prefers\n"
    "  Hintergründe/       round backgrounds (1920 x 1080 JPEG)\n"
    "  Standardhintergrund.png   the fixed background (very quiet)\n"
    "  Startbildschirm.png       the start screen background\n"
    "  buttons/            approved.png (action), Delete.png (close),\n"
    "                      bewegt.png (motion icon; only its alpha is used)\n"
    "  Sounds/             korrekt, falsch, alles richtig, Levelaufstieg,\n"
    "                      abstieg, einflug, neglect, fertig (WAV, 44.1 kHz,\n"
    "                      16 bit, mono)\n"
    "\n"
    "Fonts used for the character pictures\n"
    "  Blockschrift, Z1:   DejaVu Sans Bold - DejaVu Fonts licence (Bitstream Vera\n"
    "                      licence with DejaVu changes; free to use, modify and\n"
    "                      redistribute; public-domain changes)\n"
    "  Antiqua:            Liberation Serif Bold - SIL Open Font License 1.1\n"
    "  Rund, Z3:           Open Sans Semibold, widened with round joins -\n"
    "                      SIL Open Font License 1.1 (earlier releases Apache 2.0)\n"
    "  Spielsteine:        Liberation Sans Bold - SIL Open Font License 1.1\n"
    "  Tafel:              Open Sans Bold - SIL Open Font License 1.1\n"
    "  motion icon letter: DejaVu Sans Bold\n"
    "\n"
    "The pictures are renderings of these fonts, not the fonts themselves; no\n"
    "font file is shipped. Backgrounds, buttons and sounds are computed by the\n"
    "generator and belong to this project.\n"
    "\n"
    "Licence\n"
    "  Like the rest of Kringelfix, everything in this folder is licensed under\n"
    "  the GNU General Public License, version 3 or (at your option) any later\n"
    "  version (SPDX: GPL-3.0-or-later); the full text is in LICENSE at the top\n"
    "  of the source tree.\n");

bool Generate(const QString &ARoot)
{
    // Only a folder this tool made (or an empty one) is replaced.
    const QDir dir(ARoot);
    if (dir.exists() && !dir.isEmpty()) {
        QFile readme(ARoot + "/README");
        if (!readme.open(QIODevice::ReadOnly) || !readme.readLine().startsWith("Kringelfix - shipped assets"))
            return Fail(ARoot + " is not an asset folder made by this tool; refusing to replace it");
        readme.close();
        QDir(ARoot).removeRecursively();
    }
    if (!QDir().mkpath(ARoot))
        return Fail("cannot create " + ARoot);

    const QColor none(Qt::transparent);
    const TSetDef sets[] = {
        {"Blockschrift", "Fette Blockschrift", "DejaVu Sans", QFont::Bold, gsPlain, QColor(20, 33, 61), none, false,
         Letters, "", "Bold sans, dark blue on transparent"},
        {"Antiqua", "Antiqua mit Serifen", "Liberation Serif", QFont::Bold, gsPlain, QColor(24, 20, 18), none, false,
         Letters, "", "Serif, near black on transparent"},
        {"Rund", "Runde Schrift", "Open Sans", QFont::DemiBold, gsRounded, QColor(12, 74, 86), none, false, Letters, "",
         "Rounded strokes, dark teal on transparent"},
        // Tiles stand out from the light backgrounds and the start screen's
        // tile faces only when darker than them (1.5 : 1 and more), and a
        // character must still stand out from the light field of an
        // overlooked target: near-black ink on a mid-tone wood (5.9 : 1).
        {"Spielsteine", "Spielsteine", "Liberation Sans", QFont::Bold, gsPlain, QColor(12, 8, 4), none, false, Letters,
         "B4824A", "Near-black letters on honey-coloured wooden tiles"},
        // The opaque pictures hide a mark's field: it shows only between the
        // frame and the picture, over the tile, which is therefore a wooden
        // frame (Kachel) rather than the black of the JPEG rule.
        {"Tafel", "Kreide auf der Tafel", "Open Sans", QFont::Bold, gsPlain, QColor(246, 242, 222), QColor(0, 0, 0), true,
         Letters, "B08048", "Chalk on a black slate in a wooden frame; JPEG pictures"},
        {"Z1", "Fette Ziffern", "DejaVu Sans", QFont::Bold, gsPlain, QColor(20, 33, 61), none, false, Digits, "",
         "Bold sans digits"},
        {"Z3", "Runde Ziffern", "Open Sans", QFont::DemiBold, gsRounded, QColor(110, 26, 20), none, false, Digits, "",
         "Rounded digits, dark red"},
    };
    for (const TSetDef &s : sets)
        if (!MakeSet(ARoot, s))
            return false;

    const QString back = ARoot + QStringLiteral("/Hintergründe");
    QDir().mkpath(back);
    for (const TBackDef &b : Backgrounds())
        if (!SaveJpeg(Field(1920, 1080, b.Low, b.High, b.F), back + u'/' + b.File, 82))
            return false;
    if (!SavePng(FixedBackground(1920, 1080), ARoot + "/Standardhintergrund.png"))
        return false;
    if (!SavePng(StartScreen(1920, 1080), ARoot + "/Startbildschirm.png"))
        return false;

    QDir().mkpath(ARoot + "/buttons");
    if (!SavePng(ButtonOk().convertToFormat(QImage::Format_ARGB32), ARoot + "/buttons/approved.png") ||
        !SavePng(ButtonDelete().convertToFormat(QImage::Format_ARGB32), ARoot + "/buttons/Delete.png") ||
        !SavePng(MotionIcon().convertToFormat(QImage::Format_ARGB32), ARoot + "/buttons/bewegt.png"))
        return false;

    if (!MakeSounds(ARoot + "/Sounds"))
        return false;
    return WriteText(ARoot + "/README", ReadmeText, false);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kf_generate_assets <output folder>\n");
        return 2;
    }
    return Generate(args[1]) ? 0 : 1;
}
