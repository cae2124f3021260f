// SPDX-License-Identifier: GPL-3.0-or-later
// A helper process for the crash and concurrency tests: it writes protocol
// rows with their click lines, changes keys in "users.ini" and rewrites a
// protocol by import, and says before and after every write what it does, so
// that a checker can tell what a SIGKILL may have cost.
//
//   crash_writer setup DIR               players Anna, Bob, Carl in DIR
//   crash_writer write DIR REPORT RUN [N] writes until killed (or N steps)
//   crash_writer check DIR REPORT        verifies DIR against REPORT
//   crash_writer rounds DIR PLAYER N TAG N rounds for PLAYER (rows "TAG-i")
//   crash_writer count DIR PLAYER TAG N  verifies the rounds of one writer
//
// The report holds "w KEY" before a row write with its click line and "W
// KEY" once both are in a file (a row or line kept in memory while the folder
// is locked is confirmed when a later write takes it along), "f KEY" for an
// import that was refused, "u VALUE" and "U VALUE" around a store write.
//
// KF_TEST_WORKSTATION=NAME makes the writer pass for another workstation,
// KF_TEST_STALE_MS=N shortens the stale-lock limit.
#include "../common/TraceFixture.h"
#include "FileIo.h"
#include "FolderLock.h"
#include "IniDocument.h"
#include "TextUtil.h"
#include "UClickLine.h"
#include "UDataFolder.h"
#include "UProtocol.h"
#include "UUserManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cstdio>
#include <memory>

namespace {

const QString KPlayer = QStringLiteral("Anna");
constexpr int KOwnKeys = 200;

QFile GReport;

void Say(const char *AKind, const QString &AText)
{
    const QByteArray line = QByteArray(AKind) + ' ' + AText.toUtf8() + '\n';
    // Unbuffered, one write per line: it survives the process's death in the
    // system's cache.
    if (GReport.write(line) != line.size())
        std::_Exit(3);
}

TProtocolEntry Entry(const QString &APlayer, const QString &AKey)
{
    TProtocolEntry e;
    e.Player = APlayer;
    e.SetName = QStringLiteral("Satz A");
    e.Targets = AKey;
    e.Stufe = 1;
    e.Level = 4;
    e.NextStufe = 1;
    e.NextLevel = 5;
    e.Cols = 7;
    e.Rows = 4;
    e.Stats.Targets = 6;
    e.Stats.Hits = 6;
    e.Stats.DurationMs = 12345;
    e.Outcome = ocUp;
    return e;
}

// The search of every round: its six targets hit in order on the 7 x 4 board.
TRoundTrace Trace()
{
    std::vector<TClickEvent> clicks;
    std::vector<TTargetSpot> targets;
    for (int i = 0; i < 6; ++i) {
        const std::int32_t x = 700 + 1400 * i, y = 1250 + 2500 * (i % 4);
        clicks.push_back(kftest::Hit(1000 * (i + 1), i * 4, x, y));
        targets.push_back({i * 4, x, y, true});
    }
    return kftest::GridTrace(7, 4, 12345, clicks, targets, 1900, 1000);
}

// Files a therapist keeps beside the data, long before the kills, and one in
// the pattern of older versions' temp files: no write may touch them.
const char *const KOthersFiles[] = {"users.ini.backup", "Protokolle/Anna.csv.sicher", "users.ini.Ab12Cd"};
const QByteArray KOthersText("[Anna]\r\nStufe=9\r\n");

int Setup()
{
    for (const char *name : KOthersFiles) {
        const QString path = DataFolder() + QString::fromLatin1(name);
        QFile f(path);
        if (!kf::MakePath(QFileInfo(path).path()) || !f.open(QIODevice::WriteOnly) || f.write(KOthersText) != KOthersText.size())
            return 3;
        if (!f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime))
            return 3;
        f.close();
    }
    TUserManager um;
    for (const char *name : {"Anna", "Bob", "Carl"}) {
        um.SaveUser(name);
        um.SetCurrentUser(name);
        um.SetUserString(QStringLiteral("Sets"), QStringLiteral("SetA,SetB"));
        um.SetUserString(QStringLiteral("Stufe"), QStringLiteral("2"));
        um.SetUserString(QStringLiteral("Zaehler"), QStringLiteral("0"));
    }
    um.SetLastUser(KPlayer);
    return 0;
}

int Write(const QString &AReport, int ARun, int ASteps)
{
    GReport.setFileName(AReport);
    if (!GReport.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 2;
    TUserManager um;
    um.SetCurrentUser(KPlayer);
    QStringList waiting; // rows written but perhaps only into memory
    auto confirm = [&waiting] {
        if (UnsavedRowCount() != 0 || UnsavedClickLineCount() != 0)
            return;
        for (const QString &k : std::as_const(waiting))
            Say("W", k);
        waiting.clear();
    };
    // The protocol and the click file held as a spreadsheet program would hold them.
    std::unique_ptr<kf::TForeignHold> held, heldClicks;
    for (int i = 1; ASteps == 0 || i <= ASteps; ++i) {
        if (i % 7 == 0 && !heldClicks) {
            heldClicks = std::make_unique<kf::TForeignHold>(ClickPath(KPlayer));
            if (!heldClicks->Held())
                heldClicks.reset();
        } else if (i % 7 == 3 && heldClicks) {
            heldClicks.reset();
        }
        if (i % 11 == 0 && !held) {
            held = std::make_unique<kf::TForeignHold>(ProtocolPath(KPlayer));
            if (!held->Held())
                held.reset();
        } else if (i % 11 == 4 && held) {
            held.reset();
        }

        const QString key = QStringLiteral("W%1-%2").arg(ARun).arg(i);
        Say("w", key);
        WriteClickLine(KPlayer, WriteProtocolRow(Entry(KPlayer, key)), Trace());
        waiting << key;
        confirm();

        const QString value = QString::number(qint64(ARun) * 1000000 + i);
        Say("u", value);
        um.SetUserString(QStringLiteral("Zaehler"), value);
        Say("U", value);

        if (i % 5 == 0 && !held) {
            const QString ikey = QStringLiteral("I%1-%2").arg(ARun).arg(i);
            Say("w", ikey);
            int added = 0, present = 0;
            const QString row = ProtocolRowText(Entry(KPlayer, ikey));
            const bool ok = ImportRows(KPlayer, {row, QString::fromUtf8(ClickLineText(row, Trace()))}, added, present);
            confirm(); // the rewrite took rows kept in memory along
            Say(ok && added == 1 ? "W" : "f", ikey);
        }
    }
    return 0;
}

// Every line of a protocol or pending file, in file order; AProblem says what
// is wrong with the file itself.
QStringList FileRows(const QString &APath, bool AProtocol, QString &AProblem)
{
    QFile f(APath);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        AProblem = APath + QStringLiteral(": unreadable");
        return {};
    }
    QByteArray bytes = f.readAll();
    if (bytes.isEmpty())
        return {};
    if (!bytes.endsWith("\r\n"))
        AProblem = APath + QStringLiteral(": last line unfinished");
    QStringList lines;
    AppendFileLines(lines, APath);
    if (AProtocol) {
        if (!bytes.startsWith("\xEF\xBB\xBF") || lines.isEmpty() || lines.first() != KProtocolHeader)
            AProblem = APath + QStringLiteral(": no header");
        if (!lines.isEmpty())
            lines.removeFirst();
    }
    QStringList keys;
    for (const QString &l : std::as_const(lines)) {
        TProtocolRow row;
        const QStringList cols = l.split(u';');
        if (!ParseProtocolRow(l, row) || cols.size() != 22 || cols[21] != QStringLiteral("T") ||
            cols[18] != QStringLiteral("12,3")) {
            AProblem = APath + QStringLiteral(": broken row: ") + l.left(200);
            continue;
        }
        keys << cols[6];
    }
    return keys;
}

// The targets field (the last part of the key) of every line of a click file
// or its pending file; AProblem says what is wrong with the file itself.
QStringList ClickFileKeys(const QString &APath, bool AWithHeader, QString &AProblem)
{
    QFile f(APath);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.isEmpty())
        return {};
    if (!bytes.endsWith("\r\n"))
        AProblem = APath + QStringLiteral(": last line unfinished");
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last break
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    if (AWithHeader && (lines.isEmpty() || lines.takeFirst() != "\xEF\xBB\xBF" + KClickHeader))
        AProblem = APath + QStringLiteral(": no header");
    QStringList keys;
    for (const QByteArray &l : std::as_const(lines)) {
        TClickLine c;
        if (!ParseClickLine(l, c) || c.Trace.Clicks.size() != 6 || MeasureSearch(c.Trace).Hits != 6) {
            AProblem = APath + QStringLiteral(": broken click line: ") + QString::fromUtf8(l.left(200));
            continue;
        }
        keys << c.Key.section(u';', 3, 3);
    }
    return keys;
}

QStringList Keys(const TProtocolRows &ARows)
{
    QStringList keys;
    for (const TProtocolRow &r : ARows)
        keys << r.Line.section(u';', 6, 6);
    return keys;
}

int Fail(const QString &AText)
{
    std::fprintf(stderr, "FAULT: %s\n", qPrintable(AText));
    return 1;
}

int Check(const QString &AReport)
{
    QFile rf(AReport);
    if (!rf.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("no report"));
    struct TStep {
        QString Key;
        bool Done = false;
        bool Refused = false;
    };
    QList<TStep> steps;
    QHash<QString, qsizetype> stepOf;
    // The counter is the last confirmed value, or one whose write had not
    // returned since (several runs may have been killed in the store write).
    QString lastValue = QStringLiteral("0");
    QStringList pendingValues;
    for (const QByteArray &raw : rf.readAll().split('\n')) {
        if (raw.size() < 3)
            continue;
        const QString arg = QString::fromUtf8(raw.mid(2));
        switch (raw[0]) {
        case 'w':
            stepOf.insert(arg, steps.size());
            steps.push_back({arg});
            break;
        case 'W':
            steps[stepOf.value(arg)].Done = true;
            break;
        case 'f':
            steps[stepOf.value(arg)].Refused = true;
            break;
        case 'u':
            pendingValues << arg;
            break;
        case 'U':
            lastValue = arg;
            pendingValues.clear();
            break;
        default:
            return Fail(QStringLiteral("report line ") + QString::fromUtf8(raw));
        }
    }

    QString problem;
    FileRows(ProtocolPath(KPlayer), true, problem);
    if (!problem.isEmpty())
        return Fail(problem);
    FileRows(PendingPath(KPlayer), false, problem);
    if (!problem.isEmpty())
        return Fail(problem);
    ClickFileKeys(ClickPath(KPlayer), true, problem);
    ClickFileKeys(ClickPendingPath(KPlayer), false, problem);
    if (!problem.isEmpty())
        return Fail(problem);
    // What the program reads back (history, export, import): protocol and
    // pending file together.
    const QStringList rows = Keys(ReadPlayerRows(KPlayer));
    // No click line of a round that has no row; every confirmed round has its
    // line, only a round in flight (each kill has at most one) may lack it.
    const QSet<QString> rowSet(rows.cbegin(), rows.cend());
    QSet<QString> clicked;
    for (const QString &k : ReadPlayerClicks(KPlayer).keys()) {
        const QString targets = k.section(u';', 3, 3);
        if (!rowSet.contains(targets))
            return Fail(QStringLiteral("click line without its row: ") + k);
        clicked.insert(targets);
    }
    int clicksInFlight = 0;
    for (const TStep &s : std::as_const(steps)) {
        if (s.Refused || clicked.contains(s.Key) || !rowSet.contains(s.Key))
            continue;
        if (s.Done)
            return Fail(QStringLiteral("click line lost: ") + s.Key);
        ++clicksInFlight;
    }

    // The rows must be the confirmed ones in order; a write that had not
    // returned may be there or not, a refused one must not.
    qsizetype j = 0;
    int lost = 0, inFlight = 0;
    for (const TStep &s : std::as_const(steps)) {
        if (j < rows.size() && rows[j] == s.Key) {
            if (s.Refused)
                return Fail(QStringLiteral("refused import is there: ") + s.Key);
            ++j;
            if (!s.Done)
                ++inFlight;
        } else if (s.Done) {
            ++lost;
            return Fail(QStringLiteral("row lost or out of order: %1 (found %2)")
                            .arg(s.Key, j < rows.size() ? rows[j] : QStringLiteral("end")));
        }
    }
    if (j != rows.size())
        return Fail(QStringLiteral("unexpected row: ") + rows[j]);

    // The store: whole, the other players untouched, the counter old or new.
    kf::TIniDocument ini;
    const QString iniPath = DataFolder() + QStringLiteral("users.ini");
    const QByteArray iniBytes = [&] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (!ini.LoadFromFile(iniPath) || !iniBytes.endsWith("\r\n"))
        return Fail(QStringLiteral("users.ini unreadable or cut"));
    for (const char *name : {"Anna", "Bob", "Carl"}) {
        if (ini.ReadString(name, QStringLiteral("TotalSolvedCount"), QString()) != QStringLiteral("0") ||
            ini.ReadString(name, QStringLiteral("Sets"), QString()) != QStringLiteral("SetA,SetB") ||
            ini.ReadString(name, QStringLiteral("Stufe"), QString()) != QStringLiteral("2"))
            return Fail(QStringLiteral("section incomplete: ") + QString::fromLatin1(name));
    }
    if (ini.ReadString(QStringLiteral("Programm"), QStringLiteral("LastUser"), QString()) != KPlayer)
        return Fail(QStringLiteral("LastUser lost"));
    const QString value = ini.ReadString(KPlayer, QStringLiteral("Zaehler"), QString());
    if (value != lastValue && !pendingValues.contains(value))
        return Fail(QStringLiteral("Zaehler is %1, expected %2 or one of [%3]").arg(value, lastValue, pendingValues.join(u',')));

    QStringList others;
    for (const char *name : KOthersFiles) {
        QFile f(DataFolder() + QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != KOthersText)
            return Fail(QStringLiteral("a file of someone else's was changed or removed: ") + QString::fromLatin1(name));
        others << QFileInfo(f.fileName()).fileName();
    }

    // Nothing beside the data that a reader could take for data; a lock file
    // of the killed writer is left for the next one to take over.
    int leftovers = 0, locks = 0;
    for (const QString &dir : {DataFolder(), ProtocolFolder()}) {
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name == QStringLiteral("users.ini") || name == QStringLiteral("Anna.csv") ||
                name == QStringLiteral("Anna_ausstehend.txt") || name == QStringLiteral("Anna.klicks.txt") ||
                name == QStringLiteral("Anna.klicks.ausstehend.txt") || others.contains(name))
                continue;
            if (kf::IsFolderLockFileName(name)) {
                ++locks;
                continue;
            }
            if (!kf::IsAtomicWriteTemp(name))
                return Fail(QStringLiteral("stray file: ") + dir + name);
            ++leftovers;
        }
    }
    std::printf("ok rows=%lld confirmed-lost=%d in-flight-kept=%d click-lines=%lld in-flight-without=%d locks=%d "
                "leftovers=%d\n",
                (long long)rows.size(), lost, inFlight, (long long)clicked.size(), clicksInFlight, locks, leftovers);
    return 0;
}

int Rounds(const QString &APlayer, int ACount, const QString &ATag)
{
    TUserManager um;
    um.SaveUser(APlayer);
    um.SetCurrentUser(APlayer);
    for (int i = 1; i <= ACount; ++i) {
        WriteProtocolRow(Entry(APlayer, QStringLiteral("%1-%2").arg(ATag).arg(i)));
        // A key of its own for each of the first rounds: a write that undid
        // another's would show as a missing key. Then a counter, as a round does.
        if (i <= KOwnKeys)
            um.SetUserString(QStringLiteral("Runde%1-%2").arg(ATag).arg(i), QString::number(i));
        else
            um.SetUserString(QStringLiteral("Runden%1").arg(ATag), QString::number(i));
    }
    return RetryUnsavedRows() ? 0 : 4;
}

int Count(const QString &APlayer, const QString &ATag, int ACount)
{
    QString problem;
    FileRows(ProtocolPath(APlayer), true, problem);
    FileRows(PendingPath(APlayer), false, problem);
    if (!problem.isEmpty())
        return Fail(problem);
    const QStringList rows = Keys(ReadPlayerRows(APlayer));
    int next = 1;
    for (const QString &k : std::as_const(rows)) {
        if (!k.startsWith(ATag + u'-'))
            continue;
        if (k != QStringLiteral("%1-%2").arg(ATag).arg(next))
            return Fail(QStringLiteral("%1: expected %2-%3, found %4").arg(APlayer, ATag).arg(next).arg(k));
        ++next;
    }
    if (next != ACount + 1)
        return Fail(QStringLiteral("%1: %2 of %3 rows of %4").arg(APlayer).arg(next - 1).arg(ACount).arg(ATag));
    // Both writers are done: neither may have left its lock behind.
    for (const QString &dir : {DataFolder(), ProtocolFolder()})
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (kf::IsFolderLockFileName(name))
                return Fail(QStringLiteral("lock left behind: ") + dir + name);
    TUserManager um;
    if (um.GetUserString(APlayer, QStringLiteral("TotalSolvedCount"), QString()) != QStringLiteral("0"))
        return Fail(QStringLiteral("%1: the new player's key was lost").arg(APlayer));
    for (int i = 1; i <= std::min(ACount, KOwnKeys); ++i)
        if (um.GetUserString(APlayer, QStringLiteral("Runde%1-%2").arg(ATag).arg(i), QString()) != QString::number(i))
            return Fail(QStringLiteral("%1: store lost round %2 of %3").arg(APlayer).arg(i).arg(ATag));
    if (ACount > KOwnKeys &&
        um.GetUserString(APlayer, QStringLiteral("Runden%1").arg(ATag), QString()) != QString::number(ACount))
        return Fail(QStringLiteral("%1: store lost the last round of %2").arg(APlayer, ATag));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3)
        return Fail(QStringLiteral("usage: crash_writer setup|write|check|rounds|count DIR ..."));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetDataFolderForTesting(a[2]);
    if (qEnvironmentVariableIsSet("KF_TEST_STALE_MS")) {
        const int ms = qEnvironmentVariableIntValue("KF_TEST_STALE_MS");
        kf::SetFolderLockTimingForTesting(ms, ms / 4);
    }
    kf::PoseAsWorkstationForTesting(qEnvironmentVariable("KF_TEST_WORKSTATION"));
    try {
        if (a[1] == QStringLiteral("setup"))
            return Setup();
        if (a[1] == QStringLiteral("write") && a.size() >= 5)
            return Write(a[3], a[4].toInt(), a.size() > 5 ? a[5].toInt() : 0);
        if (a[1] == QStringLiteral("check") && a.size() >= 4)
            return Check(a[3]);
        if (a[1] == QStringLiteral("rounds") && a.size() >= 6)
            return Rounds(a[3], a[4].toInt(), a[5]);
        if (a[1] == QStringLiteral("count") && a.size() >= 6)
            return Count(a[3], a[4], a[5].toInt());
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    return Fail(QStringLiteral("bad arguments"));
}
