// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"
#include "DialogFixture.h"
#include "DialogScale.h"
#include "FileIo.h"
#include "UExchange.h"
#include "UPlanDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using kf::TMessageKind;
using kf::TMessageResult;

namespace {

// The state line without a plan depends on the edition: the therapist is told to create one, the
// patient to read one in.
const QString NoPlanT = QStringLiteral(
    "Für diesen Spieler gibt es noch keinen Plan. Stellen Sie die Werte ein und betätigen Sie \"Plan speichern\".");
const QString NoPlanP = QStringLiteral("Es ist kein Trainingsplan eingelesen. Wenn Ihr Therapeut Ihnen eine Plandatei "
                                       "mitgegeben hat, lesen Sie sie mit \"Plan einlesen ...\" ein.");

// Drives the training plan dialog through its real controls and compares the outcome with the
// store. Open shows the dialog for the current player, in the therapist's or the patient's
// edition; Stored reads the plan back from the store and not from the controls. StorePlan puts a
// plan into the store directly and WritePlan puts one into a file for the import. Message and file
// dialogs are answered from queues that must be filled before the click that needs them.
class PlanDialogTest : public kftest::DialogTest {
protected:
    // Fixes today, so that a plan saved by a test is dated 14.03.2025. The plans prepared by the
    // helpers carry earlier dates and can be told apart by them.
    kf::TFixedNow FNow{QDateTime(QDate(2025, 3, 14), QTime(18, 30))};

    // The controls are filled from the store on opening, so a plan that a test wants to see has to
    // be stored first.
    std::unique_ptr<TFormPlan> Open(bool ATherapist)
    {
        return std::make_unique<TFormPlan>(nullptr, *FUsers, FLibrary, FStufen, ATherapist);
    }
    // Returns the captions in list order, whatever order they were ticked in. Disabled lists are
    // read as well.
    static QStringList Ticked(const TFormPlan &ADlg)
    {
        QStringList r;
        for (int i = 0; i < ADlg.ListSets()->count(); ++i)
            if (ADlg.ListSets()->item(i)->checkState() == Qt::Checked)
                r << ADlg.ListSets()->item(i)->text();
        return r;
    }
    // Sets the whole list: whatever is not named gets unticked, and an empty list unticks
    // everything. A caption that does not exist is passed over in silence.
    static void Tick(TFormPlan &ADlg, const QStringList &ANames)
    {
        for (int i = 0; i < ADlg.ListSets()->count(); ++i)
            ADlg.ListSets()->item(i)->setCheckState(ANames.contains(ADlg.ListSets()->item(i)->text()) ? Qt::Checked
                                                                                                      : Qt::Unchecked);
    }
    TTrainingPlan Stored() const { return LoadPlan(FUsers.get(), FUsers->CurrentUser()); }
    void StorePlan(bool AActive, const QString &AFor = QString())
    {
        TTrainingPlan p = DefaultPlan();
        p.Exists = true;
        p.Active = AActive;
        // Stufen are counted from 0 in the plan and in the combo boxes, but from 1 in the store
        // and on screen. So 1 and 2 here are the second and third Stufe.
        p.StufeFrom = 1;
        p.StufeTo = 2;
        // The short key of a set, which is what plans store; the list shows the longer caption.
        p.Sets = "Schreib";
        p.Author = "Frau Berg";
        p.Note = "Zeile eins\r\nZeile zwei";
        p.Created = QDate(2025, 3, 1);
        // By default the plan is for the current player, which keeps the "erstellt für" part out
        // of the state line.
        p.ForPlayer = AFor.isEmpty() ? FUsers->CurrentUser() : AFor;
        SavePlan(*FUsers, p);
    }
    // Only writes the file and leaves the store alone. Exists is not set here, so a plan that
    // exists after an import owes that to the import.
    QString WritePlan(const QString &AFile, const QString &AFor)
    {
        TTrainingPlan p = DefaultPlan();
        p.ForPlayer = AFor;
        p.Author = "Herr Tal";
        p.StufeFrom = 0;
        p.StufeTo = 0;
        // Checked again after the import, to show that the value came out of the file.
        p.Neglect = false;
        p.Created = QDate(2025, 3, 10);
        const QString path = FDir.filePath(AFile);
        EXPECT_TRUE(WritePlanFile(p, path));
        return path;
    }
};

TEST_F(PlanDialogTest, NoPlanTherapistStartsFromThePlayersChoice)
{
    MakePlayer("Anna");
    // The player's own choice of sets. Without a plan the dialog ticks it as a suggestion, but the
    // list stays disabled until the sets are prescribed.
    Set("Sets", "Ziffern");
    auto dlg = Open(true);
    EXPECT_EQ(dlg->windowTitle(), "Kringelfix - Trainingsplan");
    EXPECT_EQ(dlg->size(), QSize(640, 636));
    EXPECT_EQ(dlg->LabelHead()->text(), "Trainingsplan für Anna");
    EXPECT_EQ(dlg->LabelState()->text(), NoPlanT);
    EXPECT_TRUE(dlg->CheckActive()->isHidden());
    EXPECT_EQ(dlg->ComboFrom()->currentIndex(), 0);
    // With no plan the range spans the whole level table, from index 0 to the last entry.
    EXPECT_EQ(dlg->ComboTo()->currentIndex(), FStufen.Count() - 1);
    EXPECT_EQ(Ticked(*dlg), QStringList({"Ziffern"}));
    EXPECT_FALSE(dlg->CheckSetsFixed()->isChecked());
    EXPECT_FALSE(dlg->ListSets()->isEnabled());
    EXPECT_FALSE(dlg->ButtonRemove()->isEnabled());
    EXPECT_TRUE(dlg->ButtonExport()->isEnabled());
    ASSERT_NE(dlg->ButtonSave(), nullptr);
    EXPECT_EQ(dlg->ButtonSave()->geometry(), QRect(20, 550, 120, 30));
    EXPECT_EQ(dlg->ButtonRemove()->geometry(), QRect(444, 550, 100, 30));
    EXPECT_EQ(dlg->ButtonClose()->geometry(), QRect(520, 590, 100, 30));
    dlg->CheckSetsFixed()->click();
    EXPECT_TRUE(dlg->ListSets()->isEnabled());
}

TEST_F(PlanDialogTest, PatientEditionShowsAndLocks)
{
    MakePlayer("Anna");
    auto none = Open(false);
    EXPECT_EQ(none->LabelState()->text(), NoPlanP);
    // The patient's edition does not create these two buttons at all, so code using them must
    // allow for null.
    EXPECT_EQ(none->ButtonSave(), nullptr);
    EXPECT_EQ(none->ButtonExport(), nullptr);
    // The patient's layout, scaled as a whole to be readable.
    const kf::TDialogScale S(none->Scale());
    EXPECT_EQ(none->ButtonImport()->geometry(), S.Rect(20, 550, 130, 30));
    EXPECT_EQ(none->ButtonRemove()->geometry(), S.Rect(158, 550, 120, 30));

    // Stored only now, so a second dialog is needed to see it; the first one was filled without a
    // plan.
    StorePlan(true);
    auto dlg = Open(false);
    EXPECT_EQ(dlg->LabelState()->text(), "Plan vom 01.03.2025 von Frau Berg - wird angewendet.");
    EXPECT_TRUE(dlg->CheckActive()->isChecked());
    // The patient may see the values but not change them. The two text fields are read-only
    // instead of disabled, and removing the plan stays possible.
    for (QWidget *w : std::initializer_list<QWidget *>{dlg->ComboFrom(), dlg->ComboTo(), dlg->CheckSetsFixed(),
                                                       dlg->ListSets(), dlg->CheckNeglect(), dlg->CheckFixedBack()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(dlg->EditAuthor()->isReadOnly());
    EXPECT_TRUE(dlg->MemoNote()->isReadOnly());
    EXPECT_EQ(dlg->MemoNote()->toPlainText(), "Zeile eins\nZeile zwei");
    // The stored values 1 and 2 are used as combo indexes directly, without an offset.
    EXPECT_EQ(dlg->ComboFrom()->currentIndex(), 1);
    EXPECT_EQ(dlg->ComboTo()->currentIndex(), 2);
    EXPECT_TRUE(dlg->ButtonRemove()->isEnabled());
}

TEST_F(PlanDialogTest, SaveStoresWhatTheControlsShow)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    dlg->ComboFrom()->setCurrentIndex(2);
    dlg->ComboTo()->setCurrentIndex(1); // below "von": raised to it
    dlg->CheckSetsFixed()->setChecked(true);
    // Ticked by caption and named out of order. The plan stores the short keys in list order, so
    // "Druck,Ziffern" comes back.
    Tick(*dlg, {"Ziffern", "Druckschrift"});
    dlg->CheckNeglect()->setChecked(false);
    dlg->CheckFixedBack()->setChecked(true);
    dlg->EditAuthor()->setText("  Frau Berg ");
    // Blank lines and spaces around the note are dropped, while the break inside stays and is
    // stored as CR LF. The author is trimmed in the same way.
    dlg->MemoNote()->setPlainText("\n Bitte täglich üben.\nDanke \n\n");
    dlg->ButtonSave()->click();
    EXPECT_TRUE(dlg->Changed());
    EXPECT_TRUE(FMessages.Calls().isEmpty());
    // Index 2 is written as 3, because the store counts from 1. The upper value was index 1 and
    // has been raised to match.
    EXPECT_EQ(Get("PlanStufeVon"), "3");
    EXPECT_EQ(Get("PlanStufeBis"), "3");
    const TTrainingPlan p = Stored();
    EXPECT_TRUE(p.Exists && p.Active);
    EXPECT_EQ(p.Sets, "Druck,Ziffern");
    EXPECT_FALSE(p.Neglect);
    EXPECT_TRUE(p.FixedBack);
    EXPECT_EQ(p.Author, "Frau Berg");
    EXPECT_EQ(p.Note, "Bitte täglich üben.\r\nDanke");
    EXPECT_EQ(p.Created, QDate(2025, 3, 14));
    EXPECT_EQ(p.ForPlayer, "Anna");
    EXPECT_EQ(dlg->LabelState()->text(), "Plan vom 14.03.2025 von Frau Berg - wird angewendet.");
    EXPECT_FALSE(dlg->CheckActive()->isHidden());
    EXPECT_TRUE(dlg->ButtonRemove()->isEnabled());
}

TEST_F(PlanDialogTest, SavingWithSetsPrescribedButNoneTickedStoresNothing)
{
    MakePlayer("Anna");
    // Comparing the raw bytes of the store catches any write, including one to a key this test
    // does not know of.
    const QByteArray before = StoreBytes();
    auto dlg = Open(true);
    dlg->CheckSetsFixed()->setChecked(true);
    Tick(*dlg, {});
    // Save and export run the same check first, so each click gives the same message and the
    // export stops before it asks for a file.
    dlg->ButtonSave()->click();
    dlg->ButtonExport()->click();
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_EQ(Texts()[0], "Bitte mindestens einen Zeichensatz ankreuzen - oder die Vorgabe der Zeichensätze abschalten.");
    EXPECT_EQ(Texts()[1], Texts()[0]);
    EXPECT_TRUE(FFiles.Calls().isEmpty()); // the export never asked for a file
    EXPECT_FALSE(dlg->Changed());
    EXPECT_EQ(StoreBytes(), before);
}

TEST_F(PlanDialogTest, SavingASwitchedOffPlanSwitchesItOn)
{
    MakePlayer("Anna");
    StorePlan(false);
    auto dlg = Open(true);
    EXPECT_EQ(dlg->LabelState()->text(), "Plan vom 01.03.2025 von Frau Berg - zurzeit abgeschaltet.");
    EXPECT_FALSE(dlg->CheckActive()->isChecked());
    // A plan that names sets opens with the box ticked; there is no separate flag for it in the
    // plan.
    EXPECT_TRUE(dlg->CheckSetsFixed()->isChecked());
    // Saving makes the plan active whatever the box showed, and the box follows.
    dlg->ButtonSave()->click();
    EXPECT_TRUE(Stored().Active);
    EXPECT_TRUE(dlg->CheckActive()->isChecked());
}

TEST_F(PlanDialogTest, FixedBackgroundNeedsTheImage)
{
    // Must come before the dialog is opened, which decides on opening whether the box can be used.
    LoadAssets(false);
    MakePlayer("Anna");
    auto dlg = Open(true);
    EXPECT_FALSE(dlg->CheckFixedBack()->isEnabled());
    // Disabling a check box only stops the user; code can still tick it. So this shows that saving
    // looks at the missing image too and not just at the tick.
    dlg->CheckFixedBack()->setChecked(true);
    dlg->ButtonSave()->click();
    EXPECT_FALSE(Stored().FixedBack);
}

// Runs through who switches off and what they answer. A patient is asked and can back out, which
// ticks the box again and stores nothing. A therapist is not asked, so the No queued in the third
// case must have no effect.
TEST_F(PlanDialogTest, SwitchingOffAndOn)
{
    struct Case {
        bool Therapist;
        TMessageResult Answer;
        bool AskExpected, OffAfter;
    } cases[] = {
        {false, TMessageResult::No, true, false},
        {false, TMessageResult::Yes, true, true},
        {true, TMessageResult::No, false, true}, // the therapist is not asked
    };
    for (const Case &c : cases) {
        FMessages.Clear();
        // Edition and answer form the name, so each case has a player of its own.
        MakePlayer(QStringLiteral("P%1%2").arg(c.Therapist).arg(int(c.Answer)));
        StorePlan(true);
        auto dlg = Open(c.Therapist);
        FMessages.Queue(c.Answer);
        dlg->CheckActive()->click(); // unticks
        EXPECT_EQ(FMessages.Calls().size(), c.AskExpected ? 1 : 0);
        if (c.AskExpected) {
            EXPECT_EQ(FMessages.Calls()[0].Text, "Ihr Therapeut hat diesen Plan für Sie erstellt.\r\n"
                                                 "Möchten Sie wirklich ohne Trainingsplan üben?");
        }
        EXPECT_EQ(Stored().Active, !c.OffAfter);
        EXPECT_EQ(dlg->CheckActive()->isChecked(), !c.OffAfter);
        EXPECT_EQ(dlg->Changed(), c.OffAfter);
        if (c.OffAfter) {
            EXPECT_TRUE(dlg->LabelState()->text().endsWith(" - zurzeit abgeschaltet."));
            FMessages.Clear();
            // Switching on needs no confirmation in either edition. It finds the old range and
            // sets again because switching off changed only the active flag.
            dlg->CheckActive()->click(); // on again: never asked
            EXPECT_TRUE(FMessages.Calls().isEmpty());
            EXPECT_TRUE(Stored().Active);
            EXPECT_EQ(Stored().StufeFrom, 1); // the values survived
            EXPECT_EQ(Stored().Sets, "Schreib");
        }
    }
}

TEST_F(PlanDialogTest, RemoveKeepsTheUnreadKeys)
{
    MakePlayer("Anna");
    StorePlan(true);
    auto dlg = Open(true);
    // Declining must leave both the plan and the changed flag alone.
    FMessages.Queue(TMessageResult::No);
    dlg->ButtonRemove()->click();
    EXPECT_TRUE(Stored().Exists);
    EXPECT_FALSE(dlg->Changed());

    FMessages.Queue(TMessageResult::Yes);
    dlg->ButtonRemove()->click();
    EXPECT_EQ(FMessages.Calls().last().Text, "Trainingsplan entfernen?\r\nDanach gelten wieder die eigenen Einstellungen.");
    EXPECT_TRUE(dlg->Changed());
    // Removing only sets the two flags to 0. Sets and author remain in the store, but the dialog
    // goes by PlanVorhanden and shows the state without a plan.
    EXPECT_EQ(Get("PlanVorhanden"), "0");
    EXPECT_EQ(Get("PlanAktiv"), "0");
    EXPECT_EQ(Get("PlanSaetze"), "Schreib");
    EXPECT_EQ(Get("PlanTherapeut"), "Frau Berg");
    EXPECT_EQ(dlg->LabelState()->text(), NoPlanT);
    EXPECT_FALSE(dlg->ButtonRemove()->isEnabled());
    EXPECT_TRUE(dlg->CheckActive()->isHidden());
}

TEST_F(PlanDialogTest, ExportSavesFirstThenWritesTheFile)
{
    MakePlayer("Anna");
    // Different from the proposed path checked below, so the file must land where the file dialog
    // said and not where it was proposed.
    const QString target = FDir.filePath("out/Anna Trainingsplan.kfplan");
    QDir().mkpath(FDir.filePath("out"));
    FFiles.Queue(target);
    auto dlg = Open(true);
    dlg->EditAuthor()->setText("Frau Berg");
    dlg->ButtonExport()->click();
    ASSERT_EQ(FFiles.Calls().size(), 1);
    const auto &call = FFiles.Calls()[0];
    EXPECT_TRUE(call.Save);
    EXPECT_EQ(call.Title, "Trainingsplan weitergeben");
    EXPECT_EQ(call.Filter, "Kringelfix-Trainingsplan (*.kfplan)");
    EXPECT_EQ(call.DefaultSuffix, "kfplan");
    EXPECT_EQ(call.FolderOrProposed, UserDocumentsFolder() + "/Anna Trainingsplan.kfplan");
    // The export also stored the plan, so the caller has to learn of a change although the save
    // button was not used.
    EXPECT_TRUE(dlg->Changed());
    EXPECT_EQ(Stored().Author, "Frau Berg");
    TTrainingPlan read;
    ASSERT_TRUE(ReadPlanFile(target, read));
    EXPECT_EQ(read.Author, "Frau Berg");
    EXPECT_EQ(read.ForPlayer, "Anna");
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_EQ(Texts()[0], "Der Plan wurde gespeichert:\r\n" + target +
                              "\r\n\r\nGeben Sie die Datei dem Patienten mit (USB-Stick, E-Mail). Er liest sie in "
                              "seiner Patientenversion mit \"Trainingsplan ...\" und \"Plan einlesen ...\" ein.");
}

TEST_F(PlanDialogTest, ExportThatCannotWriteStillStoresThePlan)
{
    MakePlayer("Anna");
    // A file stands where the folder would have to be.
    QFile blocker(FDir.filePath("blocker"));
    // A path that runs through an ordinary file cannot be created, so writing fails without any
    // need for special file permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FFiles.Queue(FDir.filePath("blocker/plan.kfplan"));
    auto dlg = Open(true);
    dlg->ButtonExport()->click();
    // The plan is stored before the file is written; a failed export therefore loses only the
    // file, not what was entered.
    EXPECT_TRUE(Stored().Exists);
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Die Datei konnte nicht gespeichert werden.");
}

// The question appears only if the file names a player other than the current one. An empty name
// asks nothing, and "ANNA" matches Anna because case is ignored.
TEST_F(PlanDialogTest, ImportAsksOnlyForAPlanWrittenForSomeoneElse)
{
    struct Case {
        const char *For;
        bool Asks;
        TMessageResult Answer;
        bool Taken;
    } cases[] = {
        {"", false, TMessageResult::Ok, true},
        {"ANNA", false, TMessageResult::Ok, true},
        {"Bert", true, TMessageResult::No, false},
        {"Bert", true, TMessageResult::Yes, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        FMessages.Clear();
        MakePlayer("Anna");
        // Clears the plan taken over in the previous case, so that an existing plan afterwards can
        // only come from this import.
        RemovePlan(*FUsers);
        const QString path = WritePlan(QStringLiteral("p%1.kfplan").arg(n++), c.For);
        FFiles.Queue(path);
        auto dlg = Open(false);
        if (c.Asks)
            FMessages.Queue(c.Answer);
        dlg->ButtonImport()->click();
        ASSERT_EQ(FFiles.Calls().last().Title, "Trainingsplan einlesen");
        EXPECT_EQ(FFiles.Calls().last().FolderOrProposed, UserDocumentsFolder());
        EXPECT_EQ(FFiles.Calls().last().Filter, "Kringelfix-Trainingsplan (*.kfplan)");
        const QStringList texts = Texts();
        if (c.Asks) {
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts[0], "Der Plan wurde für \"Bert\" erstellt.\r\nTrotzdem für \"Anna\" übernehmen?");
        }
        EXPECT_EQ(Stored().Exists, c.Taken) << c.For;
        EXPECT_EQ(dlg->Changed(), c.Taken);
        if (c.Taken) {
            EXPECT_EQ(texts.last(), "Der Trainingsplan ist übernommen und gilt ab sofort.");
            // The name is kept as the file has it, even in other letter case or for another
            // player; it is not replaced by the current player.
            EXPECT_EQ(Stored().ForPlayer, QString::fromLatin1(c.For));
            EXPECT_FALSE(Stored().Neglect);
            EXPECT_TRUE(Stored().Active);
        }
    }
    // The state line names the player the plan was written for.
    auto dlg = Open(true);
    EXPECT_EQ(dlg->LabelState()->text(), "Plan vom 10.03.2025 von Herr Tal (erstellt für Bert) - wird angewendet.");
}

TEST_F(PlanDialogTest, ForeignFilesThatAreNoPlanChangeNothing)
{
    MakePlayer("Anna");
    StorePlan(true);
    const QByteArray before = StoreBytes();
    auto write = [&](const QString &AName, const QByteArray &ABytes) {
        QFile f(FDir.filePath(AName));
        f.open(QIODevice::WriteOnly);
        f.write(ABytes);
        return f.fileName();
    };
    // Since 151 is odd, multiplying by it modulo 256 runs through all byte values before
    // repeating: 0, 151, 46 and so on. The data thus includes zero bytes and control characters.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 151) & 0xFF);
    QStringList paths = {
        write("empty.kfplan", ""),
        write("binary.kfplan", binary),
        write("other.kfplan", "[Irgendwas]\r\nSpieler=Anna\r\n"),
        write("cut.kfplan", "\xEF\xBB\xBF[Kringelfix-Trainings"),
        FDir.filePath("missing.kfplan"),
    };
    {
        QFile huge(FDir.filePath("huge.kfplan"));
        huge.open(QIODevice::WriteOnly);
        huge.write("[Kringelfix-Trainingsplan]\r\n");
        // Begins with the proper section line and is still refused, so a correct start alone does
        // not make a file acceptable. Growing it this way spares the test from writing 300 MiB.
        huge.resize(qint64(300) * 1024 * 1024); // sparse
        paths << huge.fileName();
    }
    auto dlg = Open(true);
    for (const QString &p : paths) {
        FMessages.Clear();
        FFiles.Queue(p);
        dlg->ButtonImport()->click();
        // Exactly one message, the error: a refused file must not get as far as the question or
        // the confirmation.
        ASSERT_EQ(FMessages.Calls().size(), 1) << p.toStdString();
        EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
        EXPECT_EQ(FMessages.Calls()[0].Text, "Diese Datei enthält keinen Kringelfix-Trainingsplan.");
    }
    EXPECT_FALSE(dlg->Changed());
    EXPECT_EQ(StoreBytes(), before);
}

TEST_F(PlanDialogTest, OddPlanFromElsewhereIsShownSafely)
{
    MakePlayer("Anna");
    const QString path = FDir.filePath("odd.kfplan");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The section name is in lower case and still accepted. -7 is below the range and
        // 9999999999 is beyond a 32-bit integer; they end up as the first and the last Stufe. Of
        // the sets, the quoted entry, the unknown one and the empty one match nothing, which
        // leaves only Druck.
        f.write("[kringelfix-trainingsplan]\nSpieler=" + QByteArray(5000, 'x') + "\nStufeVon=-7\nStufeBis=9999999999\n"
                "Saetze=\"a,b\",Weg,,Druck\nHinweis=" + QByteArray(20000, 'n') + "\\n\\\\\n");
    }
    FFiles.Queue(path);
    FMessages.Queue(TMessageResult::Yes);
    auto dlg = Open(false);
    dlg->ButtonImport()->click();
    // The question about the other player, then the confirmation.
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_LT(Texts()[0].size(), 200); // the long name is shortened in the question
    EXPECT_TRUE(Stored().Exists);
    EXPECT_EQ(dlg->ComboFrom()->currentIndex(), 0);
    EXPECT_EQ(dlg->ComboTo()->currentIndex(), FStufen.Count() - 1);
    EXPECT_EQ(Ticked(*dlg), QStringList({"Druckschrift"}));
}

// The state line names the whole author, as far as the author field takes it
// (60 characters); only a longer one, which only a foreign file can bring, is
// cut there. The line still fits its two rows.
TEST_F(PlanDialogTest, StateLineShowsTheWholeAuthor)
{
    MakePlayer("Anna");
    const QString sixty = QStringLiteral("Praxis für Ergotherapie Dr. Hildegard Sonnenschein-Müllerová");
    // Ties the sample to the limit: if the limit changes, this stops the test before the cases
    // compare against the wrong length.
    ASSERT_EQ(sixty.size(), TFormPlan::MaxAuthorLength);
    struct {
        QString Author, Shown;
    } const cases[] = {
        {QStringLiteral("Praxis für Ergotherapie Dr. Hildegard Sonnenschein"),
         QStringLiteral("Praxis für Ergotherapie Dr. Hildegard Sonnenschein")},
        {sixty, sixty},
        {sixty + QStringLiteral(" und Partner"), sixty + QChar(0x2026)},
        {QStringLiteral("Frau\tBerg"), QStringLiteral("Frau Berg")},
    };
    for (const auto &c : cases) {
        TTrainingPlan p = DefaultPlan();
        p.Exists = true;
        p.Active = true;
        p.Author = c.Author;
        p.Created = QDate(2025, 3, 1);
        // A long name other than the current player's forces the "erstellt für" part, which makes
        // the line about as long as it gets here.
        p.ForPlayer = QStringLiteral("Bernhardine Kunigunde");
        SavePlan(*FUsers, p);
        auto dlg = Open(true);
        const QLabel *state = dlg->LabelState();
        EXPECT_EQ(state->text(), QStringLiteral("Plan vom 01.03.2025 von %1 (erstellt für Bernhardine Kunigunde) - wird "
                                                "angewendet.")
                                     .arg(c.Shown));
        // Compares the height the wrapped text needs at this width with the height the label has;
        // a larger value would mean cut-off text.
        EXPECT_LE(state->heightForWidth(state->width()), state->height()) << c.Author.toStdString();
    }
}

TEST_F(PlanDialogTest, ClosingStoresNothingAndReportsTheChange)
{
    MakePlayer("Anna");
    const QByteArray before = StoreBytes();
    // Queued before Execute, which blocks: the function runs once the modal dialog's event loop
    // has started.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<TFormPlan *>(QApplication::activeModalWidget())) {
            d->EditAuthor()->setText("nicht gespeichert");
            d->reject(); // Esc
        }
    });
    // Execute reports whether the store was changed and not how the dialog was closed. Text that
    // was typed but not saved does not count.
    EXPECT_FALSE(TFormPlan::Execute(nullptr, *FUsers, FLibrary, FStufen, true));
    EXPECT_EQ(StoreBytes(), before);

    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<TFormPlan *>(QApplication::activeModalWidget())) {
            // Saving leaves the dialog open, so it has to be closed as well before Execute can
            // return.
            d->ButtonSave()->click();
            d->ButtonClose()->click();
        }
    });
    EXPECT_TRUE(TFormPlan::Execute(nullptr, *FUsers, FLibrary, FStufen, true));
    EXPECT_TRUE(Stored().Exists);
}

TEST_F(PlanDialogTest, NoteLengthIsLimitedForTyping)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    // The 600 characters must exceed MaxNoteLength for the cut to show; raising the limit past
    // that calls for a longer text here.
    dlg->MemoNote()->setPlainText(QString(600, u'a'));
    EXPECT_EQ(dlg->MemoNote()->toPlainText().size(), TFormPlan::MaxNoteLength);
    EXPECT_EQ(dlg->EditAuthor()->maxLength(), 60);
}

} // namespace
