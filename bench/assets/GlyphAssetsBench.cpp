// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a large library must stay lazy (one decoded image per set), and the
// four tiles of a character must render well within a frame.
#include "JpegIntegrity.h"
#include "UGlyphSets.h"
#include "UiFont.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int SetCount = 50;
const QString Chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "bench_assets";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app;
    if (!app) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
}

QImage Glyph(QChar AChar)
{
    QImage img(256, 256, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kf::UiFont(QStringLiteral("DejaVu Sans"), 200, true));
    p.setPen(QColor(20, 30, 60));
    p.drawText(img.rect(), Qt::AlignCenter, QString(AChar));
    return img;
}

// 50 set folders of 36 glyph pictures each, written once per run.
const QString &Library()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        EnsureApp();
        for (int c = 0; c < Chars.size(); ++c) {
            const QImage g = Glyph(Chars[c]);
            for (int s = 0; s < SetCount; ++s) {
                const QString folder = dir.path() + QStringLiteral("/Set%1").arg(s, 2, 10, QLatin1Char('0'));
                QDir().mkpath(folder);
                g.save(folder + u'/' + Chars[c] + QStringLiteral(".png"));
            }
        }
        made = true;
    }
    static const QString path = dir.path() + u'/';
    return path;
}

void BM_LoadFolder(benchmark::State &AState)
{
    const QString &root = Library();
    int decoded = 0, sets = 0;
    for (auto _ : AState) {
        TGlyphLibrary lib;
        lib.LoadFolder(root);
        sets = lib.Count();
        decoded = 0;
        for (int i = 0; i < lib.Count(); ++i)
            decoded += lib.GetSet(i)->DecodedCount();
        benchmark::DoNotOptimize(decoded);
    }
    AState.counters["sets"] = sets;
    AState.counters["decoded"] = decoded;
    AState.counters["decoded_per_set"] = sets ? double(decoded) / sets : 0;
}
BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond);

// Reference: one glyph decode, the unit LoadFolder pays once per set.
void BM_DecodeOneGlyph(benchmark::State &AState)
{
    const QString file = Library() + QStringLiteral("Set00/A.png");
    for (auto _ : AState)
        benchmark::DoNotOptimize(LoadImageFile(file));
}
BENCHMARK(BM_DecodeOneGlyph)->Unit(benchmark::kMicrosecond);

// A full-screen background as a photo-like JPEG: gradients with grain.
const QString &BackgroundJpeg()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/back.jpg");
    if (!QFileInfo::exists(path)) {
        EnsureApp();
        QImage img(1920, 1080, QImage::Format_RGB32);
        std::uint32_t seed = 1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28) - 8;
                img.setPixel(x, y, qRgb(std::clamp(x / 8 + grain, 0, 255), std::clamp(y / 5 + grain, 0, 255),
                                        std::clamp((x + y) / 12 + grain, 0, 255)));
            }
        img.save(path, "JPEG", 85);
    }
    return path;
}

// LoadImageFile asks libjpeg whether the file is whole before Qt decodes it:
// beside it Qt's decode alone and the check alone, so the ratios show its cost.
void BM_LoadBackgroundJpeg(benchmark::State &AState)
{
    const QString file = BackgroundJpeg();
    for (auto _ : AState)
        benchmark::DoNotOptimize(LoadImageFile(file));
}
BENCHMARK(BM_LoadBackgroundJpeg)->Unit(benchmark::kMillisecond);

void BM_QtDecodeBackgroundJpeg(benchmark::State &AState)
{
    QFile f(BackgroundJpeg());
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    for (auto _ : AState) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_QtDecodeBackgroundJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegIntegrityBackground(benchmark::State &AState)
{
    QFile f(BackgroundJpeg());
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    for (auto _ : AState)
        benchmark::DoNotOptimize(JpegDataIntact(bytes));
}
BENCHMARK(BM_JpegIntegrityBackground)->Unit(benchmark::kMillisecond);

void BM_RenderFourTiles160(benchmark::State &AState)
{
    TGlyphSet set(Library() + QStringLiteral("Set00"));
    set.Scan();
    // Two characters in turn, so that every round starts with a character the
    // set has not just shrunk; the images are decoded beforehand.
    const int chars[2] = {set.IndexOfChar(u'K'), set.IndexOfChar(u'W')};
    set.Image(chars[0]);
    set.Image(chars[1]);
    int turn = 0;
    for (auto _ : AState) {
        const int index = chars[turn ^= 1];
        for (TMark m : {mkNone, mkHit, mkError, mkMissed})
            benchmark::DoNotOptimize(set.RenderTile(index, m, 160, 160));
    }
}
BENCHMARK(BM_RenderFourTiles160)->Unit(benchmark::kMicrosecond);

} // namespace
