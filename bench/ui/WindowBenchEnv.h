// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window's benchmarks share: an asset folder of drawn glyph
// sets, a background picture and the shipped buttons, a data folder, a
// level file and a player written for the case, and silent sound.
#include "SoundCommands.h"

#include "UDataFolder.h"
#include "UMain.h"
#include "UUserManager.h"
#include "UiFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <ctime>

namespace kfbench {

class TSilent : public kf::TSoundCommands {
public:
    int Send(const QString &) override { return 0; }
};

enum TBoard { bdGrid11x6 = 0, bdGrid5x3 = 1 }; // any other value: that many moving characters
enum TTiles { tlTransparent, tlOpaque, tlMarked };

inline bool Moving(int ABoard) { return ABoard != bdGrid11x6 && ABoard != bdGrid5x3; }

struct TWindowEnv {
    QTemporaryDir Assets, Data;
    TSilent Sound;
    // The application must exist already.
    TWindowEnv()
    {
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
    }

    // The one Stufe of the case and the player "Bench" (no fly-in), the last
    // one chosen; the window to open on them.
    TFormMainSetup Case(int ABoard, TTiles ATiles)
    {
        const QString levels = Data.filePath(QStringLiteral("Stufen.ini"));
        {
            QFile f(levels);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            if (ABoard == bdGrid11x6)
                f.write("[Stufe 1]\nSpalten=11\nZeilen=6\nB0=X | K I W A M\n");
            else if (ABoard == bdGrid5x3)
                f.write("[Stufe 1]\nSpalten=5\nZeilen=3\nB0=X | K I W A M\n");
            else
                f.write(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=%1\nB0=X | O L\n").arg(ABoard).toUtf8());
        }
        QFile::remove(Data.filePath(QStringLiteral("users.ini")));
        {
            TUserManager u(Data.filePath(QStringLiteral("users.ini")));
            u.SaveUser(QStringLiteral("Bench"));
            u.SetCurrentUser(QStringLiteral("Bench"));
            u.SetLastUser(QStringLiteral("Bench"));
            u.SetUserString(QStringLiteral("Einflug"), QStringLiteral("0"));
            u.SetUserString(QStringLiteral("Sets"),
                            ATiles == tlOpaque ? QStringLiteral("Opaque") : QStringLiteral("Transparent"));
        }
        TFormMainSetup setup;
        setup.AssetFolder = Assets.path() + u'/';
        setup.StufenFile = levels;
        setup.SoundFolder = Data.filePath(QStringLiteral("keine/"));
        setup.SoundCommands = &Sound;
        return setup;
    }
};

// The CPU time of all threads of the process.
inline double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace kfbench
