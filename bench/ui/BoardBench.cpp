// SPDX-License-Identifier: GPL-3.0-or-later
// TBoardPainter::Paint per frame against a plain memcpy of a frame of the same
// size, the two taken in turn in each case.
#include "UBoard.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "RandomGen.h"
#include "MemcpyBaseline.h"
#include "UiFixtures.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TAssets {
    QTemporaryDir Dir;
    TGlyphLibrary Lib;
    TAssets()
    {
        kfui::EnsureGuiApp();
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        kfui::WriteGlyphSet(Dir.path(), {QStringLiteral("Transparent"), letters});
        kfui::WriteGlyphSet(Dir.path(), {QStringLiteral("Opaque"), letters, {64, 64}, QStringLiteral("F4E9D2")});
        Lib.LoadFolder(Dir.path());
    }
};

TAssets &Assets()
{
    static TAssets a;
    return a;
}

enum TTiles { tlTransparent, tlOpaque, tlMarked };
enum TRoute { rtDirect, rtQPainter };

void BM_Memcpy(benchmark::State &AState)
{
    const int w = int(AState.range(0)), h = int(AState.range(1));
    QImage src(w, h, QImage::Format_ARGB32_Premultiplied), dst(w, h, QImage::Format_ARGB32_Premultiplied);
    src.fill(0xff808080u);
    dst.fill(0u);
    for (auto _ : AState) {
        std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
        benchmark::ClobberMemory();
    }
}

// AState.range: width, height, moving item count (0 = grid 11 x 6), tiles, route.
void BM_BoardPaint(benchmark::State &AState)
{
    const int w = int(AState.range(0)), h = int(AState.range(1));
    const int moving = int(AState.range(2));
    const auto tiles = TTiles(AState.range(3));
    const auto route = TRoute(AState.range(4));
    TAssets &assets = Assets();
    const TGlyphSet *set = assets.Lib.FindById(tiles == tlOpaque ? QStringLiteral("Opaque") : QStringLiteral("Transparent"));

    TStufenList stufen;
    stufen.LoadFromText(moving ? QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=%1\nB0=X | O L\n").arg(moving)
                               : QStringLiteral("[Stufe 1]\nSpalten=11\nZeilen=6\nB0=X | K I W A M\n"));
    TGame game(&stufen);
    kf::RandomSeed(3);
    game.SetAspect(float(w) / float(h));
    game.NewRound(set->Chars(), set->Kind(), false, 0);
    if (tiles == tlMarked) {
        for (int i = 0; i < game.Count(); ++i)
            if (i % 4 != 3)
                game.Click(i); // hits and errors
        game.Finish(0);        // unclicked targets become missed
    }
    TBoardPainter painter;
    painter.Layout({0, 0, w, h}, &game, set, true);

    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    frame.fill(0xff506070u);
    QPainter canvas(&frame);
    if (route == rtQPainter)
        canvas.setClipRect(frame.rect()); // forces QPainter::drawImage per tile
    painter.Paint(canvas, 0);             // renders and caches the tiles

    TMemcpyYardstick yardstick(w, h);
    double paintMs = 0;
    for (auto _ : AState) {
        yardstick.Take();
        const auto t0 = Clock::now();
        painter.Paint(canvas, 0);
        benchmark::ClobberMemory();
        paintMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    const double perFrame = paintMs / double(AState.iterations());
    const double memcpyMs = yardstick.MeanMs();
    AState.counters["ms_frame"] = perFrame;
    AState.counters["memcpy_ms"] = memcpyMs;
    AState.counters["x_memcpy"] = perFrame / memcpyMs;
    AState.counters["tile_px"] = double(painter.TileWidth());
}

void PaintArgs(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"w", "h", "moving", "tiles", "route"});
    const int sizes[][3] = {{1920, 1080, 0}, {1920, 1080, 45}, {1920, 1080, 400}, {3840, 2160, 400}};
    for (const auto &s : sizes)
        for (int tiles : {tlTransparent, tlOpaque, tlMarked})
            for (int route : {rtDirect, rtQPainter})
                ABench->Args({s[0], s[1], s[2], tiles, route});
}

} // namespace

BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardPaint)->Apply(PaintArgs)->Unit(benchmark::kMillisecond);
