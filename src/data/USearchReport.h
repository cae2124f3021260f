// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search measures of a player's rounds, joined to their protocol rows by
// round key: the means that the history and the overview show, and the table
// a therapist saves for a spreadsheet program. Computed when asked for,
// never stored.
#include "UProtocol.h"
#include "USearch.h"

#include <QString>
#include <QStringList>
#include <optional>

// The horizontal Center of Cancellation of the player's rounds (AOnly: of
// those rounds) by round key; rounds without one are left out. One pass over
// the click file that keeps no trace.
using TRoundCocs = QHash<QString, double>;
TRoundCocs ReadPlayerCocs(const QString &APlayer, const QSet<QString> *AOnly = nullptr);
// The mean over those rounds of AKeys that have a value; none when none has.
std::optional<double> MeanCocX(const TRoundCocs &ACocs, const QStringList &AKeys);
// The same over the rounds of ARows' last calendar day (ARows sorted by time,
// as ReadPlayerRows gives them), read from APlayer's click file.
std::optional<double> LastDayCocX(const QString &APlayer, const TProtocolRows &ARows);

// AValue with a decimal comma and ADecimals places; a value that rounds to
// zero has no minus sign.
QString DecimalComma(double AValue, int ADecimals);

extern const QString KMeasuresHeader;
// One line per round of ARows that has a click line, in ARows' order: the
// key columns, then the counts and measures; a measure without a value is an
// empty cell.
QStringList MeasureTableLines(const TProtocolRows &ARows, const TClickTraces &ATraces);
// The table for APlayer with its header into APath (UTF-8 with byte-order
// mark, CR LF). The number of rounds written, or -1 when the file cannot be
// written.
int ExportSearchMeasures(const QString &APlayer, const QString &APath);
