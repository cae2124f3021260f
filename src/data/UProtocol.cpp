// SPDX-License-Identifier: GPL-3.0-or-later
#include "UProtocol.h"

#include "Clock.h"
#include "FileIo.h"
#include "TextUtil.h"
#include "UDataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <array>
#include <limits>

const QString KProtocolHeader = QStringLiteral(
    "Datum;Uhrzeit;Stufe;Zeichensatz;Raster;Bewegt;Zielzeichen;Ziele gesamt;Treffer;Fehlklicks;"
    "Auslassungen;Treffer links;Treffer rechts;Fehlklicks links;Fehlklicks rechts;Auslassungen links;"
    "Auslassungen rechts;Neglecttaste;Dauer (s);Ergebnis;Weiter mit;Ausgabe");
const QString KResultsTag = QStringLiteral("#Kringelfix-Ergebnisse");

namespace {
const QByteArray KBom("\xEF\xBB\xBF");
const QByteArray KCrLf("\r\n");
// Far beyond any real protocol (100,000 rows are about 8 MB); a file this big
// is not ours and is not read into memory.
constexpr qint64 KMaxReadBytes = qint64(256) * 1024 * 1024;

// Rows that could be written neither to the protocol nor to the pending file,
// by protocol path, oldest first, as UTF-8 with CR LF.
QMap<QString, QByteArray> GUnsaved;

enum class TRead { Missing, Ok, Failed };

TRead ReadBytes(const QString &APath, QByteArray &ABytes)
{
    ABytes.clear();
    QFile f(APath);
    if (!f.exists())
        return TRead::Missing;
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxReadBytes)
        return TRead::Failed;
    ABytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        ABytes.clear();
        return TRead::Failed;
    }
    return TRead::Ok;
}

// Calls AOnLine with each line of ABytes, broken at CR LF, LF or CR, the break
// not included, and without the byte-order marks that may begin the file or
// one of its lines (files glued together, or rows that an older version merged
// from a pending file with its mark).
template <typename F>
void ForEachLine(QByteArrayView ABytes, F AOnLine)
{
    const qsizetype n = ABytes.size();
    const char *d = ABytes.data();
    qsizetype pos = 0;
    while (pos < n) {
        while (ABytes.sliced(pos).startsWith(KBom))
            pos += KBom.size();
        if (pos == n)
            break;
        qsizetype end = pos;
        while (end < n && d[end] != '\r' && d[end] != '\n')
            ++end;
        AOnLine(ABytes.sliced(pos, end - pos));
        pos = (end + 1 < n && d[end] == '\r' && d[end + 1] == '\n') ? end + 2 : end + 1;
    }
}

void SplitLines(QStringList &AList, const QByteArray &ABytes)
{
    ForEachLine(ABytes, [&AList](QByteArrayView ALine) { AList << QString::fromUtf8(ALine); });
}

// The rows of a pending file ready to go after the protocol: people and other
// tools write such files, with a byte-order mark, LF or CR breaks, or no break
// after the last line, so each line goes on its own, ending in CR LF.
// A program killed after appending the pending rows but before deleting the
// pending file, or an import that took them in, leaves them in both places.
// They are then exact lines of the protocol, to the second, which two real
// rounds never are; such lines go only once.
QByteArray PendingRowsAfter(const QByteArray &AProtocol, const QByteArray &APending)
{
    QByteArray kept;
    if (APending.isEmpty())
        return kept;
    QSet<QByteArrayView> have;
    ForEachLine(AProtocol, [&have](QByteArrayView ALine) { have.insert(ALine); });
    kept.reserve(APending.size() + 2);
    ForEachLine(APending, [&](QByteArrayView ALine) {
        if (!ALine.isEmpty() && !have.contains(ALine)) {
            kept += ALine;
            kept += KCrLf;
        }
    });
    return kept;
}

// Lines of the protocol, its pending file and rows held in memory. False when
// a file exists but cannot be read, so that nothing is rewritten from a partial
// reading.
bool ReadAllLines(const QString &APlayer, QStringList &ALines)
{
    const QString path = ProtocolPath(APlayer);
    QByteArray protocol, pending;
    const TRead a = ReadBytes(path, protocol);
    const TRead b = ReadBytes(PendingPath(APlayer), pending);
    SplitLines(ALines, protocol);
    SplitLines(ALines, PendingRowsAfter(protocol, pending));
    const auto it = GUnsaved.constFind(path);
    if (it != GUnsaved.constEnd())
        SplitLines(ALines, *it);
    return a != TRead::Failed && b != TRead::Failed;
}

QString NoSemicolon(QString AText)
{
    AText.replace(u';', u',');
    // A line break would cut the row in two.
    AText.replace(u'\r', u' ').replace(u'\n', u' ');
    return AText;
}

QString Tenths(qint64 AMs)
{
    const bool neg = AMs < 0;
    const qint64 t = ((neg ? -AMs : AMs) + 50) / 100;
    return QStringLiteral("%1%2%3%4")
        .arg(neg && t > 0 ? QStringLiteral("-") : QString())
        .arg(t / 10)
        .arg(kf::LocaleDecimalSeparator())
        .arg(t % 10);
}

int Num(QStringView AText, int ADefault);

int Field2(QStringView AText, qsizetype AFrom, qsizetype ALen) { return Num(AText.mid(AFrom, ALen), 0); }

// Whether AText, with its ASCII letters made lower-case, starts with APrefix.
bool StartsLowered(QStringView AText, QStringView APrefix)
{
    if (AText.size() < APrefix.size())
        return false;
    for (qsizetype i = 0; i < APrefix.size(); ++i) {
        char16_t c = AText[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != APrefix[i].unicode())
            return false;
    }
    return true;
}

// Orders rows by their local date and time as written, to the second.
qint64 SortKey(const QDateTime &AWhen)
{
    return AWhen.date().toJulianDay() * 86400 + AWhen.time().msecsSinceStartOfDay() / 1000;
}

int Num(QStringView AText, int ADefault)
{
    // StrToIntDef's rule without the allocation on the common path.
    const qsizetype n = AText.size();
    if (n > 0 && n < 10) {
        int v = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = AText[i].unicode();
            if (c < u'0' || c > u'9')
                break;
            v = v * 10 + (c - u'0');
        }
        if (i == n)
            return v;
    }
    // A count beyond int is no count here: the reports add the columns up.
    int v = 0;
    bool clamped = false;
    return kf::TryStrToInt(AText, v, &clamped) && !clamped ? v : ADefault;
}

// Writes AExtra (new rows) after what waits for APath: pending file, then rows
// in memory. Whatever cannot go out stays in memory, in order. Another
// instance of the program writing into the same folder waits meanwhile, so
// that no pending row is taken twice or deleted unwritten.
void Flush(const QString &APath, const QString &APending, const QByteArray &AExtra)
{
    const QString folder = QFileInfo(APath).path();
    const bool folderOk = kf::MakePath(folder);
    const kf::TFolderLock lock(folder);
    if (lock.Busy()) {
        GUnsaved[APath] += AExtra;
        return;
    }
    QByteArray pending;
    const TRead pr = ReadBytes(APending, pending);
    QByteArray text;
    if (!pending.isEmpty()) {
        QByteArray protocol;
        ReadBytes(APath, protocol);
        text = PendingRowsAfter(protocol, pending);
    }
    text += GUnsaved.value(APath);
    text += AExtra;
    if (text.isEmpty()) {
        if (pr == TRead::Ok)
            kf::RemoveFile(APending);
        return;
    }

    const QByteArray header = KBom + KProtocolHeader.toUtf8() + KCrLf;
    if (folderOk && kf::AppendLocked(APath, header, text) == kf::TLockedWrite::Done) {
        GUnsaved.remove(APath);
        // The pending rows are in the protocol now; an undeletable pending file
        // is at least emptied so that they do not come twice.
        if (pr == TRead::Ok && !kf::RemoveFile(APending))
            kf::WriteFileAtomic(APending, QByteArray());
        return;
    }
    if (pr != TRead::Failed && kf::WriteFileAtomic(APending, text)) {
        GUnsaved.remove(APath);
        return;
    }
    GUnsaved[APath] += AExtra;
}

// A local date and time as a QDateTime with the zone's offset of that day made
// explicit: the same instant and wall-clock reading as Qt::LocalTime, but
// without asking the system's time zone for every row (which costs about 4 us
// each and dominated reading a protocol). Days on which the offset changes
// take the slow road.
QDateTime LocalDateTime(const QDate &ADate, const QTime &ATime)
{
    static thread_local QHash<qint64, int> offsets;
    constexpr int KChanges = std::numeric_limits<int>::min();
    auto it = offsets.constFind(ADate.toJulianDay());
    if (it == offsets.constEnd()) {
        if (offsets.size() > 100000)
            offsets.clear();
        const int a = QDateTime(ADate, QTime(0, 0)).offsetFromUtc();
        const int b = QDateTime(ADate, QTime(23, 59, 59)).offsetFromUtc();
        it = offsets.insert(ADate.toJulianDay(), a == b ? a : KChanges);
    }
    if (*it == KChanges)
        return QDateTime(ADate, ATime);
    return QDateTime(ADate, ATime, Qt::OffsetFromUTC, *it);
}

std::array<QStringView, 23> SplitFields(QStringView ALine, qsizetype &ACount)
{
    std::array<QStringView, 23> f;
    ACount = 0;
    qsizetype start = 0;
    const qsizetype n = ALine.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || ALine[i] == u';') {
            if (ACount < qsizetype(f.size()))
                f[ACount] = ALine.mid(start, i - start);
            ++ACount;
            start = i + 1;
        }
    }
    return f;
}
} // namespace

QString FileSafeName(const QString &APlayer)
{
    QString r = APlayer;
    for (QChar &c : r)
        if (c < QChar(0x20) || c == QChar(0x7F) || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    return r.trimmed().isEmpty() ? QStringLiteral("Spieler") : r;
}

QString ProtocolFolder() { return DataFolder() + QStringLiteral("Protokolle/"); }

QString ProtocolPath(const QString &APlayer) { return ProtocolFolder() + FileSafeName(APlayer) + QStringLiteral(".csv"); }

QString PendingPath(const QString &APlayer)
{
    return ProtocolFolder() + FileSafeName(APlayer) + QStringLiteral("_ausstehend.txt");
}

QString ProtocolRowText(const TProtocolEntry &AEntry)
{
    const QDateTime now = kf::Now();
    const QString sep = kf::LocaleTimeSeparator();
    const TRoundStats &s = AEntry.Stats;
    const char *outcome = AEntry.Outcome == ocUp ? "fehlerfrei" : AEntry.Outcome == ocDown ? "Rückstufung" : "wiederholen";
    QStringList c;
    c.reserve(22);
    c << now.toString(QStringLiteral("dd.MM.yyyy"))
      << now.toString(QStringLiteral("hh'%1'mm'%1'ss").arg(sep))
      << TGame::StufeLabel(AEntry.Stufe, AEntry.Level) << NoSemicolon(AEntry.SetName)
      << (AEntry.Moving ? QString::number(AEntry.ItemCount)
                        : QStringLiteral("%1x%2").arg(AEntry.Cols).arg(AEntry.Rows))
      << (AEntry.Moving ? QStringLiteral("ja") : QStringLiteral("nein")) << NoSemicolon(AEntry.Targets);
    for (int v : {s.Targets, s.Hits, s.Errors, s.Missed, s.HitsL, s.HitsR, s.ErrorsL, s.ErrorsR, s.MissedL,
                  s.MissedR, s.NeglectCount})
        c << QString::number(v);
    c << Tenths(s.DurationMs) << QString::fromUtf8(outcome) << TGame::StufeLabel(AEntry.NextStufe, AEntry.NextLevel)
      << QString(AEntry.Edition == u'P' ? u'P' : u'T');
    return c.join(u';');
}

void WriteProtocolRow(const TProtocolEntry &AEntry)
{
    if (AEntry.Player.isEmpty())
        return;
    const QByteArray row = ProtocolRowText(AEntry).toUtf8() + KCrLf;
    Flush(ProtocolPath(AEntry.Player), PendingPath(AEntry.Player), row);
}

int UnsavedRowCount()
{
    int n = 0;
    for (const QByteArray &b : std::as_const(GUnsaved))
        n += int(b.count(KCrLf));
    return n;
}

QStringList UnsavedRowFiles() { return GUnsaved.keys(); }

bool RetryUnsavedRows()
{
    for (const QString &path : GUnsaved.keys()) {
        QString pending = path;
        pending.chop(4); // ".csv"
        Flush(path, pending + QStringLiteral("_ausstehend.txt"), QByteArray());
    }
    return GUnsaved.isEmpty();
}

void ForgetUnsavedRowsForTesting() { GUnsaved.clear(); }

void AppendFileLines(QStringList &AList, const QString &APath)
{
    QByteArray bytes;
    if (ReadBytes(APath, bytes) == TRead::Ok)
        SplitLines(AList, bytes);
}

TProtocolRows ReadPlayerRows(const QString &APlayer)
{
    QStringList lines;
    ReadAllLines(APlayer, lines);
    return RowsOfLines(lines);
}

TProtocolRows RowsOfLines(const QStringList &ALines)
{
    TProtocolRows rows;
    rows.reserve(ALines.size());
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(ALines.size()));
    TProtocolRow row;
    for (const QString &line : ALines) {
        if (ParseProtocolRow(line, row)) {
            order.emplace_back(SortKey(row.When), rows.size());
            rows.push_back(std::move(row));
            row = TProtocolRow();
        }
    }
    if (std::is_sorted(order.begin(), order.end()))
        return rows;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    TProtocolRows sorted;
    sorted.reserve(rows.size());
    for (const auto &o : order)
        sorted.push_back(std::move(rows[o.second]));
    return sorted;
}

int ParsePosition(QStringView ALabel)
{
    const qsizetype dot = ALabel.indexOf(u'.');
    if (dot < 0)
        return -1;
    const int a = Num(ALabel.left(dot), 0);
    const int b = Num(ALabel.mid(dot + 1), -1);
    if (a <= 0 || b < 0)
        return -1;
    const qint64 p = qint64(a - 1) * 10 + b;
    return p > std::numeric_limits<int>::max() ? -1 : int(p);
}

bool ParseProtocolRow(const QString &ALine, TProtocolRow &ARow)
{
    qsizetype count = 0;
    const auto f = SplitFields(ALine, count);
    if (count < 21)
        return false;
    const int day = Field2(f[0], 0, 2), month = Field2(f[0], 3, 2), year = Field2(f[0], 6, 4);
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    const int h = Field2(f[1], 0, 2), m = Field2(f[1], 3, 2), s = Field2(f[1], 6, 2);
    const QTime time = QTime::isValid(h, m, s) ? QTime(h, m, s) : QTime(0, 0);
    const int pos = ParsePosition(f[2]), next = ParsePosition(f[20]);
    if (pos < 0 || next < 0)
        return false;
    ARow.When = LocalDateTime(QDate(year, month, day), time);
    ARow.Pos = pos;
    ARow.NextPos = next;
    ARow.Targets = Num(f[7], 0);
    ARow.Hits = Num(f[8], 0);
    ARow.Errors = Num(f[9], 0);
    ARow.Missed = Num(f[10], 0);
    ARow.ErrorsL = Num(f[13], 0);
    ARow.ErrorsR = Num(f[14], 0);
    ARow.MissedL = Num(f[15], 0);
    ARow.MissedR = Num(f[16], 0);
    ARow.Neglect = Num(f[17], 0);
    ARow.Outcome = StartsLowered(f[19], u"fehlerfrei") ? u'P' : StartsLowered(f[19], u"rück") ? u'D' : u'S';
    ARow.Edition = u' ';
    if (count > 21) {
        const QStringView ed = f[21].trimmed();
        if (!ed.isEmpty())
            ARow.Edition = kf::UpperAscii(ed[0]);
    }
    ARow.Line = ALine;
    return true;
}

// ---- results exchange ----

QString RowKey(const TProtocolRow &ARow)
{
    qsizetype count = 0;
    const auto f = SplitFields(ARow.Line, count);
    QString key;
    key.reserve(40);
    key += f[0];
    key += u';';
    key += f[1];
    key += u';';
    key += f[2];
    key += u';';
    key += f[6];
    return key;
}

bool WriteLinesUtf8(const QString &APath, const QStringList &ALines)
{
    QByteArray bytes = KBom;
    for (const QString &l : ALines) {
        bytes += l.toUtf8();
        bytes += KCrLf;
    }
    return kf::MakePath(QFileInfo(APath).absolutePath()) && kf::WriteFileAtomic(APath, bytes);
}

int ExportResults(const QString &APlayer, const QString &APath)
{
    const TProtocolRows rows = ReadPlayerRows(APlayer);
    QStringList lines;
    lines.reserve(rows.size() + 2);
    QString name = APlayer;
    name.replace(u';', u',');
    const QString sep = kf::LocaleTimeSeparator();
    lines << QStringLiteral("%1;Spieler=%2;Weitergegeben=%3")
                 .arg(KResultsTag, name, kf::Now().toString(QStringLiteral("dd.MM.yyyy hh'%1'mm").arg(sep)))
          << KProtocolHeader;
    for (const TProtocolRow &r : rows)
        lines << r.Line;
    return WriteLinesUtf8(APath, lines) ? int(rows.size()) : -1;
}

bool ReadResultsFile(const QString &APath, QString &APlayer, QStringList &ALines)
{
    APlayer.clear();
    ALines.clear();
    QStringList lines;
    AppendFileLines(lines, APath);
    if (lines.isEmpty() || !lines.first().startsWith(KResultsTag))
        return false;
    const QStringList parts = lines.first().split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].startsWith(QStringLiteral("Spieler=")))
            APlayer = parts[i].mid(8).trimmed();
    lines.removeFirst();
    ALines = std::move(lines);
    return true;
}

bool ImportRows(const QString &APlayer, const QStringList &ALines, int &AAdded, int &APresent)
{
    AAdded = 0;
    APresent = 0;
    const QString path = ProtocolPath(APlayer);
    const QString folder = QFileInfo(path).path();
    kf::MakePath(folder); // a folder that cannot be made fails the rewrite below
    // No row of another instance may slip in between reading and rewriting.
    const kf::TFolderLock lock(folder);
    if (lock.Busy())
        return false;
    QStringList existingLines;
    // Rewriting from a partial reading would shorten the protocol.
    if (!ReadAllLines(APlayer, existingLines))
        return false;
    const TProtocolRows existing = RowsOfLines(existingLines);
    const TProtocolRows incoming = RowsOfLines(ALines);

    QSet<QString> keys;
    keys.reserve(existing.size() + incoming.size());
    for (const TProtocolRow &r : existing)
        keys.insert(RowKey(r));
    TProtocolRows added;
    for (const TProtocolRow &r : incoming) {
        QString key = RowKey(r);
        if (keys.contains(key)) {
            ++APresent;
        } else {
            keys.insert(std::move(key));
            added.push_back(r);
        }
    }
    if (added.isEmpty())
        return true;

    // Both lists are sorted; merging them equals a stable sort of the existing
    // rows followed by the new ones.
    QByteArray bytes = KBom + KProtocolHeader.toUtf8() + KCrLf;
    bytes.reserve(bytes.size() + (existing.size() + added.size()) * 90);
    auto put = [&bytes](const TProtocolRow &r) {
        bytes += r.Line.toUtf8();
        bytes += KCrLf;
    };
    qsizetype i = 0, j = 0;
    while (i < existing.size() || j < added.size()) {
        if (j >= added.size() || (i < existing.size() && SortKey(existing[i].When) <= SortKey(added[j].When)))
            put(existing[i++]);
        else
            put(added[j++]);
    }

    if (kf::RewriteLocked(path, bytes) != kf::TLockedWrite::Done)
        return false;
    GUnsaved.remove(path);
    const QString pending = PendingPath(APlayer);
    if (!kf::RemoveFile(pending))
        kf::WriteFileAtomic(pending, QByteArray());
    AAdded = int(added.size());
    return true;
}
