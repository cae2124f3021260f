// SPDX-License-Identifier: GPL-3.0-or-later
// Click lines as read back from a click file or a results file: whatever the
// reader takes, its measures are computed, and writing it again gives a line
// that reads back the same. The same bytes as a player's click file are read
// by the file reader.
#include "FuzzCommon.h"
#include "UClickLine.h"
#include "UDataFolder.h"
#include "UProtocol.h"

#include <QDir>
#include <cmath>

namespace {

void CheckFinite(const std::optional<double> &AValue)
{
    KF_FUZZ_CHECK(!AValue || std::isfinite(*AValue));
}

bool SameTrace(const TRoundTrace &A, const TRoundTrace &B)
{
    if (A.Moving != B.Moving || A.Cols != B.Cols || A.Rows != B.Rows || A.ItemCount != B.ItemCount ||
        A.FieldW != B.FieldW || A.FieldH != B.FieldH || A.DurationMs != B.DurationMs || A.Dropped != B.Dropped ||
        A.Clicks.size() != B.Clicks.size() || A.Targets.size() != B.Targets.size())
        return false;
    for (std::size_t i = 0; i < A.Clicks.size(); ++i) {
        const TClickEvent &a = A.Clicks[i], &b = B.Clicks[i];
        if (a.TimeMs != b.TimeMs || a.X != b.X || a.Y != b.Y || a.Result != b.Result || a.Item != b.Item ||
            a.ItemX != b.ItemX || a.ItemY != b.ItemY)
            return false;
    }
    for (std::size_t i = 0; i < A.Targets.size(); ++i) {
        const TTargetSpot &a = A.Targets[i], &b = B.Targets[i];
        if (a.Item != b.Item || a.X != b.X || a.Y != b.Y || a.Found != b.Found)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const bool once = [] {
        SetDataFolderForTesting(kffuzz::Scratch().filePath(QStringLiteral("data")));
        QDir().mkpath(ProtocolFolder());
        return true;
    }();
    (void)once;
    const QByteArray bytes = kffuzz::Bytes(AData, ASize);
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArrayView l = line.endsWith('\r') ? QByteArrayView(line).chopped(1) : QByteArrayView(line);
        QString key;
        TClickLine c;
        const bool parsed = ParseClickLine(l, c);
        KF_FUZZ_CHECK(!parsed || (ClickLineKey(l, key) && key == c.Key));
        if (!parsed)
            continue;
        const TSearchMeasures m = MeasureSearch(c.Trace);
        KF_FUZZ_CHECK(m.Hits <= m.Targets && m.Hits + m.Errors <= c.Trace.ItemCount);
        for (const auto &v : {m.CocX, m.CocY, m.StartX, m.IntersectionRate, m.BestR, m.MeanDistance,
                              m.StandardDistance, m.MeanInterHitS, m.QScore})
            CheckFinite(v);
        // Its round's row, as the key gives it, and the line written anew
        // (when it is text: broken UTF-8 in the key does not come back byte
        // for byte).
        if (QString::fromUtf8(l).toUtf8() != l)
            continue;
        const QStringList k = c.Key.split(u';');
        KF_FUZZ_CHECK(k.size() == 4);
        const QString row = QStringList{k[0], k[1], k[2], "S", "1x1", "nein", k[3], "0", "0", "0", "0", "0", "0",
                                        "0", "0", "0", "0", "0", "0,0", "wiederholen", k[2], "T"}
                                .join(u';');
        TClickLine again;
        KF_FUZZ_CHECK(ParseClickLine(ClickLineText(row, c.Trace), again));
        KF_FUZZ_CHECK(again.Key == c.Key && SameTrace(again.Trace, c.Trace));
    }
    // The file reader over the same bytes.
    const QString player = QStringLiteral("Anna");
    QFile f(ClickPath(player));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    f.close();
    ReadPlayerClicks(player);
    return 0;
}
