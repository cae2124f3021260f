// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-player round protocol (a semicolon-separated file in "Protokolle/"),
// its pending file for rows that wait while the protocol is locked, the click
// file beside it (one line per round: how the round was searched), and the
// results files exchanged between installations.
#include "UGame.h"
#include "USearch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct TProtocolEntry {
    QString Player;
    QString SetName;
    QString Targets;
    int Stufe = 0;
    int Level = 0;
    int NextStufe = 0;
    int NextLevel = 0;
    int Cols = 0;
    int Rows = 0;
    int ItemCount = 0;
    bool Moving = false;
    TRoundStats Stats;
    TOutcome Outcome = ocSame;
    QChar Edition = u'T';
};

struct TProtocolRow {
    QDateTime When; // local time; carries its UTC offset explicitly (Qt::OffsetFromUTC)
    int Pos = 0;
    int NextPos = 0;
    int Targets = 0, Hits = 0, Errors = 0, Missed = 0;
    int ErrorsL = 0, ErrorsR = 0, MissedL = 0, MissedR = 0;
    int Neglect = 0;
    QChar Outcome = u'S'; // 'P' faultless, 'D' demotion, 'S' repeat
    QChar Edition = u' '; // 'T', 'P', or blank for rows without "Ausgabe"
    QString Line;
};

using TProtocolRows = QList<TProtocolRow>;

extern const QString KProtocolHeader;
extern const QString KResultsTag; // "#Kringelfix-Ergebnisse"

// Player names become file names with \ / : * ? " < > | and control
// characters replaced by "_"; blank gives "Spieler".
QString FileSafeName(const QString &APlayer);
QString ProtocolFolder(); // DataFolder() + "Protokolle/"
QString ProtocolPath(const QString &APlayer);
QString PendingPath(const QString &APlayer);
// "<name>.klicks.txt" and "<name>.klicks.ausstehend.txt": names that no
// player's protocol or pending file can have.
QString ClickPath(const QString &APlayer);
QString ClickPendingPath(const QString &APlayer);

// The row's text without line break, dated kf::Now().
QString ProtocolRowText(const TProtocolEntry &AEntry);
// Appends the row (with any waiting rows before it) to the protocol; while the
// protocol is locked the rows go to the pending file, and when that cannot be
// written either they stay in memory and go out with the next row. Returns
// the row's text (empty without a player).
QString WriteProtocolRow(const TProtocolEntry &AEntry);
// After the round's row (ARowText as WriteProtocolRow returned it): its click
// line, by the same rules in the click file. While the row is held in memory
// the line waits there too, so that no click line stands without its row.
void WriteClickLine(const QString &APlayer, const QString &ARowText, const TRoundTrace &ATrace);

// Rows that reached neither the protocol nor its pending file.
int UnsavedRowCount();
// Click lines that reached neither their file nor its pending file.
int UnsavedClickLineCount();
QStringList UnsavedRowFiles(); // the protocol files they belong to
// Tries them (and waiting click lines) once more (at close); true when no row
// is left.
bool RetryUnsavedRows();
void ForgetUnsavedRowsForTesting();

TProtocolRows ReadPlayerRows(const QString &APlayer);
// The player's click lines (file, pending file, lines in memory) by round key
// (RowKey of the round's row); the first valid line of a round counts, the
// others are skipped. With AOnly, only those rounds.
using TClickTraces = QHash<QString, TRoundTrace>;
TClickTraces ReadPlayerClicks(const QString &APlayer, const QSet<QString> *AOnly = nullptr);
// The same lines one by one without keeping them, for readers of many rounds:
// AEach gets the round's key and its trace, both valid during the call only.
void ForEachPlayerClickLine(const QString &APlayer, const QSet<QString> *AOnly,
                            const std::function<void(const QString &AKey, const TRoundTrace &ATrace)> &AEach);
TProtocolRows RowsOfLines(const QStringList &ALines);
bool ParseProtocolRow(const QString &ALine, TProtocolRow &ARow);
int ParsePosition(QStringView ALabel);
// Adds the file's lines (UTF-8, byte-order mark skipped, any line break); a
// missing, unreadable or absurdly large file adds nothing.
void AppendFileLines(QStringList &AList, const QString &APath);

// Results exchange. The file carries the click lines of its rounds after the
// rows; the import adds those of rounds the player's protocol has and his
// click file lacks.
int ExportResults(const QString &APlayer, const QString &APath);
bool ReadResultsFile(const QString &APath, QString &APlayer, QStringList &ALines);
bool ImportRows(const QString &APlayer, const QStringList &ALines, int &AAdded, int &APresent);
QString RowKey(const TProtocolRow &ARow);
bool WriteLinesUtf8(const QString &APath, const QStringList &ALines);
