// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the main window (background, board, header, buttons, confetti)
// composed into an image that stands for the window's backing store, where
// the frame step and the clicks asked for them (only a part, where they asked
// for one), beside two anchors taken in turn with the frames of the same case: a
// plain memcpy of a frame of that size, and the plain composition (every layer
// through QPainter over the whole frame into the window's own buffer, tiles
// at 1 : 1 without smoothing) of the very same state.
#include "UBlendRow.h"
#include "UMain.h"

#include "MemcpyBaseline.h"
#include "RandomGen.h"
#include "Stopwatch.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "WindowBenchEnv.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kfbench;

TWindowEnv &Env()
{
    static const bool app = [] {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "bench_ui_frame";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        kf::SetManualTime(true, 0);
        // KF_BENCH_ISA=avx2 (or sse2) composes with the kernels of a
        // processor that lacks the wider ones, set before any tile is made.
        const QString isa = qEnvironmentVariable("KF_BENCH_ISA");
        if (isa == QLatin1String("avx2"))
            kf::blend::LimitIsaForTesting(kf::blend::isaAvx2);
        else if (isa == QLatin1String("sse2"))
            kf::blend::LimitIsaForTesting(kf::blend::isaSse2);
        return true;
    }();
    (void)app;
    static TWindowEnv e;
    return e;
}

// AState.range: width, height, board, tiles, confetti (0/1), a click before
// each frame (0/1; grids in the search only).
void BM_MainFrame(benchmark::State &AState)
{
    const int w = int(AState.range(0)), h = int(AState.range(1));
    const int board = int(AState.range(2));
    const auto tiles = TTiles(AState.range(3));
    const bool confetti = AState.range(4) != 0;
    const bool click = AState.range(5) != 0;
    const bool moving = Moving(board);
    TWindowEnv &env = Env();
    kf::RandomSeed(3);
    const TFormMainSetup setup = env.Case(board, tiles);
    TFormMain form(setup);
    form.resize(w, h);
    form.PaintBox()->setGeometry(0, 0, w, h);
    form.SelectPlayer(QStringLiteral("Bench"));
    form.ShowMenu();
    form.StartStufe(0);
    if (moving) { // past the notice
        kf::StepManualTime(800);
        form.DismissNotice();
    }
    // What the window composes into: its backing store's image, which
    // nothing else writes.
    QImage store(form.FrameSize(), QImage::Format_RGB32);
    store.fill(Qt::black);
    // As the window is asked to paint: all that the frame step and a click
    // asked for since the last frame (the window paints it at once), and
    // the whole frame where nothing asked.
    double area = 0, rects = 0; // of the timed frames
    QRegion asked;
    const auto ask = [&] { asked += form.RequestedRegion(); };
    const auto compose = [&](bool ATimed = false) {
        const QRegion region = asked.isEmpty() ? QRegion(store.rect()) : asked;
        asked = QRegion();
        if (ATimed) {
            area += double(kf::RegionArea(region));
            rects += region.rectCount();
        }
        form.ComposeInto(store, region);
    };
    compose();
    TGame &game = *form.Game();
    if (tiles == tlMarked) {
        for (int i = 0; i < game.Count(); ++i)
            if (i % 4 != 3)
                game.Click(i);
        form.FinishRound(); // result line, marks
        kf::StepManualTime(1000);
        form.TimerAnimTimer(); // the continue button shows
    }
    // Confetti in mid-flight over the frame: the same burst again every
    // 0.8 s, so that it stays between 0.4 and 1.2 s of flight.
    const auto burst = [&] {
        form.ParticlesForTesting().clear();
        if (!confetti)
            return;
        kf::RandomSeed(11);
        form.SpawnParticles(220, float(w) / 2.0f, 0.45f * float(h));
        form.UpdateParticles(0.4f);
    };
    burst();
    // The next unclicked character; on a board clicked through, a new board
    // of the same characters whose tiles are all rendered already.
    const auto clickNext = [&] {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < game.Count(); ++i)
                if (game.GetItem(i).Mark == mkNone && game.Click(i) != mkNone) {
                    form.TileChanged(); // as the window does after a click
                    ask();
                    return;
                }
            game.NewRound(form.CurrentSet()->Chars(), form.CurrentSet()->Kind(), false, form.NowMs());
            form.LayoutScreen(false);
            compose();
        }
    };
    if (click) { // every mark's tile rendered once, before the timing
        for (int i = 0; i <= game.Count(); ++i) {
            clickNext();
            compose();
        }
    }
    // KF_BENCH_THREADS=N composes with N threads; the program's default otherwise.
    if (const int threads = qEnvironmentVariableIntValue("KF_BENCH_THREADS"); threads > 0)
        form.SetComposeThreads(threads);
    // One tick of the frame loop before each frame, as in the program: the
    // characters move on, the stars fly and fade, and burst again.
    int frames = 0;
    const auto tick = [&] {
        kf::StepManualTime(15);
        form.TimerAnimTimer();
        ask();
        if (++frames % 53 == 0)
            burst();
    };
    // Every cache filled before the timing: the masks of the stars at every
    // turn they take in a burst (the first tick steps the particles further
    // than the others), the text lines, the tiles.
    for (int i = 0; i < 2 * 53; ++i) {
        tick();
        compose();
    }
    form.SetPlainComposeForTesting(true);
    form.ComposeFrame();
    form.SetPlainComposeForTesting(false);
    TMemcpyYardstick yardstick(w, h);
    double frameMs = 0, cpuMs = 0, plainMs = 0;
    for (auto _ : AState) {
        tick();
        if (click)
            clickNext();
        // The three in turn, each first in every third frame, so that none
        // always finds the caches as another one left them.
        // KF_BENCH_FRAMES_ONLY=1 leaves the anchors out, for a profiler.
        static const bool frameOnly = qEnvironmentVariableIsSet("KF_BENCH_FRAMES_ONLY");
        for (int k = 0; k < 3; ++k) {
            if (frameOnly && (frames + k) % 3 != 1)
                continue;
            switch ((frames + k) % 3) {
            case 0:
                yardstick.Take();
                break;
            case 1: {
                const double cpu0 = ProcessCpuMs();
                const auto t0 = Clock::now();
                compose(true);
                benchmark::DoNotOptimize(store.constBits());
                benchmark::ClobberMemory();
                frameMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                cpuMs += ProcessCpuMs() - cpu0;
                break;
            }
            default: {
                form.SetPlainComposeForTesting(true);
                const auto t0 = Clock::now();
                const QImage &frame = form.ComposeFrame();
                benchmark::DoNotOptimize(frame.constBits());
                benchmark::ClobberMemory();
                plainMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                form.SetPlainComposeForTesting(false);
                break;
            }
            }
        }
    }
    const double n = double(AState.iterations());
    const double perFrame = frameMs / n, memcpyMs = yardstick.MeanMs(), plain = plainMs / n;
    AState.counters["ms_frame"] = perFrame;
    // The work of all threads, and how many took part.
    AState.counters["cpu_ms_frame"] = cpuMs / n;
    AState.counters["threads"] = form.ComposeThreads();
    AState.counters["memcpy_ms"] = memcpyMs;
    AState.counters["qpainter_ms"] = plain;
    AState.counters["x_memcpy"] = perFrame / memcpyMs;
    AState.counters["x_qpainter"] = perFrame / plain;
    // The part of the frame composed, on average.
    AState.counters["composed"] = area / n / (double(w) * h);
    // In how many rectangles, which the window system shows one by one.
    AState.counters["rects"] = rects / n;
}

void FrameArgs(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"w", "h", "board", "tiles", "confetti", "click"});
    const int boards[][3] = {{1920, 1080, bdGrid11x6}, {1920, 1080, bdGrid5x3}, {1920, 1080, 45}, {1920, 1080, 400},
                             {3840, 2160, 400}};
    for (const auto &b : boards)
        for (int tiles : {tlTransparent, tlOpaque, tlMarked})
            for (int confetti : {1, 0})
                ABench->Args({b[0], b[1], b[2], tiles, confetti, 0});
    // A click before each frame: the grid's tiles change under the frame.
    for (const auto &b : boards)
        if (b[2] == bdGrid11x6 || b[2] == bdGrid5x3)
            for (int tiles : {tlTransparent, tlOpaque})
                for (int confetti : {1, 0})
                    ABench->Args({b[0], b[1], b[2], tiles, confetti, 1});
}

} // namespace

BENCHMARK(BM_MainFrame)->Apply(FrameArgs)->Unit(benchmark::kMillisecond);
