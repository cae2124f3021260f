// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protocol files and a player store in a temporary data folder, for the
// report tests and benchmarks.
#include "../common/TraceFixture.h"
#include "Edition.h"
#include "UClickLine.h"
#include "UDataFolder.h"
#include "UProtocol.h"
#include "UStats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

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

// Targets at x 2000 and 8000 (y 5000) on a 2 x 1 board, hit as ALeft and
// ARight say. Their CoC x: -1 and +1 normalised, the mean of all 0, so the
// CoC is the mean of the found ones: right only +1, left only -1, both 0.
inline TRoundTrace TwoTargets(bool ALeft, bool ARight)
{
    std::vector<TClickEvent> clicks;
    if (ARight)
        clicks.push_back(Hit(1500, 1, 8000, 5000));
    if (ALeft)
        clicks.push_back(Hit(ARight ? 2000 : 1500, 0, 2000, 5000));
    if (!ALeft && !ARight)
        clicks.push_back({1000, 5000, 9000, crEmpty, -1, 5000, 9000});
    return GridTrace(2, 1, 5000, clicks, {{0, 2000, 5000, ALeft}, {1, 8000, 5000, ARight}});
}

// The click file of APlayer: for each row with a trace its click line.
inline void WriteClickLines(const QString &APlayer, const QStringList &ARows,
                            const QList<std::optional<TRoundTrace>> &ATraces)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < ARows.size() && i < ATraces.size(); ++i)
        if (ATraces[i])
            bytes += ClickLineText(ARows[i], *ATraces[i]) + "\r\n";
    QFile f(ClickPath(APlayer));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(ClickPath(APlayer)));
    f.write(bytes);
}

// The edition for one scope.
class TEditionScope {
public:
    explicit TEditionScope(char AEdition) : FOld(kf::Edition()) { kf::SetEdition(AEdition); }
    ~TEditionScope() { kf::SetEdition(FOld); }
    TEditionScope(const TEditionScope &) = delete;
    TEditionScope &operator=(const TEditionScope &) = delete;

private:
    char FOld;
};

// A history printed to a PDF file on A4 at 300 dpi, as the print dialog's
// "print to file" does, and read back with poppler's tools.
class TPdfPrintout {
public:
    static bool ToolsThere()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    }
    QString Path() const { return FDir.filePath(QStringLiteral("verlauf.pdf")); }
    void Print(TFormStats &ADialog) const
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Path());
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(300);
        ADialog.Print(printer);
    }
    // The words of pages AFirst … ALast (0: all), the font's "fi" ligature
    // as two letters.
    QString Text(int AFirst = 0, int ALast = 0) const
    {
        QStringList args{QStringLiteral("-layout")};
        if (AFirst > 0)
            args << QStringLiteral("-f") << QString::number(AFirst) << QStringLiteral("-l") << QString::number(ALast);
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), args << Path() << QStringLiteral("-"));
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xFB01), QStringLiteral("fi"));
    }
    // The pages as images at ADpi.
    QList<QImage> Pages(int ADpi) const
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")),
                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(ADpi), Path(), FDir.filePath(QStringLiteral("seite"))});
        p.waitForFinished(30000);
        QList<QImage> pages;
        for (const QString &name : QDir(FDir.path()).entryList({QStringLiteral("seite*.png")}, QDir::Files, QDir::Name))
            pages << QImage(FDir.filePath(name));
        return pages;
    }

private:
    QTemporaryDir FDir;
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
