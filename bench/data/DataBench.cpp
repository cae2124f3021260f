// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol reading, appending and merging at the size of a long therapy
// (100,000 rounds), and key-by-key reads of the player store.
#include "Clock.h"
#include "UDataFolder.h"
#include "UProtocol.h"
#include "UUserManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr int KRows = 100000;

// Rows on consecutive days, 30 a day; AOffsetDays moves the whole series.
QStringList MakeRows(int ACount, int AOffsetDays, const char *ATargets)
{
    QStringList rows;
    rows.reserve(ACount);
    const QDate start(2010, 1, 1);
    for (int i = 0; i < ACount; ++i) {
        const QDate d = start.addDays(AOffsetDays + i / 30);
        const QTime t(8 + (i % 30) / 3, (i * 7) % 60, i % 60);
        rows << QStringLiteral("%1;%2;%3.%4;Buchstaben;7x4;nein;%5;6;5;1;1;3;2;0;1;0;1;0;23,4;wiederholen;%3.%4;P")
                    .arg(d.toString("dd.MM.yyyy"), t.toString("hh:mm:ss"))
                    .arg(1 + i % 12)
                    .arg(i % 10)
                    .arg(QLatin1String(ATargets));
    }
    return rows;
}

QByteArray ProtocolBytes(const QStringList &ARows)
{
    return QByteArray("\xEF\xBB\xBF") + (QStringList{KProtocolHeader} + ARows).join("\r\n").toUtf8() + "\r\n";
}

void WriteFile(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    f.open(QIODevice::WriteOnly);
    f.write(ABytes);
}

// A data folder on the same disk as the build, not in RAM.
struct TBenchFolder {
    QTemporaryDir Dir{QDir::currentPath() + "/kfbench-XXXXXX"};
    TBenchFolder()
    {
        SetDataFolderForTesting(Dir.path());
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~TBenchFolder() { ResetDataFolder(); }
};

TProtocolEntry Entry(const QString &APlayer)
{
    TProtocolEntry e;
    e.Player = APlayer;
    e.SetName = "Buchstaben";
    e.Targets = "M T";
    e.Cols = 7;
    e.Rows = 4;
    e.Stats = {6, 5, 1, 1, 3, 2, 0, 1, 0, 1, 0, 23400};
    return e;
}

void BM_ReadPlayerRows100k(benchmark::State &AState)
{
    TBenchFolder folder;
    WriteFile(ProtocolPath("Anna"), ProtocolBytes(MakeRows(KRows, 0, "M T")));
    qsizetype n = 0;
    for (auto _ : AState) {
        const TProtocolRows rows = ReadPlayerRows("Anna");
        n = rows.size();
        benchmark::DoNotOptimize(rows.constData());
    }
    AState.counters["rows"] = double(n);
}
BENCHMARK(BM_ReadPlayerRows100k)->Unit(benchmark::kMillisecond);

// Appending into an empty protocol (a new player each time, so the file is
// created with its header) and into one of 100,000 rows, alternating in the
// same loop so that both see the same disk.
void BM_WriteProtocolRowEmptyVs100k(benchmark::State &AState)
{
    TBenchFolder folder;
    WriteFile(ProtocolPath("Gross"), ProtocolBytes(MakeRows(KRows, 0, "M T")));
    qint64 emptyNs = 0, bigNs = 0, count = 0;
    QElapsedTimer t;
    for (auto _ : AState) {
        const TProtocolEntry fresh = Entry(QStringLiteral("Neu%1").arg(count)), big = Entry("Gross");
        t.start();
        WriteProtocolRow(fresh);
        emptyNs += t.nsecsElapsed();
        t.start();
        WriteProtocolRow(big);
        bigNs += t.nsecsElapsed();
        ++count;
    }
    AState.counters["us_empty"] = double(emptyNs) / count / 1000;
    AState.counters["us_100k"] = double(bigNs) / count / 1000;
    AState.counters["ratio"] = double(bigNs) / double(emptyNs);
}
BENCHMARK(BM_WriteProtocolRowEmptyVs100k)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_ImportRows100kInto100k(benchmark::State &AState)
{
    TBenchFolder folder;
    const QByteArray existing = ProtocolBytes(MakeRows(KRows, 0, "M T"));
    // Half of the incoming rows are already there, half are new rounds.
    QStringList incoming = MakeRows(KRows, KRows / 60, "M T");
    int added = 0, present = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        WriteFile(ProtocolPath("Anna"), existing);
        AState.ResumeTiming();
        ImportRows("Anna", incoming, added, present);
    }
    AState.counters["added"] = added;
    AState.counters["present"] = present;
}
BENCHMARK(BM_ImportRows100kInto100k)->Unit(benchmark::kMillisecond);

// Why the store reads the file on every call instead of caching it.
void BM_UserStoreRead(benchmark::State &AState)
{
    TBenchFolder folder;
    QByteArray ini = "[Programm]\r\nLastUser=Spieler0\r\n";
    for (int p = 0; p < 50; ++p) {
        ini += QStringLiteral("[Spieler%1]\r\nTotalSolvedCount=0\r\nSets=A,B\r\nEinflug=1\r\nSound=1\r\n"
                              "Stufe=3\r\nLevel=4\r\nBestlevel=24\r\nRunden=100\r\nSterne=3\r\n")
                   .arg(p)
                   .toUtf8();
        ini += "PlanVorhanden=1\r\nPlanAktiv=1\r\nPlanHinweis=" + QByteArray(200, 'x') + "\r\n";
    }
    WriteFile(folder.Dir.filePath("users.ini"), ini);
    if (AState.range(0)) { // a file changed more than a moment ago may be kept parsed
        QFile f(folder.Dir.filePath("users.ini"));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    TUserManager um;
    for (auto _ : AState)
        benchmark::DoNotOptimize(um.GetUserString("Spieler49", "Stufe", "1"));
    AState.counters["bytes"] = ini.size();
}
BENCHMARK(BM_UserStoreRead)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
