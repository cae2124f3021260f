#include "UClickLine.h"

#include <QDate>
#include <QList>
#include <QStringView>

#include <array>
#include <limits>

const QByteArray KClickTag("#Kringelfix-Klicks");
const QByteArray KClickHeader("Kennung;Version;Datum;Uhrzeit;Stufe;Zielzeichen;Raster;Feld (Pixel);"
                              "Suchdauer (ms);Nicht erfasst;Klicks;Ziele");

namespace {

// Fields of version 1; later versions only add fields at the end.
enum TField { fTag, fVersion, fDate, fTime, fStufe, fTargets, fBoard, fField, fDuration, fDropped, fClicks, fSpots, fCount };

// The largest boards the level table allows.
constexpr int KMaxCols = 60, KMaxRows = 40, KMaxMoving = 400;
constexpr int KMaxFieldPixels = 100000;
constexpr qint64 KMaxInt = std::numeric_limits<std::int32_t>::max();

// The first N pieces of AText split at ASep; returns how many pieces there are.
template <std::size_t N>
qsizetype Split(QByteArrayView AText, char ASep, std::array<QByteArrayView, N> &APieces)
{
    qsizetype count = 0, start = 0;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || AText[i] == ASep) {
            if (count < qsizetype(N))
                APieces[std::size_t(count)] = AText.sliced(start, i - start);
            ++count;
            start = i + 1;
        }
    }
    return count;
}

// Decimal digits with an optional minus, within AMin … AMax.
bool Int(QByteArrayView AText, qint64 AMin, qint64 AMax, qint64 &AValue)
{
    qsizetype i = 0;
    const bool negative = !AText.isEmpty() && AText[0] == '-';
    if (negative)
        i = 1;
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
    return x > 0 && Int32(AText.first(x), 1, AMaxA, AA) && Int32(AText.sliced(x + 1), 1, AMaxB, AB);
}

bool ValidDate(QByteArrayView AText)
{
    std::int32_t d = 0, m = 0, y = 0;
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

bool Key(const std::array<QByteArrayView, fCount> &AF, qsizetype ACount, QString &AKey)
{
    if (ACount < fCount || AF[fTag] != QByteArrayView(KClickTag))
        return false;
    std::int32_t version = 0;
    if (!Int32(AF[fVersion], 1, 9999, version) || !ValidDate(AF[fDate]) || AF[fTime].isEmpty() ||
        AF[fTime].size() > 16 || !ValidPosition(AF[fStufe]))
        return false;
    // The four key fields stand together in the line.
    const char *from = AF[fDate].data();
    AKey = QString::fromUtf8(QByteArrayView(from, AF[fTargets].data() + AF[fTargets].size() - from));
    return true;
}

enum TItemState : std::uint8_t { isNone, isHit, isError };

} // namespace

QByteArray ClickLineText(const QString &ARowText, const TRoundTrace &ATrace)
{
    const QList<QStringView> row = QStringView(ARowText).split(u';');
    if (row.size() < 21)
        return {};
    QByteArray out;
    out.reserve(120 + qsizetype(ATrace.Clicks.size()) * 34 + qsizetype(ATrace.Targets.size()) * 18);
    auto num = [&out](qint64 AValue) { out += QByteArray::number(AValue); };
    out += KClickTag;
    out += ';';
    num(KClickVersion);
    for (int c : {0, 1, 2, 6}) {
        out += ';';
        out += row[c].toUtf8();
    }
    out += ';';
    if (ATrace.Moving) {
        num(ATrace.ItemCount);
    } else {
        num(ATrace.Cols);
        out += 'x';
        num(ATrace.Rows);
    }
    out += ';';
    num(ATrace.FieldW);
    out += 'x';
    num(ATrace.FieldH);
    out += ';';
    num(std::clamp<qint64>(ATrace.DurationMs, 0, KMaxInt));
    out += ';';
    num(ATrace.Dropped);
    out += ';';
    static constexpr char KLetter[] = {'T', 'F', 'W', 'N'};
    for (std::size_t i = 0; i < ATrace.Clicks.size(); ++i) {
        const TClickEvent &c = ATrace.Clicks[i];
        if (i > 0)
            out += ' ';
        num(c.TimeMs);
        out += ',';
        num(c.X);
        out += ',';
        num(c.Y);
        out += ',';
        out += KLetter[c.Result];
        if (c.Result != crEmpty) {
            out += ',';
            num(c.Item);
            out += ',';
            num(c.ItemX);
            out += ',';
            num(c.ItemY);
        }
    }
    out += ';';
    for (std::size_t i = 0; i < ATrace.Targets.size(); ++i) {
        const TTargetSpot &t = ATrace.Targets[i];
        if (i > 0)
            out += ' ';
        num(t.Item);
        out += ',';
        num(t.X);
        out += ',';
        num(t.Y);
        out += t.Found ? ",1" : ",0";
    }
    return out;
}

bool ClickLineKey(QByteArrayView ALine, QString &AKey)
{
    if (ALine.size() > KMaxClickLineBytes || !ALine.startsWith(KClickTag))
        return false;
    std::array<QByteArrayView, fCount> f;
    return Key(f, Split(ALine, ';', f), AKey);
}

bool ParseClickLine(QByteArrayView ALine, TClickLine &ALineOut)
{
    if (ALine.size() > KMaxClickLineBytes || !ALine.startsWith(KClickTag))
        return false;
    std::array<QByteArrayView, fCount> f;
    const qsizetype count = Split(ALine, ';', f);
    TClickLine r;
    if (!Key(f, count, r.Key))
        return false;
    TRoundTrace &t = r.Trace;

    if (f[fBoard].contains('x')) {
        if (!Pair(f[fBoard], KMaxCols, KMaxRows, t.Cols, t.Rows))
            return false;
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

    std::vector<std::uint8_t> state(std::size_t(n), isNone);
    int others = 0;
    if (!f[fClicks].isEmpty()) {
        t.Clicks.reserve(std::size_t(f[fClicks].count(' ') + 1));
        qsizetype start = 0;
        const QByteArrayView all = f[fClicks];
        std::int32_t lastTime = 0;
        while (start <= all.size()) {
            qsizetype end = all.indexOf(' ', start);
            if (end < 0)
                end = all.size();
            std::array<QByteArrayView, 7> p;
            const qsizetype parts = Split(all.sliced(start, end - start), ',', p);
            start = end + 1;
            TClickEvent c;
            if ((parts != 4 && parts != 7) || p[3].size() != 1 || !Int32(p[0], lastTime, duration, c.TimeMs) ||
                !Position(p[1], c.X) || !Position(p[2], c.Y))
                return false;
            lastTime = c.TimeMs;
            switch (p[3][0]) {
            case 'T': c.Result = crHit; break;
            case 'F': c.Result = crError; break;
            case 'W': c.Result = crRepeat; break;
            case 'N': c.Result = crEmpty; break;
            default: return false;
            }
            if (c.Result == crEmpty) {
                if (parts != 4)
                    return false;
                c.ItemX = c.X;
                c.ItemY = c.Y;
            } else if (parts != 7 || !Int32(p[4], 0, n - 1, c.Item) || !Position(p[5], c.ItemX) ||
                       !Position(p[6], c.ItemY)) {
                return false;
            }
            // A character is marked once; a repeat click needs a mark.
            if (c.Result == crHit || c.Result == crError) {
                std::uint8_t &s = state[std::size_t(c.Item)];
                if (s != isNone)
                    return false;
                s = c.Result == crHit ? isHit : isError;
            } else if ((c.Result == crRepeat && state[std::size_t(c.Item)] == isNone) ||
                       ++others > TSearchRecorder::KMaxOtherClicks) {
                return false;
            }
            t.Clicks.push_back(c);
        }
    }

    std::vector<bool> target(std::size_t(n), false);
    if (!f[fSpots].isEmpty()) {
        const QByteArrayView all = f[fSpots];
        t.Targets.reserve(std::size_t(all.count(' ') + 1));
        qsizetype start = 0;
        while (start <= all.size()) {
            qsizetype end = all.indexOf(' ', start);
            if (end < 0)
                end = all.size();
            std::array<QByteArrayView, 4> p;
            const qsizetype parts = Split(all.sliced(start, end - start), ',', p);
            start = end + 1;
            TTargetSpot s;
            if (parts != 4 || !Int32(p[0], 0, n - 1, s.Item) || !Position(p[1], s.X) || !Position(p[2], s.Y) ||
                (p[3] != "0" && p[3] != "1") || target[std::size_t(s.Item)])
                return false;
            s.Found = p[3] == "1";
            // Found exactly when it was hit.
            if (s.Found != (state[std::size_t(s.Item)] == isHit) || state[std::size_t(s.Item)] == isError)
                return false;
            target[std::size_t(s.Item)] = true;
            t.Targets.push_back(s);
        }
    }
    for (int i = 0; i < n; ++i)
        if (state[std::size_t(i)] == isHit && !target[std::size_t(i)])
            return false;
    ALineOut = std::move(r);
    return true;
}
