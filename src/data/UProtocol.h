// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-player round protocol (a semicolon-separated file in "Protokolle/"),
// its pending file for rows that wait while the protocol is locked, and the
// results files exchanged between installations.
#include "UGame.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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

// The row's text without line break, dated kf::Now().
QString ProtocolRowText(const TProtocolEntry &AEntry);
// Appends the row (with any waiting rows before it) to the protocol; while the
// protocol is locked the rows go to the pending file, and when that cannot be
// written either they stay in memory and go out with the next row.
void WriteProtocolRow(const TProtocolEntry &AEntry);

// Rows that reached neither the protocol nor its pending file.
int UnsavedRowCount();
QStringList UnsavedRowFiles(); // the protocol files they belong to
// Tries them once more (at close); true when none are left.
bool RetryUnsavedRows();
void ForgetUnsavedRowsForTesting();

TProtocolRows ReadPlayerRows(const QString &APlayer);
TProtocolRows RowsOfLines(const QStringList &ALines);
bool ParseProtocolRow(const QString &ALine, TProtocolRow &ARow);
int ParsePosition(QStringView ALabel);
// Adds the file's lines (UTF-8, byte-order mark skipped, any line break); a
// missing, unreadable or absurdly large file adds nothing.
void AppendFileLines(QStringList &AList, const QString &APath);

// Results exchange.
int ExportResults(const QString &APlayer, const QString &APath);
bool ReadResultsFile(const QString &APath, QString &APlayer, QStringList &ALines);
bool ImportRows(const QString &APlayer, const QStringList &ALines, int &AAdded, int &APresent);
QString RowKey(const TProtocolRow &ARow);
bool WriteLinesUtf8(const QString &APath, const QStringList &ALines);
