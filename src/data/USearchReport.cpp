// SPDX-License-Identifier: GPL-3.0-or-later
#include "USearchReport.h"

#include <QSet>

#include <algorithm>
#include <cmath>

// The 21 titles match the cells of a line by position: four for the parts of the round key, then
// the 17 that MeasureTableLines appends. A column added, dropped or moved here needs the same
// change there, or the values stand under the wrong titles.
const QString KMeasuresHeader = QStringLiteral(
    "Datum;Uhrzeit;Stufe;Zielzeichen;Raster;Ziele;Treffer;Fehlklicks;Wiederholte Klicks;Klicks daneben;"
    "Suchdauer (s);Suchschwerpunkt (CoC) waagerecht;Suchschwerpunkt (CoC) senkrecht;Suchbeginn (erster Treffer);"
    "Kreuzungen im Suchweg;Kreuzungen je Treffer;Ordnung der Suche (bestes R);"
    "Abstand von Treffer zu Treffer (Anteil Diagonale);Streuung der Treffer (Anteil Diagonale);"
    "Zeit von Treffer zu Treffer (s);Q-Wert");

TRoundCocs ReadPlayerCocs(const QString &APlayer, const QSet<QString> *AOnly)
{
    TRoundCocs r;
    // The trace is valid only during the call, so just the number worked out from it is kept.
    ForEachPlayerClickLine(APlayer, AOnly, [&r](const QString &AKey, const TRoundTrace &ATrace) {
        // A round without a centre gets no entry at all; a zero in its place would shift the mean.
        if (const std::optional<double> c = CentreOfCancellation(ATrace, false))
            r.insert(AKey, *c);
    });
    return r;
}

std::optional<double> MeanCocX(const TRoundCocs &ACocs, const QStringList &AKeys)
{
    double sum = 0;
    int n = 0;
    for (const QString &k : AKeys) {
        // Keys without a value are left out of the divisor as well as the sum: values 0.2, none
        // and 0.4 give 0.6 / 2 = 0.3. A key listed twice counts twice.
        const auto it = ACocs.constFind(k);
        if (it != ACocs.constEnd()) {
            sum += *it;
            ++n;
        }
    }
    if (n == 0)
        return std::nullopt;
    return sum / n;
}

std::optional<double> LastDayCocX(const QString &APlayer, const TProtocolRows &ARows)
{
    if (ARows.isEmpty())
        return std::nullopt;
    // Relies on the rows being sorted by time: the last one names the day, and the walk back from
    // the end stops at the first row of another day.
    const QDate day = ARows.last().When.date();
    QStringList keys;
    for (qsizetype i = ARows.size() - 1; i >= 0 && ARows[i].When.date() == day; --i)
        keys << RowKey(ARows[i]);
    // The set keeps the pass over the click file from measuring rounds of other days.
    const QSet<QString> only(keys.cbegin(), keys.cend());
    return MeanCocX(ReadPlayerCocs(APlayer, &only), keys);
}

QString DecimalComma(double AValue, int ADecimals)
{
    // Infinity and NaN become an empty cell.
    if (!std::isfinite(AValue))
        return QString();
    QString s = QString::number(AValue, 'f', ADecimals);
    // -0.0004 at three places is printed as "-0.000"; with nothing but zeros, point and minus in
    // it, it loses the sign and ends as "0,000". The test looks for the point, so it has to run
    // before the comma is put in.
    const bool zero = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c == u'-' || c == u'0' || c == u'.'; });
    if (zero && s.startsWith(u'-'))
        s.remove(0, 1);
    s.replace(u'.', u',');
    return s;
}

namespace {
// Text from a results file of elsewhere that a spreadsheet program would take
// for a formula is kept as text.
QString TextCell(const QString &AText)
{
    return !AText.isEmpty() && QStringView(u"=+-@").contains(AText[0]) ? u'\'' + AText : AText;
}
} // namespace

QStringList MeasureTableLines(const TProtocolRows &ARows, const TClickTraces &ATraces)
{
    QStringList lines;
    const auto opt = [](const std::optional<double> &AValue, int ADecimals) {
        return AValue ? DecimalComma(*AValue, ADecimals) : QString();
    };
    for (const TProtocolRow &r : ARows) {
        const QString key = RowKey(r);
        const auto it = ATraces.constFind(key);
        if (it == ATraces.constEnd())
            continue;
        const TRoundTrace &t = *it;
        const TSearchMeasures m = MeasureSearch(t);
        QStringList c;
        // The key is split and each part guarded by itself, because a formula sign matters at the
        // start of every cell, not just at the start of the line.
        for (const QString &k : key.split(u';'))
            c << TextCell(k);
        // Rounds with moving items show their item count in place of columns x rows, for example
        // "24 bewegt" against "8x6".
        c << (t.Moving ? QStringLiteral("%1 bewegt").arg(t.ItemCount) : QStringLiteral("%1x%2").arg(t.Cols).arg(t.Rows))
          << QString::number(m.Targets) << QString::number(m.Hits) << QString::number(m.Errors)
          << QString::number(m.Repeats) << QString::number(m.Empty) << DecimalComma(double(t.DurationMs) / 1000.0, 1)
          << opt(m.CocX, 3) << opt(m.CocY, 3) << opt(m.StartX, 3) << QString::number(m.Intersections)
          << opt(m.IntersectionRate, 3) << opt(m.BestR, 3) << opt(m.MeanDistance, 3) << opt(m.StandardDistance, 3)
          << opt(m.MeanInterHitS, 2) << opt(m.QScore, 3);
        lines << c.join(u';');
    }
    return lines;
}

int ExportSearchMeasures(const QString &APlayer, const QString &APath)
{
    const TProtocolRows rows = ReadPlayerRows(APlayer);
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const TProtocolRow &r : rows)
        keys.insert(RowKey(r));
    const QStringList lines = MeasureTableLines(rows, ReadPlayerClicks(APlayer, &keys));
    // A player without click lines still gets a file with the header alone and the result 0, which
    // callers must keep apart from -1.
    return WriteLinesUtf8(APath, QStringList{KMeasuresHeader} + lines) ? int(lines.size()) : -1;
}
