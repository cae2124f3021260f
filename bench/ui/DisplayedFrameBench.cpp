// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window on a real display (an X server such as Xvfb): its
// frame loop runs on its own timer and the window system asks for the paints,
// for a few seconds of wall time per case. Reported: the CPU time of the
// process (all its threads) per frame shown, and per second; with
// KF_XSERVER_PID, also the X server's CPU time per frame shown.
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_ui_displayed
#include "UMain.h"

#include "Messages.h"
#include "UGame.h"
#include "UWelcome.h"
#include "WindowBenchEnv.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <unistd.h>

namespace {

using namespace kfbench;
using Clock = std::chrono::steady_clock;

TWindowEnv *Env()
{
    static const bool app = [] {
        if (QApplication::instance())
            return true;
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return false;
        qunsetenv("QT_QPA_PLATFORM"); // the display's own platform, not the offscreen one
        static int argc = 1;
        static char name[] = "bench_ui_displayed";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    if (!app)
        return nullptr;
    static TWindowEnv e;
    return &e;
}

// The X server's CPU time from /proc, or -1 when it is not to be had.
double ServerCpuMs()
{
    const QByteArray pid = qgetenv("KF_XSERVER_PID");
    if (pid.isEmpty())
        return -1;
    QFile f(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis: utime and stime are
    // the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void Wait(int AMs)
{
    QEventLoop loop;
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    loop.exec();
}

enum TCase { csNotice = -1 }; // besides the boards of TBoard

// AState.range(0): a board, or the notice before a moving board.
void BM_Displayed(benchmark::State &AState)
{
    TWindowEnv *env = Env();
    if (!env) {
        AState.SkipWithError("no display");
        return;
    }
    const int board = int(AState.range(0));
    const bool notice = board == csNotice;
    kf::TScriptedMessages messages;
    TFormMain form(env->Case(notice ? 45 : board, tlOpaque));
    // The player selection as the program shows it, answered at once.
    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget()))
            dlg->ButtonStartClick();
    });
    form.FormShow();
    form.show();
    Wait(300);
    form.StartStufe(0);
    if (Moving(board) && !notice) {
        Wait(850);
        form.DismissNotice();
    }
    Wait(1000);

    const int seconds = qEnvironmentVariableIntValue("KF_DISPLAYED_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KF_DISPLAYED_SECONDS")
                            : 5;
    double cpuMs = 0, serverMs = 0, wallMs = 0;
    int frames = 0;
    for (auto _ : AState) {
        const int paints0 = form.PaintCount();
        const double cpu0 = ProcessCpuMs(), server0 = ServerCpuMs();
        const auto t0 = Clock::now();
        Wait(seconds * 1000);
        wallMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        cpuMs += ProcessCpuMs() - cpu0;
        serverMs += ServerCpuMs() - server0;
        frames += form.PaintCount() - paints0;
    }
    form.TimerAnim()->stop();
    const double shown = std::max(frames, 1);
    AState.counters["frames_per_s"] = double(frames) / wallMs * 1000.0;
    AState.counters["cpu_ms_frame"] = cpuMs / shown;
    AState.counters["cpu_ms_per_s"] = cpuMs / wallMs * 1000.0;
    if (ServerCpuMs() >= 0)
        AState.counters["xserver_ms_frame"] = serverMs / shown;
    AState.counters["w"] = form.width();
    AState.counters["h"] = form.height();
}

} // namespace

// A grid waiting for clicks, 45 and 400 moving characters, the notice before them.
BENCHMARK(BM_Displayed)
    ->ArgName("board")
    ->Arg(bdGrid11x6)
    ->Arg(45)
    ->Arg(400)
    ->Arg(csNotice)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
