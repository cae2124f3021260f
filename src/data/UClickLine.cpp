// SPDX-License-Identifier: GPL-3.0-or-later
#include "UClickLine.h"

#include <QDate>
#include <QList>
#include <QStringView>

#include <array>
#include <cstring>
#include <limits>

// Writes one search round as a single semicolon-separated line and reads such lines back under
// strict checks. ClickLineText joins key columns of the protocol row with the numbers of a trace.
// ParseClickLine goes the other way: Split cuts the fields, Key checks the head, then board, field
// size and duration are read, because they bound the item indices and times that TCursor reads
// from the clicks and targets. ClickLineKeyBytes and ClickLineKey stop after the head, so they can
// accept a line that ParseClickLine refuses. Nothing is kept between calls.
const QByteArray KClickTag("#Kringelfix-Klicks");
// The twelve column names follow the order of TField, so a new field needs its name here as well.
const QByteArray KClickHeader("Kennung;Version;Datum;Uhrzeit;Stufe;Zielzeichen;Raster;Feld (Pixel);"
                              "Suchdauer (ms);Nicht erfasst;Klicks;Ziele");

namespace {

// Fields of version 1; later versions only add fields at the end.
enum TField { fTag, fVersion, fDate, fTime, fStufe, fTargets, fBoard, fField, fDuration, fDropped, fClicks, fSpots, fCount };

// The largest boards the level table allows.
constexpr int KMaxCols = 60, KMaxRows = 40, KMaxMoving = 400;
// 60 x 40 gives 2400, which also covers the 400 items of a moving board; ParseClickLine sizes its
// per-item arrays with it.
constexpr int KMaxItems = KMaxCols * KMaxRows;
constexpr int KMaxFieldPixels = 100000;
constexpr qint64 KMaxInt = std::numeric_limits<std::int32_t>::max();

// The first N pieces of AText split at ASep; returns how many pieces there
// are, at most N + 1 (N + 1: more than N).
template <std::size_t N>
qsizetype Split(QByteArrayView AText, char ASep, std::array<QByteArrayView, N> &APieces)
{
    // An empty view may hold a null pointer, which must not reach memchr; it counts as one empty
    // piece.
    if (AText.isEmpty()) {
        APieces[0] = AText;
        return 1;
    }
    qsizetype count = 0;
    const char *p = AText.data(), *const end = p + AText.size();
    while (count < qsizetype(N)) {
        const char *sep = static_cast<const char *>(std::memchr(p, ASep, size_t(end - p)));
        if (!sep) {
            APieces[std::size_t(count)] = QByteArrayView(p, end);
            return count + 1;
        }
        APieces[std::size_t(count++)] = QByteArrayView(p, sep);
        p = sep + 1;
    }
    // All N pieces are filled and a separator followed the last one. With N = 2, "a;b" returns 2
    // from inside the loop, while "a;b;c" returns 3 here with "c" left unread.
    return count + 1;
}

// Decimal digits with an optional minus, within AMin … AMax.
bool Int(QByteArrayView AText, qint64 AMin, qint64 AMax, qint64 &AValue)
{
    qsizetype i = 0;
    const bool negative = !AText.isEmpty() && AText[0] == '-';
    if (negative)
        i = 1;
    // At most 12 digits keep the value below 10^12, so the sum cannot overflow and the range can
    // be checked afterwards. A lone minus is refused here too.
    if (i == AText.size() || AText.size() - i > 12)
        return false;
    qint64 v = 0;
    for (; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (negative)
        v = -v;
    if (v < AMin || v > AMax)
        return false;
    AValue = v;
    return true;
}

bool Int32(QByteArrayView AText, qint64 AMin, qint64 AMax, std::int32_t &AValue)
{
    qint64 v = 0;
    if (!Int(AText, AMin, AMax, v))
        return false;
    AValue = std::int32_t(v);
    return true;
}

// "AxB" with both parts in range.
bool Pair(QByteArrayView AText, qint64 AMaxA, qint64 AMaxB, std::int32_t &AA, std::int32_t &AB)
{
    const qsizetype x = AText.indexOf('x');
    // Only the first 'x' splits, so "12x8" gives 12 and 8, while "12x8x2" fails on the digits of
    // its second part.
    return x > 0 && Int32(AText.first(x), 1, AMaxA, AA) && Int32(AText.sliced(x + 1), 1, AMaxB, AB);
}

bool ValidDate(QByteArrayView AText)
{
    std::int32_t d = 0, m = 0, y = 0;
    // The length test comes first because the fixed slices need ten bytes. "31.02.2024" passes
    // each range and is refused only by QDate::isValid.
    return AText.size() == 10 && AText[2] == '.' && AText[5] == '.' && Int32(AText.first(2), 1, 31, d) &&
           Int32(AText.sliced(3, 2), 1, 12, m) && Int32(AText.sliced(6, 4), 1, 9999, y) && QDate::isValid(y, m, d);
}

bool ValidPosition(QByteArrayView AText)
{
    const qsizetype dot = AText.indexOf('.');
    std::int32_t a = 0, b = 0;
    return dot > 0 && Int32(AText.first(dot), 1, 99999999, a) && Int32(AText.sliced(dot + 1), 0, 99999999, b);
}

bool Position(QByteArrayView AText, std::int32_t &AValue) { return Int32(AText, KPosMin, KPosMax, AValue); }

// The key's bytes; empty when the line's head is not that of a click line.
// AF holds at least the fields up to the key's last one.
template <std::size_t N>
QByteArrayView Key(const std::array<QByteArrayView, N> &AF, qsizetype ACount)
{
    static_assert(N > fTargets);
    // The target characters are field 5, so at least six pieces must be there before the fields
    // are used.
    if (ACount <= fTargets || AF[fTag] != QByteArrayView(KClickTag))
        return {};
    std::int32_t version = 0;
    if (!Int32(AF[fVersion], 1, 9999, version) || !ValidDate(AF[fDate]) || AF[fTime].isEmpty() ||
        AF[fTime].size() > 16 || !ValidPosition(AF[fStufe]))
        return {};
    // The four key fields stand together in the line.
    const char *from = AF[fDate].data();
    // The view runs from the date to the end of the target characters, separators included.
    // Nothing is copied, so the pieces must all point into one line, and the result is valid only
    // as long as that line's bytes are.
    return QByteArrayView(from, AF[fTargets].data() + AF[fTargets].size() - from);
}

enum TItemState : std::uint8_t { isNone, isHit, isError };

// Reads the clicks and targets fields in one pass: numbers separated by
// commas, entries by single blanks.
struct TCursor {
    const char *P, *End;

    bool AtEnd() const { return P == End; }
    bool Skip(char AChar)
    {
        if (P == End || *P != AChar)
            return false;
        ++P;
        return true;
    }
    // Digits with an optional minus in AMin … AMax, then ASep (none for 0).
    bool Int(qint64 AMin, qint64 AMax, std::int32_t &AValue, char ASep)
    {
        const char *p = P;
        const bool negative = p != End && *p == '-';
        p += negative;
        // Reads at most 12 digits, which keeps the sum within qint64; a 13th digit makes the test
        // after the loop fail.
        const char *const from = p, *const limit = End - p > 12 ? p + 12 : End;
        qint64 v = 0;
        // A character below '0' wraps to a large unsigned value, so one comparison tests both ends
        // of the digit range.
        while (p != limit && unsigned(*p - '0') < 10u)
            v = v * 10 + (*p++ - '0');
        if (p == from || (p != End && unsigned(*p - '0') < 10u))
            return false;
        if (negative)
            v = -v;
        if (v < AMin || v > AMax)
            return false;
        AValue = std::int32_t(v);
        // The cursor moves before the separator is checked. If that is missing, it already stands
        // behind the number, so a caller has to give up on false and not retry.
        P = p;
        return ASep == 0 || Skip(ASep);
    }
    bool Letter(char &AChar)
    {
        if (P == End || *P < 'A' || *P > 'Z')
            return false;
        AChar = *P++;
        return true;
    }
    // Past the blank before the next entry; false at the end (or on anything
    // else, which AtEnd then tells).
    bool NextEntry() { return Skip(' '); }
};

} // namespace

QByteArray ClickLineText(const QString &ARowText, const TRoundTrace &ATrace)
{
    const QList<QStringView> row = QStringView(ARowText).split(u';');
    // Also guards the fixed column indices used below, the highest of which is 6.
    if (row.size() < 21)
        return {};
    QByteArray out;
    // An estimate to avoid repeated growth, not a limit; a longer line still fits.
    out.reserve(120 + qsizetype(ATrace.Clicks.size()) * 34 + qsizetype(ATrace.Targets.size()) * 18);
    // Numbers joined by ASep.
    const auto nums = [&out](std::initializer_list<qint64> AValues, char ASep) {
        for (auto it = AValues.begin(); it != AValues.end(); ++it) {
            if (it != AValues.begin())
                out += ASep;
            out += QByteArray::number(*it);
        }
    };
    out += KClickTag;
    out += ';';
    nums({KClickVersion}, 0);
    // After tag and version these columns land in fields 2 to 5, the unbroken run that Key returns
    // as one view.
    for (int c : {0, 1, 2, 6}) {
        out += ';';
        out += row[c].toUtf8();
    }
    out += ';';
    // The form tells the two kinds of board apart: a moving one is a single count such as "40", a
    // fixed one "12x8". ParseClickLine decides by the 'x'.
    if (ATrace.Moving)
        nums({ATrace.ItemCount}, 0);
    else
        nums({ATrace.Cols, ATrace.Rows}, 'x');
    out += ';';
    nums({ATrace.FieldW, ATrace.FieldH}, 'x');
    out += ';';
    // ParseClickLine refuses durations above the 32-bit maximum, so a longer or negative one is
    // clamped to stay readable.
    nums({std::clamp<qint64>(ATrace.DurationMs, 0, KMaxInt), ATrace.Dropped}, ';');
    out += ';';
    // Indexed by the click's result, so the letters must keep the order of that enum's values; the
    // switch in ParseClickLine maps them back.
    static constexpr char KLetter[] = {'T', 'F', 'W', 'N'};
    for (std::size_t i = 0; i < ATrace.Clicks.size(); ++i) {
        const TClickEvent &c = ATrace.Clicks[i];
        if (i > 0)
            out += ' ';
        nums({c.TimeMs, c.X, c.Y}, ',');
        out += ',';
        out += KLetter[c.Result];
        // A click on no character ends after its letter, as in "1500,120,80,N"; a hit goes on with
        // item and position, as in "1500,120,80,T,7,118,82".
        if (c.Result != crEmpty) {
            out += ',';
            nums({c.Item, c.ItemX, c.ItemY}, ',');
        }
    }
    out += ';';
    for (std::size_t i = 0; i < ATrace.Targets.size(); ++i) {
        const TTargetSpot &t = ATrace.Targets[i];
        if (i > 0)
            out += ' ';
        nums({t.Item, t.X, t.Y, t.Found ? 1 : 0}, ',');
    }
    return out;
}

QByteArrayView ClickLineKeyBytes(QByteArrayView ALine)
{
    // The prefix test only filters cheaply; a tag with extra characters passes it and fails in
    // Key, which compares the whole first field.
    if (ALine.size() > KMaxClickLineBytes || !ALine.startsWith(KClickTag))
        return {};
    // The head only: the long fields of clicks and targets are not searched.
    std::array<QByteArrayView, fTargets + 1> f;
    return Key(f, Split(ALine, ';', f));
}

bool ClickLineKey(QByteArrayView ALine, QString &AKey)
{
    const QByteArrayView key = ClickLineKeyBytes(ALine);
    if (key.isEmpty())
        return false;
    AKey = QString::fromUtf8(key);
    return true;
}

bool ParseClickLine(QByteArrayView ALine, TClickLine &ALineOut, QByteArrayView *AKeyBytes)
{
    if (ALine.size() > KMaxClickLineBytes || !ALine.startsWith(KClickTag))
        return false;
    std::array<QByteArrayView, fCount> f;
    const qsizetype count = Split(ALine, ';', f);
    const QByteArrayView key = Key(f, count);
    // More fields than fCount are accepted and the surplus ignored, which lets lines of later
    // versions be read.
    if (key.isEmpty() || count < fCount)
        return false;
    // Filled in place: a reader of many lines keeps the trace's room.
    TRoundTrace &t = ALineOut.Trace;
    t.Clicks.clear();
    t.Targets.clear();
    t.Moving = false;
    t.Cols = t.Rows = 0;

    if (f[fBoard].contains('x')) {
        if (!Pair(f[fBoard], KMaxCols, KMaxRows, t.Cols, t.Rows))
            return false;
        // At most 60 * 40 = 2400, so the count never exceeds KMaxItems.
        t.ItemCount = t.Cols * t.Rows;
    } else {
        t.Moving = true;
        if (!Int32(f[fBoard], 1, KMaxMoving, t.ItemCount))
            return false;
    }
    qint64 duration = 0;
    if (!Pair(f[fField], KMaxFieldPixels, KMaxFieldPixels, t.FieldW, t.FieldH) ||
        !Int(f[fDuration], 0, KMaxInt, duration) || !Int32(f[fDropped], 0, KMaxInt, t.Dropped))
        return false;
    t.DurationMs = duration;
    const int n = t.ItemCount;

    // What became of each character, and which are targets; on the stack, as
    // a history reads many thousands of lines.
    std::array<std::uint8_t, KMaxItems> state;
    std::array<bool, KMaxItems> target;
    // Only the first n entries are initialised; this suffices because item indices are read within
    // 0 to n - 1.
    std::fill_n(state.begin(), n, std::uint8_t(isNone));
    std::fill_n(target.begin(), n, false);
    int others = 0;
    if (!f[fClicks].isEmpty()) {
        TCursor c{f[fClicks].data(), f[fClicks].data() + f[fClicks].size()};
        t.Clicks.reserve(std::size_t(t.ItemCount) + 4);
        std::int32_t lastTime = 0;
        do {
            TClickEvent e;
            char kind = 0;
            // The previous click's time is the lower bound: after 1500 another 1500 is accepted,
            // 1499 is not, and nothing may lie beyond the duration.
            if (!c.Int(lastTime, duration, e.TimeMs, ',') || !c.Int(KPosMin, KPosMax, e.X, ',') ||
                !c.Int(KPosMin, KPosMax, e.Y, ',') || !c.Letter(kind))
                return false;
            lastTime = e.TimeMs;
            switch (kind) {
            case 'T': e.Result = crHit; break;
            case 'F': e.Result = crError; break;
            case 'W': e.Result = crRepeat; break;
            case 'N': e.Result = crEmpty; break;
            default: return false;
            }
            if (e.Result == crEmpty) {
                // The line carries no item position for such a click, so the click's own position
                // is used.
                e.ItemX = e.X;
                e.ItemY = e.Y;
            } else if (!c.Skip(',') || !c.Int(0, n - 1, e.Item, ',') || !c.Int(KPosMin, KPosMax, e.ItemX, ',') ||
                       !c.Int(KPosMin, KPosMax, e.ItemY, 0)) {
                return false;
            }
            // A character is marked once; a repeat click needs a mark.
            if (e.Result == crHit || e.Result == crError) {
                std::uint8_t &st = state[std::size_t(e.Item)];
                if (st != isNone)
                    return false;
                st = e.Result == crHit ? isHit : isError;
            } else if ((e.Result == crRepeat && state[std::size_t(e.Item)] == isNone) ||
                       ++others > TSearchRecorder::KMaxOtherClicks) {
                return false;
            }
            // Marks are limited to one per item, and repeat and empty clicks share one counter, so
            // the list holds at most n + KMaxOtherClicks entries.
            t.Clicks.push_back(e);
        } while (c.NextEntry());
        // A trailing blank is refused earlier: NextEntry takes it, and the next entry then has no
        // digits.
        if (!c.AtEnd())
            return false;
    }

    if (!f[fSpots].isEmpty()) {
        TCursor c{f[fSpots].data(), f[fSpots].data() + f[fSpots].size()};
        t.Targets.reserve(std::size_t(n) / 2 + 4);
        do {
            TTargetSpot spot;
            std::int32_t found = 0;
            // The duplicate test must stay last, since the item index is known to be in range only
            // after the first read has succeeded.
            if (!c.Int(0, n - 1, spot.Item, ',') || !c.Int(KPosMin, KPosMax, spot.X, ',') ||
                !c.Int(KPosMin, KPosMax, spot.Y, ',') || !c.Int(0, 1, found, 0) || target[std::size_t(spot.Item)])
                return false;
            spot.Found = found == 1;
            // Found exactly when it was hit.
            const std::uint8_t st = state[std::size_t(spot.Item)];
            // The second test is needed on its own: a target marked as an error has found 0, which
            // agrees with not being hit and would pass the first.
            if (spot.Found != (st == isHit) || st == isError)
                return false;
            target[std::size_t(spot.Item)] = true;
            t.Targets.push_back(spot);
        } while (c.NextEntry());
        if (!c.AtEnd())
            return false;
    }
    // The reverse check: a hit must belong to a listed target. Together with the test above, hit
    // items and found targets are the same set, and an empty targets field is accepted only
    // without hits.
    for (int i = 0; i < n; ++i)
        if (state[std::size_t(i)] == isHit && !target[std::size_t(i)])
            return false;
    // Key and AKeyBytes are written only once every check has passed; the trace has been filled
    // along the way.
    ALineOut.Key = QString::fromUtf8(key);
    if (AKeyBytes)
        *AKeyBytes = key;
    return true;
}
