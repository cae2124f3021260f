// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFixture.h"
#include "IniFile.h"
#include "Messages.h"
#include "UPlan.h"
#include "USetLookup.h"
#include "UUserManager.h"

#include <optional>

namespace {
// Stands in for the set library with two fixed lists. HasSet knows the ids of both, while
// LetterSetIds returns only the first, so a result equal to Letters shows that the fallback was
// taken. One id holds a comma and one a quote, which a comma-separated list must quote.
class TFakeLibrary : public TSetLookup {
public:
    QStringList Letters{"Buchstaben", "Druck"};
    QStringList Others{"Ziffern", "Set,Komma", "Q\"uote"};
    bool HasSet(const QString &AId) const override
    {
        // Case is ignored, so "DRUCK" in a plan finds the library's "Druck".
        for (const QString &s : Letters + Others)
            if (s.compare(AId, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QStringList LetterSetIds() const override { return Letters; }
};

class Plan : public DataTest {
protected:
    std::optional<TUserManager> FStoreHolder; // bound once the test's data folder is set
    // Must be declared after FStoreHolder, because members are initialised in that order. The
    // second emplace in SetUp builds a new store in the same storage, so this reference stays
    // valid and then names that store.
    TUserManager &FStore = FStoreHolder.emplace(QString());
    void SetUp() override
    {
        DataTest::SetUp();
        FStoreHolder.emplace();
        // The tests write plan keys without naming a player; they land in the section of the
        // current user, so Anna has to be set first.
        FStore.SaveUser("Anna");
        FStore.SetCurrentUser("Anna");
    }
    QString Key(const char *AKey) const { return FStore.GetUserString("Anna", AKey, "<none>"); }
    // A plan whose values need care on the way to disk: a quoted set id with a comma, and a note
    // with a line break and a backslash. StufeFrom and StufeTo count from 0, so 2 to 4 means Stufe
    // 3 to 5.
    TTrainingPlan Full() const
    {
        TTrainingPlan p = DefaultPlan();
        p.Exists = p.Active = true;
        p.StufeFrom = 2;
        p.StufeTo = 4;
        p.Sets = "Druck,\"Set,Komma\"";
        p.Neglect = false;
        p.FixedBack = true;
        p.Note = "Zeile 1\r\nC:\\Pfad";
        p.Author = "Dr. Berg";
        p.Created = QDate(2025, 3, 1);
        p.ForPlayer = "Anna";
        return p;
    }
};

// Compares field by field with non-fatal checks, so one run reports each field that differs. A
// field added to TTrainingPlan must be added here too, or the round-trip tests won't notice its
// loss.
void ExpectSame(const TTrainingPlan &A, const TTrainingPlan &B)
{
    EXPECT_EQ(A.Exists, B.Exists);
    EXPECT_EQ(A.Active, B.Active);
    EXPECT_EQ(A.StufeFrom, B.StufeFrom);
    EXPECT_EQ(A.StufeTo, B.StufeTo);
    EXPECT_EQ(A.Sets, B.Sets);
    EXPECT_EQ(A.Neglect, B.Neglect);
    EXPECT_EQ(A.FixedBack, B.FixedBack);
    EXPECT_EQ(A.Note, B.Note);
    EXPECT_EQ(A.Author, B.Author);
    EXPECT_EQ(A.Created, B.Created);
    EXPECT_EQ(A.ForPlayer, B.ForPlayer);
}
} // namespace

TEST_F(Plan, StoreKeysAndDefaults)
{
    const TTrainingPlan none = LoadPlan(&FStore, "Anna");
    ExpectSame(none, DefaultPlan());
    EXPECT_EQ(none.StufeTo, 2147483647);
    EXPECT_EQ(none.Created, QDate(1899, 12, 30));
    EXPECT_FALSE(PlanInForce(none));
    // A null store is allowed and gives the same result as a player without a plan.
    ExpectSame(LoadPlan(nullptr, "Anna"), DefaultPlan());

    SavePlan(FStore, Full());
    // List equality includes the order, so this fixes both the key names and their sequence in the
    // player's section.
    EXPECT_EQ(kf::TIniFile(FStore.FileName()).Keys("Anna"),
              QStringList({"TotalSolvedCount", "PlanVorhanden", "PlanAktiv", "PlanStufeVon", "PlanStufeBis",
                           "PlanSaetze", "PlanNeglect", "PlanRuhig", "PlanHinweis", "PlanTherapeut", "PlanDatum",
                           "PlanFuer", "PlanHinweisGezeigt"}));
    // Stored numbers count from 1: StufeFrom 2 is written as 3 and StufeTo 4 as 5.
    EXPECT_EQ(Key("PlanStufeVon"), "3");
    EXPECT_EQ(Key("PlanStufeBis"), "5");
    // The CR LF pair becomes a backslash and an n, and a real backslash is doubled, so the note
    // fits on one line of the file.
    EXPECT_EQ(Key("PlanHinweis"), "Zeile 1\\nC:\\\\Pfad");
    EXPECT_EQ(Key("PlanDatum"), "2025-03-01");
    EXPECT_EQ(Key("PlanNeglect"), "0");
    EXPECT_EQ(Key("PlanHinweisGezeigt"), "");
    // The section is found whatever the case of the name, yet ForPlayer comes back as "Anna"
    // because it is read from its own key.
    ExpectSame(LoadPlan(&FStore, "anna"), Full());

    // Switched off keeps every value; on again, unchanged.
    SetPlanActive(FStore, false);
    TTrainingPlan off = Full();
    off.Active = false;
    ExpectSame(LoadPlan(&FStore, "Anna"), off);
    SetPlanActive(FStore, true);
    ExpectSame(LoadPlan(&FStore, "Anna"), Full());
    RemovePlan(FStore);
    ExpectSame(LoadPlan(&FStore, "Anna"), DefaultPlan());
    EXPECT_EQ(Key("PlanSaetze"), Full().Sets); // stays, but is no longer read
}

TEST_F(Plan, StoredValuesAreRepaired)
{
    // Each stored value is brought into range and then lowered by one. With "3" and "2" the end
    // would be 1, below the start 2, so it is raised to 2. Text that is no number gives the
    // defaults 0 and 98. The smallest int must come out as 0 and not wrap around when one is taken
    // off.
    const struct {
        const char *Von, *Bis;
        int From, To;
        const char *Aktiv;
        bool Active;
    } cases[] = {
        {"3", "2", 2, 2, "1", true},       {"0", "0", 0, 0, "", false},
        {"x", "y", 0, 98, "ja", false},    {"-5", "2147483647", 0, 2147483646, "1", true},
        {"-2147483648", "-2147483648", 0, 0, "1", true},
        // whole numbers beyond int are clamped: past the last Stufe, not the default
        {"99999999999", "99999999999", 2147483646, 2147483646, "1", true},
        {"-99999999999", "5", 0, 4, "1", true},
        {"2", "99999999999999999999", 1, 2147483646, "1", true},
    };
    // The store is reused between cases, so each round overwrites all four keys and nothing is
    // left over from the case before.
    for (const auto &c : cases) {
        FStore.SetUserString("PlanVorhanden", "1");
        FStore.SetUserString("PlanStufeVon", c.Von);
        FStore.SetUserString("PlanStufeBis", c.Bis);
        FStore.SetUserString("PlanAktiv", c.Aktiv);
        const TTrainingPlan p = LoadPlan(&FStore, "Anna");
        EXPECT_EQ(p.StufeFrom, c.From) << c.Von;
        EXPECT_EQ(p.StufeTo, c.To) << c.Bis;
        EXPECT_EQ(p.Active, c.Active) << c.Aktiv;
        EXPECT_EQ(p.ForPlayer, "Anna"); // missing "PlanFuer": the player's own name
    }
    FStore.SetUserString("PlanStufeVon", "3");
    FStore.SetUserString("PlanStufeBis", "2");
    EXPECT_EQ(PlanRangeText(LoadPlan(&FStore, "Anna"), 10), "Stufe 3");

    TTrainingPlan p = DefaultPlan();
    SavePlan(FStore, p);
    // The open upper end of a default plan is stored as 99, so it does not come back as the
    // largest int but as 98.
    EXPECT_EQ(Key("PlanStufeBis"), "99");
    EXPECT_EQ(Key("PlanDatum"), "1899-12-30");
    p = LoadPlan(&FStore, "Anna");
    EXPECT_EQ(p.Created, ZeroDate());
    int first, last;
    // The second argument is the number of Stufen there are. With 4 of them, the stored end 98 is
    // cut to index 3.
    PlanRange(p, 4, first, last);
    EXPECT_EQ(std::pair(first, last), std::pair(0, 3));
    EXPECT_EQ(PlanRangeText(p, 4), "Stufe 1 bis 4");
    // With no Stufen at all the range is 0 to 0, not 0 to -1.
    PlanRange(p, 0, first, last);
    EXPECT_EQ(std::pair(first, last), std::pair(0, 0));
    p.StufeFrom = 7;
    p.StufeTo = 3;
    // Start 7 is cut to the last index 4, then end 3 is raised to the start, which leaves 4 to 4.
    PlanRange(p, 5, first, last);
    EXPECT_EQ(std::pair(first, last), std::pair(4, 4));
}

TEST_F(Plan, NoteEscapingAndDates)
{
    // Back is separate from Note because line breaks are normalised: a lone LF returns as CR LF,
    // and a lone CR is dropped. A typed backslash followed by n must not turn into a line break,
    // which the doubled backslash ensures.
    const struct {
        QString Note, Stored, Back;
    } cases[] = {
        {"A\\B\r\nC", "A\\\\B\\nC", "A\\B\r\nC"},
        {"a\nb", "a\\nb", "a\r\nb"},
        {"a\rb", "ab", "ab"},
        {"\\n", "\\\\n", "\\n"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EscapeNote(c.Note), c.Stored) << c.Note.toStdString();
        EXPECT_EQ(UnescapeNote(c.Stored), c.Back) << c.Stored.toStdString();
    }
    EXPECT_EQ(UnescapeNote("x\\"), "x\\");  // a lone backslash at the end stays
    // An unknown escape loses its backslash and keeps the letter.
    EXPECT_EQ(UnescapeNote("\\q\\\\"), "q\\");

    // Only a real date with four, two and two digits is accepted; all else gives the zero date,
    // including 30 February and the unpadded "2025-3-14".
    const struct {
        const char *Text;
        QDate Date;
    } dates[] = {{"2025-03-14", QDate(2025, 3, 14)}, {"2024-02-30", ZeroDate()}, {"", ZeroDate()},
                 {"14.03.2025", ZeroDate()},         {"1899-12-30", ZeroDate()}, {"2025-3-14", ZeroDate()}};
    for (const auto &d : dates)
        EXPECT_EQ(ParsePlanDate(d.Text), d.Date) << d.Text;
    EXPECT_EQ(PlanDateText(QDate()), "1899-12-30");
}

TEST_F(Plan, PlanFiles)
{
    const QString f = Data("Anna.kfplan");
    ASSERT_TRUE(WritePlanFile(Full(), f));
    const QByteArray bytes = ReadBytes(f);
    // Compared as bytes, so the byte-order mark, the CR LF breaks and the key order are all part
    // of the format. The key names differ from those in the player store.
    EXPECT_EQ(bytes, "\xEF\xBB\xBF[Kringelfix-Trainingsplan]\r\nSpieler=Anna\r\nTherapeut=Dr. Berg\r\n"
                     "Datum=2025-03-01\r\nStufeVon=3\r\nStufeBis=5\r\nSaetze=Druck,\"Set,Komma\"\r\n"
                     "Neglecttaste=0\r\nRuhigerHintergrund=1\r\nHinweis=Zeile 1\\nC:\\\\Pfad\r\n");
    TTrainingPlan p;
    ASSERT_TRUE(ReadPlanFile(f, p));
    ExpectSame(p, Full());

    // An inactive plan reads back in force: the file carries no switch.
    TTrainingPlan off = Full();
    off.Active = false;
    ASSERT_TRUE(WritePlanFile(off, f));
    ASSERT_TRUE(ReadPlanFile(f, p));
    EXPECT_TRUE(PlanInForce(p));

    // Section and key names match in any case, LF alone is accepted, and a broken or missing value
    // takes its default instead of making the read fail.
    WriteBytes(f, "[kringelfix-trainingsplan]\nneglecttaste=0\nDatum=kaputt\nStufeVon=x\n");
    ASSERT_TRUE(ReadPlanFile(f, p));
    EXPECT_FALSE(p.Neglect);
    EXPECT_FALSE(p.FixedBack);
    EXPECT_EQ(p.Created, ZeroDate());
    EXPECT_EQ(p.StufeFrom, 0);
    EXPECT_EQ(p.StufeTo, 98);
    SavePlan(FStore, p);
    EXPECT_EQ(Key("PlanDatum"), "1899-12-30");
    EXPECT_EQ(LoadPlan(&FStore, "Anna").Created, ZeroDate());

    // Huge whole numbers are clamped, not taken for junk: a plan for the
    // Stufen past the last one is a plan for the last one, and any number but
    // 0 is on.
    WriteBytes(f, "[Kringelfix-Trainingsplan]\nStufeVon=99999999999\nStufeBis=3\n"
                  "Neglecttaste=-99999999999\nRuhigerHintergrund=99999999999\n");
    ASSERT_TRUE(ReadPlanFile(f, p));
    EXPECT_EQ(p.StufeFrom, 2147483646);
    // StufeBis=3 means index 2, which lies below the clamped start and is raised to it.
    EXPECT_EQ(p.StufeTo, 2147483646);
    EXPECT_TRUE(p.Neglect);
    EXPECT_TRUE(p.FixedBack);
    EXPECT_EQ(PlanRangeText(p, 4), "Stufe 4");

    // The last sample needs its explicit length, since its first byte is zero and would end the
    // string. A failed read also resets the plan passed in, which still held the values of the
    // previous file.
    for (const QByteArray &junk : {QByteArray("[Andere]\nSpieler=X\n"), QByteArray(""), QByteArray("\x00\xFF[", 3)}) {
        WriteBytes(f, junk);
        EXPECT_FALSE(ReadPlanFile(f, p));
        ExpectSame(p, DefaultPlan());
    }
    EXPECT_FALSE(ReadPlanFile(Data("missing.kfplan"), p));
    // "plain" is an ordinary file here, so nothing can be created beneath it and the write has to
    // report failure.
    WriteBytes(Data("plain"), "x");
    EXPECT_FALSE(WritePlanFile(Full(), Data("plain/x.kfplan")));
}

TEST_F(Plan, DailyNote)
{
    // Collects the message boxes in a list, so the test can count them and read their texts.
    kf::TScriptedMessages boxes;
    SetNow(14, 9);
    ShowPlanNote(FStore); // no plan
    TTrainingPlan p = Full();
    p.Note = " \r\n ";
    SavePlan(FStore, p);
    ShowPlanNote(FStore); // blank note
    EXPECT_TRUE(boxes.Calls().isEmpty());

    SavePlan(FStore, Full());
    ShowPlanNote(FStore);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].Kind, kf::TMessageKind::Information);
    EXPECT_EQ(boxes.Calls()[0].Buttons, kf::TMessageButtons::Ok);
    EXPECT_EQ(boxes.Calls()[0].Text, "Hinweis zu Ihrem Trainingsplan von Dr. Berg:\r\n\r\nZeile 1\r\nC:\\Pfad");
    EXPECT_EQ(Key("PlanHinweisGezeigt"), "2025-03-14");

    SetNow(14, 20);
    ShowPlanNote(FStore);
    {   // the program restarted the same day
        // A second store on the same folder knows only what was saved, so the mark for "shown
        // today" has to be on disk.
        TUserManager again;
        again.SetCurrentUser("Anna");
        ShowPlanNote(again);
    }
    EXPECT_EQ(boxes.Calls().size(), 1);
    // Only 23 hours after the first showing at 9 o'clock: the calendar day counts, not the elapsed
    // time.
    SetNow(15, 8);
    ShowPlanNote(FStore);
    EXPECT_EQ(boxes.Calls().size(), 2);
    SavePlan(FStore, Full()); // saved again: shown once more the same day
    ShowPlanNote(FStore);
    ShowPlanNote(FStore);
    EXPECT_EQ(boxes.Calls().size(), 3);

    p.Note = "Kurz";
    p.Author = "";
    SavePlan(FStore, p);
    SetPlanActive(FStore, false);
    // This call must not use up the day's showing, or the box expected after switching on again
    // would not appear.
    ShowPlanNote(FStore); // switched off
    EXPECT_EQ(boxes.Calls().size(), 3);
    SetPlanActive(FStore, true);
    ShowPlanNote(FStore);
    ASSERT_EQ(boxes.Calls().size(), 4);
    // Without an author the " von ..." part is left out.
    EXPECT_EQ(boxes.Calls()[3].Text, "Hinweis zu Ihrem Trainingsplan:\r\n\r\nKurz");
}

TEST_F(Plan, SelectedSets)
{
    TFakeLibrary lib;
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), lib.Letters); // no choice made
    // "Weg" is not in the library and is dropped. The last entry is " Druck" with its blank, which
    // matches no id.
    FStore.SetUserString("Sets", "Ziffern,Weg,\"Set,Komma\", Druck");
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), QStringList({"Ziffern", "Set,Komma"})); // blanks belong to the id
    TTrainingPlan p = Full();
    p.Sets = "\"Q\"\"uote\",DRUCK";
    SavePlan(FStore, p);
    // Doubled quotes inside a quoted id stand for one quote. The ids come back in the plan's
    // spelling, not the library's.
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), QStringList({"Q\"uote", "DRUCK"}));
    SetPlanActive(FStore, false);
    // The plan only overrides the player's own choice and never replaces it in the store, so the
    // choice is back once the plan is off.
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), QStringList({"Ziffern", "Set,Komma"}));
    SetPlanActive(FStore, true);
    p.Sets = "Weg";
    SavePlan(FStore, p);
    // Here the fallback is the letter sets, not the player's own choice; that is used only when
    // the plan names no sets, as below.
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), lib.Letters); // the plan's sets are all gone
    p.Sets = "";
    SavePlan(FStore, p);
    EXPECT_EQ(SelectedSetIds(&FStore, &lib), QStringList({"Ziffern", "Set,Komma"}));
    EXPECT_TRUE(SelectedSetIds(nullptr, nullptr).isEmpty());
}
