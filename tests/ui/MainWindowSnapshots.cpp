// SPDX-License-Identifier: GPL-3.0-or-later
// Renders frames of the main window that are hard to reach by hand (a
// faultless round with its banner and confetti) into PNGs for a visual check:
//   mainwin_snapshots OUTDIR ASSETFOLDER [stufeup]
#include "UMain.h"

#include "SoundCommands.h"
#include "Stopwatch.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UUserManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {
class TSilent : public kf::TSoundCommands {
public:
    int Send(const QString &) override { return 0; }
};
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUTDIR ASSETFOLDER [stufeup]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]) + u'/';
    QTemporaryDir data;
    SetDataFolderForTesting(data.path());
    kf::SetManualTime(true, 0);
    {
        TUserManager u;
        u.SaveUser(QStringLiteral("Anna"));
        u.SetCurrentUser(QStringLiteral("Anna"));
        u.SetUserString(QStringLiteral("Einflug"), QStringLiteral("0"));
        u.SetUserString(QStringLiteral("Level"), argc > 3 ? QStringLiteral("9") : QStringLiteral("5"));
    }
    TSilent sound;
    TFormMainSetup setup;
    setup.AssetFolder = QString::fromLocal8Bit(argv[2]) + u'/';
    setup.SoundCommands = &sound;
    TFormMain form(setup);
    form.resize(1920, 1080);
    form.PaintBox()->setGeometry(0, 0, 1920, 1080);
    form.SelectPlayer(QStringLiteral("Anna"));
    form.ShowMenu();
    form.StartStufe(0);
    form.ComposeFrame();
    TGame &game = *form.Game();
    for (int i = 0; i < game.Count(); ++i)
        if (game.GetItem(i).IsTarget)
            game.Click(i);
    kf::StepManualTime(4000);
    form.FinishRound();
    bool ok = true;
    for (int ms : {100, 400, 900}) {
        while (form.NowMs() < 4000 + ms) {
            kf::StepManualTime(15);
            form.TimerAnimTimer();
        }
        ok = form.ComposeFrame().save(out + QStringLiteral("banner-%1ms.png").arg(ms)) && ok;
    }
    std::printf("%s\n", qPrintable(form.Banner()));
    return ok ? 0 : 1;
}
