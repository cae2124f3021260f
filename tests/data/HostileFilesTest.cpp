// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted results and plan files (tests/data/hostile/, made by
// make_corpus.py; "refuse_" files must be refused) read into a data folder
// with other players: by the data functions and by the real commands with
// scripted answers. No file may change anything but its target player.
#include "../common/TraceFixture.h"
#include "../dialogs/DialogFixture.h"

#include "IniDocument.h"
#include "IniFile.h"
#include "UExchange.h"
#include "UPlan.h"
#include "UPlanDialog.h"
#include "UClickLine.h"
#include "UProtocol.h"
#include "Clock.h"

#include <QDirIterator>
#include <QMap>

using kf::TMessageKind;
using kf::TMessageResult;

namespace {

// Runs each file against a newly built data folder and compares that folder before and after.
// Fresh builds the players and ends with Snapshot; the test then imports or opens the dialog, and
// ExpectOnlyTargetChanged holds the result against the snapshot. Files a test puts into FDir
// itself must exist before Fresh, or they count as changes. Answers and file choices are queued
// after Fresh, which clears the messages.
const QString KCorpus = QStringLiteral(KF_SOURCE_DIR "/tests/data/hostile");

// Full paths, sorted by name so that runs go in the same order. A missing folder gives an empty
// list, not an error.
QStringList Corpus(const QString &ASuffix)
{
    QStringList r;
    for (const QString &n : QDir(KCorpus).entryList({"*" + ASuffix}, QDir::Files, QDir::Name))
        r << KCorpus + "/" + n;
    return r;
}

// The file name alone decides the expectation, so a new corpus file needs the prefix exactly when
// readers must reject it.
bool MustRefuse(const QString &APath) { return QFileInfo(APath).fileName().startsWith("refuse_"); }

class HostileFiles : public kftest::DialogTest {
protected:
    // Ends with a slash, so cutting FData.size() characters off a path leaves a relative name such
    // as "users.ini".
    QString FData;
    int FCase = 0;
    QMap<QString, QByteArray> FFilesBefore;
    // For each section its "key=value" entries, so that users.ini can be compared player by player
    // when the target's section may change.
    QMap<QString, QStringList> FSectionsBefore;
    // The entries directly in FDir, beside the data folder, to notice a file that lands outside
    // it.
    QStringList FTopBefore;

    // A fresh data folder: Anna (current), Bob and Carl with settings and
    // protocols, Bob with waiting rows, a "_Solved" section and "Programm".
    void Fresh()
    {
        // Each call gets its own folder, case1/, case2/ and so on; the earlier ones stay and are
        // part of FTopBefore.
        FData = FDir.filePath(QStringLiteral("case%1/").arg(++FCase));
        QDir().mkpath(FData);
        SetDataFolderForTesting(FData);
        // Rows still held in memory from the case before would otherwise be written into this
        // folder.
        ForgetUnsavedRowsForTesting();
        FUsers = std::make_unique<TUserManager>(FData + "users.ini");
        // Carl's round is at 8:00, Bob's at 9:00 and Anna's at 10:00. With Stufe 2 and Level 4
        // written as 3.4, Anna's key is "01.03.2025;10:00:00;3.4;A B", which the click line test
        // expects.
        int hour = 8;
        for (const char *name : {"Carl", "Bob", "Anna"}) {
            MakePlayer(name);
            Set("Stufe", "3");
            Set("Level", "4");
            Set("Bestlevel", "24");
            Set("Sets", "Druck");
            TProtocolEntry e;
            e.Player = name;
            e.SetName = "Druckschrift";
            e.Targets = "A B";
            e.Stufe = 2;
            e.Level = 4;
            e.NextStufe = 2;
            e.NextLevel = 5;
            kf::SetNowForTesting(QDateTime(QDate(2025, 3, 1), QTime(hour++, 0)));
            // The click line is built from the row just written, so both have the same round key.
            WriteClickLine(name, WriteProtocolRow(e), OneHit());
        }
        kf::ResetNow();
        // Written after the loop, because writing a protocol row for Bob would take his waiting
        // rows along and delete this file.
        WriteBytes(PendingPath("Bob"), "01.03.2025;12:00:00;3.4;S;5x5;nein;W;1;1;0;0;1;0;0;0;0;0;0;1,0;wiederholen;3.4;T\r\n");
        ASSERT_TRUE(kf::TIniFile(FData + "users.ini").WriteString("Bob_Solved", "x", "1"));
        FUsers->SetLastUser("Anna");
        FUsers->SetCurrentUser("Anna");
        FMessages.Clear();
        // Must stay last: whatever is set up after it would look like a change made by the file
        // under test.
        Snapshot();
    }

    // A 2 x 1 board, its one target hit.
    static TRoundTrace OneHit()
    {
        return kftest::GridTrace(2, 1, 900, {kftest::Hit(400, 0, 2500, 5000)}, {{0, 2500, 5000, true}});
    }

    // A file that cannot be opened gives the same empty result as an empty file.
    static QByteArray ReadBytes(const QString &APath)
    {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failed ASSERT leaves only this helper, and the calling test runs on.
    static void WriteBytes(const QString &APath, const QByteArray &ABytes)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    }

    QMap<QString, QByteArray> Files() const
    {
        QMap<QString, QByteArray> r;
        QDirIterator it(FData, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QFile f(p);
            // The placeholder makes a file that has become unreadable differ from its earlier
            // contents.
            r.insert(p.mid(FData.size()), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
        return r;
    }
    // A section without keys gets no entry here.
    QMap<QString, QStringList> Sections() const
    {
        kf::TIniDocument d;
        EXPECT_TRUE(d.LoadFromFile(FData + "users.ini"));
        QMap<QString, QStringList> r;
        for (const QString &s : d.Sections())
            for (const QString &k : d.Keys(s))
                r[s] << k + "=" + d.ReadString(s, k, "");
        return r;
    }
    void Snapshot()
    {
        FFilesBefore = Files();
        FSectionsBefore = Sections();
        FTopBefore = QDir(FDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Only ATarget's section, protocol, click file and their pending files
    // may have changed (and only his protocol and click file be new); with no
    // target nothing may.
    void ExpectOnlyTargetChanged(const QString &ATarget)
    {
        // Files in own may change or vanish; those in fresh may also appear. The pending files are
        // only in own, so a new one is a failure even for the target.
        QStringList own, fresh;
        if (!ATarget.isEmpty()) {
            fresh = QStringList{ProtocolPath(ATarget).mid(FData.size()), ClickPath(ATarget).mid(FData.size())};
            own = fresh + QStringList{PendingPath(ATarget).mid(FData.size()), ClickPendingPath(ATarget).mid(FData.size())};
        }
        const QMap<QString, QByteArray> now = Files();
        for (auto it = FFilesBefore.cbegin(); it != FFilesBefore.cend(); ++it) {
            // users.ini is compared by sections further down, since the target's settings share
            // the file with everyone else's.
            if (it.key() == "users.ini" || own.contains(it.key()))
                continue;
            // The default value turns a deleted file into a mismatch, even if it had been empty.
            EXPECT_EQ(now.value(it.key(), "<gone>"), it.value()) << it.key().toStdString();
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!FFilesBefore.contains(it.key()))
                EXPECT_TRUE(fresh.contains(it.key())) << "new file " << it.key().toStdString();
        const QMap<QString, QStringList> sections = Sections();
        // Letter case is ignored for the target only. "Bob_Solved" is a section of its own and
        // must stay the same even when Bob is the target.
        for (auto it = FSectionsBefore.cbegin(); it != FSectionsBefore.cend(); ++it)
            if (it.key().compare(ATarget, Qt::CaseInsensitive) != 0)
                EXPECT_EQ(sections.value(it.key()), it.value()) << it.key().toStdString();
        // A new section is right only for a player the import created, spelled exactly like the
        // target.
        for (const QString &s : sections.keys())
            if (!FSectionsBefore.contains(s))
                EXPECT_EQ(s, ATarget) << "new section";
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), FTopBefore);
        // Without a target even the bytes of users.ini must be the same, which also covers order,
        // spacing and empty sections.
        if (ATarget.isEmpty())
            EXPECT_EQ(now.value("users.ini"), FFilesBefore.value("users.ini"));
    }

    // Every box says something short and readable.
    void ExpectReadableMessages()
    {
        for (const auto &c : FMessages.Calls()) {
            // The limit shows when long text from a file is put into a box uncut.
            EXPECT_LT(c.Text.size(), 600) << c.Text.left(80).toStdString();
            for (QChar ch : c.Text)
                EXPECT_TRUE(ch == u'\r' || ch == u'\n' || ch.category() != QChar::Other_Control)
                    << c.Text.left(80).toStdString();
        }
    }
};

} // namespace

// The other tests loop over these lists and would pass without checking anything if the folder
// were empty or not found.
TEST_F(HostileFiles, CorpusIsThere)
{
    EXPECT_GE(Corpus(".kfprot").size() + Corpus(".kfplan").size(), 20);
}

TEST_F(HostileFiles, ResultsFilesThroughTheDataFunctions)
{
    for (const QString &path : Corpus(".kfprot")) {
        SCOPED_TRACE(path.toStdString());
        Fresh();
        QString player;
        QStringList lines;
        const bool read = ReadResultsFile(path, player, lines);
        EXPECT_EQ(read, !MustRefuse(path));
        // Stays empty for a refused file, and then no change at all is allowed.
        QString target;
        if (read) {
            // The file's player if he is known here, else the current one.
            target = "Anna";
            for (const QString &u : FUsers->GetUsers())
                if (u.compare(player, Qt::CaseInsensitive) == 0)
                    target = u;
            // The result of ImportRows is not asserted; starting from -1 shows that both counts
            // are set either way.
            int added = -1, present = -1;
            ImportRows(target, lines, added, present);
            EXPECT_GE(added, 0);
            EXPECT_GE(present, 0);
            QSet<QString> rounds;
            // Rows that went in must have a real time and positions not below 0, whatever the file
            // claimed.
            for (const TProtocolRow &r : ReadPlayerRows(target)) {
                EXPECT_GE(r.Pos, 0);
                EXPECT_GE(r.NextPos, 0);
                EXPECT_TRUE(r.When.isValid());
                rounds.insert(RowKey(r));
            }
            // Every click line the target has is one of his rounds'.
            for (const QString &k : ReadPlayerClicks(target).keys())
                EXPECT_TRUE(rounds.contains(k)) << k.toStdString();
        }
        ExpectOnlyTargetChanged(target);
    }
}

TEST_F(HostileFiles, ResultsFilesThroughTheImportCommand)
{
    for (const QString &path : Corpus(".kfprot")) {
        // Yes: the file's player (or a new one); No: the current player.
        for (TMessageResult answer : {TMessageResult::Yes, TMessageResult::No}) {
            SCOPED_TRACE(path.toStdString() + (answer == TMessageResult::Yes ? " Yes" : " No"));
            Fresh();
            // Queued after Fresh, whose Clear comes at the end of its setup.
            FMessages.Queue(answer);
            FFiles.Queue(path);
            const TImportOutcome r = ImportResultsCommand(nullptr, *FUsers, true);
            ASSERT_FALSE(FMessages.Calls().isEmpty());
            if (MustRefuse(path)) {
                // The error is the only box, so nobody is asked about a player from a refused
                // file.
                EXPECT_EQ(FMessages.Calls().size(), 1);
                EXPECT_EQ(FMessages.Calls()[0].Text, "Diese Datei enthält keine Kringelfix-Ergebnisse.");
                EXPECT_FALSE(r.Imported);
            }
            if (r.PlayerCreated)
                EXPECT_TRUE(FUsers->UserExists(r.Target));
            ExpectOnlyTargetChanged(r.Target);
            ExpectReadableMessages();
            // Importing for another or a new player must not switch the current one.
            EXPECT_EQ(FUsers->CurrentUser(), "Anna");
        }
    }
}

TEST_F(HostileFiles, PlanFilesThroughTheDataFunctionsAndThePlanDialog)
{
    for (const QString &path : Corpus(".kfplan")) {
        SCOPED_TRACE(path.toStdString());
        Fresh();
        TTrainingPlan plan;
        const bool read = ReadPlanFile(path, plan);
        EXPECT_EQ(read, !MustRefuse(path));
        if (read) {
            EXPECT_GE(plan.StufeFrom, 0);
            EXPECT_GE(plan.StufeTo, plan.StufeFrom);
            SavePlan(*FUsers, plan);
            // SavePlan writes for the current user, Anna, so her stored plan is read back and
            // checked again: saving and loading must keep the range in order too.
            const TTrainingPlan back = LoadPlan(FUsers.get(), "Anna");
            EXPECT_TRUE(PlanInForce(back));
            EXPECT_GE(back.StufeFrom, 0);
            EXPECT_GE(back.StufeTo, back.StufeFrom);
            int first = -1, last = -1;
            PlanRange(back, FStufen.Count(), first, last);
            // The range must fit the Stufen there are. With 5 of them last is at most 4; with none
            // the maximum of 1 lets only 0 to 0 pass.
            EXPECT_TRUE(first >= 0 && first <= last && last < std::max(FStufen.Count(), 1));
        }
        ExpectOnlyTargetChanged(read ? "Anna" : "");

        // The patient's plan dialog, taking the plan even if it was meant for
        // someone else.
        Fresh();
        {
            // The inner block ends the dialog before the folder is compared.
            TFormPlan dlg(nullptr, *FUsers, FLibrary, FStufen, false);
            FFiles.Queue(path);
            FMessages.Queue(TMessageResult::Yes);
            dlg.ButtonImportClick();
            // A refused file must leave the dialog without changes, even with a Yes waiting in the
            // queue.
            EXPECT_EQ(dlg.Changed(), !MustRefuse(path));
        }
        if (MustRefuse(path)) {
            // ASSERT, because the next lines index the first call.
            ASSERT_EQ(FMessages.Calls().size(), 1);
            EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
            EXPECT_EQ(FMessages.Calls()[0].Text, "Diese Datei enthält keinen Kringelfix-Trainingsplan.");
        }
        ExpectOnlyTargetChanged(MustRefuse(path) ? "" : "Anna");
        ExpectReadableMessages();
    }
}

// 50 MB of lines, most of them no rows: read, refused row by row, and the few
// good rows go in; nothing else changes.
TEST_F(HostileFiles, FiftyMegabyteResultsFile)
{
    // Beside the data folder and made before Fresh, so the snapshot already lists it.
    const QString path = FDir.filePath("big.kfprot");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF#Kringelfix-Ergebnisse;Spieler=Bob\r\n" + KProtocolHeader.toUtf8() + "\r\n");
        // The date makes this no row, as there is no 31 February; the other fields are like those
        // of the good row. A line has 480 bytes, so a block has 480,000 and 110 blocks pass the 50
        // MB.
        const QByteArray junk = "31.02.2025;10:00:00;2.3;S;7x4;nein;" + QByteArray(400, 'Q') + ";6;6;0;0;0;0;0;0;0;0;0;1,0;fehlerfrei;2.4;P\r\n";
        const QByteArray good = "02.03.2025;10:00:00;2.3;S;7x4;nein;good;6;6;0;0;0;0;0;0;0;0;0;1,0;fehlerfrei;2.4;P\r\n";
        QByteArray block;
        for (int i = 0; i < 1000; ++i)
            block += junk;
        while (f.size() < 50 * 1024 * 1024)
            f.write(block);
        // At the very end, so it goes in only if the file is read through to its last line.
        f.write(good);
    }
    ASSERT_GE(QFileInfo(path).size(), 50 * 1024 * 1024);
    Fresh();
    // Yes picks the player named in the file, Bob, not the current one.
    FMessages.Queue(TMessageResult::Yes);
    FFiles.Queue(path);
    const TImportOutcome r = ImportResultsCommand(nullptr, *FUsers, true);
    EXPECT_TRUE(r.Imported);
    EXPECT_EQ(r.Target, "Bob");
    ASSERT_EQ(FMessages.Calls().size(), 2);
    EXPECT_TRUE(FMessages.Calls()[1].Text.startsWith("1 Durchgänge übernommen, 0 waren schon vorhanden."));
    ExpectOnlyTargetChanged("Bob");
    // Bob's own round, his waiting row and the one good row.
    EXPECT_EQ(ReadPlayerRows("Bob").size(), 3);
}

// Of the click lines in a results file only the good one of a round of the
// file goes in, once; a second line of that round, a round of Bob's,
// impossible positions, boards and times, contradictions, cut and binary
// lines, a huge one and lines without rows are refused one by one.
TEST_F(HostileFiles, ClickLinesOfAResultsFileAreTakenLineByLine)
{
    const QString path = FDir.filePath("clicks.kfprot");
    QByteArray bytes = ReadBytes(KCorpus + "/clicks_line_by_line.kfprot");
    QByteArray huge = "#Kringelfix-Klicks;1;10.03.2025;10:05:00;2.3;A B;7x4;1900x1000;9000;0;";
    // Runs until the line is longer than KMaxClickLineBytes, so it is too long even before its
    // ending is added.
    while (huge.size() <= KMaxClickLineBytes)
        huge += "1,1,1,N ";
    bytes += huge + "1,1,1,N;0,700,1250,0\r\n";
    WriteBytes(path, bytes);
    // The empty name stands for the file built above; the other two come straight from the corpus.
    for (const char *file : {"", "clicks_without_rows.kfprot", "clicks_before_the_header.kfprot"}) {
        SCOPED_TRACE(file);
        Fresh();
        QString player;
        QStringList lines;
        ASSERT_TRUE(ReadResultsFile(*file ? KCorpus + "/" + file : path, player, lines));
        int added = -1, present = -1;
        ASSERT_TRUE(ImportRows("Anna", lines, added, present));
        const TClickTraces clicks = ReadPlayerClicks("Anna");
        QStringList keys = clicks.keys();
        keys.sort();
        if (QByteArray(file) == "clicks_without_rows.kfprot") {
            EXPECT_EQ(keys, QStringList{"01.03.2025;10:00:00;3.4;A B"}); // Anna's own only
            // With no rows to belong to, the click lines leave Anna's click file as it was, byte
            // for byte, although ImportRows succeeds.
            EXPECT_EQ(ReadBytes(ClickPath("Anna")), FFilesBefore.value(ClickPath("Anna").mid(FData.size())));
        } else {
            EXPECT_EQ(keys, QStringList({"01.03.2025;10:00:00;3.4;A B", "10.03.2025;10:00:00;2.3;M T"}));
            // The duration tells which of the round's lines was taken.
            EXPECT_EQ(clicks.value("10.03.2025;10:00:00;2.3;M T").DurationMs, 12300);
        }
        QStringList inFile;
        AppendFileLines(inFile, ClickPath("Anna"));
        // Counted in the file itself, because reading by key would hide a round written twice.
        EXPECT_EQ(inFile.size(), keys.size() + 1); // the header and one line each
        EXPECT_EQ(ReadPlayerClicks("Bob").size(), 1);
        ExpectOnlyTargetChanged("Anna");
    }
}
