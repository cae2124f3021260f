// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of one round's click line (format version 1, described in the
// README): the round's key as in its protocol row ("Datum", "Uhrzeit",
// "Stufe", "Zielzeichen"), the board, every click of the search and where the
// targets stood. It starts with a tag that the protocol's row parser rejects,
// so that a results file can carry such lines after its rows.
#include "USearch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

extern const QByteArray KClickTag;    // "#Kringelfix-Klicks"
extern const QByteArray KClickHeader; // first line of a click file
constexpr int KClickVersion = 1;
// Far beyond the longest line a round can give (2400 characters and 4096
// further clicks); a longer line is not ours.
constexpr qsizetype KMaxClickLineBytes = 1 << 20;

struct TClickLine {
    QString Key; // "Datum;Uhrzeit;Stufe;Zielzeichen" as in the round's protocol row
    TRoundTrace Trace;
};

// The line (UTF-8, without line break) for the round whose protocol row is
// ARowText; empty when ARowText is not a row.
QByteArray ClickLineText(const QString &ARowText, const TRoundTrace &ATrace);
// Only the tag and the key; cheap, for lines that may not be needed.
bool ClickLineKey(QByteArrayView ALine, QString &AKey);
// The key's bytes within ALine; empty when ALine is no click line.
QByteArrayView ClickLineKeyBytes(QByteArrayView ALine);
// The whole line, checked: a line that is malformed, of a board that cannot
// be, with impossible positions or times, or whose clicks and targets
// contradict each other, is refused. ALineOut is filled in place (its lists
// keep their room); after a refusal it holds nothing of use. AKeyBytes, if
// given, gets the key's bytes within ALine.
bool ParseClickLine(QByteArrayView ALine, TClickLine &ALineOut, QByteArrayView *AKeyBytes = nullptr);
