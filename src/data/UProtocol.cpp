// SPDX-License-Identifier: GPL-3.0-or-later
#include "UProtocol.h"

#include "Clock.h"
#include "FileIo.h"
#include "FolderLock.h"
#include "TextUtil.h"
#include "UClickLine.h"
#include "UDataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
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

// A file of the protocol folder that grows line by line, with the pending
// file its lines wait in while it is locked.
struct TAppendFile {
    QString Path;
    QString Pending;
    QByteArray Header; // starts a new file
    // Lines of this file wait while After has lines held in memory: a click
    // line must not reach the disk before its round's row.
    QString After;
};

TAppendFile ProtocolFile(const QString &APlayer)
{
    return {ProtocolPath(APlayer), PendingPath(APlayer), KBom + KProtocolHeader.toUtf8() + KCrLf, QString()};
}

TAppendFile ClickFile(const QString &APlayer)
{
    return {ClickPath(APlayer), ClickPendingPath(APlayer), KBom + KClickHeader + KCrLf, ProtocolPath(APlayer)};
}

// Lines that could be written neither to their file nor to its pending file,
// by file path, oldest first, as UTF-8 with CR LF.
struct TUnsaved {
    TAppendFile File;
    QByteArray Bytes;
};
QMap<QString, TUnsaved> GUnsaved;

void Hold(const TAppendFile &AFile, const QByteArray &ABytes)
{
    TUnsaved &u = GUnsaved[AFile.Path];
    u.File = AFile;
    u.Bytes += ABytes;
}

QByteArray Held(const QString &APath)
{
    const auto it = GUnsaved.constFind(APath);
    return it == GUnsaved.constEnd() ? QByteArray() : it->Bytes;
}

using TRead = kf::TReadResult;

// As the file server has it now: rows another workstation appended since
// the last look are read too.
TRead ReadBytes(const QString &APath, QByteArray &ABytes) { return kf::ReadWholeFile(APath, ABytes, KMaxReadBytes); }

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
        // The next LF, then a CR before it: a protocol of 100,000 rounds is
        // searched at memchr's pace rather than byte by byte.
        const void *lf = std::memchr(d + pos, '\n', size_t(n - pos));
        qsizetype end = lf ? static_cast<const char *>(lf) - d : n;
        if (const void *cr = std::memchr(d + pos, '\r', size_t(end - pos)))
            end = static_cast<const char *>(cr) - d;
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

// The file's bytes, those of its pending file that are not in it, and the
// lines held in memory. False when a file exists but cannot be read, so that
// nothing is rewritten from a partial reading.
bool ReadChunks(const TAppendFile &AFile, std::array<QByteArray, 3> &AChunks)
{
    QByteArray pending;
    const TRead a = ReadBytes(AFile.Path, AChunks[0]);
    const TRead b = ReadBytes(AFile.Pending, pending);
    AChunks[1] = PendingRowsAfter(AChunks[0], pending);
    AChunks[2] = Held(AFile.Path);
    return a != TRead::Failed && b != TRead::Failed;
}

// Lines of the protocol, its pending file and rows held in memory.
bool ReadAllLines(const QString &APlayer, QStringList &ALines)
{
    std::array<QByteArray, 3> chunks;
    const bool ok = ReadChunks(ProtocolFile(APlayer), chunks);
    for (const QByteArray &c : chunks)
        SplitLines(ALines, c);
    return ok;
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

// Writes AExtra (new lines) after what waits for the file: pending file, then
// lines in memory. Whatever cannot go out stays in memory, in order. The
// caller holds the folder lock.
void FlushHeld(const TAppendFile &AFile, const QByteArray &AExtra, bool AFolderOk)
{
    const QString &APath = AFile.Path;
    const QString &APending = AFile.Pending;
    if (!AFile.After.isEmpty() && GUnsaved.contains(AFile.After)) {
        Hold(AFile, AExtra);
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
    text += Held(APath);
    text += AExtra;
    if (text.isEmpty()) {
        if (pr == TRead::Ok)
            kf::RemoveFile(APending);
        return;
    }

    if (AFolderOk && kf::AppendLocked(APath, AFile.Header, text) == kf::TLockedWrite::Done) {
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
    Hold(AFile, AExtra);
}

// FlushHeld under the folder lock. Another instance of the program writing
// into the same folder waits meanwhile, so that no pending line is taken
// twice or deleted unwritten.
void Flush(const TAppendFile &AFile, const QByteArray &AExtra)
{
    const QString folder = QFileInfo(AFile.Path).path();
    const bool folderOk = kf::MakePath(folder);
    const kf::TFolderLock lock(folder);
    if (lock.Busy()) {
        Hold(AFile, AExtra);
        return;
    }
    FlushHeld(AFile, AExtra, folderOk);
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

QString ClickPath(const QString &APlayer)
{
    return ProtocolFolder() + FileSafeName(APlayer) + QStringLiteral(".klicks.txt");
}

QString ClickPendingPath(const QString &APlayer)
{
    return ProtocolFolder() + FileSafeName(APlayer) + QStringLiteral(".klicks.ausstehend.txt");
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

QString WriteProtocolRow(const TProtocolEntry &AEntry)
{
    if (AEntry.Player.isEmpty())
        return QString();
    const QString row = ProtocolRowText(AEntry);
    Flush(ProtocolFile(AEntry.Player), row.toUtf8() + KCrLf);
    return row;
}

void WriteClickLine(const QString &APlayer, const QString &ARowText, const TRoundTrace &ATrace)
{
    if (APlayer.isEmpty())
        return;
    const QByteArray line = ClickLineText(ARowText, ATrace);
    if (!line.isEmpty())
        Flush(ClickFile(APlayer), line + KCrLf);
}

namespace {
int UnsavedLines(bool ARows)
{
    int n = 0;
    for (const TUnsaved &u : std::as_const(GUnsaved))
        if (u.File.After.isEmpty() == ARows)
            n += int(u.Bytes.count(KCrLf));
    return n;
}
} // namespace

int UnsavedRowCount() { return UnsavedLines(true); }

int UnsavedClickLineCount() { return UnsavedLines(false); }

QStringList UnsavedRowFiles()
{
    QStringList r;
    for (const TUnsaved &u : std::as_const(GUnsaved))
        if (u.File.After.isEmpty())
            r << u.File.Path;
    return r;
}

bool RetryUnsavedRows()
{
    // Rows first: the click lines of their rounds wait for them.
    for (bool rows : {true, false}) {
        QList<TAppendFile> files;
        for (const TUnsaved &u : std::as_const(GUnsaved))
            if (u.File.After.isEmpty() == rows)
                files << u.File;
        for (const TAppendFile &f : std::as_const(files))
            Flush(f, QByteArray());
    }
    return UnsavedRowCount() == 0;
}

void ForgetUnsavedRowsForTesting() { GUnsaved.clear(); }

void AppendFileLines(QStringList &AList, const QString &APath)
{
    QByteArray bytes;
    if (ReadBytes(APath, bytes) == TRead::Ok)
        SplitLines(AList, bytes);
}

namespace {
// The first valid line of every round, in file order; AOnly limits the rounds
// whose lines are checked in full. ABegin learns about how many lines there
// are before the first one comes.
template <class B, class F>
bool ForEachClickLine(const QString &APlayer, const QSet<QString> *AOnly, B ABegin, F AEach)
{
    std::array<QByteArray, 3> chunks;
    const bool ok = ReadChunks(ClickFile(APlayer), chunks);
    if (std::all_of(chunks.cbegin(), chunks.cend(), [](const QByteArray &c) { return c.isEmpty(); }))
        return ok; // rounds from before the click file, or none
    // A round's line is some hundred bytes.
    qsizetype lines = 0;
    for (const QByteArray &chunk : chunks)
        lines += chunk.size() / 128 + 1;
    ABegin(lines);
    // Keys as bytes of the lines read: no copy for the many lines of a long
    // therapy, of which a history wants a few.
    QSet<QByteArrayView> seen;
    seen.reserve(AOnly ? AOnly->size() : lines);
    QSet<QByteArray> only;
    if (AOnly) {
        only.reserve(AOnly->size());
        for (const QString &k : *AOnly)
            only.insert(k.toUtf8());
    }
    TClickLine line;
    for (const QByteArray &chunk : chunks)
        ForEachLine(chunk, [&](QByteArrayView ALine) {
            QByteArrayView key;
            // The key alone first where most lines are not wanted.
            if (AOnly) {
                key = ClickLineKeyBytes(ALine);
                if (key.isEmpty() || seen.contains(key) ||
                    !only.contains(QByteArray::fromRawData(key.data(), key.size())))
                    return;
            }
            if (!ParseClickLine(ALine, line, &key) || seen.contains(key))
                return;
            seen.insert(key);
            AEach(ALine, line);
        });
    return ok;
}

void NoCount(qsizetype) {}
} // namespace

TClickTraces ReadPlayerClicks(const QString &APlayer, const QSet<QString> *AOnly)
{
    TClickTraces r;
    ForEachClickLine(
        APlayer, AOnly, [&](qsizetype ALines) { r.reserve(AOnly ? AOnly->size() : ALines); },
        [&r](QByteArrayView, TClickLine &ALine) {
            if (!r.contains(ALine.Key))
                r.emplace(ALine.Key, std::move(ALine.Trace));
        });
    return r;
}

void ForEachPlayerClickLine(const QString &APlayer, const QSet<QString> *AOnly,
                            const std::function<void(const QString &AKey, const TRoundTrace &ATrace)> &AEach)
{
    ForEachClickLine(APlayer, AOnly, NoCount,
                     [&AEach](QByteArrayView, const TClickLine &ALine) { AEach(ALine.Key, ALine.Trace); });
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
    // Columns 0, 1, 2 and 6 from the line's head; the rest is not searched.
    const QStringView line = ARow.Line;
    qsizetype sep[7] = {-1, -1, -1, -1, -1, -1, -1};
    qsizetype from = 0;
    for (qsizetype &at : sep) {
        at = line.indexOf(u';', from);
        if (at < 0)
            break;
        from = at + 1;
    }
    QString key;
    if (sep[6] < 0) { // not a row; its missing columns are empty
        qsizetype count = 0;
        const auto f = SplitFields(line, count);
        for (const qsizetype c : {0, 1, 2, 6}) {
            if (c > 0)
                key += u';';
            key += f[std::size_t(c)];
        }
        return key;
    }
    key.reserve(sep[2] + sep[6] - sep[5]);
    key += line.first(sep[2] + 1);
    key += line.sliced(sep[5] + 1, sep[6] - sep[5] - 1);
    return key;
}

bool WriteLinesUtf8(const QString &APath, const QStringList &ALines)
{
    QByteArray bytes = KBom;
    for (const QString &l : ALines) {
        bytes += l.toUtf8();
        bytes += KCrLf;
    }
    return kf::MakePath(QFileInfo(APath).absolutePath()) && WriteHandedOverFile(APath, bytes);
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
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const TProtocolRow &r : rows) {
        lines << r.Line;
        keys.insert(RowKey(r));
    }
    // The click lines of these rounds follow the rows; a reader of rows alone
    // skips them.
    ForEachClickLine(APlayer, &keys, NoCount,
                     [&lines](QByteArrayView AText, const TClickLine &) { lines << QString::fromUtf8(AText); });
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

namespace {
bool RewriteProtocol(const QString &APlayer, const TProtocolRows &existing, const TProtocolRows &added)
{
    const QString path = ProtocolPath(APlayer);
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
    return true;
}

// Click lines of the file for rounds that the protocol has now and the click
// file lacks, each round once; the caller holds the folder lock. Malformed
// lines, and lines of rounds that are not the player's, are left out one by one.
void ImportClickLines(const QString &APlayer, const QStringList &ALines, const QSet<QString> &ARounds)
{
    QSet<QString> have;
    // Appending to a click file that cannot be read could double its lines.
    const auto remember = [&have](QByteArrayView, const TClickLine &ALine) { have.insert(ALine.Key); };
    if (!ForEachClickLine(APlayer, &ARounds, NoCount, remember))
        return;
    QByteArray bytes;
    QString key;
    TClickLine line;
    for (const QString &text : ALines) {
        if (!text.startsWith(QLatin1String(KClickTag)))
            continue;
        const QByteArray utf8 = text.toUtf8();
        if (!ClickLineKey(utf8, key) || !ARounds.contains(key) || have.contains(key) || !ParseClickLine(utf8, line))
            continue;
        have.insert(key);
        bytes += utf8;
        bytes += KCrLf;
    }
    if (!bytes.isEmpty())
        FlushHeld(ClickFile(APlayer), bytes, true);
}
} // namespace

bool ImportRows(const QString &APlayer, const QStringList &ALines, int &AAdded, int &APresent)
{
    AAdded = 0;
    APresent = 0;
    const QString folder = QFileInfo(ProtocolPath(APlayer)).path();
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
    if (!added.isEmpty() && !RewriteProtocol(APlayer, existing, added))
        return false;
    AAdded = int(added.size());
    ImportClickLines(APlayer, ALines, keys);
    return true;
}


