// SPDX-License-Identifier: GPL-3.0-or-later
// The results exchange between a patient's installation and the therapist's,
// each with its own data folder, driven through the two commands.
#include "Clock.h"
#include "FileIo.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "UDataFolder.h"
#include "UExchange.h"
#include "UProtocol.h"
#include "UUserManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using kf::TMessageButtons;
using kf::TMessageKind;
using kf::TMessageResult;

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside QString and not in the unnamed one below. A failed comparison then prints the
// text in quotes.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace {

// Last paragraph of the export report. The test compares the whole message, so each character
// counts, including the spaces where the literals join.
const QString Hint = QStringLiteral("Geben Sie die Datei Ihrem Therapeuten, zum Beispiel per E-Mail oder auf einem "
                                    "USB-Stick. Sie können jedes Mal einfach alle Ergebnisse weitergeben - doppelte "
                                    "werden beim Einlesen erkannt.");

// A local time in March 2025: At(10, 10, 5) is the 10th at 10:05. The tests rely on these times
// for the order of rounds, which decides whose position wins.
QDateTime At(int ADay, int AHour, int AMinute = 0) { return QDateTime(QDate(2025, 3, ADay), QTime(AHour, AMinute)); }

// A file that cannot be opened gives the same empty array as an empty file, so a before and after
// comparison also holds for a file that is absent both times.
QByteArray Bytes(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper; the calling
// test is marked as failed but runs on. The file is closed on return, so the bytes are there for
// the next reader.
void WriteFile(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

// Two installations in one process. Each has its own TUserManager, but the data folder and the
// clock are set through free functions and shared, so a test must choose the side with UsePatient
// or UseTherapist before it plays or reads rows. Export and Import choose it themselves and leave
// it chosen.
class ExchangeTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    kf::TScriptedMessages FMessages;
    kf::TScriptedFileDialogs FFiles;
    QString FPatientFolder, FTherapistFolder;
    std::unique_ptr<TUserManager> FPatient, FTherapist;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The closing slash matters: file names and "Protokolle/" are appended to the folder
        // without a separator.
        FPatientFolder = FDir.path() + QStringLiteral("/patient/");
        FTherapistFolder = FDir.path() + QStringLiteral("/therapist/");
        QDir().mkpath(FPatientFolder);
        QDir().mkpath(FTherapistFolder);
        FPatient = std::make_unique<TUserManager>(FPatientFolder + QStringLiteral("users.ini"));
        FTherapist = std::make_unique<TUserManager>(FTherapistFolder + QStringLiteral("users.ini"));
        // The patient's side starts with Anna alone, and no rounds have been played on either
        // side.
        FPatient->SaveUser("Anna");
        FPatient->SetCurrentUser("Anna");
        // Both players start at Stufe 1, Level 0, so a later change shows that an import moved the
        // position. SetUserString takes no player name, hence the switch of the current player
        // before the values are set.
        for (const char *n : {"Anna", "Bert"}) {
            FTherapist->SaveUser(n);
            FTherapist->SetCurrentUser(n);
            FTherapist->SetUserString("Stufe", "1");
            FTherapist->SetUserString("Level", "0");
        }
        // Bert stays current, so an import for Anna goes to a player who is not the current one,
        // and "Nein" has somebody else to give the rows to.
        FTherapist->SetCurrentUser("Bert");
    }
    void TearDown() override
    {
        // Clock and data folder outlive the fixture. They are reset here too, because a failed
        // ASSERT can leave a test anywhere, and the next one must not start with a pinned time or
        // a deleted folder.
        kf::ResetNow();
        ResetDataFolder();
    }

    void UsePatient() { SetDataFolderForTesting(FPatientFolder); }
    void UseTherapist() { SetDataFolderForTesting(FTherapistFolder); }

    // One finished round in the data folder in use.
    static void Play(const QString &APlayer, const QDateTime &AWhen, int AStufe, int ALevel, int ANextStufe,
                     int ANextLevel, QChar AEdition, const QString &ATargets = QStringLiteral("M T"))
    {
        // The entry is given no time of its own, so the clock is pinned to AWhen while the row is
        // written and released straight after.
        kf::SetNowForTesting(AWhen);
        TProtocolEntry e;
        e.Player = APlayer;
        e.SetName = QStringLiteral("Druckschrift");
        e.Targets = ATargets;
        // Stufe counts from 0 in a protocol entry but from 1 in the store and in messages, while
        // Level is the same in both. ANextStufe 0 with ANextLevel 3 is thus reported as "1.3" and
        // stored as Stufe "1", Level "3".
        e.Stufe = AStufe;
        e.Level = ALevel;
        e.NextStufe = ANextStufe;
        e.NextLevel = ANextLevel;
        e.Cols = 7;
        e.Rows = 4;
        e.ItemCount = 28;
        e.Stats.Targets = 6;
        e.Stats.Hits = 6;
        e.Stats.DurationMs = 23400;
        e.Outcome = ocUp;
        e.Edition = AEdition;
        WriteProtocolRow(e);
        kf::ResetNow();
    }

    // The patient's export through the command, on the given day.
    QString Export(const QString &AFile, int ADay = 14)
    {
        // The export must read the patient's rows, whichever folder the test used last.
        UsePatient();
        // The pinned time ends up in the file's head line and its date in the proposed file name,
        // which makes both predictable.
        kf::SetNowForTesting(At(ADay, 18, 30));
        const QString path = FDir.filePath(AFile);
        // The scripted dialog has to hold its answer before the command runs, as the command asks
        // for the file at once.
        FFiles.Queue(path);
        EXPECT_TRUE(ExportResultsCommand(nullptr, *FPatient));
        kf::ResetNow();
        return path;
    }
    // Runs the import as the therapist's edition with the answers given in the order the questions
    // come. The closing report takes no answer, so one Yes is enough for a question followed by a
    // report. When an Export call is the argument it is finished before this body starts, so each
    // side still works in its own folder.
    TImportOutcome Import(const QString &APath, std::initializer_list<TMessageResult> AAnswers)
    {
        UseTherapist();
        // Drops the messages of earlier steps, so index 0 is the first message of this import. The
        // file dialog calls are not cleared and go on adding up.
        FMessages.Clear();
        for (TMessageResult a : AAnswers)
            FMessages.Queue(a);
        FFiles.Queue(APath);
        return ImportResultsCommand(nullptr, *FTherapist, true);
    }
    QString Therapist(const QString &APlayer, const QString &AKey) const
    {
        // The default tells a key that was never written from one with an empty value.
        return FTherapist->GetUserString(APlayer, AKey, QStringLiteral("<none>"));
    }
    QString TherapistProtocol(const QString &APlayer) const
    {
        return FTherapistFolder + QStringLiteral("Protokolle/") + APlayer + QStringLiteral(".csv");
    }
    QStringList ProtocolFiles() const
    {
        // Hidden files count as well, so a leftover temporary or lock file would show up in the
        // comparisons. A folder that does not exist yet gives an empty list, and the names come
        // sorted.
        return QDir(FTherapistFolder + QStringLiteral("Protokolle")).entryList(QDir::Files | QDir::Hidden);
    }
    QStringList Texts() const
    {
        QStringList r;
        for (const auto &c : FMessages.Calls())
            r << c.Text;
        return r;
    }
    // Three rounds of the patient at home on 10 March, from 1.0 to 1.3.
    void PatientWeek()
    {
        // Leaves the patient's folder in use, so a test that goes on to read the therapist's rows
        // has to switch first.
        UsePatient();
        Play("Anna", At(10, 10, 0), 0, 0, 0, 1, u'P');
        Play("Anna", At(10, 10, 5), 0, 1, 0, 2, u'P');
        Play("Anna", At(10, 10, 10), 0, 2, 0, 3, u'P');
    }
};

TEST_F(ExchangeTest, ExportAsksForTheFileAndReports)
{
    PatientWeek();
    // The test creates no folder "out", so this path also covers a target folder that is missing.
    const QString path = Export("out/Anna.kfprot");
    ASSERT_EQ(FFiles.Calls().size(), 1);
    const auto &call = FFiles.Calls()[0];
    EXPECT_TRUE(call.Save);
    EXPECT_EQ(call.Title, "Ergebnisse weitergeben");
    EXPECT_EQ(call.Filter, "Kringelfix-Ergebnisse (*.kfprot)");
    EXPECT_EQ(call.DefaultSuffix, "kfprot");
    // The 14th is the default day of Export; the date in the name is written year first, unlike
    // the one in the file's head line.
    EXPECT_EQ(call.FolderOrProposed, UserDocumentsFolder() + "/Anna Ergebnisse 2025-03-14.kfprot");
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Information);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Ihre Ergebnisse (3 Aufgaben) sind gespeichert:\r\n" + path + "\r\n\r\n" + Hint);
    const QByteArray bytes = Bytes(path);
    // The file starts with the UTF-8 byte order mark, directly followed by the head line. The hex
    // escape ends at "#" because that is no hex digit.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF#Kringelfix-Ergebnisse;Spieler=Anna;Weitergegeben=14.03.2025 18:30\r\n"));
    const QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    EXPECT_EQ(lines.size(), 6); // head, header, three rows, empty after the last CR LF
}

TEST_F(ExchangeTest, ExportWithoutRowsWithoutPlayerOrWithoutFile)
{
    FPatient->SaveUser("Neu");
    FPatient->SetCurrentUser("Neu");
    // No rows is no failure: Export itself expects the command to return true, and the report
    // counts 0.
    const QString path = Export("neu.kfprot");
    EXPECT_TRUE(Texts()[0].startsWith("Ihre Ergebnisse (0 Aufgaben) sind gespeichert:"));

    FMessages.Clear();
    // An empty name stands for no current player. The command then returns false before it asks
    // anything, which is why the dialog count below is still the 1 from the export above.
    FPatient->SetCurrentUser(QString());
    EXPECT_FALSE(ExportResultsCommand(nullptr, *FPatient));
    EXPECT_EQ(FFiles.Calls().size(), 1); // no dialog without a player
    EXPECT_TRUE(FMessages.Calls().isEmpty());

    FPatient->SetCurrentUser("Anna");
    // A plain file where the path needs a folder: "blocker/a.kfprot" can be neither created nor
    // opened, so writing fails without any change of access rights.
    WriteFile(FDir.filePath("blocker"), "x");
    FFiles.Queue(FDir.filePath("blocker/a.kfprot"));
    EXPECT_FALSE(ExportResultsCommand(nullptr, *FPatient));
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Die Datei konnte nicht gespeichert werden.");

    // Cancelling the file dialog: nothing at all.
    FMessages.Clear();
    // No answer is queued, which the scripted dialog treats as cancelled. The result is false as
    // after a write error, but without a message.
    EXPECT_FALSE(ExportResultsCommand(nullptr, *FPatient));
    EXPECT_TRUE(FMessages.Calls().isEmpty());
}

TEST_F(ExchangeTest, RoundTripAddsOnlyNewRoundsAndFollowsThePatient)
{
    PatientWeek();
    const QString first = Export("w1.kfprot");

    // First import: everything is new, the position moves.
    TImportOutcome r = Import(first, {TMessageResult::Yes});
    ASSERT_EQ(FMessages.Calls().size(), 2);
    EXPECT_EQ(FMessages.Calls()[0].Buttons, TMessageButtons::YesNo);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Ergebnisse von \"Anna\" einlesen?");
    EXPECT_EQ(FMessages.Calls()[1].Kind, TMessageKind::Information);
    // The position comes from the last of the three rounds, which led to Stufe 0, Level 3 in the
    // entry's count, shown as 1.3.
    EXPECT_EQ(FMessages.Calls()[1].Text,
              "3 Durchgänge übernommen, 0 waren schon vorhanden.\r\n\r\nAnna macht weiter mit Stufe 1.3.");
    EXPECT_TRUE(r.Imported);
    EXPECT_EQ(r.Target, "Anna");
    EXPECT_FALSE(r.TargetIsCurrent);
    EXPECT_TRUE(r.PositionTaken);
    EXPECT_EQ(Therapist("Anna", "Stufe"), "1");
    EXPECT_EQ(Therapist("Anna", "Level"), "3");
    EXPECT_EQ(Therapist("Anna", "Bestlevel"), "3");
    // Importing for Anna must not switch the player the therapist is working with.
    EXPECT_EQ(FTherapist->CurrentUser(), "Bert");
    UseTherapist();
    const TProtocolRows rows = ReadPlayerRows("Anna");
    ASSERT_EQ(rows.size(), 3);
    // The rows keep the edition they were played in and do not take on that of the importing side.
    for (const TProtocolRow &row : rows)
        EXPECT_EQ(row.Edition, u'P');

    // Second import of the same file: nothing new, nothing changes.
    const QByteArray protocol = Bytes(TherapistProtocol("Anna"));
    // Whole files are compared, so even a rewrite with the same meaning but other bytes would fail
    // the test.
    const QByteArray store = Bytes(FTherapist->FileName());
    r = Import(first, {TMessageResult::Yes});
    EXPECT_EQ(Texts().last(), "0 Durchgänge übernommen, 3 waren schon vorhanden.");
    EXPECT_TRUE(r.Imported);
    // Without a new row there is no new position, and the report loses its second paragraph.
    EXPECT_FALSE(r.PositionTaken);
    EXPECT_EQ(Bytes(TherapistProtocol("Anna")), protocol);
    EXPECT_EQ(Bytes(FTherapist->FileName()), store);

    // The therapist plays with Anna in the practice after her next round at
    // home: the newer practice round keeps its position.
    UsePatient();
    // Anna's fourth round at home, on the 10th at 11:00, leads to 1.4. It is older than the
    // practice round below, though it reaches the therapist later.
    Play("Anna", At(10, 11), 0, 3, 0, 4, u'P');
    UseTherapist();
    Play("Anna", At(11, 9), 1, 0, 1, 1, u'T');
    // Play writes just the protocol row, so the position it leads to is put into the store by
    // hand: next Stufe 1, Level 1 in the entry is Stufe "2", Level "1" here.
    FTherapist->SetCurrentUser("Anna");
    FTherapist->SetUserString("Stufe", "2");
    FTherapist->SetUserString("Level", "1");
    FTherapist->SetUserString("Bestlevel", "11");
    FTherapist->SetCurrentUser("Bert");
    r = Import(Export("w2.kfprot"), {TMessageResult::Yes});
    // The patient's file always holds all rows: four now, of which three are known. The new one,
    // of the 10th, is added but is older than the practice round of the 11th, so 2.1 stays.
    EXPECT_EQ(Texts().last(), "1 Durchgänge übernommen, 3 waren schon vorhanden.");
    EXPECT_FALSE(r.PositionTaken);
    EXPECT_EQ(Therapist("Anna", "Stufe"), "2");
    EXPECT_EQ(Therapist("Anna", "Level"), "1");

    // A week later the patient is the newest again; the best position is
    // never lowered.
    UsePatient();
    // The 12th is later than the practice round, so this round decides the position even though
    // 1.5 lies below 2.1.
    Play("Anna", At(12, 10), 0, 4, 0, 5, u'P');
    r = Import(Export("w3.kfprot"), {TMessageResult::Yes});
    EXPECT_EQ(Texts().last(),
              "1 Durchgänge übernommen, 4 waren schon vorhanden.\r\n\r\nAnna macht weiter mit Stufe 1.5.");
    EXPECT_EQ(Therapist("Anna", "Stufe"), "1");
    EXPECT_EQ(Therapist("Anna", "Level"), "5");
    // Bestlevel still has the value set above; the step back to 1.5 leaves it alone.
    EXPECT_EQ(Therapist("Anna", "Bestlevel"), "11");
    UseTherapist();
    const TProtocolRows all = ReadPlayerRows("Anna");
    // Five rounds at home and one in the practice. The practice row was written before the home
    // round of 10 March 11:00 arrived, yet it stands at index 4 behind it: the rows come back in
    // order of time, not of arrival.
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[4].Edition, u'T');
    EXPECT_EQ(all[5].Edition, u'P');
}

TEST_F(ExchangeTest, ImportIntoTheCurrentPlayerAsksForAReload)
{
    PatientWeek();
    FTherapist->SetCurrentUser("anna"); // the store's letter case need not match
    const TImportOutcome r = Import(Export("w.kfprot"), {TMessageResult::Yes});
    // The comparison with the current player ignores letter case, otherwise the caller would not
    // learn that the open player has changed.
    EXPECT_TRUE(r.TargetIsCurrent);
    // The import does not replace the current name with the store's spelling.
    EXPECT_EQ(FTherapist->CurrentUser(), "anna");
}

TEST_F(ExchangeTest, FilePlayerInAnotherLetterCaseGoesToTheExistingPlayer)
{
    UsePatient();
    FPatient->SaveUser("ANNA");
    FPatient->SetCurrentUser("ANNA");
    Play("ANNA", At(10, 10), 0, 0, 0, 1, u'P');
    const TImportOutcome r = Import(Export("w.kfprot"), {TMessageResult::Yes});
    // The question shows the name as the file spells it, while the target below has the
    // therapist's spelling.
    EXPECT_EQ(Texts().first(), "Ergebnisse von \"ANNA\" einlesen?");
    EXPECT_EQ(r.Target, "Anna");
    // Exactly one protocol file: a second "ANNA.csv" would split one player's rounds on a file
    // system that tells the cases apart.
    EXPECT_EQ(ProtocolFiles(), QStringList({"Anna.csv"}));
    EXPECT_EQ(Therapist("Anna", "Level"), "1");
}

TEST_F(ExchangeTest, UnknownPlayerYesNoCancel)
{
    UsePatient();
    FPatient->SaveUser("Carla");
    FPatient->SetCurrentUser("Carla");
    // Leads to Stufe 2, Level 1 in the entry, so 3.1 is what the reports below name and "3" what
    // the store gets.
    Play("Carla", At(10, 10), 2, 0, 2, 1, u'P');
    const QString file = Export("carla.kfprot");
    const QString question = QStringLiteral("Den Spieler \"Carla\" gibt es hier noch nicht.\r\n\r\n"
                                            "Ja: als neuen Spieler anlegen\r\n"
                                            "Nein: dem aktuellen Spieler \"Bert\" zuordnen");
    // Cancel, and the Yes/No question declined: nothing anywhere.
    const QByteArray store = Bytes(FTherapist->FileName());
    // Cancel is a third way out beside Yes and No, because here No does not decline but chooses
    // another target.
    TImportOutcome r = Import(file, {TMessageResult::Cancel});
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Buttons, TMessageButtons::YesNoCancel);
    EXPECT_EQ(FMessages.Calls()[0].Text, question);
    EXPECT_FALSE(r.Imported);
    EXPECT_TRUE(ProtocolFiles().isEmpty());
    EXPECT_EQ(Bytes(FTherapist->FileName()), store);

    // No: the current player gets the rows and the position.
    r = Import(file, {TMessageResult::No});
    // The file's rows go to Bert under his own name, and the report speaks of Bert and not of
    // Carla.
    EXPECT_EQ(r.Target, "Bert");
    EXPECT_TRUE(r.TargetIsCurrent);
    EXPECT_EQ(Texts().last(), "1 Durchgänge übernommen, 0 waren schon vorhanden.\r\n\r\nBert macht weiter mit Stufe 3.1.");
    EXPECT_EQ(Therapist("Bert", "Stufe"), "3");
    EXPECT_FALSE(FTherapist->UserExists("Carla"));

    // Yes: Carla is created and takes the rows.
    r = Import(file, {TMessageResult::Yes});
    // The same file is read in again, now for Carla. Whether a row is known depends on the
    // target's protocol, so the copy Bert already has does not keep Carla from getting hers.
    EXPECT_TRUE(r.PlayerCreated);
    EXPECT_EQ(r.Target, "Carla");
    // A new player is created without becoming the current one.
    EXPECT_FALSE(r.TargetIsCurrent);
    EXPECT_TRUE(FTherapist->UserExists("Carla"));
    EXPECT_EQ(Therapist("Carla", "Stufe"), "3");
    EXPECT_EQ(Therapist("Carla", "Level"), "1");
    EXPECT_EQ(ProtocolFiles(), QStringList({"Bert.csv", "Carla.csv"}));

    // Next time Carla is known: only the Yes/No question.
    r = Import(file, {TMessageResult::No});
    // For a known player No means do not import, whereas the three-way question for an unknown one
    // used it to mean the current player.
    EXPECT_EQ(FMessages.Calls()[0].Text, "Ergebnisse von \"Carla\" einlesen?");
    EXPECT_EQ(FMessages.Calls().size(), 1);
    EXPECT_FALSE(r.Imported);
}

TEST_F(ExchangeTest, FileWithoutPlayerName)
{
    PatientWeek();
    const QString path = Export("w.kfprot");
    QByteArray bytes = Bytes(path);
    // Removes the field together with its semicolon, so the head line stays well formed and lacks
    // nothing but the name.
    bytes.replace("Spieler=Anna;", "");
    WriteFile(path, bytes);

    // Yes cannot create a player without a name, and says so.
    TImportOutcome r = Import(path, {TMessageResult::Yes});
    // A missing name is handled like an unknown player, with an empty name between the quotes.
    EXPECT_TRUE(Texts().first().startsWith("Den Spieler \"\" gibt es hier noch nicht."));
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_EQ(Texts()[1], "Die Datei nennt keinen Spieler, darum kann hier kein neuer Spieler angelegt werden.\r\n\r\n"
                          "Es wurde nichts eingelesen. Mit \"Nein\" beim nächsten Einlesen gehen die Ergebnisse an den "
                          "aktuellen Spieler \"Bert\".");
    EXPECT_EQ(FMessages.Calls()[1].Kind, TMessageKind::Warning);
    EXPECT_FALSE(r.Imported);
    EXPECT_TRUE(ProtocolFiles().isEmpty());

    // No needs no name from the file, so the same file can still be read in for Bert.
    r = Import(path, {TMessageResult::No});
    EXPECT_EQ(r.Target, "Bert");
    EXPECT_TRUE(r.Imported);
}

TEST_F(ExchangeTest, LockedProtocolChangesNothingAndReadsInLater)
{
    PatientWeek();
    const QString file = Export("w.kfprot");
    UseTherapist();
    // Gives Anna a protocol that can be locked at all. The round is from the 9th, older than the
    // patient's, so the later import still takes over the position.
    Play("Anna", At(9, 9), 0, 0, 0, 0, u'T');
    const QString protocol = TherapistProtocol("Anna");

    enum Lock { lkHeld, lkSpreadsheet };
    // Two signs that a protocol is in use: the file itself is held open, or a lock file lies
    // beside it. Both must lead to the same refusal.
    for (Lock lock : {lkHeld, lkSpreadsheet}) {
        // Both snapshots are taken before the lock is set and compared while it is still in place.
        const QByteArray before = Bytes(protocol);
        const QByteArray store = Bytes(FTherapist->FileName());
        std::unique_ptr<kf::TForeignHold> holder;
        if (lock == lkHeld) {
            holder = std::make_unique<kf::TForeignHold>(protocol);
            ASSERT_TRUE(holder->Held());
        } else {
            // Only the lock file is written; the protocol itself stays free, so the refusal can
            // come from nothing but that file.
            WriteFile(kf::SpreadsheetLockPath(protocol), "1,Frau Berg,praxis-pc,14.03.2025 09:00,");
        }
        TImportOutcome r = Import(file, {TMessageResult::Yes});
        // The question is still asked; the lock shows up only after Yes. A failure prints 0 for
        // lkHeld or 1 for lkSpreadsheet.
        ASSERT_EQ(FMessages.Calls().size(), 2) << lock;
        EXPECT_EQ(FMessages.Calls()[1].Kind, TMessageKind::Error);
        EXPECT_EQ(FMessages.Calls()[1].Text, "Das Protokoll von \"Anna\" konnte nicht geschrieben werden.\r\n"
                                             "Ist es gerade in Excel geöffnet? Bitte schließen und noch einmal einlesen.");
        EXPECT_FALSE(r.Imported);
        EXPECT_EQ(Bytes(protocol), before);
        // Rows that cannot be written are not put aside for later either. The user has to repeat
        // the import, as the message asks.
        EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
        EXPECT_EQ(Bytes(FTherapist->FileName()), store);
        if (lock == lkHeld)
            holder.reset();
        else
            QFile::remove(kf::SpreadsheetLockPath(protocol));
    }

    // With both locks gone the same file reads in completely. All 3 rows count as new, so neither
    // refused attempt left a part behind.
    const TImportOutcome r = Import(file, {TMessageResult::Yes});
    EXPECT_TRUE(r.Imported);
    EXPECT_EQ(Texts().last(), "3 Durchgänge übernommen, 0 waren schon vorhanden.\r\n\r\nAnna macht weiter mit Stufe 1.3.");
    UseTherapist();
    // The practice round of the 9th and the three from home.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 4);
}

TEST_F(ExchangeTest, FilesThatAreNoResultsSayWhyAndChangeNothing)
{
    PatientWeek();
    const QByteArray good = Bytes(Export("good.kfprot"));
    // A fixed pattern, the same in each run. As 97 is odd, any 256 bytes in a row hold every value
    // once, zero bytes included; the first two are 13 and 110.
    QByteArray binary(8192, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 97 + 13) & 0xFF);
    // The last two cases hold good rows and fail on the head line alone: in "other" it is not the
    // first line, in "lower" its letter case differs. The copy in "lower" is needed because
    // replace changes the array in place.
    struct Case {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"empty.kfprot", QByteArray()},
        {"binary.kfprot", binary},
        {"other.kfprot", "Datum;Uhrzeit;Stufe\r\n" + good},
        {"lower.kfprot", QByteArray(good).replace("#Kringelfix-Ergebnisse", "#kringelfix-ergebnisse")},
    };
    const QByteArray store = Bytes(FTherapist->FileName());
    for (const Case &c : cases) {
        const QString path = FDir.filePath(c.Name);
        WriteFile(path, c.Bytes);
        Import(path, {TMessageResult::Yes});
        // One message means that no question came first: the file is judged before the player is
        // looked up.
        ASSERT_EQ(FMessages.Calls().size(), 1) << c.Name;
        EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
        EXPECT_EQ(FMessages.Calls()[0].Text, "Diese Datei enthält keine Kringelfix-Ergebnisse.");
    }
    {
        // Begins with a valid export, so its head line gives no reason for a refusal; what sets it
        // apart is its size of 300 MiB, or 314,572,800 bytes.
        QFile huge(FDir.filePath("huge.kfprot"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(good);
        huge.resize(qint64(300) * 1024 * 1024); // sparse: nothing is really written
        huge.close();
        Import(huge.fileName(), {TMessageResult::Yes});
        ASSERT_EQ(Texts().size(), 1);
        EXPECT_EQ(Texts()[0], "Diese Datei enthält keine Kringelfix-Ergebnisse.");
    }
    EXPECT_TRUE(ProtocolFiles().isEmpty());
    EXPECT_EQ(Bytes(FTherapist->FileName()), store);
}

TEST_F(ExchangeTest, TruncatedFileBringsItsWholeRowsOnly)
{
    PatientWeek();
    const QString path = Export("w.kfprot");
    QByteArray bytes = Bytes(path);
    // Cutting from the end leaves the head line and the first two rows whole.
    bytes.chop(60); // into the middle of the last row
    // The length is given because the literal starts with a zero byte, which would otherwise end
    // it at once: 3 bytes, " garbage" with 8, three semicolons and CR LF make 16. The garbage
    // lands on the cut row, so the two form one broken line.
    WriteFile(path, bytes + QByteArray("\x00\xFF\xFE garbage;;;\r\n", 16));
    const TImportOutcome r = Import(path, {TMessageResult::Yes});
    EXPECT_TRUE(r.Imported);
    // The position follows the last whole row. The second round led to Level 2, hence 1.2 and not
    // the 1.3 of the lost row.
    EXPECT_EQ(Texts().last(), "2 Durchgänge übernommen, 0 waren schon vorhanden.\r\n\r\nAnna macht weiter mit Stufe 1.2.");
}

// Yes on "als neuen Spieler anlegen" creates the file's player, however long
// the name (the player selection's limit of 12 is its own), unless no player
// can ever have that name; then a warning says why, and nothing changes.
TEST_F(ExchangeTest, OddPlayerNamesAreCreatedOrRefusedWithTheReason)
{
    UsePatient();
    // Leads to 5.1 in the therapist's count, which each created player below must show.
    Play("Anna", At(10, 10), 4, 0, 4, 1, u'P');
    const QByteArray good = Bytes(Export("good.kfprot"));
    FTherapist->SetCurrentUser("Bert");
    // Refusal holds a part of the expected warning. The long names are measured in UTF-8 bytes:
    // 100 times "ä" makes 200 and is accepted, 120 times makes 240 and is refused, though both
    // have far fewer characters than the 5000 of the plain one.
    struct Case {
        QString Name;
        QString Refusal; // empty: the player is created
    } cases[] = {
        {QStringLiteral("Zu langer Name 123"), {}},
        {QStringLiteral("Praxis Dr. Hildegard Sonnenschein-Müller, Patientin Nr. 17"), {}},
        {QString(100, u'ä'), {}}, // 200 bytes of file name
        {QStringLiteral("../../böse"), {}}, // a name like any other; its file stays in the folder
        {QStringLiteral("[Anna]"), {}},
        {QStringLiteral("Programm"), QStringLiteral("ist für die Einstellungen von Kringelfix reserviert")},
        {QStringLiteral("PROGRAMM"), QStringLiteral("ist für die Einstellungen von Kringelfix reserviert")},
        {QStringLiteral("Anna_Solved"), QStringLiteral("endet auf \"_Solved\"")},
        {QStringLiteral("anna_SOLVED"), QStringLiteral("endet auf \"_Solved\"")},
        {QStringLiteral("Anna\tBert"), QStringLiteral("enthält einen Zeilenumbruch oder ein Steuerzeichen")},
        {QStringLiteral("Anna\vBert"), QStringLiteral("enthält einen Zeilenumbruch oder ein Steuerzeichen")},
        {QStringLiteral("Anna") + QChar(0x2028) + QStringLiteral("Bert"),
         QStringLiteral("enthält einen Zeilenumbruch oder ein Steuerzeichen")},
        {QString(5000, u'x'), QStringLiteral("ist zu lang, um die Protokolldatei eines Spielers zu benennen")},
        {QString(120, u'ä'), QStringLiteral("ist zu lang, um die Protokolldatei eines Spielers zu benennen")},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Shortened for the failure output, since one name has 5000 characters.
        const std::string name = c.Name.left(20).toStdString();
        const QString path = FDir.filePath(QStringLiteral("odd%1.kfprot").arg(n++));
        QByteArray bytes = good;
        // Only the name in the head line is exchanged, as that is where the import takes the
        // player from.
        bytes.replace("Spieler=Anna", "Spieler=" + c.Name.toUtf8());
        WriteFile(path, bytes);
        // Taken anew for each case, because players created by earlier cases stay in the store and
        // in the folder.
        const QString annaBefore = Therapist("Anna", "Stufe") + Therapist("Anna", "Level");
        const QString bertBefore = Therapist("Bert", "Stufe") + Therapist("Bert", "Level");
        const QStringList usersBefore = FTherapist->GetUsers();
        const QStringList filesBefore = ProtocolFiles();

        const TImportOutcome r = Import(path, {TMessageResult::Yes});
        ASSERT_EQ(FMessages.Calls().size(), 2) << name;
        EXPECT_EQ(FMessages.Calls()[0].Buttons, TMessageButtons::YesNoCancel) << name;
        // The question must stay readable even with the name of 5000 characters, so it cannot
        // contain the full name.
        EXPECT_LT(FMessages.Calls()[0].Text.size(), 250) << name;
        // Names that resemble "Anna", such as "[Anna]" or "Anna_Solved", must not touch her
        // values, and Bert gets nothing as nobody answered No.
        EXPECT_EQ(Therapist("Anna", "Stufe") + Therapist("Anna", "Level"), annaBefore) << name;
        EXPECT_EQ(Therapist("Bert", "Stufe") + Therapist("Bert", "Level"), bertBefore) << name;
        EXPECT_FALSE(Bytes(FTherapist->FileName()).contains("[Programm]")) << name;
        const kf::TScriptedMessages::TCall &last = FMessages.Calls()[1];
        if (c.Refusal.isEmpty()) {
            EXPECT_TRUE(r.Imported) << name;
            EXPECT_TRUE(r.PlayerCreated) << name;
            EXPECT_EQ(r.Target, c.Name) << name;
            EXPECT_TRUE(FTherapist->UserExists(c.Name)) << name;
            EXPECT_EQ(Therapist(c.Name, "Stufe"), "5") << name;
            EXPECT_EQ(ReadPlayerRows(c.Name).size(), 1) << name;
            // One more file than before: the name got a file of its own and did not end up in the
            // file of another player.
            EXPECT_EQ(ProtocolFiles().size(), filesBefore.size() + 1) << name;
            EXPECT_EQ(last.Kind, TMessageKind::Information) << name;
            // The report gives the full name, even the one with 100 characters.
            EXPECT_TRUE(last.Text.endsWith(QStringLiteral("%1 macht weiter mit Stufe 5.1.").arg(c.Name))) << name;
        } else {
            EXPECT_FALSE(r.Imported) << name;
            EXPECT_FALSE(r.PlayerCreated) << name;
            EXPECT_EQ(FTherapist->GetUsers(), usersBefore) << name;
            EXPECT_EQ(ProtocolFiles(), filesBefore) << name;
            EXPECT_EQ(last.Kind, TMessageKind::Warning) << name;
            EXPECT_TRUE(last.Text.contains(c.Refusal)) << name << ": " << last.Text.toStdString();
            EXPECT_TRUE(last.Text.endsWith("Es wurde nichts eingelesen. Mit \"Nein\" beim nächsten Einlesen gehen "
                                           "die Ergebnisse an den aktuellen Spieler \"Bert\"."))
                << name;
            EXPECT_LT(last.Text.size(), 400) << name; // the name shortened in the warning
        }
    }
    // Nothing was written beside the data folder.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"patient", "therapist"}));
}

TEST_F(ExchangeTest, PatientEditionHasNoImport)
{
    // A file is ready to be chosen, so the empty call list below proves that the dialog was not
    // even opened.
    FFiles.Queue(FDir.filePath("any.kfprot"));
    const TImportOutcome r = ImportResultsCommand(nullptr, *FTherapist, false);
    EXPECT_FALSE(r.Imported);
    EXPECT_TRUE(FFiles.Calls().isEmpty());
    EXPECT_TRUE(FMessages.Calls().isEmpty());
}

TEST_F(ExchangeTest, ImportDialogAsDesigned)
{
    // The file does not exist and no answer is queued; only the recorded dialog call matters here.
    Import(FDir.filePath("x.kfprot"), {});
    ASSERT_EQ(FFiles.Calls().size(), 1);
    EXPECT_FALSE(FFiles.Calls()[0].Save);
    EXPECT_EQ(FFiles.Calls()[0].Title, "Ergebnisse einlesen");
    EXPECT_EQ(FFiles.Calls()[0].Filter, "Kringelfix-Ergebnisse (*.kfprot)");
    // Opening proposes just the folder, where saving also proposes a file name.
    EXPECT_EQ(FFiles.Calls()[0].FolderOrProposed, UserDocumentsFolder());
}

// FileNamePart swaps characters one for one, so the length stays: "a/b\c" becomes "a_b_c" and ".."
// becomes "__", while the dot in "Jörg M." is kept. ShownName is for messages: it shortens 100
// characters to 41 in all and turns a tab into a space.
TEST(FileNamePartTest, KeepsNamesButNoFolders)
{
    EXPECT_EQ(FileNamePart("Anna"), "Anna");
    EXPECT_EQ(FileNamePart("Jörg M."), "Jörg M.");
    EXPECT_EQ(FileNamePart("a/b\\c"), "a_b_c");
    EXPECT_EQ(FileNamePart(".."), "__");
    EXPECT_EQ(ShownName(QString(100, u'x')).size(), 41);
    EXPECT_EQ(ShownName("a\tb"), "a b");
}

} // namespace
