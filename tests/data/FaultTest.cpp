// SPDX-License-Identifier: GPL-3.0-or-later
// Failures of the disk in the middle of a session: a full disk or a data
// folder that vanishes (a removed stick) during a protocol write, a store
// write and an import, and what a killed write leaves behind.
#include "../common/TraceFixture.h"
#include "DataFixture.h"
#include "Errors.h"
#include "UClickLine.h"
#include "IniDocument.h"
#include "UUserManager.h"

#include <cerrno>

namespace {
const QByteArray KBom("\xEF\xBB\xBF");

TProtocolEntry Entry(const QString &ATargets)
{
    TProtocolEntry e;
    e.Player = "Anna";
    e.SetName = "SetA";
    e.Targets = ATargets;
    e.Stufe = 1;
    e.NextStufe = 1;
    e.Cols = 7;
    e.Rows = 4;
    return e;
}

QString Row(const char *ATargets, int AHour)
{
    return QString("14.03.2025;%1:00:00;2.1;S;5x5;nein;%2;1;1;0;0;1;0;0;0;0;0;0;1,0;wiederholen;2.1;P")
        .arg(AHour, 2, 10, QChar('0'))
        .arg(ATargets);
}

// A round's search: one target of a 7 x 4 board hit.
TRoundTrace Clicks() { return kftest::GridTrace(7, 4, 1000, {kftest::Hit(500, 0, 700, 1250)}, {{0, 700, 1250, true}}); }

// The rounds of the player's click lines, by their targets.
QStringList ClickedTargets(const QString &APlayer)
{
    QStringList r;
    for (const QString &key : ReadPlayerClicks(APlayer).keys())
        r << key.section(';', 3, 3);
    r.sort();
    return r;
}

QStringList TargetsOf(const TProtocolRows &ARows)
{
    QStringList r;
    for (const TProtocolRow &row : ARows)
        r << row.Line.section(';', 6, 6);
    return r;
}

class Faults : public DataTest {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        TUserManager um;
        for (const char *name : {"Anna", "Bob"}) {
            um.SaveUser(name);
            um.SetCurrentUser(name);
            um.SetUserString("Stufe", "2");
        }
        SetNow(14, 8);
        WriteProtocolRow(Entry("old"));
        TProtocolEntry bob = Entry("bob");
        bob.Player = "Bob";
        WriteProtocolRow(bob);
        FBob = ReadBytes(ProtocolPath("Bob"));
    }
    QByteArray FBob;

    QString IniSection(const QString &AName) const
    {
        kf::TIniDocument d;
        EXPECT_TRUE(d.LoadFromFile(Data("users.ini")));
        QStringList kv;
        for (const QString &k : d.Keys(AName))
            kv << k + "=" + d.ReadString(AName, k, "");
        return kv.join("|");
    }
};
} // namespace

// The n-th file operation of a session fails, for every n: a round's row and
// store write, an import, another round. Whatever fails is either kept (the
// row waits, in the pending file or in memory) or refused with its error;
// nothing stored before is lost, and the other player is never touched.
TEST_F(Faults, EveryFailingOperationOfASession)
{
    const QString dir = FDir.path();
    const QByteArray startIni = ReadBytes(Data("users.ini"));
    const QByteArray startAnna = ReadBytes(ProtocolPath("Anna"));
    const QString bobSection = IniSection("Bob");
    for (int errorCode : {ENOSPC, ENOENT}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "errno " << errorCode << ", operation " << n);
            WriteBytes(Data("users.ini"), startIni);
            WriteBytes(ProtocolPath("Anna"), startAnna);
            QFile::remove(PendingPath("Anna"));
            QFile::remove(ClickPath("Anna"));
            QFile::remove(ClickPendingPath("Anna"));
            ForgetUnsavedRowsForTesting();

            int count = 0;
            kf::SetFileFaultHook([&](kf::TFileOp, const QString &) { return ++count == n ? errorCode : 0; });
            TUserManager um;
            um.SetCurrentUser("Anna");
            SetNow(14, 9);
            WriteClickLine("Anna", WriteProtocolRow(Entry("r1")), Clicks());
            bool stored = true;
            try {
                um.SetUserString("Stufe", "3");
            } catch (const kf::EWriteError &e) {
                stored = false;
                EXPECT_EQ(e.FileName(), Data("users.ini"));
            }
            int added = 0, present = 0;
            const bool imported =
                ImportRows("Anna", {Row("i1", 10), QString::fromUtf8(ClickLineText(Row("i1", 10), Clicks()))}, added,
                           present);
            SetNow(14, 11);
            WriteClickLine("Anna", WriteProtocolRow(Entry("r2")), Clicks());
            kf::SetFileFaultHook({});
            const bool hit = count >= n;

            EXPECT_EQ(um.GetUserString("Anna", "Stufe", ""), stored ? "3" : "2");
            EXPECT_EQ(IniSection("Bob"), bobSection);
            EXPECT_EQ(ReadBytes(ProtocolPath("Bob")), FBob);
            EXPECT_EQ(added, imported ? 1 : 0);
            const QStringList expected =
                imported ? QStringList{"old", "r1", "i1", "r2"} : QStringList{"old", "r1", "r2"};
            EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), expected); // readers see waiting rows too
            // Every round's click line, waiting or not; the old round has none.
            QStringList clicked = expected.mid(1);
            clicked.sort();
            EXPECT_EQ(ClickedTargets("Anna"), clicked);
            EXPECT_TRUE(RetryUnsavedRows());
            WriteClickLine("Anna", WriteProtocolRow(Entry("r3")), Clicks()); // takes any waiting lines along
            EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
            EXPECT_FALSE(QFileInfo::exists(ClickPendingPath("Anna")));
            QStringList clickLines;
            AppendFileLines(clickLines, ClickPath("Anna"));
            EXPECT_EQ(clickLines.size(), clicked.size() + 2); // the header, each round once, r3
            QStringList lines;
            AppendFileLines(lines, ProtocolPath("Anna"));
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.takeFirst(), KProtocolHeader);
            EXPECT_EQ(TargetsOf(RowsOfLines(lines)), expected + QStringList{"r3"});
            EXPECT_EQ(RowsOfLines(lines).size(), lines.size()); // no broken lines
            EXPECT_EQ(QDir(dir + "/Protokolle").entryList(QDir::Files | QDir::Hidden),
                      QStringList({"Anna.csv", "Anna.klicks.txt", "Bob.csv"}));
            if (!hit)
                break;
        }
    }
}

// A stick pulled during the session and put back later: rows wait in memory,
// the store refuses with its message, the import fails, and after the stick is
// back everything is where it belongs.
TEST_F(Faults, VanishedDataFolderComesBack)
{
    const QString saved = FDir.path() + "-saved";
    ASSERT_TRUE(QDir().rename(FDir.path(), saved));
    // Without the stick its mount point cannot get a new folder either.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::MakePath ? EACCES : 0; });
    SetNow(14, 9);
    WriteProtocolRow(Entry("while away"));
    EXPECT_EQ(UnsavedRowCount(), 1);
    TUserManager um;
    um.SetCurrentUser("Anna");
    try {
        um.SetUserString("Stufe", "5");
        ADD_FAILURE() << "no error raised";
    } catch (const kf::EWriteError &e) {
        EXPECT_EQ(e.Message(), "In " + Data("users.ini") + " kann nicht geschrieben werden");
    }
    int added = -1, present = -1;
    EXPECT_FALSE(ImportRows("Anna", {Row("i1", 10)}, added, present));
    EXPECT_EQ(added, 0);
    EXPECT_FALSE(QFileInfo::exists(FDir.path()));
    EXPECT_FALSE(RetryUnsavedRows());

    ASSERT_TRUE(QDir().rename(saved, FDir.path()));
    kf::SetFileFaultHook({});
    EXPECT_TRUE(RetryUnsavedRows());
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old", "while away"}));
    EXPECT_EQ(um.GetUserString("Anna", "Stufe", ""), "2");
    EXPECT_EQ(ReadBytes(ProtocolPath("Bob")), FBob);
    ASSERT_TRUE(ImportRows("Anna", {Row("i1", 10)}, added, present));
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old", "while away", "i1"}));
}

// Killed after the pending rows were appended but before the pending file was
// deleted: the rows are in both files. They are read once, and the next row
// takes them out of the pending file without writing them again.
TEST_F(Faults, RowsBothInProtocolAndPendingCountOnce)
{
    SetNow(14, 9);
    const QByteArray waiting = (ProtocolRowText(Entry("p1")) + "\r\n").toUtf8();
    SetNow(14, 10);
    const QByteArray waiting2 = (ProtocolRowText(Entry("p2")) + "\r\n").toUtf8();
    WriteBytes(ProtocolPath("Anna"), ReadBytes(ProtocolPath("Anna")) + waiting + waiting2);
    WriteBytes(PendingPath("Anna"), waiting + waiting2);
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old", "p1", "p2"}));
    int added = 0, present = 0;
    ASSERT_TRUE(ImportRows("Anna", {Row("i1", 12)}, added, present));
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old", "p1", "p2", "i1"}));
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));

    // Only some of the pending rows made it before the kill.
    SetNow(14, 13);
    const QByteArray waiting3 = (ProtocolRowText(Entry("p3")) + "\r\n").toUtf8();
    WriteBytes(PendingPath("Anna"), waiting2 + waiting3);
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old", "p1", "p2", "i1", "p3"}));
    SetNow(14, 14);
    WriteProtocolRow(Entry("r"));
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
    QStringList lines;
    AppendFileLines(lines, ProtocolPath("Anna"));
    EXPECT_EQ(TargetsOf(RowsOfLines(lines)), QStringList({"old", "p1", "p2", "i1", "p3", "r"}));
    EXPECT_EQ(lines.size(), 7);
}

// A killed whole-file write leaves ".kringelfix-tmp.NAME.XXXXXX" beside the
// file. Readers never look at it, the first write of NAME removes it once it
// is stale, and the one-time copy into the documents folder does not take it
// (nor a spreadsheet's lock file) for data. Files that merely look like copies
// of the data are a person's: no write removes them and the copy takes them.
TEST_F(Faults, LeftoversOfKilledWritesAndFilesOfOthers)
{
    // A store this run has not written yet.
    WriteBytes(Data("stick/users.ini"), ReadBytes(Data("users.ini")));
    const QByteArray foreign = "[Programm]\r\nLastUser=Mallory\r\n";
    const char *const stale[] = {"stick/.kringelfix-tmp.users.ini.Ab12Cd", "Protokolle/.kringelfix-tmp.Anna.csv.Zz9y8X"};
    const char *const others[] = {"stick/users.ini.backup", "Protokolle/Anna.csv.sicher",
                                  "stick/users.ini.Ab12Cd", "Protokolle/Anna.csv.Zz9y8X"}; // the last two: older versions' temp files
    QStringList aged;
    for (const char *name : stale)
        aged << name;
    for (const char *name : others)
        aged << name;
    for (const QString &name : aged) {
        WriteBytes(Data(name), foreign);
        QFile f(Data(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    WriteBytes(Data("stick/.kringelfix-tmp.users.ini.fresh1"), foreign);
    TUserManager um(Data("stick/users.ini"));
    EXPECT_EQ(um.LastUser(), "");
    EXPECT_EQ(um.GetUsers(), QStringList({"Anna", "Bob"}));
    EXPECT_EQ(TargetsOf(ReadPlayerRows("Anna")), QStringList({"old"}));

    WriteBytes(Data("Protokolle/.~lock.Anna.csv#"), "locked");
    const QString docs = Data("docs/Kringelfix/");
    MigrateToDocuments(FDir.path(), docs);
    EXPECT_EQ(QDir(docs + "Protokolle").entryList(QDir::Files | QDir::Hidden),
              QStringList({"Anna.csv", "Anna.csv.sicher", "Anna.csv.Zz9y8X", "Bob.csv"}));
    QFile::remove(Data("Protokolle/.~lock.Anna.csv#"));

    um.SetLastUser("Anna");
    int added, present;
    ASSERT_TRUE(ImportRows("Anna", {Row("i1", 12)}, added, present));
    for (const char *name : stale)
        EXPECT_FALSE(QFileInfo::exists(Data(name))) << name;
    for (const char *name : others)
        EXPECT_EQ(ReadBytes(Data(name)), foreign) << name;
    EXPECT_TRUE(QFileInfo::exists(Data("stick/.kringelfix-tmp.users.ini.fresh1"))); // may be another instance's write
    EXPECT_EQ(um.LastUser(), "Anna");

    for (const char *name : {".kringelfix-tmp.users.ini.Ab12Cd", ".kringelfix-tmp.Anna.csv.Zz9y8X", ".kringelfix-tmp.x.a1b2c3"})
        EXPECT_TRUE(kf::IsAtomicWriteTemp(name)) << name;
    for (const char *name : {"users.ini", "Anna.csv", "users.ini.backup", "Anna.csv.sicher", "users.ini.Ab12Cd",
                             "Anna_ausstehend.txt", ".kringelfix-tmp.", ".kringelfix-tmp.users.ini", ".kringelfix-tmp..Ab12Cd",
                             ".kringelfix-tmp.users.ini.Ab-2Cd", "kringelfix-tmp.users.ini.Ab12Cd"})
        EXPECT_FALSE(kf::IsAtomicWriteTemp(name)) << name;
}
