// SPDX-License-Identifier: GPL-3.0-or-later
// The patient overview of a large practice must open within a second, and a
// long history within a fifth of one; with the click lines of 100,000 rounds
// the history and a player's overview row within 300 ms. Beside each report
// the bare reading of the same protocols, so that the report's own share
// shows.
#include "../data/SearchBenchData.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UOverview.h"
#include "UPlan.h"
#include "UProtocol.h"
#include "UStats.h"
#include "UUserManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Players = 200;
constexpr int RowsPerPlayer = 5000;
constexpr int LongHistoryRows = 100000;
const QString LongPlayer = QStringLiteral("Langzeit");
const QString SearchPlayer = QStringLiteral("Suchweg"); // as long, with click lines

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "bench_reports";
    static char *argv[] = {name, nullptr};
    // Never destroyed: widgets' statics must not outlive it at exit.
    static QApplication *app = nullptr;
    if (!app) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
    }
}

QString Label(int APos) { return QStringLiteral("%1.%2").arg(APos / 10 + 1).arg(APos % 10); }

// A protocol as the game writes it: a few sessions a week of about 25 rounds.
void WriteProtocol(const QString &APlayer, int ARows, quint32 ASeed)
{
    QByteArray bytes = "\xEF\xBB\xBF" + KProtocolHeader.toUtf8() + "\r\n";
    bytes.reserve(ARows * 100);
    quint32 rnd = ASeed * 2654435761u + 1;
    auto next = [&rnd] { return rnd = rnd * 1664525u + 1013904223u; };
    QDateTime t(QDate(2015, 1, 5), QTime(9, 0));
    int pos = 0;
    for (int i = 0; i < ARows; ++i) {
        if (i % 25 == 0)
            t = QDateTime(t.date().addDays(1 + int(next() % 3)), QTime(9, 0));
        t = t.addSecs(40 + int(next() % 60));
        const int r = int(next() % 10);
        const int to = r < 5 ? std::min(pos + 1, 99) : (r < 8 ? pos : std::max(pos - 1, 0));
        const char *result = to > pos ? "fehlerfrei" : (to < pos ? "Rückstufung" : "wiederholen");
        const QString line =
            QStringLiteral("%1;%2;%3;Buchstaben A;7x4;nein;M T;6;5;%4;1;3;2;0;%4;1;0;%5;23,4;%6;%7;%8\r\n")
                .arg(t.toString(QStringLiteral("dd.MM.yyyy")), t.toString(QStringLiteral("hh:mm:ss")), Label(pos))
                .arg(r >= 5 ? 1 : 0)
                .arg(r == 9 ? 1 : 0)
                .arg(QString::fromUtf8(result), Label(to), i % 3 == 0 ? QStringLiteral("P") : QStringLiteral("T"));
        bytes += line.toUtf8();
        pos = to;
    }
    QFile f(ProtocolPath(APlayer));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
}

// 200 players with their settings, every fourth with a plan, 5,000 rows each;
// and one player with 100,000 rows. Written once per run.
struct TPractice {
    QTemporaryDir Dir;
    std::unique_ptr<TUserManager> Users;
    TStufenList Stufen;

    TPractice()
    {
        EnsureApp();
        SetDataFolderForTesting(Dir.path());
        QDir().mkpath(ProtocolFolder());
        QByteArray ini = "\xEF\xBB\xBF[Programm]\r\nLastUser=Spieler000\r\n";
        for (int p = 0; p < Players; ++p) {
            const QString name = QStringLiteral("Spieler%1").arg(p, 3, 10, QLatin1Char('0'));
            ini += QStringLiteral("[%1]\r\nTotalSolvedCount=0\r\nSets=SetA,SetB\r\nEinflug=1\r\nSound=1\r\n"
                                  "FesterHintergrund=0\r\nStufe=%2\r\nLevel=%3\r\nBestlevel=%4\r\nRunden=%5\r\n"
                                  "Sterne=%6\r\n")
                       .arg(name)
                       .arg(1 + p % 4)
                       .arg(p % 10)
                       .arg(p % 40)
                       .arg(RowsPerPlayer)
                       .arg(RowsPerPlayer / 3)
                       .toUtf8();
            if (p % 4 == 0)
                ini += QByteArray("PlanVorhanden=1\r\nPlanAktiv=1\r\nPlanStufeVon=2\r\nPlanStufeBis=3\r\n"
                                  "PlanSaetze=SetA\r\nPlanNeglect=1\r\nPlanRuhig=0\r\nPlanHinweis=Bitte langsam\r\n"
                                  "PlanTherapeut=Frau M\r\nPlanDatum=2025-03-01\r\nPlanFuer=") +
                       name.toUtf8() + "\r\nPlanHinweisGezeigt=\r\n";
            WriteProtocol(name, RowsPerPlayer, quint32(p));
        }
        const QString iniPath = Dir.filePath(QStringLiteral("users.ini"));
        QFile f(iniPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            qFatal("cannot write users.ini");
        f.close();
        WriteProtocol(LongPlayer, LongHistoryRows, 4711);
        WriteProtocol(SearchPlayer, LongHistoryRows, 4711);
        QStringList rows;
        AppendFileLines(rows, ProtocolPath(SearchPlayer));
        rows.removeFirst(); // the header
        QFile clicks(ClickPath(SearchPlayer));
        const QByteArray bytes = kfbench::ClickFileOf(rows);
        if (!clicks.open(QIODevice::WriteOnly) || clicks.write(bytes) != bytes.size())
            qFatal("cannot write the click file");
        Users = std::make_unique<TUserManager>(iniPath);
        Stufen.LoadBuiltIn();
    }
};

TPractice &Practice()
{
    static TPractice practice;
    return practice;
}

void BM_OverviewOpen(benchmark::State &AState)
{
    TPractice &p = Practice();
    for (auto _ : AState) {
        TFormOverview dlg(nullptr, p.Users.get(), &p.Stufen);
        dlg.Fill();
        if (dlg.List()->topLevelItemCount() != Players)
            AState.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(dlg.SelectedPlayer());
    }
    AState.counters["players"] = Players;
    AState.counters["rows"] = double(Players) * RowsPerPlayer;
    AState.counters["limit_ms"] = 1000;
}

void BM_OverviewRowsOnly(benchmark::State &AState)
{
    TPractice &p = Practice();
    for (auto _ : AState)
        benchmark::DoNotOptimize(BuildOverviewRows(*p.Users, p.Stufen));
}

// The same right after a round wrote its keys through the store.
void BM_OverviewRowsStoreJustWritten(benchmark::State &AState)
{
    TPractice &p = Practice();
    const QStringList names = p.Users->GetUsers();
    p.Users->SetCurrentUser(names.value(0));
    int rounds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        p.Users->SetUserString(QStringLiteral("Runden"), QString::number(++rounds));
        AState.ResumeTiming();
        benchmark::DoNotOptimize(BuildOverviewRows(*p.Users, p.Stufen));
    }
}

void BM_ReadAllProtocols(benchmark::State &AState)
{
    TPractice &p = Practice();
    const QStringList names = p.Users->GetUsers();
    for (auto _ : AState)
        for (const QString &n : names)
            benchmark::DoNotOptimize(ReadPlayerRows(n));
}

void BM_StoreKeysOnly(benchmark::State &AState)
{
    TPractice &p = Practice();
    const QStringList names = p.Users->GetUsers();
    for (auto _ : AState)
        for (const QString &n : names) {
            benchmark::DoNotOptimize(p.Users->GetUserString(n, QStringLiteral("Stufe"), QStringLiteral("1")));
            benchmark::DoNotOptimize(p.Users->GetUserString(n, QStringLiteral("Level"), QStringLiteral("0")));
            benchmark::DoNotOptimize(p.Users->GetUserString(n, QStringLiteral("Bestlevel"), QStringLiteral("-1")));
            benchmark::DoNotOptimize(LoadPlan(p.Users.get(), n));
        }
}

void BM_HistoryLoad(benchmark::State &AState)
{
    Practice();
    EnsureApp();
    const QDateTime start = QDateTime::currentDateTime();
    for (auto _ : AState) {
        TFormStats dlg(nullptr);
        dlg.LoadHistory(LongPlayer, start);
        if (dlg.Rounds().isEmpty())
            AState.SkipWithError("no rounds");
        benchmark::DoNotOptimize(dlg.Sessions().size());
    }
    AState.counters["rows"] = LongHistoryRows;
    AState.counters["limit_ms"] = 200;
}

// The therapist's history of the same rounds with every click line: the CoC
// chart over the last 30 sessions and the round view of the last one.
void BM_HistoryLoadWithClicks(benchmark::State &AState)
{
    Practice();
    EnsureApp();
    // After the last round (the rows reach into the 2030s): the last day is
    // shown, as for a patient who has not played since.
    const QDateTime start(QDate(2100, 1, 1), QTime(0, 0));
    for (auto _ : AState) {
        TFormStats dlg(nullptr);
        dlg.LoadHistory(SearchPlayer, start);
        if (!dlg.ChosenRound().HasTrace)
            AState.SkipWithError("no click line");
        benchmark::DoNotOptimize(dlg.CocChart().Values.size());
    }
    AState.counters["rows"] = LongHistoryRows;
    AState.counters["limit_ms"] = 300;
}

// Its row in the overview: the protocol and the click lines of the last day.
void BM_OverviewRowWithClicks(benchmark::State &AState)
{
    TPractice &p = Practice();
    for (auto _ : AState) {
        const TOverviewRow row = BuildOverviewRow(*p.Users, p.Stufen, SearchPlayer);
        if (!row.CocX)
            AState.SkipWithError("no CoC");
        benchmark::DoNotOptimize(row.CocX);
    }
    AState.counters["rows"] = LongHistoryRows;
    AState.counters["limit_ms"] = 300;
}

void BM_HistoryReadRoundsOnly(benchmark::State &AState)
{
    Practice();
    for (auto _ : AState)
        benchmark::DoNotOptimize(ReadRounds(LongPlayer));
}

} // namespace

BENCHMARK(BM_OverviewOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OverviewRowsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OverviewRowsStoreJustWritten)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadAllProtocols)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreKeysOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryReadRoundsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoadWithClicks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewRowWithClicks)->Unit(benchmark::kMillisecond);
