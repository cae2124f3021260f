// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared fixtures of the game-core tests: level files written to a temporary
// folder and rounds started on them.
#include "UGame.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline const QString AllLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Writes AText as a level file and loads it.
class TLevelFile {
public:
    TStufenList List;

    QString Write(const QString &AText, const QString &AName = QStringLiteral("Stufen.ini"))
    {
        const QString path = FDir.filePath(AName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(AText.toUtf8());
        return path;
    }
    TStufenList &Load(const QString &AText)
    {
        List.LoadFromFile(Write(AText));
        return List;
    }
    QString Path(const QString &ARel) const { return FDir.filePath(ARel); }

private:
    QTemporaryDir FDir;
};

// N identical Stufen built from one section body.
inline QString RepeatStufe(int AN, const QString &ABody)
{
    QString r;
    for (int i = 1; i <= AN; ++i)
        r += QStringLiteral("[Stufe %1]\n").arg(i) + ABody + u'\n';
    return r;
}

inline int CountTargets(const TGame &AGame)
{
    int k = 0;
    for (int i = 0; i < AGame.Count(); ++i)
        k += AGame.GetItem(i).IsTarget;
    return k;
}
