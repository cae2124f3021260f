// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol reading, appending and merging at the size of a long therapy
// (100,000 rounds), the click lines of as many rounds, key-by-key reads of
// the player store, and a round's writes on a data folder shared over the
// network beside the same on a local disk.
#include "Clock.h"
#include "SearchBenchData.h"
#include "SshfsShare.h"
#include "UClickLine.h"
#include "UDataFolder.h"
#include "UProtocol.h"
#include "USearchReport.h"
#include "UUserManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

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

// A protocol of 100,000 rounds and the click file of all of them.
void WriteRoundsWithClicks(const QString &APlayer)
{
    const QStringList rows = MakeRows(KRows, 0, "M T");
    WriteFile(ProtocolPath(APlayer), ProtocolBytes(rows));
    WriteFile(ClickPath(APlayer), kfbench::ClickFileOf(rows));
}

// The history and the overview at most read every click line of a player for
// the Center of Cancellation of each round: with 100,000 rounds within 300 ms.
// Beside it the reading of every trace whole (the saved table of measures
// does that once) and, above, the reading of the protocol of as many rounds.
void BM_ReadPlayerCocs100k(benchmark::State &AState)
{
    TBenchFolder folder;
    WriteRoundsWithClicks("Anna");
    qsizetype n = 0;
    for (auto _ : AState) {
        const TRoundCocs cocs = ReadPlayerCocs("Anna");
        n = cocs.size();
        benchmark::DoNotOptimize(cocs.constBegin());
    }
    AState.counters["rounds"] = double(n);
    AState.counters["MB"] = double(QFileInfo(ClickPath("Anna")).size()) / 1e6;
    AState.counters["limit_ms"] = 300;
}
BENCHMARK(BM_ReadPlayerCocs100k)->Unit(benchmark::kMillisecond);

void BM_ReadPlayerClicks100k(benchmark::State &AState)
{
    TBenchFolder folder;
    WriteRoundsWithClicks("Anna");
    qsizetype n = 0;
    for (auto _ : AState) {
        const TClickTraces traces = ReadPlayerClicks("Anna");
        n = traces.size();
        benchmark::DoNotOptimize(traces.constBegin());
    }
    AState.counters["rounds"] = double(n);
}
BENCHMARK(BM_ReadPlayerClicks100k)->Unit(benchmark::kMillisecond);

// What the overview reads of such a player: the rows, and the click lines of
// the last training day only.
void BM_LastDayCoc100k(benchmark::State &AState)
{
    TBenchFolder folder;
    WriteRoundsWithClicks("Anna");
    for (auto _ : AState)
        benchmark::DoNotOptimize(LastDayCocX("Anna", ReadPlayerRows("Anna")));
    AState.counters["limit_ms"] = 300;
}
BENCHMARK(BM_LastDayCoc100k)->Unit(benchmark::kMillisecond);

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

double Percentile(std::vector<double> AValues, double AShare)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    return AValues[std::min(AValues.size() - 1, size_t(AShare * double(AValues.size())))];
}

// What the end of a round writes: its protocol row, then the store's keys
// (best position, Stufe, Level, rounds), each under the folder's lock. On a
// folder mounted over the loopback network with sshfs (an SSH server of its
// own; the folder on the same disk as the local one) and on a local folder,
// alternating in one loop so that both see the same load.
void BM_RoundWritesShareVsLocal(benchmark::State &AState)
{
    const QString why = TSshfsShare::FuseUnavailable();
    if (!why.isEmpty()) {
        AState.SkipWithError(qPrintable(why));
        return;
    }
    TBenchFolder local;
    TSshfsShare share;
    QString error;
    if (!share.Start(1, QStringLiteral("dir_cache=no"), error)) {
        AState.SkipWithError(qPrintable(error));
        return;
    }
    const QString localDir = local.Dir.path(), shareDir = share.Mount(0);
    TUserManager localStore(localDir + "/users.ini"), shareStore(shareDir + "/users.ini");
    for (TUserManager *store : {&localStore, &shareStore}) {
        store->SaveUser("Anna");
        store->SetCurrentUser("Anna");
    }
    int round = 0;
    auto roundWrites = [&round](TUserManager &AStore, const QString &AFolder) {
        SetDataFolderForTesting(AFolder);
        WriteProtocolRow(Entry("Anna"));
        AStore.SetUserString("Bestlevel", QString::number(10 + round % 40));
        AStore.SetUserString("Stufe", QString::number(2 + round % 4));
        AStore.SetUserString("Level", QString::number(round % 10));
        AStore.SetUserString("Runden", QString::number(round));
    };
    std::vector<double> localMs, shareMs;
    QElapsedTimer t;
    for (auto _ : AState) {
        ++round;
        t.start();
        roundWrites(localStore, localDir);
        localMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        roundWrites(shareStore, shareDir);
        shareMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    AState.counters["local_median_ms"] = Percentile(localMs, 0.5);
    AState.counters["local_p95_ms"] = Percentile(localMs, 0.95);
    AState.counters["share_median_ms"] = Percentile(shareMs, 0.5);
    AState.counters["share_p95_ms"] = Percentile(shareMs, 0.95);
    AState.counters["ratio_median"] = Percentile(shareMs, 0.5) / Percentile(localMs, 0.5);
}
BENCHMARK(BM_RoundWritesShareVsLocal)->Unit(benchmark::kMillisecond)->Iterations(500);
} // namespace
