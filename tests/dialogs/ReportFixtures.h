// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protocol files and a player store in a temporary data folder, for the
// report tests and benchmarks.
#include "UDataFolder.h"
#include "UProtocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kftest {

struct TRowData {
    QDateTime When;
    QString Pos = QStringLiteral("1.0");
    QString Next = QStringLiteral("1.0");
    QString Result = QStringLiteral("wiederholen");
    int Targets = 6, Errors = 0, Missed = 0, MissedL = 0, MissedR = 0, Neglect = 0;
    QString Edition = QStringLiteral("T");
};

// One protocol line of 22 columns as the game writes it.
inline QString RowLine(const TRowData &A)
{
    return QStringLiteral("%1;%2;%3;SetA;7x4;nein;M T;%4;%5;%6;%7;0;0;0;%6;%8;%9;%10;12,3;%11;%12;%13")
        .arg(A.When.toString(QStringLiteral("dd.MM.yyyy")), A.When.toString(QStringLiteral("hh:mm:ss")), A.Pos)
        .arg(A.Targets)
        .arg(A.Targets - A.Missed)
        .arg(A.Errors)
        .arg(A.Missed)
        .arg(A.MissedL)
        .arg(A.MissedR)
        .arg(A.Neglect)
        .arg(A.Result, A.Next, A.Edition);
}

inline QDateTime At(int AYear, int AMonth, int ADay, int AHour = 10, int AMinute = 0, int ASecond = 0)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute, ASecond));
}

// A temporary data folder that the protocol functions use while it lives.
class TDataFolder {
public:
    TDataFolder()
    {
        SetDataFolderForTesting(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Protokolle")));
    }
    ~TDataFolder() { ResetDataFolder(); }
    TDataFolder(const TDataFolder &) = delete;
    TDataFolder &operator=(const TDataFolder &) = delete;

    QString Path(const QString &AName) const { return FDir.filePath(AName); }
    QString UsersIni() const { return FDir.filePath(QStringLiteral("users.ini")); }

    // The protocol file with byte-order mark and header, lines ending in CR LF.
    void WriteProtocol(const QString &APlayer, const QStringList &ALines) const
    {
        WriteFile(ProtocolPath(APlayer), QByteArray("\xEF\xBB\xBF") + (KProtocolHeader + QStringLiteral("\r\n")).toUtf8(),
                  ALines);
    }
    void WritePending(const QString &APlayer, const QStringList &ALines) const
    {
        WriteFile(PendingPath(APlayer), QByteArray(), ALines);
    }

private:
    QTemporaryDir FDir;

    static void WriteFile(const QString &APath, const QByteArray &AHead, const QStringList &ALines)
    {
        QFile f(APath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(APath));
        f.write(AHead);
        for (const QString &l : ALines)
            f.write((l + QStringLiteral("\r\n")).toUtf8());
    }
};

inline int CountColor(const QImage &AImage, QRgb AColor, const QRect &AArea = QRect())
{
    const QRect r = AArea.isNull() ? AImage.rect() : AArea.intersected(AImage.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((AImage.pixel(x, y) & 0xFFFFFF) == (AColor & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace kftest
