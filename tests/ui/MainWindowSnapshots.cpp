// SPDX-License-Identifier: GPL-3.0-or-later
// Renders frames of the main window that are hard to reach by hand (a
// faultless round with its banner and confetti; or, with "sets", the header
// and the marked result of a round with each set) into PNGs for a visual
// check:
//   mainwin_snapshots OUTDIR ASSETFOLDER [stufeup | sets]
#include "UMain.h"

#include "SoundCommands.h"
#include "Stopwatch.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UUserManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {
class TSilent : public kf::TSoundCommands {
public:
    int Send(const QString &) override { return 0; }
};
// Anna's first Stufe on a 1920 x 1080 window.
void StartFirstStufe(TFormMain &AForm)
{
    AForm.resize(1920, 1080);
    AForm.PaintBox()->setGeometry(0, 0, 1920, 1080);
    AForm.SelectPlayer(QStringLiteral("Anna"));
    AForm.ShowMenu();
    AForm.StartStufe(0);
}

// Per set: the header in the search, and the whole frame in the result with
// a hit, a wrong click and the overlooked targets.
bool SetSnapshots(const TFormMainSetup &ASetup, const QString &AOut)
{
    TGlyphLibrary lib;
    lib.LoadFolder(ASetup.AssetFolder);
    bool ok = lib.Count() > 0;
    for (int s = 0; s < lib.Count(); ++s) {
        const QString id = lib.GetSet(s)->Id();
        {
            TUserManager u;
            u.SetCurrentUser(QStringLiteral("Anna"));
            u.SetUserString(QStringLiteral("Sets"), id);
        }
        TFormMain form(ASetup);
        StartFirstStufe(form);
        const QImage &frame = form.ComposeFrame();
        ok = frame.copy(0, 0, frame.width(), form.HeaderH() + 4).save(AOut + QStringLiteral("header-%1.png").arg(id)) && ok;
        TGame &game = *form.Game();
        bool hit = false, wrong = false;
        for (int i = 0; i < game.Count(); ++i) {
            if (game.GetItem(i).IsTarget ? !hit : !wrong) {
                (game.GetItem(i).IsTarget ? hit : wrong) = true;
                game.Click(i);
            }
        }
        kf::StepManualTime(3000);
        form.FinishRound();
        kf::StepManualTime(1100);
        form.TimerAnimTimer();
        ok = form.ComposeFrame().save(AOut + QStringLiteral("result-%1.png").arg(id)) && ok;
    }
    return ok;
}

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
    if (argc > 3 && QByteArray(argv[3]) == "sets")
        return SetSnapshots(setup, out) ? 0 : 1;
    TFormMain form(setup);
    StartFirstStufe(form);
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
