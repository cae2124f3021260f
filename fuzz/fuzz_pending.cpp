// SPDX-License-Identifier: GPL-3.0-or-later
// A pending file written by a person or another tool, merged into a protocol
// by the next row: every line read before the merge is read after it, in the
// same order, and the merged protocol holds nothing but whole lines.
#include "Clock.h"
#include "FuzzCommon.h"
#include "UDataFolder.h"
#include "UProtocol.h"

#include <QDir>

namespace {
const QString KPlayer = QStringLiteral("Anna");

QStringList Lines(const TProtocolRows &ARows)
{
    QStringList r;
    for (const TProtocolRow &row : ARows)
        r << row.Line;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const bool once = [] {
        SetDataFolderForTesting(kffuzz::Scratch().filePath(QStringLiteral("data")));
        QDir().mkpath(ProtocolFolder());
        kf::SetNowForTesting(QDateTime(QDate(2025, 3, 14), QTime(10, 15, 42)));
        return true;
    }();
    (void)once;
    QFile::remove(ProtocolPath(KPlayer));
    // Odd sizes start from a protocol holding the first pending line as well,
    // as a kill between append and delete leaves it.
    if (ASize % 2 == 1) {
        QByteArray first = kffuzz::Bytes(AData, ASize);
        while (first.startsWith("\xEF\xBB\xBF"))
            first.remove(0, 3);
        for (char c : {'\r', '\n'})
            if (first.indexOf(c) >= 0)
                first.truncate(first.indexOf(c));
        QFile f(ProtocolPath(KPlayer));
        KF_FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF" + KProtocolHeader.toUtf8() + "\r\n" + first + "\r\n");
    }
    QFile::remove(PendingPath(KPlayer));
    kffuzz::WriteInput("pending", AData, ASize);
    KF_FUZZ_CHECK(QFile::copy(kffuzz::Scratch().filePath(QStringLiteral("pending")), PendingPath(KPlayer)));

    const QStringList before = Lines(ReadPlayerRows(KPlayer));
    TProtocolEntry e;
    e.Player = KPlayer;
    e.Stufe = 1;
    e.NextStufe = 1;
    WriteProtocolRow(e);
    KF_FUZZ_CHECK(!QFile::exists(PendingPath(KPlayer)));
    QStringList after = Lines(ReadPlayerRows(KPlayer));
    KF_FUZZ_CHECK(after.lastIndexOf(ProtocolRowText(e)) >= 0);
    after.removeAt(after.lastIndexOf(ProtocolRowText(e)));
    KF_FUZZ_CHECK(after == before);

    QFile f(ProtocolPath(KPlayer));
    KF_FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    const QByteArray merged = f.readAll();
    KF_FUZZ_CHECK(merged.startsWith("\xEF\xBB\xBF") && merged.endsWith("\r\n"));
    KF_FUZZ_CHECK(merged.count('\r') == merged.count('\n') && merged.count("\r\n") == merged.count('\n'));
    // A mark inside a line is its text; none may start one.
    KF_FUZZ_CHECK(!merged.contains("\n\xEF\xBB\xBF"));
    return 0;
}
