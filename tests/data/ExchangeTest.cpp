// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFixture.h"

#include <cerrno>

namespace {
// Puts raw bytes into a player's protocol and pending files, runs ExportResults, ReadResultsFile
// or ImportRows on them, and compares the resulting files and counts. Protocol and Row build the
// input, and ProtocolLines reads the stored result back. Failures are staged with the file fault
// hook, a held file, or a file and a folder in each other's place. A hook stays in force until the
// next SetFileFaultHook call, so a test clears it with {} before it expects a write to succeed.
const QByteArray KBom("\xEF\xBB\xBF");

// APos fills both the round's label and the next label, since %3 stands twice in the pattern.
// Date, time, APos and ATargets make up the RowKey; AResult and AEdition do not, so varying only
// those gives another line for the same round.
QString Row(const char *ADate, const char *ATime, const char *APos = "1.0", const char *ATargets = "A",
            const char *AResult = "wiederholen", const char *AEdition = "P")
{
    return QString("%1;%2;%3;S;5x5;nein;%4;1;1;0;0;1;0;0;0;0;0;0;1,0;%5;%3;%6")
        .arg(ADate, ATime, APos, ATargets, AResult, AEdition);
}

// The header line is part of the result, so expected lists begin with KProtocolHeader.
QStringList ProtocolLines(const QString &APlayer)
{
    QStringList l;
    AppendFileLines(l, ProtocolPath(APlayer));
    return l;
}

class Exchange : public DataTest {
protected:
    // Writes the file directly, not through WriteProtocolRow, so that rows can be out of order or
    // no rows at all.
    void Protocol(const QString &APlayer, const QStringList &ARows)
    {
        WriteBytes(ProtocolPath(APlayer), KBom + (QStringList{KProtocolHeader} + ARows).join("\r\n").toUtf8() + "\r\n");
    }
};
} // namespace

TEST_F(Exchange, ExportWritesHeadLinesAndValidRows)
{
    SetNow(14, 18, 30);
    const QString file = Data("out/Anna Ergebnisse 2025-03-14.kfprot");
    // A player without a protocol still gets a file with both head lines, and the count is 0, not
    // -1. The semicolon in the name becomes a comma because semicolons separate the fields of the
    // head line.
    EXPECT_EQ(ExportResults("An;na", file), 0);
    EXPECT_EQ(ReadBytes(file), KBom + "#Kringelfix-Ergebnisse;Spieler=An,na;Weitergegeben=14.03.2025 18:30\r\n" +
                                   KProtocolHeader.toUtf8() + "\r\n");

    const QString r1 = Row("01.03.2025", "10:00:00"), r2 = Row("02.03.2025", "10:00:00"), r0 = Row("28.02.2025", "09:00:00");
    Protocol("Anna", {r2, "not a row", r1});
    WriteBytes(PendingPath("Anna"), (r0 + "\r\n").toUtf8());
    // Two valid protocol rows and the waiting one make 3; "not a row" is left out. The reading
    // below shows them sorted by time, with the waiting row of 28.02. first.
    EXPECT_EQ(ExportResults("Anna", file), 3);
    QString player;
    QStringList lines;
    ASSERT_TRUE(ReadResultsFile(file, player, lines));
    EXPECT_EQ(player, "Anna");
    EXPECT_EQ(lines, QStringList({KProtocolHeader, r0, r1, r2}));

    // Cannot be written: a regular file where the folder must be.
    WriteBytes(Data("plain"), "x");
    EXPECT_EQ(ExportResults("Anna", Data("plain/x.kfprot")), -1);
    const QByteArray before = ReadBytes(file);
    kf::SetFileFaultHook([](kf::TFileOp, const QString &) { return ENOSPC; });
    EXPECT_EQ(ExportResults("Anna", file), -1);
    EXPECT_EQ(ReadBytes(file), before); // never a shortened file
}

TEST_F(Exchange, ReadingResultsFiles)
{
    // Lines counts what follows the head line. The name is trimmed, the last Spieler field wins,
    // and both the marker and the field name are case-sensitive. A name like a path comes back
    // unchanged, so callers must not use it as a checked file name. The explicit length of 11
    // keeps the leading NUL, at which a plain literal would end.
    const struct {
        QByteArray Bytes;
        bool Ok;
        QString Player;
        int Lines;
    } cases[] = {
        {"#Kringelfix-Ergebnisse;Spieler= Bo b ;Weitergegeben=x\r\nH\r\nrow", true, "Bo b", 2},
        {"\xEF\xBB\xBF#Kringelfix-Ergebnisse;Spieler=A;Spieler=B\n", true, "B", 0},
        {"#Kringelfix-Ergebnisse;spieler=A;Weitergegeben=1", true, "", 0},
        {"#Kringelfix-Ergebnisse", true, "", 0},
        {"#kringelfix-ergebnisse;Spieler=A", false, "", 0},
        {"Datum;Uhrzeit\r\n", false, "", 0},
        {"", false, "", 0},
        {QByteArray("\x00\xFF\xFE#Kringelfix\x00", 11), false, "", 0},
        {"#Kringelfix-Ergebnisse;Spieler=../../etc/x\r\n\xFF\xFE\x00", true, "../../etc/x", 1},
    };
    for (const auto &c : cases) {
        WriteBytes(Data("in.kfprot"), c.Bytes);
        // Old contents show that a successful read replaces both outputs, even with an empty name
        // or no lines.
        QString player = "stale";
        QStringList lines{"stale"};
        EXPECT_EQ(ReadResultsFile(Data("in.kfprot"), player, lines), c.Ok) << c.Bytes.toStdString();
        if (c.Ok) {
            EXPECT_EQ(player, c.Player);
            EXPECT_EQ(lines.size(), c.Lines);
        }
    }
    QString player;
    QStringList lines;
    EXPECT_FALSE(ReadResultsFile(Data("missing.kfprot"), player, lines));
    // A huge file is not read into memory.
    {
        QFile f(Data("huge.kfprot"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#Kringelfix-Ergebnisse;Spieler=Huge\r\n");
        // Growing the file after a valid head line leaves its size as the reason for the refusal.
        ASSERT_TRUE(f.resize(qint64(300) * 1024 * 1024));
    }
    EXPECT_FALSE(ReadResultsFile(Data("huge.kfprot"), player, lines));
}

TEST_F(Exchange, ImportMergesWithoutDuplicates)
{
    const QString t1 = Row("01.03.2025", "10:00:00", "1.0", "A", "wiederholen", "T");
    const QString p1 = Row("02.03.2025", "10:00:00"), p2 = Row("03.03.2025", "10:00:00");
    Protocol("Anna", {t1});
    int added = -1, present = -1;
    // The header and "junk" enter neither count. The first p1 is added and the second finds it
    // there, hence 2 added and 1 present.
    ASSERT_TRUE(ImportRows("Anna", {KProtocolHeader, p2, "junk", p1, p1}, added, present));
    EXPECT_EQ(added, 2);
    EXPECT_EQ(present, 1); // the round twice in the file
    EXPECT_EQ(ProtocolLines("Anna"), QStringList({KProtocolHeader, t1, p1, p2}));
    EXPECT_TRUE(ReadBytes(ProtocolPath("Anna")).startsWith(KBom));
    EXPECT_TRUE(ReadBytes(ProtocolPath("Anna")).endsWith("\r\n"));

    // The same file again: nothing added, nothing written.
    const QByteArray before = ReadBytes(ProtocolPath("Anna"));
    ASSERT_TRUE(ImportRows("Anna", {KProtocolHeader, p2, p1, p1}, added, present));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(present, 3);
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), before);

    // Next week all results again: only the new round comes in.
    const QString p3 = Row("10.03.2025", "10:00:00");
    // Rows are accepted without a header line too.
    ASSERT_TRUE(ImportRows("Anna", {p1, p2, p3}, added, present));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(present, 2);

    // Same date, time and label: other targets are another round, another result is the same round.
    const QString otherTargets = Row("10.03.2025", "10:00:00", "1.0", "B");
    const QString otherResult = Row("10.03.2025", "10:00:00", "1.0", "A", "fehlerfrei", "T");
    ASSERT_TRUE(ImportRows("Anna", {otherTargets, otherResult}, added, present));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(present, 1);
    // p3 keeps its own result: the differing row with the same key was counted as present and
    // dropped.
    EXPECT_EQ(ProtocolLines("Anna"), QStringList({KProtocolHeader, t1, p1, p2, p3, otherTargets}));
    TProtocolRow r;
    ASSERT_TRUE(ParseProtocolRow(p3, r));
    EXPECT_EQ(RowKey(r), "10.03.2025;10:00:00;1.0;A");
}

TEST_F(Exchange, ImportRewritesWithPendingRowsAndWithoutNonRows)
{
    const QString a = Row("05.03.2025", "10:00:00"), b = Row("01.03.2025", "10:00:00"),
                  pending = Row("06.03.2025", "10:00:00"), in = Row("03.03.2025", "10:00:00");
    Protocol("Anna", {a, "Notiz der Therapeutin", "", b});
    WriteBytes(PendingPath("Anna"), (pending + "\r\n").toUtf8());
    int added, present;
    ASSERT_TRUE(ImportRows("Anna", {in}, added, present));
    // Only rows from the import count; the waiting row moves into the protocol uncounted.
    EXPECT_EQ(added, 1);
    // The rewrite sorts by time, 01., 03., 05. and 06.03., and drops the note and the empty line.
    EXPECT_EQ(ProtocolLines("Anna"), QStringList({KProtocolHeader, b, in, a, pending}));
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));

    // Into a player without any protocol yet.
    ASSERT_TRUE(ImportRows("Neu", {in}, added, present));
    EXPECT_EQ(ProtocolLines("Neu"), QStringList({KProtocolHeader, in}));
}

TEST_F(Exchange, FailedImportChangesNothing)
{
    const QString a = Row("05.03.2025", "10:00:00"), pending = Row("06.03.2025", "10:00:00");
    const QString in = Row("07.03.2025", "10:00:00");
    Protocol("Anna", {a});
    WriteBytes(PendingPath("Anna"), (pending + "\r\n").toUtf8());
    // Both files are compared at the end, because deleting the pending file before the protocol is
    // safely written would lose its row.
    const QByteArray protocol = ReadBytes(ProtocolPath("Anna")), waiting = ReadBytes(PendingPath("Anna"));
    int added = -1, present = -1;
    {   // locked by another program
        const kf::TForeignHold held(ProtocolPath("Anna"));
        ASSERT_TRUE(held.Held());
        EXPECT_FALSE(ImportRows("Anna", {in}, added, present));
    }
    EXPECT_EQ(added, 0);
    // A spreadsheet's lock file alone is enough to refuse the import, although the protocol itself
    // could be opened.
    WriteBytes(Data("Protokolle/.~lock.Anna.csv#"), "x");
    EXPECT_FALSE(ImportRows("Anna", {in}, added, present));
    QFile::remove(Data("Protokolle/.~lock.Anna.csv#"));
    // The disk fills up during the rewrite.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::WriteWhole ? ENOSPC : 0; });
    EXPECT_FALSE(ImportRows("Anna", {in}, added, present));
    EXPECT_EQ(added, 0);
    kf::SetFileFaultHook({});
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), protocol);
    EXPECT_EQ(ReadBytes(PendingPath("Anna")), waiting);
    EXPECT_EQ(QDir(Data("Protokolle")).entryList(QDir::Files | QDir::Hidden), QStringList({"Anna.csv", "Anna_ausstehend.txt"})); // no temp files

    // A protocol that cannot be read is not rewritten from nothing.
    ASSERT_TRUE(QDir().mkpath(ProtocolPath("Kaputt")));
    // A folder at the protocol's path exists but cannot be read. That must differ from a missing
    // protocol, which an import creates.
    EXPECT_FALSE(ImportRows("Kaputt", {in}, added, present));
    EXPECT_TRUE(QFileInfo(ProtocolPath("Kaputt")).isDir());

    // The same file later, without the lock: it goes in.
    ASSERT_TRUE(ImportRows("Anna", {in}, added, present));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(ProtocolLines("Anna"), QStringList({KProtocolHeader, a, pending, in}));
}

TEST_F(Exchange, ImportOfRowsHeldInMemoryDoesNotDuplicateThem)
{
    TProtocolEntry e;
    e.Player = "Anna";
    // With no folder to be made, the row can reach neither file and stays in memory.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::MakePath ? ENOENT : 0; });
    WriteProtocolRow(e);
    kf::SetFileFaultHook({});
    ASSERT_EQ(UnsavedRowCount(), 1);
    int added, present;
    ASSERT_TRUE(ImportRows("Anna", {Row("01.01.2025", "10:00:00")}, added, present));
    EXPECT_EQ(UnsavedRowCount(), 0);
    // One held row and one imported row; 3 would mean the held row was written and still counted
    // from memory.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 2);
}
