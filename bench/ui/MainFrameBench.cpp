// SPDX-License-Identifier: GPL-3.0-or-later
// Whole frames of the main window (background, board, header, buttons,
// confetti) composed into its buffer, against a plain memcpy of a frame of the
// same size, measured side by side in each case.
#include "UMain.h"

#include "SoundCommands.h"

#include "RandomGen.h"
#include "Stopwatch.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UUserManager.h"
#include "MemcpyBaseline.h"
#include "UiFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TSilent : public kf::TSoundCommands {
public:
    int Send(const QString &) override { return 0; }
};

struct TEnv {
    QTemporaryDir Assets, Data;
    TSilent Sound;
    TEnv()
    {
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "bench_ui_frame";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        kfui::WriteGlyphSet(Assets.path(), {QStringLiteral("Transparent"), letters});
        kfui::WriteGlyphSet(Assets.path(), {QStringLiteral("Opaque"), letters, {64, 64}, QStringLiteral("F4E9D2")});
        // A background picture and the shipped button images, drawn every frame.
        QDir().mkpath(Assets.filePath(QStringLiteral("Hintergründe")));
        QImage back(640, 360, QImage::Format_RGB32);
        back.fill(QColor(40, 70, 120));
        back.save(Assets.filePath(QStringLiteral("Hintergründe/blau.png")));
        const QString buttons = QStringLiteral(KF_SOURCE_DIR "/Assets/buttons/");
        QDir().mkpath(Assets.filePath(QStringLiteral("buttons")));
        for (const QString &f : QDir(buttons).entryList(QDir::Files))
            QFile::copy(buttons + f, Assets.filePath(QStringLiteral("buttons/") + f));
        SetDataFolderForTesting(Data.path());
        kf::SetManualTime(true, 0);
    }
};

TEnv &Env()
{
    static TEnv e;
    return e;
}

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

enum TTiles { tlTransparent, tlOpaque, tlMarked };

// AState.range: width, height, moving item count (0 = grid 11 x 6), tiles.
void BM_MainFrame(benchmark::State &AState)
{
    const int w = int(AState.range(0)), h = int(AState.range(1));
    const int moving = int(AState.range(2));
    const auto tiles = TTiles(AState.range(3));
    TEnv &env = Env();

    const QString levels = env.Data.filePath(QStringLiteral("Stufen.ini"));
    {
        QFile f(levels);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(moving ? QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=%1\nB0=X | O L\n").arg(moving).toUtf8()
                       : QByteArray("[Stufe 1]\nSpalten=11\nZeilen=6\nB0=X | K I W A M\n"));
    }
    QFile::remove(env.Data.filePath(QStringLiteral("users.ini")));
    {
        TUserManager u(env.Data.filePath(QStringLiteral("users.ini")));
        u.SaveUser(QStringLiteral("Bench"));
        u.SetCurrentUser(QStringLiteral("Bench"));
        u.SetUserString(QStringLiteral("Einflug"), QStringLiteral("0"));
        u.SetUserString(QStringLiteral("Sets"), tiles == tlOpaque ? QStringLiteral("Opaque") : QStringLiteral("Transparent"));
    }
    kf::RandomSeed(3);
    TFormMainSetup setup;
    setup.AssetFolder = env.Assets.path() + u'/';
    setup.StufenFile = levels;
    setup.SoundFolder = env.Data.filePath(QStringLiteral("keine/"));
    setup.SoundCommands = &env.Sound;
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
    form.ComposeFrame();
    TGame &game = *form.Game();
    if (tiles == tlMarked) {
        for (int i = 0; i < game.Count(); ++i)
            if (i % 4 != 3)
                game.Click(i);
        form.FinishRound(); // result line, banner or not, marks
        kf::StepManualTime(1000);
        form.TimerAnimTimer(); // the continue button shows
    }
    // Confetti in mid-flight over the frame: the same burst again every
    // 0.8 s, so that it stays between 0.4 and 1.2 s of flight.
    const auto burst = [&] {
        form.ParticlesForTesting().clear();
        kf::RandomSeed(11);
        form.SpawnParticles(220, float(w) / 2.0f, 0.45f * float(h));
        form.UpdateParticles(0.4f);
    };
    burst();
    // KF_BENCH_THREADS=1 measures the compositor on one thread.
    if (const int threads = qEnvironmentVariableIntValue("KF_BENCH_THREADS"); threads > 0)
        form.SetComposeThreads(threads);
    form.ComposeFrame(); // every cache filled

    const double memcpyMs = MemcpyMs(w, h);
    double frameMs = 0, cpuMs = 0;
    int frames = 0;
    for (auto _ : AState) {
        // One tick of the frame loop before each frame, as in the program:
        // the characters move on, the stars fly and fade.
        kf::StepManualTime(15);
        form.TimerAnimTimer();
        if (++frames % 53 == 0)
            burst();
        const double cpu0 = ProcessCpuMs();
        const auto t0 = Clock::now();
        const QImage &frame = form.ComposeFrame();
        benchmark::DoNotOptimize(frame.constBits());
        benchmark::ClobberMemory();
        frameMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        cpuMs += ProcessCpuMs() - cpu0;
    }
    const double perFrame = frameMs / double(AState.iterations());
    AState.counters["ms_frame"] = perFrame;
    // The work of all threads, and how many took part.
    AState.counters["cpu_ms_frame"] = cpuMs / double(AState.iterations());
    AState.counters["threads"] = form.ComposeThreads();
    AState.counters["memcpy_ms"] = memcpyMs;
    AState.counters["x_memcpy"] = perFrame / memcpyMs;
    AState.counters["particles"] = double(form.Particles().size());
}

void FrameArgs(benchmark::internal::Benchmark *ABench)
{
    ABench->ArgNames({"w", "h", "moving", "tiles"});
    const int sizes[][3] = {{1920, 1080, 0}, {1920, 1080, 45}, {1920, 1080, 400}, {3840, 2160, 400}};
    for (const auto &s : sizes)
        for (int tiles : {tlTransparent, tlOpaque, tlMarked})
            ABench->Args({s[0], s[1], s[2], tiles});
}

} // namespace

BENCHMARK(BM_MainFrame)->Apply(FrameArgs)->Unit(benchmark::kMillisecond);
